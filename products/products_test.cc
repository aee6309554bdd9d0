/*
 * Folds test series through Products and holds the read-outs against results worked out another
 * way. A generated word follows from its cell and step alone, so the side that feeds and the side
 * that checks can each make it again. Steps without a file are left out of the feed, Finish ends
 * it, and only then are rows read. The references add up each window afresh or from prefix sums,
 * sharing no code with the running sums they check. Further tests fold the same words with other
 * thread counts, with buffers handed over, or in spans merged in step order, and ask for equal
 * results.
 */
#include "products/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "grid/grid_shape.h"
#include "grid/maxima.h"
#include "platform/platform.h"

namespace {

// Cells are numbered from 0 along the rows, cell = kCells (y - 1) + x - 1, while the read-outs
// take x and y from 1; a buffer of words has two bytes for each cell.
constexpr int kGridCells = kCells * kCells;

// The words of the test hours, made from the cell and the hour alone.
enum class Words {
  kMixed,    // small values and ties, a few large ones, one word in ten
             // flagged, and cells flagged in every hour
  kNearTop,  // 4092 to 4095 nearly everywhere: sums beyond 16 bits
  kLevel,    // each cell one value (0 to 6) in every hour: every window of a
             // duration ties
};

// A 64-bit mixer in the manner of SplitMix64: neighbouring inputs give unrelated results, so
// separate bit ranges of one result serve as separate draws. It keeps no state, so any thread may
// make any word in any order; the products wrap, which unsigned arithmetic defines.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The factor gives each pair of cell and hour an input of its own as long as hours stay below
// 1000003. The order of the tests below matters: a flagged word is returned before a value is
// drawn for it.
std::uint16_t WordOf(Words kind, int cell, int hour) {
  std::uint64_t r = Mix(std::uint64_t(cell) * 1000003 + hour);
  // Bit 12 lies between the 12 value bits and the three flag bits and belongs to neither. It is
  // set in about half the words, so a fold that took it for part of the value would add 4096.
  std::uint16_t bit12 = (r >> 40) & 1 ? 0x1000 : 0;
  // The hour plays no part here, and no word is flagged: cell 9 holds 2 in each hour found, so its
  // complete windows of 6 hours all sum to 12.
  if (kind == Words::kLevel) return static_cast<std::uint16_t>(cell % 7);
  if (kind == Words::kNearTop) {
    // About one word in 997 has flag bit 13 set and must break the windows over it, though its
    // value bits are 0.
    if (r % 997 == 0) return 0x2000;
    return static_cast<std::uint16_t>(bit12 | (4095 - (r >> 20) % 4));
  }
  // The remainder by 4099 picks the cells that have no accepted value in any hour. The shift by 0,
  // 1 or 2 yields 0x2000, 0x4000 or 0x8000, so each flag bit is seen alone, over value bits that
  // would change the sums if the flag were overlooked.
  if (r % 10 == 0 || cell % 4099 == 5) {
    // Any of the three flag bits, whatever the value bits.
    return static_cast<std::uint16_t>((0x2000 << ((r >> 8) % 3)) |
                                      ((r >> 16) & 0x1FFF));
  }
  // Large values run from 4000 to 4095, which still fits 12 bits; the others from 0 to 5, so that
  // equal sums are frequent and the rule of the first window among equals is put to use.
  std::uint16_t value = r % 89 == 0 ? 4000 + (r >> 24) % 96 : (r >> 24) % 6;
  return static_cast<std::uint16_t>(bit12 | value);
}

// The mask covers bits 13 to 15 and leaves bit 12 out: 0x1003 is accepted with the value 3, 0x2003
// is not.
bool Accepted(std::uint16_t word) { return (word & 0xE000) == 0; }

// A synthetic period. The missing hours may stand in any order, since Found searches the whole
// list.
struct Period {
  int hours;
  std::vector<int> missing;
  Words kind;
  bool Found(int hour) const {
    return std::find(missing.begin(), missing.end(), hour) == missing.end();
  }
};

// The words of each hour found, one after another.
std::vector<std::uint8_t> WordsOf(const Period& period, int hour) {
  // A word is laid down with its low byte first whatever the machine's own order: 0x1234 becomes
  // the bytes 0x34, 0x12.
  std::vector<std::uint8_t> words(2 * kGridCells);
  for (int cell = 0; cell < kGridCells; ++cell) {
    std::uint16_t word = WordOf(period.kind, cell, hour);
    words[2 * cell] = word & 0xFF;
    words[2 * cell + 1] = word >> 8;
  }
  return words;
}

// A missing hour is told by leaving its call out. The temporary vector lives until the end of the
// statement, which suffices because TakeHour reads the words during the call only. Finish must
// come before any read-out, and it accounts for missing hours at the end.
void Feed(const Period& period, Products& products) {
  for (int hour = 0; hour < period.hours; ++hour) {
    if (period.Found(hour))
      products.TakeHour(hour, WordsOf(period, hour).data());
  }
  products.Finish();
}

// The products of one cell straight from their definitions.
struct CellProducts {
  // Parallel to the list of durations given to BruteForce, -1 in both where the cell has no
  // complete window.
  std::vector<std::int32_t> maximum, hour;  // per duration
  std::int32_t valid = 0;
};

// Adds up each window from nothing, at a cost of hours times k for each duration. That is why
// callers pass a sample of the cells and not the whole grid.
CellProducts BruteForce(const Period& period, const std::vector<int>& ks,
                        int cell) {
  // Missing hours and flagged words fall together here as -1, which no accepted value can be; 0 is
  // an accepted value and must stay distinct from it.
  std::vector<int> value(period.hours, -1);  // -1: no accepted value
  CellProducts p;
  for (int t = 0; t < period.hours; ++t) {
    std::uint16_t word = WordOf(period.kind, cell, t);
    if (period.Found(t) && Accepted(word)) {
      value[t] = word & 0x0FFF;
      ++p.valid;
    }
  }
  for (int k : ks) {
    std::int32_t best = -1, best_hour = -1;
    // The first window ends at hour k - 1, so none reaches before the period. With 72 hours on a
    // period of 50 the loop does not run at all and both results stay -1.
    for (int end = k - 1; end < period.hours; ++end) {
      std::int32_t sum = 0;
      bool complete = true;
      for (int t = end - k + 1; t <= end; ++t) {
        if (value[t] < 0) complete = false;
        // The -1 of an hour without a value is added too, but the sum is then thrown away because
        // complete is false.
        sum += value[t];
      }
      // The strict comparison keeps the first window among equal sums, and starting from -1 lets a
      // complete window that sums to 0 count as a maximum.
      if (complete && sum > best) best = sum, best_hour = end;
    }
    p.maximum.push_back(best);
    p.hour.push_back(best_hour);
  }
  return p;
}

// Every cell of both rows at the grid's edges and of the rows that meet a
// band boundary, and a spread of the others.
std::vector<int> SampleCells() {
  // The cells come out in rising order, and callers rely on it: they read a row again only when y
  // changes. The remainders 0 and 1023 take the cells on both sides of each multiple of 1024.
  std::vector<int> cells;
  for (int cell = 0; cell < kGridCells; ++cell) {
    int y = cell / kCells + 1;
    if (y == 1 || y == 900 || cell % 1024 == 0 || cell % 1024 == 1023 ||
        cell % 211 == 0)
      cells.push_back(cell);
  }
  return cells;
}

// Compares the sums, the hours of the maxima and the valid hours of the sampled cells with
// BruteForce, for gaps, flagged words and sums that need 32 bits.
TEST(ProductsTest, EachProductEqualsItsDefinition) {
  struct Case {
    const char* name;
    int hours;
    std::vector<int> missing;
    Words kind;
    std::vector<int> durations;
    int threads;
  };
  // In the first case the longest run of hours found is 19 to 39, 21 hours, so 24 hours has no
  // complete window either. In the second the gap from 9 to 17 is longer than the longest window
  // of 5. In the third, 73 hours hold two windows of 72, so one value has to leave the sum, which
  // may come to 72 x 4095 = 294840.
  const Case kCases[] = {
      // Hours 46 to 49 missing: windows end before them; none is complete
      // for 48 and 72 hours.
      {"missing hours and flagged cells over two days, windows longer than "
       "the period",
       50, std::vector<int>{0, 3, 17, 18, 40, 46, 47, 48, 49}, Words::kMixed,
       std::vector<int>{1, 2, 3, 6, 24, 48, 72}, 3},
      {"gaps shorter and longer than the longest window", 30,
       std::vector<int>{4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 25},
       Words::kMixed, std::vector<int>{1, 3, 5}, 2},
      {"values near 4095 over 72 hours", 73, std::vector<int>(),
       Words::kNearTop, std::vector<int>{1, 24, 72}, 4},
  };

  std::vector<int> cells = SampleCells();
  std::vector<std::int32_t> maximum(kCells), hour(kCells), valid(kCells);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Period period{c.hours, c.missing, c.kind};
    ProductChoice choice{c.durations, true, true};
    // Declared before the products, so that it goes after them: they keep a reference to it, and
    // their destructor waits for work on its lane.
    WorkerPool pool({0, c.threads});
    Products products(choice, period.hours, kRwGrid, pool);
    Feed(period, products);
    // No row has the number -1, so the first cell reads its row. Only the valid hours are kept
    // over a row; the other two buffers are filled again for each cell, since every duration
    // overwrites them.
    int row = -1;
    for (int cell : cells) {
      int y = cell / kCells + 1, x = cell % kCells + 1;
      CellProducts want = BruteForce(period, c.durations, cell);
      if (y != row) {
        products.ValidHoursRow(y, valid.data());
        row = y;
      }
      ASSERT_EQ(valid[x - 1], want.valid) << x << ' ' << y;
      for (std::size_t i = 0; i < c.durations.size(); ++i) {
        int k = c.durations[i];
        products.MaximumRow(k, y, maximum.data());
        products.HourOfMaximumRow(k, y, hour.data());
        ASSERT_EQ(maximum[x - 1], want.maximum[i])
            << k << "h " << x << ' ' << y;
        ASSERT_EQ(hour[x - 1], want.hour[i]) << k << "h " << x << ' ' << y;
      }
    }
  }
}

