#include "products/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/worker_pool.h"
#include "grid/maxima.h"
#include "platform/platform.h"

namespace {

constexpr int kGridCells = kCells * kCells;

// The words of the test hours, made from the cell and the hour alone.
enum class Words {
  kMixed,    // small values and ties, a few large ones, one word in ten
             // flagged, and cells flagged in every hour
  kNearTop,  // 4092 to 4095 nearly everywhere: sums beyond 16 bits
};

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint16_t WordOf(Words kind, int cell, int hour) {
  std::uint64_t r = Mix(std::uint64_t(cell) * 1000003 + hour);
  std::uint16_t bit12 = (r >> 40) & 1 ? 0x1000 : 0;
  if (kind == Words::kNearTop) {
    if (r % 997 == 0) return 0x2000;
    return static_cast<std::uint16_t>(bit12 | (4095 - (r >> 20) % 4));
  }
  if (r % 10 == 0 || cell % 4099 == 5) {
    // Any of the three flag bits, whatever the value bits.
    return static_cast<std::uint16_t>((0x2000 << ((r >> 8) % 3)) |
                                      ((r >> 16) & 0x1FFF));
  }
  std::uint16_t value = r % 89 == 0 ? 4000 + (r >> 24) % 96 : (r >> 24) % 6;
  return static_cast<std::uint16_t>(bit12 | value);
}

bool Accepted(std::uint16_t word) { return (word & 0xE000) == 0; }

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
  std::vector<std::uint8_t> words(2 * kGridCells);
  for (int cell = 0; cell < kGridCells; ++cell) {
    std::uint16_t word = WordOf(period.kind, cell, hour);
    words[2 * cell] = word & 0xFF;
    words[2 * cell + 1] = word >> 8;
  }
  return words;
}

void Feed(const Period& period, Products& products) {
  for (int hour = 0; hour < period.hours; ++hour) {
    if (period.Found(hour))
      products.TakeHour(hour, WordsOf(period, hour).data());
  }
  products.Finish();
}

// The products of one cell straight from their definitions.
struct CellProducts {
  std::vector<std::int32_t> maximum, hour;  // per duration
  std::int32_t valid = 0;
};

CellProducts BruteForce(const Period& period, const std::vector<int>& ks,
                        int cell) {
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
    for (int end = k - 1; end < period.hours; ++end) {
      std::int32_t sum = 0;
      bool complete = true;
      for (int t = end - k + 1; t <= end; ++t) {
        if (value[t] < 0) complete = false;
        sum += value[t];
      }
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
  std::vector<int> cells;
  for (int cell = 0; cell < kGridCells; ++cell) {
    int y = cell / kCells + 1;
    if (y == 1 || y == 900 || cell % 1024 == 0 || cell % 1024 == 1023 ||
        cell % 211 == 0)
      cells.push_back(cell);
  }
  return cells;
}

TEST(ProductsTest, EachProductEqualsItsDefinition) {
  struct Case {
    const char* name;
    int hours;
    std::vector<int> missing;
    Words kind;
    std::vector<int> durations;
    int threads;
  };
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
    WorkerPool pool({0, c.threads});
    Products products(choice, period.hours, pool);
    Feed(period, products);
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

TEST(ProductsTest, OneHourMaximumIsThePlainMaximum) {
  Period period{20, {2, 11, 12}, Words::kMixed};
  ClearMaxima();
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
  Products products(ProductChoice{{1, 6}, false, false}, period.hours, pool);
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
  EXPECT_EQ(without, 198);  // the cells flagged in every hour
}

TEST(ProductsTest, NoHourFoundLeavesEveryCellWithoutWindow) {
  WorkerPool pool({0, 2});
  Products products(ProductChoice{{1, 3}, true, true}, 48, pool);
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

TEST(ProductsTest, ThreadCountsGiveTheSameResults) {
  // More hours than a batch holds, so that batches follow one another.
  Period period{20, {7, 12, 13}, Words::kMixed};
  ProductChoice choice{{1, 3, 12}, true, true};
  std::vector<std::vector<std::uint8_t>> words;
  for (int hour = 0; hour < period.hours; ++hour) {
    words.push_back(period.Found(hour) ? WordsOf(period, hour)
                                       : std::vector<std::uint8_t>());
  }
  auto all = [&](int threads) {
    WorkerPool pool({0, threads});
    Products products(choice, period.hours, pool);
    for (int hour = 0; hour < period.hours; ++hour) {
      if (!words[hour].empty()) products.TakeHour(hour, words[hour].data());
    }
    products.Finish();
    std::vector<std::int32_t> out, row(kCells);
    for (int y = 1; y <= kCells; ++y) {
      for (int k : choice.durations) {
        products.MaximumRow(k, y, row.data());
        out.insert(out.end(), row.begin(), row.end());
        products.HourOfMaximumRow(k, y, row.data());
        out.insert(out.end(), row.begin(), row.end());
      }
      products.ValidHoursRow(y, row.data());
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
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
  constexpr std::size_t kHeaderBytes = 101;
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
  Products copied(choice, period.hours, copy_pool);
  for (int hour = 0; hour < period.hours; ++hour) {
    if (!words[hour].empty()) copied.TakeHour(hour, words[hour].data());
  }
  copied.Finish();
  const std::vector<std::int32_t> want = out(copied);
  for (int threads : {1, 4, 16}) {
    SCOPED_TRACE(threads);
    WorkerPool pool({0, threads});
    Products products(choice, period.hours, pool);
    std::vector<std::uint8_t> buffer;
    for (int hour = 0; hour < period.hours; ++hour) {
      if (words[hour].empty()) continue;
      buffer.resize(kHeaderBytes);
      buffer.insert(buffer.end(), words[hour].begin(), words[hour].end());
      products.TakeHourBuffer(hour, buffer.data() + kHeaderBytes, &buffer);
      buffer = scribble;
    }
    products.Finish();
    EXPECT_TRUE(out(products) == want);
  }
}

}  // namespace
