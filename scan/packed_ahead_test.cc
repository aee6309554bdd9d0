#include "scan/packed_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/worker_pool.h"
#include "grid/maxima.h"
#include "rw/hourly_names.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

// Set once; a bounded wait for it.
class Flag {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30),
                             [&] { return set_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Three months in gzipped tars of .gz members, each holding the first 40
// hours of its month, and the hours of 1 June as .gz files besides: more
// spans than workers, and more hours in each than may wait at once.
class PackedAheadTest : public ::testing::Test {
 protected:
  static constexpr int kMonths = 3;
  static constexpr int kHoursHeld = 40;
  static double Start() { return EncodeDay(2016, 5, 31); }
  static long Hours() { return 24L * (1 + 30 + 31 + 31); }
  std::string Pfad() const { return dir_.path() + "/arch/"; }

  // The cells of period hour `hour`: a word of its own in a cell of its own.
  static std::string Cells(long hour) {
    std::string cells(kCellSectionBytes, '\0');
    std::size_t at = static_cast<std::size_t>(hour * 7919 % 810000) * 2;
    cells[at] = static_cast<char>(hour % 256);
    cells[at + 1] = static_cast<char>(hour / 256 % 16);
    return cells;
  }
  static std::string File(long hour) { return "RW header\x03" + Cells(hour); }
  static std::string Name(long hour) {
    double day = Start() + static_cast<double>(hour / 24);
    std::string joined =
        HourlyFileName("", DayNameStem(day), static_cast<int>(hour % 24), "50");
    return joined;
  }

  void SetUp() override {
    for (long hour = 24; hour < 48; ++hour) {
      hours_.push_back(hour);
      dir_.Put("arch/2016/06/" + Name(hour) + ".gz", Gzip(File(hour), 1));
    }
    long first = 24;  // 1 June
    for (int month = 6; month < 6 + kMonths; ++month) {
      std::vector<TarMember> members;
      for (long hour = first; hour < first + kHoursHeld; ++hour) {
        members.push_back({Name(hour) + ".gz", Gzip(File(hour), 1)});
        if (month != 6 || hour >= 48) hours_.push_back(hour);
      }
      dir_.Put("arch/2016/RW20160" + std::to_string(month) + ".tar.gz",
               Gzip(Tar(members)));
      first += 24L * (month == 6 ? 30 : 31);
    }
  }

  // Takes every hour in turn as the scan does, with a sink: the lines of
  // the packed hours alone and each one's own cells. `before` runs before
  // the scan reaches each hour; false stops the scan there.
  template <typename Before>
  void ScanWithASink(PackedAhead& ahead, Before before) {
    std::size_t next = 0;
    for (long hour = 0; hour < Hours(); ++hour) {
      if (!before(hour)) return;
      ahead.Reach(hour);
      std::optional<std::string> line = ahead.Find(hour);
      bool packed = next < hours_.size() && hours_[next] == hour;
      ASSERT_EQ(line.has_value(), packed) << hour;
      if (!packed) continue;
      ++next;
      const std::vector<std::uint8_t>* cells = ahead.TakeCells(hour);
      ASSERT_NE(cells, nullptr) << hour;
      ASSERT_TRUE(std::string(reinterpret_cast<const char*>(cells->data()),
                              kCellSectionBytes) == Cells(hour))
          << hour;
    }
  }

  ScopedTempDir dir_;
  std::vector<long> hours_;  // those packed, in hour order
};

// Whether a task posted on the compute lane of `pool` runs within a bound.
bool LaneServes(WorkerPool& pool) {
  auto ran = std::make_shared<Flag>();
  pool.Post(
      WorkerPool::Lane::kCompute, [ran] { ran->Set(); },
      [](std::exception_ptr) {});
  return ran->Wait();
}

TEST_F(PackedAheadTest, EveryHourReachesTheSinkInItsTurnOnAnyWidth) {
  for (int width : {1, 2, 5}) {
    SCOPED_TRACE(width);
    WorkerPool pool({1, width});
    PackedAhead ahead(Pfad(), Start(), Hours(), 0, true, pool);
    ScanWithASink(ahead, [](long) { return true; });
  }
}

TEST_F(PackedAheadTest, AWalkAheadOfTheSinkLeavesTheLaneToOthersAndGoesOn) {
  // One compute thread, shared with the scan's own tasks (the products'
  // fold): before each hour the scan waits for a task of its own on the
  // lane, which runs only once the walks that may not keep their next
  // hours yet have left the lane; the scan's Reach takes them up again.
  WorkerPool pool({1, 1});
  PackedAhead ahead(Pfad(), Start(), Hours(), 0, true, pool);
  ScanWithASink(ahead, [&](long hour) {
    bool served = LaneServes(pool);
    EXPECT_TRUE(served) << hour;
    return served;
  });
}

TEST_F(PackedAheadTest, WithoutASinkItsGridsHoldEveryHour) {
  for (int width : {1, 2, 5}) {
    // Grids of 1.6 MB each: too large for a stack.
    auto expected_grid = std::make_unique<MaximaGrid>();
    auto got_grid = std::make_unique<MaximaGrid>();
    MaximaGrid& expected = *expected_grid;
    MaximaGrid& got = *got_grid;
    for (long hour : hours_) {
      std::string cells = Cells(hour);
      OfferCells(reinterpret_cast<const std::uint8_t*>(cells.data()),
                 expected.Row(1), kCellSectionBytes / kWordBytes);
    }
    WorkerPool pool({1, width});
    PackedAhead ahead(Pfad(), Start(), Hours(), 0, false, pool);
    for (long hour = 0; hour < Hours(); ++hour) {
      ahead.Reach(hour);
      if (ahead.Find(hour)) {
        EXPECT_EQ(ahead.TakeCells(hour), nullptr);
      }
    }
    ahead.Finish(got.Row(1));
    for (int y = 1; y <= kCells; ++y) {
      ASSERT_TRUE(std::equal(got.Row(y), got.Row(y) + kCells, expected.Row(y)))
          << width << " tasks, row " << y;
    }
  }
}

TEST_F(PackedAheadTest, AScanThatEndsEarlyStopsTheLookAhead) {
  // The scan fails at a plain file of an early hour while the tasks are
  // far ahead: the reader goes without waiting for the rest, and the
  // pool's lane serves others at once.
  WorkerPool pool({1, 3});
  for (bool scan_takes_cells : {false, true}) {
    {
      PackedAhead ahead(Pfad(), Start(), Hours(), 0, scan_takes_cells, pool);
      ahead.Reach(30);
      EXPECT_TRUE(ahead.Find(30).has_value());
    }
    EXPECT_TRUE(LaneServes(pool));
  }
}

// Three days of June whose hours lie in the month's archive, hour 30 (of
// the second day) missing: a plain tar of daily gzipped tars is a span a
// day, each found by passing over the other days' members; the same tar
// gzipped whole, and a plain tar of the hours' own .gz members, stay one
// span. Every hour still reaches the scan in its turn, with the line that
// names its daily archive, on any width, and without a sink every hour is
// folded once into the grids.
TEST(PackedAheadDaysTest, APlainTarOfDailyArchivesIsASpanADay) {
  const double start = EncodeDay(2016, 6, 1);
  constexpr long kHours = 72;
  constexpr long kMissing = 30;
  auto name = [&](long hour) {
    return HourlyFileName("",
                          DayNameStem(start + static_cast<double>(hour / 24)),
                          static_cast<int>(hour % 24), "50");
  };
  auto cells = [](long hour) {
    std::string cells(kCellSectionBytes, '\0');
    std::size_t at = static_cast<std::size_t>(hour * 7919 % 810000) * 2;
    cells[at] = static_cast<char>(hour + 1);
    return cells;
  };
  std::vector<TarMember> days, hourly;
  for (int day = 0; day < 3; ++day) {
    std::vector<TarMember> members;
    for (long hour = day * 24L; hour < (day + 1) * 24L; ++hour) {
      if (hour == kMissing) continue;
      members.push_back({name(hour), "RW header\x03" + cells(hour)});
      hourly.push_back({name(hour) + ".gz", Gzip(members.back().bytes, 1)});
    }
    days.push_back({"RW2016060" + std::to_string(day + 1) + ".tar.gz",
                    Gzip(Tar(members), 1)});
  }
  struct Case {
    const char* form;
    std::string archive;
    std::string bytes;
    std::size_t spans;
    bool daily;  // the lines name the daily archive
  };
  const Case cases[] = {
      {"plain tar of daily archives", "RW201606.tar", Tar(days), 3, true},
      {"gzipped tar of daily archives", "RW201606.tar.gz", Gzip(Tar(days), 1),
       1, true},
      {"plain tar of hours", "RW201606.tar", Tar(hourly), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    ScopedTempDir dir;
    dir.Put("arch/2016/06/" + c.archive, c.bytes);
    const std::string Pfad = dir.path() + "/arch/";
    for (int width : {1, 3}) {
      SCOPED_TRACE(width);
      WorkerPool pool({1, width});
      {
        PackedAhead ahead(Pfad, start, kHours, 0, true, pool);
        EXPECT_EQ(ahead.SpanCount(), c.spans);
        for (long hour = 0; hour < kHours; ++hour) {
          ahead.Reach(hour);
          std::optional<std::string> line = ahead.Find(hour);
          ASSERT_EQ(line.has_value(), hour != kMissing) << hour;
          if (!line) continue;
          std::string member = name(hour);
          if (c.daily) {
            member = "RW2016060" + std::to_string(hour / 24 + 1) + ".tar.gz\\" +
                     member;
          } else {
            member += ".gz";
          }
          EXPECT_EQ(*line, Pfad + "2016\\06\\" + c.archive + "\\" + member);
          const std::vector<std::uint8_t>* got = ahead.TakeCells(hour);
          ASSERT_NE(got, nullptr) << hour;
          ASSERT_TRUE(std::string(reinterpret_cast<const char*>(got->data()),
                                  kCellSectionBytes) == cells(hour))
              << hour;
        }
      }
      auto expected = std::make_unique<MaximaGrid>();
      auto folded = std::make_unique<MaximaGrid>();
      for (long hour = 0; hour < kHours; ++hour) {
        if (hour == kMissing) continue;
        std::string own = cells(hour);
        OfferCells(reinterpret_cast<const std::uint8_t*>(own.data()),
                   expected->Row(1), kCellSectionBytes / kWordBytes);
      }
      PackedAhead ahead(Pfad, start, kHours, 0, false, pool);
      EXPECT_EQ(ahead.SpanCount(), c.spans);
      for (long hour = 0; hour < kHours; ++hour) {
        ahead.Reach(hour);
        ASSERT_EQ(ahead.Find(hour).has_value(), hour != kMissing) << hour;
        if (hour != kMissing) {
          EXPECT_EQ(ahead.TakeCells(hour), nullptr);
        }
      }
      ahead.Finish(folded->Row(1));
      for (int y = 1; y <= kCells; ++y) {
        ASSERT_TRUE(std::equal(folded->Row(y), folded->Row(y) + kCells,
                               expected->Row(y)))
            << "row " << y;
      }
    }
  }
}

}  // namespace