// Ties the products to the grid Maxima, which a run fills beside them: a window of one hour must
// give the same maximum as offering each accepted value there. Here every cell of the grid is
// compared, not a sample.
TEST(ProductsTest, OneHourMaximumIsThePlainMaximum) {
  Period period{20, {2, 11, 12}, Words::kMixed};
  // The maxima grid is shared and not an object of this test, so it is cleared before the first
  // offer.
  ClearMaxima();
  // Records which cells were offered a value at all, so that the -1 expected elsewhere does not
  // rest on what Maxima holds for an untouched cell.
  std::vector<int> accepted(kGridCells, 0);
  for (int hour = 0; hour < period.hours; ++hour) {
    if (!period.Found(hour)) continue;
    for (int cell = 0; cell < kGridCells; ++cell) {
      std::uint16_t word = WordOf(period.kind, cell, hour);
      if (!Accepted(word)) continue;
      OfferMaximum(cell % kCells + 1, cell / kCells + 1, word & 0x0FFF);
      accepted[cell] = 1;
    }
  }
  WorkerPool pool(WorkerPool::WidthsFor(platform::ProcessorCount()));
  Products products(ProductChoice{{1, 6}, false, false}, period.hours, kRwGrid,
                    pool);
  Feed(period, products);
  std::vector<std::int32_t> values(kCells);
  int without = 0;
  for (int y = 1; y <= kCells; ++y) {
    products.MaximumRow(1, y, values.data());
    for (int x = 1; x <= kCells; ++x) {
      bool any = accepted[(y - 1) * kCells + x - 1];
      without += !any;
      ASSERT_EQ(values[x - 1], any ? Maxima(x, y) : -1) << x << ' ' << y;
    }
  }
  // The cells are 5, 4104 and so on to 5 + 197 x 4099 = 807508; the next, 811607, is past the
  // 810000 cells of the grid. The count also needs no other cell to be flagged by chance in all 17
  // hours found, so a change to Mix, WordOf or the period may move it.
  EXPECT_EQ(without, 198);  // the cells flagged in every hour
}

// Finish without a single TakeHour has to treat all 48 hours as missing. The read-outs tell the
// two kinds of nothing apart: -1 for a maximum that does not exist, 0 for a count.
TEST(ProductsTest, NoHourFoundLeavesEveryCellWithoutWindow) {
  WorkerPool pool({0, 2});
  Products products(ProductChoice{{1, 3}, true, true}, 48, kRwGrid, pool);
  products.Finish();
  std::vector<std::int32_t> values(kCells);
  for (int y : {1, 450, 900}) {
    for (int k : {1, 3}) {
      products.MaximumRow(k, y, values.data());
      EXPECT_EQ(values, std::vector<std::int32_t>(kCells, -1)) << k << ' ' << y;
      products.HourOfMaximumRow(k, y, values.data());
      EXPECT_EQ(values, std::vector<std::int32_t>(kCells, -1)) << k << ' ' << y;
    }
    products.ValidHoursRow(y, values.data());
    EXPECT_EQ(values, std::vector<std::int32_t>(kCells, 0)) << y;
  }
}

