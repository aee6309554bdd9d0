#include "scan/hour_fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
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
  HourFetcher fetcher(kHours, fetches.Fetch());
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
  HourFetcher fetcher(
      100,
      [&](long, platform::FetchedFile* into) {
        std::lock_guard<std::mutex> hold(lock);
        ++fetched;
        EXPECT_LE(fetched - released, HourFetcher::kSlots);
        into->size = 0;
        return true;
      },
      3);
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
  // One worker, held inside its read of hour 0 until the test lets it go.
  std::promise<void> go;
  std::shared_future<void> let_go = go.get_future().share();
  std::atomic<bool> reading{false};
  std::mutex lock;
  std::set<long> fetched;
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
      1);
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
  // Hour 1 was missing; hour 2 the scan reads itself if no worker started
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
  HourFetcher fetcher(1, fetches.Fetch());
  fetcher.Reach(0);
  ASSERT_TRUE(Eventually([&] { return fetches.hours().count(0) == 1; }));
  const platform::FetchedFile* file = fetcher.Take(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bytes[0], 0);
  fetcher.Release(0);
  EXPECT_EQ(fetches.hours(), std::set<long>{0});
}

}  // namespace
