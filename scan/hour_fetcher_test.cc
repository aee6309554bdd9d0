#include "scan/hour_fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// Waits for `done` to hold, for at most ten seconds: a bound for a test
// that fails, never a pace for one that passes.
template <typename Done>
bool Eventually(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Fetches that log their hours and each write their hour into the file.
class LoggedFetches {
 public:
  HourFetcher::Fetch Fetch() {
    return [this](long hour, platform::FetchedFile* into) {
      std::lock_guard<std::mutex> hold(lock_);
      // Never past the window of the scan's hour.
      EXPECT_LT(hour, scan_at + HourFetcher::kSlots) << hour;
      EXPECT_TRUE(hours_.insert(hour).second) << "fetched twice: " << hour;
      into->bytes.assign(1, static_cast<std::uint8_t>(hour));
      into->size = 1;
      return hour % 7 != 3;  // some hours have nothing to read
    };
  }
  std::set<long> hours() {
    std::lock_guard<std::mutex> hold(lock_);
    return hours_;
  }
  std::atomic<long> scan_at{0};

 private:
  std::mutex lock_;
  std::set<long> hours_;
};

TEST(HourFetcherTest, EveryStepFetchesTheWindowAheadAndNoFurther) {
  constexpr long kHours = 60;
  LoggedFetches fetches;
  WorkerPool pool({WorkerPool::kReadsInFlight, 1});
  HourFetcher fetcher(kHours, fetches.Fetch(), pool);
  for (long hour = 0; hour < kHours; ++hour) {
    fetches.scan_at = hour;
    fetcher.Reach(hour);
    // The window is fetched but for the last files, which wait until a few
    // can be started together; none twice (checked in the fetch), none past
    // the window or the period.
    std::set<long> window;
    long end = hour + HourFetcher::kSlots - (HourFetcher::kWakeFiles - 1);
    for (long h = hour; h < std::min(end, kHours); ++h) window.insert(h);
    ASSERT_TRUE(Eventually([&] {
      std::set<long> got = fetches.hours();
      return std::includes(got.begin(), got.end(), window.begin(),
                           window.end());
    })) << hour;
    const platform::FetchedFile* file = fetcher.Take(hour);
    if (hour % 7 == 3) {
      EXPECT_EQ(file, nullptr) << hour;
    } else {
      ASSERT_NE(file, nullptr) << hour;
      EXPECT_EQ(file->bytes[0], static_cast<std::uint8_t>(hour));
      fetcher.Release(hour);
    }
  }
  EXPECT_EQ(fetches.hours().size(), static_cast<std::size_t>(kHours));
}

TEST(HourFetcherTest, FilesTheScanHoldsCountInTheWindow) {
  // The scan takes every file and gives none back: the files in memory, read
  // ahead or held, never pass kSlots, checked at every fetch. Once kSlots are
  // held, the next hours are fetched only when files are given back.
  std::mutex lock;
  long fetched = 0, released = 0;
  WorkerPool pool({3, 1});
  HourFetcher fetcher(
      100,
      [&](long, platform::FetchedFile* into) {
        std::lock_guard<std::mutex> hold(lock);
        ++fetched;
        EXPECT_LE(fetched - released, HourFetcher::kSlots);
        into->size = 0;
        return true;
      },
      pool);
  auto fetched_now = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return fetched;
  };
  for (long hour = 0; hour < HourFetcher::kSlots; ++hour) {
    fetcher.Reach(hour);
    ASSERT_TRUE(Eventually([&] { return fetched_now() > hour; }));
    ASSERT_NE(fetcher.Take(hour), nullptr) << hour;
  }
  // Files given back one by one: once a few can be started together, the
  // next hours are fetched.
  fetcher.Reach(HourFetcher::kSlots);
  for (long hour = 0; hour < HourFetcher::kWakeFiles; ++hour) {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++released;
    }
    fetcher.Release(hour);
  }
  ASSERT_TRUE(Eventually([&] {
    return fetched_now() == HourFetcher::kSlots + HourFetcher::kWakeFiles;
  }));
  ASSERT_NE(fetcher.Take(HourFetcher::kSlots), nullptr);
}