// Every read-out of `products`, row after row.
std::vector<std::int32_t> ReadOut(const Products& products,
                                  const ProductChoice& choice) {
  // For each row the maxima of every duration come first, each followed by its hours if chosen,
  // then the valid hours. Two results compare value by value only when both were read with the
  // same choice. The row length is kCells, so this serves the RW grid alone.
  std::vector<std::int32_t> out, row(kCells);
  for (int y = 1; y <= kCells; ++y) {
    for (int k : choice.durations) {
      products.MaximumRow(k, y, row.data());
      out.insert(out.end(), row.begin(), row.end());
      if (choice.hour_of_max) {
        products.HourOfMaximumRow(k, y, row.data());
        out.insert(out.end(), row.begin(), row.end());
      }
    }
    if (choice.valid_hours) {
      products.ValidHoursRow(y, row.data());
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

// The products of `period` folded in spans that start at the hours `starts`
// (the first at 0), each fed by a task of the compute lane as a look-ahead
// walk feeds it, and merged in hour order into the period's products.
std::vector<std::int32_t> BySpans(const Period& period,
                                  const ProductChoice& choice,
                                  const std::vector<int>& starts, int threads) {
  // Declared first, so that it outlives the spans, which refer to it.
  WorkerPool pool({0, threads});
  // Made in full before the first task is posted and not changed afterwards, so the tasks read it
  // without a lock. An empty entry stands for a missing hour.
  std::vector<std::vector<std::uint8_t>> words(period.hours);
  for (int hour = 0; hour < period.hours; ++hour) {
    if (period.Found(hour)) words[hour] = WordsOf(period, hour);
  }
  const int count = static_cast<int>(starts.size());
  std::vector<std::unique_ptr<Products>> spans(count);
  // Guards the slots of spans, the count of running tasks and the failure, which the tasks and
  // this thread share.
  std::mutex lock;
  std::condition_variable ended;
  int running = count;
  std::exception_ptr failure;
  for (int i = 0; i < count; ++i) {
    const long first = starts[i];
    const long own = (i + 1 < count ? starts[i + 1] : period.hours) - first;
    // A span takes the longest duration less one hours beyond its own to close the windows that
    // start in it, but none past the period. With 72 hours, 110 hours in all and spans at 0, 24,
    // 48, 50 and 100, the first takes 24 + 71 = 95 hours, running over the next three spans; the
    // last takes its own 10.
    const long hours = std::min<long>(own + Products::HoursAfterSpan(choice),
                                      period.hours - first);
    // The numbers of the span are captured by copy, because they are gone once the loop moves on;
    // the rest is captured by reference and belongs to the whole function.
    pool.Post(
        WorkerPool::Lane::kCompute,
        [&, i, first, own, hours] {
          // The span is fed from within the lane that folds its batches. With a single thread this
          // task occupies the whole lane, so the span can complete only if the feeding thread
          // folds the bands itself and waits for no task that has not started.
          auto span = Products::ForSpan(choice, own, hours, kRwGrid, pool);
          for (long h = 0; h < hours; ++h) {
            if (!words[first + h].empty())
              span->TakeHour(h, words[first + h].data());
          }
          // Outside the lock, so that spans finish side by side; the lock covers just the handing
          // over.
          span->Finish();
          std::lock_guard<std::mutex> hold(lock);
          spans[i] = std::move(span);
          // Notified with the lock held: the waiting thread cannot return, and so end the life of
          // the condition variable, before this call is over.
          if (--running == 0) ended.notify_all();
        },
        [&](std::exception_ptr raised) {
          // A task that raised is counted down as well, or the wait would last to its limit.
          std::lock_guard<std::mutex> hold(lock);
          failure = raised;
          if (--running == 0) ended.notify_all();
        });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    // The limit turns a deadlock between feeding and folding into a failed expectation. The
    // predicate is looked at before the first wait, so tasks that have already ended are not
    // missed.
    EXPECT_TRUE(ended.wait_for(hold, std::chrono::minutes(2), [&] {
      return running == 0;
    })) << "the spans' tasks did not end";
    // Raised again on the test's own thread, where the test framework can report it.
    if (failure) std::rethrow_exception(failure);
  }
  Products merged(choice, period.hours, kRwGrid, pool);
  merged.FoldedBySpans();
  // The spans may have ended in any order, but they are merged by their starts: an equal maximum
  // must stay with the earlier span, whose window ends first.
  for (int i = 0; i < count; ++i) merged.MergeSpan(starts[i], *spans[i]);
  merged.Finish();
  return ReadOut(merged, choice);
}

// The same hours are folded once as a whole and once in spans, and every cell's read-outs must
// agree, not only those of a sample.
TEST(ProductsTest, SpansMergedEqualTheWholePeriod) {
  struct Case {
    const char* name;
    int hours;
    std::vector<int> missing;
    Words kind;
    std::vector<int> durations;
    std::vector<int> starts;
    int threads;
  };
  // In the second case a cell's complete windows all tie, so the 24-hour maximum must keep hour
  // 23, though the spans at 40 and 41 reach the same sum. In the third the span at 60 finds none
  // of its own 10 hours, but does find the 11 it takes from the next span; these must add nothing
  // to its valid hours.
  const Case kCases[] = {
      // The spans shorter than the longest window: a window starting in the
      // first ends two spans later.
      {"windows up to 72 hours across the ends of spans shorter than they", 110,
       std::vector<int>{5, 70, 71, 99}, Words::kMixed,
       std::vector<int>{1, 2, 3, 24, 71, 72},
       std::vector<int>{0, 24, 48, 50, 100}, 3},
      {"every window ties: the earliest hour of each maximum is in the first "
       "span that has it",
       90, std::vector<int>{30, 31, 32}, Words::kLevel,
       std::vector<int>{1, 6, 24, 72}, std::vector<int>{0, 40, 41, 80}, 2},
      // A span's first and last hours missing, and a span with no hour.
      {"missing hours at the ends of spans, a span without any hour", 100,
       std::vector<int>{23, 24, 47, 48, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69},
       Words::kMixed, std::vector<int>{1, 3, 12},
       std::vector<int>{0, 24, 48, 60, 70}, 1},
      {"sums beyond 16 bits, one span of the whole period", 75,
       std::vector<int>(), Words::kNearTop, std::vector<int>{1, 24, 72},
       std::vector<int>{0}, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Period period{c.hours, c.missing, c.kind};
    ProductChoice choice{c.durations, true, true};
    WorkerPool pool({0, c.threads});
    Products whole(choice, period.hours, kRwGrid, pool);
    Feed(period, whole);
    EXPECT_TRUE(BySpans(period, choice, c.starts, c.threads) ==
                ReadOut(whole, choice));
  }
}

// The run with one thread is the measure here, not the definition, so an error common to all
// thread counts shows in the other tests and not in this one.
TEST(ProductsTest, ThreadCountsGiveTheSameResults) {
  // More hours than a batch holds, so that batches follow one another.
  Period period{20, {7, 12, 13}, Words::kMixed};
  ProductChoice choice{{1, 3, 12}, true, true};
  std::vector<std::vector<std::uint8_t>> words;
  for (int hour = 0; hour < period.hours; ++hour) {
    words.push_back(period.Found(hour) ? WordsOf(period, hour)
                                       : std::vector<std::uint8_t>());
  }
  // The words are made once outside and fed again for each thread count; the pool and the products
  // are new each time, so nothing carries over from one run to the next.
  auto all = [&](int threads) {
    WorkerPool pool({0, threads});
    Products products(choice, period.hours, kRwGrid, pool);
    for (int hour = 0; hour < period.hours; ++hour) {
      if (!words[hour].empty()) products.TakeHour(hour, words[hour].data());
    }
    products.Finish();
    return ReadOut(products, choice);
  };
  std::vector<std::int32_t> one = all(1);
  for (int threads : {3, 16}) {
    EXPECT_TRUE(all(threads) == one) << threads << " threads";
  }
}

TEST(ProductsTest, BuffersHandedOverFoldAsCopiedWordsWhateverTheCallerDoes) {
  // The words lie after a header in buffers the products take over; the
  // buffer each call gives back is overwritten at once with words that would
  // raise every sum, as a reader reads its next file into it. Over several
  // batches, with hours missing and as many threads as batches in flight,
  // the products equal those of the same words copied.
  Period period{53, {7, 12, 13, 30, 31, 32, 33}, Words::kMixed};
  ProductChoice choice{{1, 3, 24}, true, true};
  // An odd length, so that the words start at an odd address and cannot be read as aligned 16-bit
  // values.
  constexpr std::size_t kHeaderBytes = 101;
  // Two such bytes make the word 0x0F0F, which has no flag bit set and the value 3855: it would be
  // accepted and would outdo most of the mixed values.
  const std::vector<std::uint8_t> scribble(kHeaderBytes + 2 * kGridCells, 0x0F);
  auto out = [&](Products& products) {
    std::vector<std::int32_t> all, row(kCells);
    for (int y = 1; y <= kCells; ++y) {
      for (int k : choice.durations) {
        products.MaximumRow(k, y, row.data());
        all.insert(all.end(), row.begin(), row.end());
        products.HourOfMaximumRow(k, y, row.data());
        all.insert(all.end(), row.begin(), row.end());
      }
      products.ValidHoursRow(y, row.data());
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  std::vector<std::vector<std::uint8_t>> words(period.hours);
  for (int hour = 0; hour < period.hours; ++hour) {
    if (period.Found(hour)) words[hour] = WordsOf(period, hour);
  }
  WorkerPool copy_pool({0, 2});
  Products copied(choice, period.hours, kRwGrid, copy_pool);
  for (int hour = 0; hour < period.hours; ++hour) {
    if (!words[hour].empty()) copied.TakeHour(hour, words[hour].data());
  }
  copied.Finish();
  const std::vector<std::int32_t> want = out(copied);
  for (int threads : {1, 4, 16}) {
    SCOPED_TRACE(threads);
    WorkerPool pool({0, threads});
    Products products(choice, period.hours, kRwGrid, pool);
    // Empty at the first call; afterwards it is whatever buffer the products gave back in
    // exchange.
    std::vector<std::uint8_t> buffer;
    for (int hour = 0; hour < period.hours; ++hour) {
      if (words[hour].empty()) continue;
      // Cuts the buffer given back to the header, or lengthens an empty one to it, so that the
      // words appended next begin right behind the header.
      buffer.resize(kHeaderBytes);
      buffer.insert(buffer.end(), words[hour].begin(), words[hour].end());
      // The pointer is formed after the insert, which may have moved the contents to new storage.
      // After the call the caller must no longer count on it, since the storage behind it belongs
      // to a batch.
      products.TakeHourBuffer(hour, buffer.data() + kHeaderBytes, &buffer);
      // The assignment writes into the storage the buffer already has when that is large enough.
      // If a fold were still reading there, its sums would change.
      buffer = scribble;
    }
    products.Finish();
    EXPECT_TRUE(out(products) == want);
  }
}

// Episodes of one cell straight from their definition: the windows of `k`
// hours ending at hours k - 1 to the last, each reaching the threshold when
// complete with a sum of at least it; an episode is a run of such window
// ends. `value` is -1 where the cell has no accepted value.
struct CellEpisodes {
  // The episodes of one threshold in one cell, together with what its first and last windows did.
  std::int32_t episodes = 0;
  std::uint8_t reached = 0;  // kReachedFirst, kReachedLast
  bool operator==(const CellEpisodes&) const = default;
};

// Counts the window ends that reach the threshold where the one before did not. For 12 15 0 11 3
// 20 20 with one hour from 10, ends 0 and 1, end 3, and ends 5 and 6 make three episodes.
CellEpisodes BruteEpisodes(const std::vector<int>& value, int k,
                           std::int32_t threshold) {
  CellEpisodes e;
  bool before = false;
  const int hours = static_cast<int>(value.size());
  for (int end = k - 1; end < hours; ++end) {
    std::int32_t sum = 0;
    bool complete = true;
    for (int t = end - k + 1; t <= end; ++t) {
      complete = complete && value[t] >= 0;
      sum += value[t];
    }
    bool now = complete && sum >= threshold;
    // An incomplete window makes now false, so a gap parts two episodes just as a sum that is too
    // low does.
    e.episodes += now && !before;
    // A period with exactly one window, such as three hours with k = 3, gets both bits from the
    // same end. One shorter than k gets neither, since the loop does not run.
    if (end == k - 1 && now) e.reached |= kReachedFirst;
    if (end == hours - 1 && now) e.reached |= kReachedLast;
    before = now;
  }
  return e;
}

// Lets the test framework print a mismatch in words. The conversion to int is needed because an
// 8-bit value would be written as a character.
std::ostream& operator<<(std::ostream& out, const CellEpisodes& e) {
  return out << e.episodes << " episodes, reached " << int{e.reached};
}

// A cell's hours written as words: a value in tenths of a millimetre, "-"
// for an hour without a file, "F" for a flagged word.
std::vector<std::string> Tokens(const char* series) {
  // Splits at white space. A series put together from two literals needs a space where they meet,
  // or 30 and 30 would be read as 3030.
  std::vector<std::string> tokens;
  std::istringstream in(series);
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

TEST(ProductsTest, EpisodesOfHourSeries) {
  constexpr std::uint8_t kFirst = kReachedFirst, kLast = kReachedLast;
  constexpr std::uint8_t kBoth = kFirst | kLast;
  struct Want {
    Exceedance exceedance;
    CellEpisodes episodes;
  };
  // Each want reads {{k, threshold}, {episodes, reached}}. For 5 5 10 10 30 0 0 20 the sums of two
  // hours are 10 15 20 40 30 0 20: from 20 there is one run of 20, 40 and 30 and another of the
  // last 20, hence two episodes and the last window reached; from 41 there are none.
  const struct {
    const char* name;
    const char* series;  // every cell's hours
    std::vector<Want> wants;
  } kCases[] = {
      {"episodes touching the period's start and end",
       "12 15 0 11 3 20 20",
       {{{1, 10}, {3, kBoth}}, {{1, 16}, {1, kLast}}}},
      {"windows reaching before the period are none",
       "20 20 20",
       {{{3, 10}, {1, kBoth}}, {{2, 40}, {1, kBoth}}}},
      {"a missing hour inside an episode ends it",
       "12 - 15 15 15",
       {{{1, 10}, {2, kBoth}}, {{2, 20}, {1, kLast}}}},
      {"a missing hour inside a longer window",
       "12 12 12 - 12 12 12",
       {{{3, 30}, {2, kBoth}}, {{2, 24}, {2, kBoth}}, {{1, 12}, {2, kBoth}}}},
      {"a gap as long as the longest window",
       "20 20 - - - 20 20",
       {{{2, 30}, {2, kBoth}}, {{1, 20}, {2, kBoth}}}},
      {"a flagged word inside an episode ends it",
       "10 10 10 F 10 10 10",
       {{{3, 30}, {2, kBoth}}, {{1, 10}, {2, kBoth}}, {{2, 10}, {2, kBoth}}}},
      {"thresholds equal to a sum, and one above it",
       "10 10 10 0 0",
       {{{3, 30}, {1, kFirst}}, {{3, 31}, {0, 0}}, {{1, 10}, {1, kFirst}}}},
      {"several thresholds on one duration",
       "5 5 10 10 30 0 0 20",
       {{{2, 10}, {2, kBoth}},
        {{2, 20}, {2, kLast}},
        {{2, 40}, {1, 0}},
        {{2, 41}, {0, 0}}}},
      {"missing hours at the period's end",
       "20 20 20 - -",
       {{{1, 10}, {1, kFirst}}, {{2, 40}, {1, kFirst}}}},
      {"a period shorter than the window", "50 50", {{{3, 10}, {0, 0}}}},
      {"one episode over batches of hours",
       "30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
       "30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30",
       {{{1, 30}, {1, kBoth}}, {{24, 720}, {1, kBoth}}}},
  };
  std::vector<std::int32_t> episodes(kCells);
  std::vector<std::uint8_t> reached(kCells);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> hours = Tokens(c.series);
    // The chosen durations stay at the default of one hour, so thresholds on 2, 3 or 24 hours are
    // counted on durations folded for the exceedances alone.
    ProductChoice choice;
    std::vector<int> value;  // as the definition reads them
    for (const std::string& h : hours) {
      value.push_back(h == "-" || h == "F" ? -1 : std::stoi(h));
    }
    for (const Want& w : c.wants) {
      choice.exceedances.push_back(w.exceedance);
      // Holds the hand-written expectation against the definition before anything is folded, so a
      // slip in the table is not taken for an error of the products.
      ASSERT_EQ(BruteEpisodes(value, w.exceedance.k, w.exceedance.threshold),
                w.episodes)
          << w.exceedance.k << "h from " << w.exceedance.threshold;
    }
    WorkerPool pool({0, 3});
    Products products(choice, static_cast<long>(hours.size()), kRwGrid, pool);
    std::vector<std::uint8_t> words(2 * kGridCells);
    for (std::size_t h = 0; h < hours.size(); ++h) {
      if (hours[h] == "-") continue;
      // A flagged word carries the value 12 under flag bit 14. Were the flag ignored, 10 10 10 F
      // 10 10 10 would reach each of its thresholds without a break and give one episode instead
      // of two.
      std::uint16_t word =
          hours[h] == "F" ? 0x4000 | 12
                          : static_cast<std::uint16_t>(std::stoi(hours[h]));
      // Every cell gets the same series, so a difference between cells can come only from where a
      // cell lies in the grid.
      for (int cell = 0; cell < kGridCells; ++cell) {
        words[2 * cell] = word & 0xFF;
        words[2 * cell + 1] = word >> 8;
      }
      // The same buffer is filled again for the next hour, which is allowed because the words are
      // read during the call alone.
      products.TakeHour(static_cast<long>(h), words.data());
    }
    products.Finish();
    for (std::size_t j = 0; j < c.wants.size(); ++j) {
      const Exceedance& e = c.wants[j].exceedance;
      for (int y : {1, 5, 450, 900}) {
        products.EpisodesRow(static_cast<int>(j), y, episodes.data());
        products.ReachedRow(static_cast<int>(j), y, reached.data());
        for (int x = 1; x <= kCells; ++x) {
          ASSERT_EQ((CellEpisodes{episodes[x - 1], reached[x - 1]}),
                    c.wants[j].episodes)
              << e.k << "h from " << e.threshold << " at " << x << ' ' << y;
        }
      }
    }
  }
}

// The accepted values of `cell` in the hours of `period`, -1 where none.
std::vector<int> ValuesOf(const Period& period, int cell, int from, int to) {
  // Entry 0 of the result is hour from, so the index fits products that were fed from that hour.
  std::vector<int> value;
  for (int t = from; t < to; ++t) {
    std::uint16_t word = WordOf(period.kind, cell, t);
    value.push_back(period.Found(t) && Accepted(word) ? word & 0x0FFF : -1);
  }
  return value;
}

// Hours `from` to `to` - 1 of `period` as the hours from 0 of `products`.
void FeedHours(const Period& period, int from, int to, Products& products) {
  // The words are made from the hour of the period while the products are told the hour within the
  // part, so two parts that share hours receive the same words for them.
  for (int hour = from; hour < to; ++hour) {
    if (period.Found(hour))
      products.TakeHour(hour - from, WordsOf(period, hour).data());
  }
  products.Finish();
}

TEST(ProductsTest, EpisodesOfEveryCellEqualTheirDefinition) {
  // Thresholds on durations chosen and not chosen, among the mixed words'
  // sums (most values below 6, a few near 4000, one word in ten flagged),
  // over hours with missing ones, several batches long.
  const Period period{
      50, {0, 9, 17, 18, 19, 20, 21, 22, 40, 49}, Words::kMixed};
  // Six small values sum to at most 30, so the threshold of 4000 is met only by windows with a
  // large value. The longest run of hours found is 23 to 39, 17 hours, so no window of 24 is
  // complete and {24, 40} must yield no episode and no reached bit.
  const ProductChoice choice{
      {1, 6},
      true,
      false,
      {{1, 3}, {1, 5}, {2, 8}, {6, 12}, {6, 4000}, {24, 40}}};
  std::vector<int> cells = SampleCells();
  for (int threads : {1, 4}) {
    WorkerPool pool({0, threads});
    Products products(choice, period.hours, kRwGrid, pool);
    // The chosen 1 and 6 together with the 2 and 24 of the exceedances, rising and each once,
    // though 1 and 6 are named by both.
    EXPECT_EQ(products.durations(), (std::vector<int>{1, 2, 6, 24}));
    Feed(period, products);
    std::vector<std::int32_t> episodes(kCells), maximum(kCells);
    std::vector<std::uint8_t> reached(kCells);
    long counted = 0;
    for (std::size_t j = 0; j < choice.exceedances.size(); ++j) {
      const Exceedance& e = choice.exceedances[j];
      int row = -1;
      for (int cell : cells) {
        int y = cell / kCells + 1, x = cell % kCells + 1;
        if (y != row) {
          products.EpisodesRow(static_cast<int>(j), y, episodes.data());
          products.ReachedRow(static_cast<int>(j), y, reached.data());
          row = y;
        }
        CellEpisodes want = BruteEpisodes(
            ValuesOf(period, cell, 0, period.hours), e.k, e.threshold);
        counted += want.episodes;
        ASSERT_EQ((CellEpisodes{episodes[x - 1], reached[x - 1]}), want)
            << e.k << "h from " << e.threshold << " at " << x << ' ' << y
            << ", " << threads << " threads";
      }
    }
    // Keeps the comparison from passing on zeros alone: the sampled cells must have episodes to
    // count.
    EXPECT_GT(counted, 1000);
    // The duration folded for an exceedance alone has its maxima too.
    products.MaximumRow(24, 450, maximum.data());
    // Cell 449 x kCells is the first of row 450, which is values[0] of the row just read.
    EXPECT_EQ(maximum[0], BruteForce(period, {24}, 449 * kCells).maximum[0]);
  }
}

TEST(ProductsTest, EpisodesOfTwoPartsMergeByTheirEdges) {
  // A period cut at hour `cut`: the first part takes the windows that start
  // before it (its hours and k - 1 hours after), the second those that start
  // from it; an episode over the cut is counted in both, exactly where the
  // first part's last window and the second's first reached the threshold.
  const Period period{60, {5, 30, 31, 50}, Words::kMixed};
  std::vector<int> cells = SampleCells();
  std::vector<std::int32_t> whole(kCells), first(kCells), second(kCells);
  std::vector<std::uint8_t> first_reached(kCells), second_reached(kCells);
  for (int k : {1, 3, 6}) {
    for (int cut : {16, 23, 40}) {
      const ProductChoice choice{{k}, false, false, {{k, 3 * k}}};
      WorkerPool pool({0, 2});
      Products all(choice, period.hours, kRwGrid, pool);
      // The extra k - 1 hours close the last window that starts before the cut. For k = 3 and a
      // cut at 16 this part holds hours 0 to 17 and its last window is 15 to 17; the first of the
      // other part is 16 to 18, so the two ends are neighbours.
      Products before(choice, cut + k - 1, kRwGrid, pool);
      Products after(choice, period.hours - cut, kRwGrid, pool);
      FeedHours(period, 0, period.hours, all);
      FeedHours(period, 0, cut + k - 1, before);
      FeedHours(period, cut, period.hours, after);
      long seams = 0;
      for (int y : {1, 2, 450, 900}) {
        all.EpisodesRow(0, y, whole.data());
        before.EpisodesRow(0, y, first.data());
        after.EpisodesRow(0, y, second.data());
        before.ReachedRow(0, y, first_reached.data());
        after.ReachedRow(0, y, second_reached.data());
        for (int x = 0; x < kCells; ++x) {
          // Both windows reached the threshold at neighbouring ends, so they belong to one episode
          // that each part has counted, and one is taken off the sum.
          int seam = (first_reached[x] & kReachedLast) &&
                     (second_reached[x] & kReachedFirst);
          seams += seam;
          ASSERT_EQ(whole[x], first[x] + second[x] - seam)
              << k << "h cut at " << cut << ", " << x + 1 << ' ' << y;
        }
      }
      // At least one cell must have an episode over the cut, otherwise the correction would go
      // untested.
      EXPECT_GT(seams, 0) << k << "h cut at " << cut;
    }
  }
}

// Steps of a grid of any shape, their words made from the cell and the
// step: mostly small values with ties, now and then a large one or 4095 (or,
// `near_top`, 4092 to 4095 everywhere); in a fifth of the cells one word in
// sixteen flagged, in another fifth one in 600, a few cells flagged in every
// step, the others never.
struct StepSeries {
  // A series for grids of any shape and for many steps, which makes its words when asked and
  // stores none.
  GridShape grid;
  long steps;
  std::vector<long> missing;  // ranges [from, to), bound after bound
  bool near_top = false;
  int Cells() const { return grid.columns * grid.rows; }
  bool Found(long step) const {
    // Takes the bounds in pairs: 97, 98, 150, 151 means that steps 97 and 150 are missing.
    // Comparing i + 1 with the size also holds for an empty list, where the size less one would
    // wrap round.
    for (std::size_t i = 0; i + 1 < missing.size(); i += 2) {
      if (step >= missing[i] && step < missing[i + 1]) return false;
    }
    return true;
  }
  std::uint16_t Word(int cell, long step) const {
    std::uint64_t r = Mix(std::uint64_t(cell) * 1000003 + step);
    std::uint16_t bit12 = (r >> 40) & 1 ? 0x1000 : 0;
    // Long windows need cells without flags: a cell with one word in sixteen flagged hardly ever
    // has 288 accepted steps in a row. The cells flagged in every step must come out with no
    // window at all.
    const bool flagged = cell % 41 == 3 || (cell % 5 == 1 && r % 16 == 0) ||
                         (cell % 5 == 2 && r % 600 == 0);
    if (flagged) {
      return static_cast<std::uint16_t>((0x2000 << ((r >> 8) % 3)) |
                                        ((r >> 16) & 0x1FFF));
    }
    // The flags have been dealt with above, so cells with broken windows occur among the values
    // near the top as well.
    if (near_top) return static_cast<std::uint16_t>(4095 - (r >> 20) % 4);
    if (r % 97 == 0) return static_cast<std::uint16_t>(bit12 | 4095);
    // From 100 to 3999 in about one word of 31, otherwise 0 to 4, which makes ties frequent.
    std::uint16_t value = r % 31 == 0 ? 100 + (r >> 24) % 3900 : (r >> 24) % 5;
    return static_cast<std::uint16_t>(bit12 | value);
  }
  std::vector<std::uint8_t> WordsOf(long step) const {
    std::vector<std::uint8_t> words(2 * Cells());
    for (int cell = 0; cell < Cells(); ++cell) {
      words[2 * cell] = Word(cell, step) & 0xFF;
      words[2 * cell + 1] = Word(cell, step) >> 8;
    }
    return words;
  }
};

// The products of every cell straight from their definitions, over prefix
// sums of the accepted values and of the steps without one.
std::vector<CellProducts> BruteForce(const StepSeries& series,
                                     const std::vector<int>& ks) {
  std::vector<CellProducts> all(series.Cells());
  // Entry t + 1 covers steps 0 to t and entry 0 stays 0, so a window costs two subtractions
  // whatever its length. The arrays are used again for each cell without clearing, as every entry
  // but the first is written anew.
  std::vector<std::int64_t> sums(series.steps + 1);
  std::vector<long> bad(series.steps + 1);
  std::vector<bool> found(series.steps);
  for (long t = 0; t < series.steps; ++t) found[t] = series.Found(t);
  for (int cell = 0; cell < series.Cells(); ++cell) {
    CellProducts& p = all[cell];
    for (long t = 0; t < series.steps; ++t) {
      std::uint16_t word = series.Word(cell, t);
      bool accepted = found[t] && Accepted(word);
      sums[t + 1] = sums[t] + (accepted ? word & 0x0FFF : 0);
      bad[t + 1] = bad[t] + !accepted;
      p.valid += accepted;
    }
    for (int k : ks) {
      std::int32_t best = -1, best_step = -1;
      for (long end = k - 1; end < series.steps; ++end) {
        // Equal counts at both ends mean that no step between them lacked a value: for k = 3 and
        // end = 4, bad[5] equal to bad[2] says that steps 2, 3 and 4 were accepted.
        if (bad[end + 1] != bad[end + 1 - k]) continue;
        auto sum = static_cast<std::int32_t>(sums[end + 1] - sums[end + 1 - k]);
        if (sum > best) best = sum, best_step = static_cast<std::int32_t>(end);
      }
      p.maximum.push_back(best);
      p.hour.push_back(best_step);
    }
  }
  return all;
}

// Every cell's read-outs of `products` against `want`.
void ExpectProducts(const Products& products, const StepSeries& series,
                    const std::vector<int>& ks,
                    const std::vector<CellProducts>& want) {
  // The durations must come in the order given to BruteForce, and the products must have been made
  // with the hours of the maxima and the valid hours chosen. A failed ASSERT leaves this function
  // alone; the calling test goes on.
  const int columns = series.grid.columns;
  std::vector<std::int32_t> maximum(columns), step(columns), valid(columns);
  for (int y = 1; y <= series.grid.rows; ++y) {
    products.ValidHoursRow(y, valid.data());
    for (int x = 1; x <= columns; ++x) {
      ASSERT_EQ(valid[x - 1], want[(y - 1) * columns + x - 1].valid)
          << x << ' ' << y;
    }
    for (std::size_t i = 0; i < ks.size(); ++i) {
      products.MaximumRow(ks[i], y, maximum.data());
      products.HourOfMaximumRow(ks[i], y, step.data());
      for (int x = 1; x <= columns; ++x) {
        const CellProducts& w = want[(y - 1) * columns + x - 1];
        ASSERT_EQ(maximum[x - 1], w.maximum[i])
            << ks[i] << " steps at " << x << ' ' << y;
        ASSERT_EQ(step[x - 1], w.hour[i])
            << ks[i] << " steps at " << x << ' ' << y;
      }
    }
  }
}

// Carries the comparison with the definition to other grid shapes and to durations of hundreds of
// steps, first folded whole and then in spans, over every cell.
TEST(ProductsTest, StepsOfAnyGridEqualTheirDefinition) {
  struct Case {
    const char* name;
    GridShape grid;
    long steps;
    std::vector<long> missing;
    bool near_top;
    std::vector<int> durations;
    std::vector<long> span_starts;  // also folded in these spans; or none
    int threads;
  };
  // At 5 minutes a step, 72 hours are 864 steps and a week is 2016. The gap from 1000 to 1899 is
  // 900 steps, more than the longest duration. In the third case the runs of steps found are 499,
  // 499 and 200 long, all short of 864. In the last, the span at 60 has one step and none after it
  // to take.
  const Case kCases[] = {
      {"5-minute durations up to 72 hours over a week of steps: lone missing "
       "steps, a run of 31, the last step missing",
       {130, 70, "0", "0"},
       2016,
       std::vector<long>{97, 98, 150, 151, 400, 431, 2015, 2016},
       false,
       {1, 2, 3, 6, 12, 36, 72, 288, 864},
       {0, 500, 501, 1300},
       3},
      {"a gap longer than the ring, after which it starts afresh",
       {37, 23, "0", "0"},
       3000,
       std::vector<long>{5, 6, 1000, 1900, 1903, 1904},
       false,
       {1, 7, 864},
       {0, 1000, 2000},
       2},
      {"the longest duration longer than any complete run",
       {37, 23, "0", "0"},
       1200,
       std::vector<long>{499, 500, 999, 1000},
       false,
       {1, 5, 13, 100, 864},
       {},
       1},
      {"values near 4095: sums beyond 16 bits, durations beside 16 steps",
       {64, 5, "0", "0"},
       400,
       std::vector<long>{350, 351},
       true,
       {1, 16, 17, 288},
       {0, 150},
       2},
      {"durations shorter than a batch, one of them odd, periods of any length",
       {300, 1, "0", "0"},
       61,
       std::vector<long>{30, 33},
       false,
       {1, 2, 3},
       {0, 7, 8, 60},
       4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const StepSeries series{c.grid, c.steps, c.missing, c.near_top};
    const std::vector<CellProducts> want = BruteForce(series, c.durations);
    long complete = 0;
    // The durations rise, so back() is the longest; this counts the cells that have a complete
    // window of it.
    for (const CellProducts& p : want) complete += p.maximum.back() >= 0;
    // Picks out the case without a complete longest window by its numbers, so a change to that
    // case's steps or durations must be made here too.
    if (c.durations.back() == 864 && c.steps == 1200) {
      EXPECT_EQ(complete, 0);
    } else {
      EXPECT_GT(complete, 0);
    }
    const ProductChoice choice{c.durations, true, true};
    WorkerPool pool({0, c.threads});
    Products products(choice, series.steps, series.grid, pool);
    for (long t = 0; t < series.steps; ++t) {
      if (series.Found(t)) products.TakeHour(t, series.WordsOf(t).data());
    }
    products.Finish();
    ExpectProducts(products, series, c.durations, want);
    if (c.span_starts.empty()) continue;
    // The same steps in spans, each with the steps after it that close its
    // windows, merged in step order.
    SCOPED_TRACE("in spans");
    // Here the test's own thread feeds the spans, one after the other, and the lane only helps to
    // fold, unlike BySpans, where tasks of the lane do the feeding.
    Products merged(choice, series.steps, series.grid, pool);
    merged.FoldedBySpans();
    for (std::size_t i = 0; i < c.span_starts.size(); ++i) {
      const long first = c.span_starts[i];
      const long own =
          (i + 1 < c.span_starts.size() ? c.span_starts[i + 1] : series.steps) -
          first;
      const long steps = std::min(own + Products::HoursAfterSpan(choice),
                                  series.steps - first);
      auto span = Products::ForSpan(choice, own, steps, series.grid, pool);
      for (long t = first; t < first + steps; ++t) {
        if (series.Found(t))
          span->TakeHour(t - first, series.WordsOf(t).data());
      }
      span->Finish();
      // Merged right after it is finished and not read again: a span may have to give up its state
      // to the period.
      merged.MergeSpan(first, *span);
    }
    merged.Finish();
    ExpectProducts(merged, series, c.durations, want);
  }
}

// Checks the correction for episodes over a seam that MergeSpan makes by itself, and the reached
// bits of the merged period, which must be those of its own first and last windows and not those
// of some span.
TEST(ProductsTest, EpisodesOfSpansMergedEqualTheirDefinition) {
  // Spans shorter and longer than the windows, an episode over every seam
  // somewhere (long runs of small sums), a seam inside a gap.
  struct Case {
    const char* name;
    GridShape grid;
    long steps;
    std::vector<long> missing;
    std::vector<Exceedance> exceedances;
    std::vector<long> starts;
  };
  // The longest window comes from the threshold on 30 steps, so each span takes up to 29 steps of
  // what follows: the one at 7 has a single step of its own and holds steps 7 to 36. The seam at
  // 171 lies inside the gap from 170 to 189, where no window is complete and no episode can run
  // across.
  const Case kCases[] = {
      {"spans shorter than the longest window, thresholds met by long runs",
       {37, 23, "0", "0"},
       300,
       std::vector<long>{40, 41, 170, 190},
       std::vector<Exceedance>{{1, 2}, {3, 4}, {12, 10}, {30, 1000}},
       std::vector<long>{0, 7, 8, 100, 171, 200}},
      {"a span of the whole period",
       {300, 1, "0", "0"},
       80,
       std::vector<long>{10, 11},
       std::vector<Exceedance>{{2, 3}, {5, 4000}},
       std::vector<long>{0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const StepSeries series{c.grid, c.steps, c.missing, false};
    ProductChoice choice{{1}, false, false, c.exceedances};
    WorkerPool pool({0, 3});
    Products merged(choice, series.steps, series.grid, pool);
    merged.FoldedBySpans();
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      const long first = c.starts[i];
      const long own =
          (i + 1 < c.starts.size() ? c.starts[i + 1] : series.steps) - first;
      const long steps = std::min(own + Products::HoursAfterSpan(choice),
                                  series.steps - first);
      auto span = Products::ForSpan(choice, own, steps, series.grid, pool);
      for (long t = first; t < first + steps; ++t) {
        if (series.Found(t))
          span->TakeHour(t - first, series.WordsOf(t).data());
      }
      span->Finish();
      merged.MergeSpan(first, *span);
    }
    merged.Finish();
    const int columns = series.grid.columns;
    std::vector<std::int32_t> episodes(columns);
    std::vector<std::uint8_t> reached(columns);
    long counted = 0;
    for (std::size_t j = 0; j < c.exceedances.size(); ++j) {
      const Exceedance& e = c.exceedances[j];
      for (int y = 1; y <= series.grid.rows; ++y) {
        merged.EpisodesRow(static_cast<int>(j), y, episodes.data());
        merged.ReachedRow(static_cast<int>(j), y, reached.data());
        for (int x = 1; x <= columns; ++x) {
          const int cell = (y - 1) * columns + x - 1;
          // The series of the whole period, without regard to the spans, so the expected counts
          // know nothing of the seams.
          std::vector<int> value;
          for (long t = 0; t < series.steps; ++t) {
            const std::uint16_t word = series.Word(cell, t);
            value.push_back(series.Found(t) && Accepted(word) ? word & 0x0FFF
                                                              : -1);
          }
          const CellEpisodes want = BruteEpisodes(value, e.k, e.threshold);
          counted += want.episodes;
          ASSERT_EQ((CellEpisodes{episodes[x - 1], reached[x - 1]}), want)
              << e.k << " steps from " << e.threshold << " at " << x << ' '
              << y;
        }
      }
    }
    // Makes sure that there were episodes to compare.
    EXPECT_GT(counted, 100);
  }
}

}  // namespace