TEST(HourFetcherTest, TheScanWaitsForAFileBeingReadAndTakesWhatNobodyStarted) {
  // One read thread, held inside its read of hour 0 until the test lets it
  // go.
  std::promise<void> go;
  std::shared_future<void> let_go = go.get_future().share();
  std::atomic<bool> reading{false};
  std::mutex lock;
  std::set<long> fetched;
  WorkerPool pool({1, 1});
  HourFetcher fetcher(
      10,
      [&](long hour, platform::FetchedFile* into) {
        {
          std::lock_guard<std::mutex> hold(lock);
          fetched.insert(hour);
        }
        if (hour == 0) {
          reading = true;
          let_go.wait();
        }
        into->bytes.assign(1, 42);
        into->size = 1;
        return true;
      },
      pool);
  ASSERT_TRUE(Eventually([&] { return reading.load(); }));
  // The scan finds hour 0 being read: it waits for it and takes it.
  auto taken = std::async(std::launch::async, [&] {
    fetcher.Reach(0);
    return fetcher.Take(0);
  });
  go.set_value();
  const platform::FetchedFile* file = taken.get();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bytes[0], 42);
  fetcher.Release(0);
  // Hour 1 was missing; hour 2 the scan reads itself if no task started
  // it: then none ever does.
  fetcher.Reach(2);
  const platform::FetchedFile* two = fetcher.Take(2);
  if (two != nullptr) fetcher.Release(2);
  fetcher.Reach(9);
  if (two == nullptr) {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(fetched.count(2), 0u);
  }
}

TEST(HourFetcherTest, APeriodOfOneHour) {
  LoggedFetches fetches;
  WorkerPool pool({WorkerPool::kReadsInFlight, 1});
  HourFetcher fetcher(1, fetches.Fetch(), pool);
  fetcher.Reach(0);
  ASSERT_TRUE(Eventually([&] { return fetches.hours().count(0) == 1; }));
  const platform::FetchedFile* file = fetcher.Take(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bytes[0], 0);
  fetcher.Release(0);
  EXPECT_EQ(fetches.hours(), std::set<long>{0});
}

TEST(HourFetcherTest, ReadsInFlightReachTheReadLanesWidth) {
  // Each read waits until as many as the lane has threads read at once
  // (the first time only): the tasks that start one another reach that
  // many, and no more.
  for (int width : {1, 3, WorkerPool::kReadsInFlight}) {
    SCOPED_TRACE(width);
    std::mutex lock;
    std::condition_variable changed;
    int in_flight = 0, most = 0;
    bool all_at_once = false;
    {
      WorkerPool pool({width, 1});
      HourFetcher fetcher(
          60,
          [&](long, platform::FetchedFile* into) {
            std::unique_lock<std::mutex> hold(lock);
            most = std::max(most, ++in_flight);
            if (in_flight == width) all_at_once = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(10),
                             [&] { return all_at_once; });
            --in_flight;
            into->size = 0;
            return true;
          },
          pool);
      fetcher.Reach(0);
      std::unique_lock<std::mutex> hold(lock);
      changed.wait_for(hold, std::chrono::seconds(10),
                       [&] { return all_at_once; });
    }  // the fetcher waits for its reads, then the pool for its threads
    EXPECT_TRUE(all_at_once);
    EXPECT_EQ(most, width);
  }
}

TEST(HourFetcherTest, WhatAReadRaisesIsRaisedByTheTakeOfItsHour) {
  // Hour 4's buffer is refused, hour 12's read fails otherwise; hour 7's
  // failure is passed by (its file is gone when the scan comes), and its
  // slot serves hour 17. After each the fetcher goes on, and its pool
  // serves the next one.
  std::mutex lock;
  std::set<long> looked_at;
  auto fetch = [&](long hour, platform::FetchedFile* into) {
    {
      std::lock_guard<std::mutex> hold(lock);
      looked_at.insert(hour);
    }
    if (hour == 4 || hour == 7) throw std::bad_alloc();
    if (hour == 12) throw std::runtime_error("read");
    into->bytes.assign(1, static_cast<std::uint8_t>(hour));
    into->size = 1;
    return true;
  };
  auto read_ahead = [&](long hour) {
    return Eventually([&] {
      std::lock_guard<std::mutex> hold(lock);
      return looked_at.count(hour) == 1;
    });
  };
  WorkerPool pool({3, 1});
  {
    HourFetcher fetcher(24, fetch, pool);
    for (long hour = 0; hour < 24; ++hour) {
      SCOPED_TRACE(hour);
      fetcher.Reach(hour);
      if (hour == 7) continue;
      ASSERT_TRUE(read_ahead(hour));
      if (hour == 4) {
        EXPECT_THROW(fetcher.Take(hour), std::bad_alloc);
      } else if (hour == 12) {
        EXPECT_THROW(fetcher.Take(hour), std::runtime_error);
      } else {
        const platform::FetchedFile* file = fetcher.Take(hour);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->bytes[0], static_cast<std::uint8_t>(hour));
        fetcher.Release(hour);
      }
    }
  }
  looked_at.clear();
  HourFetcher next(1, fetch, pool);
  next.Reach(0);
  ASSERT_TRUE(read_ahead(0));
  const platform::FetchedFile* file = next.Take(0);
  ASSERT_NE(file, nullptr);
  next.Release(0);
}

}  // namespace
