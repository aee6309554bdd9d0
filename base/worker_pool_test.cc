#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using Lane = WorkerPool::Lane;

// Counts down to zero; a bounded wait for it.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void Done() {
    std::lock_guard<std::mutex> hold(lock_);
    if (--left_ == 0) zero_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return zero_.wait_for(hold, std::chrono::seconds(30),
                          [&] { return left_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  int left_;
};

TEST(WorkerPoolTest, TheWidthsFollowTheProcessorsAndTheReadsInFlight) {
  struct Case {
    int processors, compute;
  } cases[] = {{0, 2}, {1, 1}, {2, 2}, {15, 15}, {16, 16}, {64, 16}};
  for (const Case& c : cases) {
    WorkerPool::Widths widths = WorkerPool::WidthsFor(c.processors);
    EXPECT_EQ(widths.compute, c.compute) << c.processors;
    // Reads in flight keep a disk busy however few the processors.
    EXPECT_EQ(widths.read, WorkerPool::kReadsInFlight) << c.processors;
  }
}

TEST(WorkerPoolTest, EveryTaskRunsOnceAndItsFailureReachesItsReceiver) {
  constexpr int kTasks = 200;
  std::vector<std::atomic<int>> runs(kTasks);
  std::vector<std::exception_ptr> raised(kTasks);
  Countdown finished(kTasks);
  {
    WorkerPool pool({3, 2});
    for (int i = 0; i < kTasks; ++i) {
      Lane lane = i % 2 == 0 ? Lane::kRead : Lane::kCompute;
      pool.Post(
          lane,
          [&, i] {
            ++runs[i];
            if (i % 7 == 0) throw std::bad_alloc();
            if (i % 11 == 0) throw std::runtime_error("task");
            finished.Done();
          },
          [&, i](std::exception_ptr e) {
            raised[i] = e;
            finished.Done();
          });
    }
    ASSERT_TRUE(finished.Wait());
  }
  for (int i = 0; i < kTasks; ++i) {
    EXPECT_EQ(runs[i], 1) << i;
    EXPECT_EQ(raised[i] != nullptr, i % 7 == 0 || i % 11 == 0) << i;
  }
  EXPECT_THROW(std::rethrow_exception(raised[7]), std::bad_alloc);
  EXPECT_THROW(std::rethrow_exception(raised[11]), std::runtime_error);
}

TEST(WorkerPoolTest, TasksPostedTogetherRunAsManyAtOnceAsTheLaneIsWide) {
  // Each task waits until as many run at once as the lane is wide (until
  // the bound at most): the lane's threads start as its tasks need them, as
  // many as it is wide, and no more.
  for (int width : {1, 3, WorkerPool::kReadsInFlight}) {
    for (Lane lane : {Lane::kRead, Lane::kCompute}) {
      SCOPED_TRACE(testing::Message()
                   << width << (lane == Lane::kRead ? " read" : " compute"));
      std::mutex lock;
      std::condition_variable changed;
      int running = 0, most = 0;
      bool all_at_once = false;
      const auto bound =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
      {
        WorkerPool pool({width, width});
        for (int i = 0; i < 2 * width; ++i) {
          pool.Post(
              lane,
              [&] {
                std::unique_lock<std::mutex> hold(lock);
                most = std::max(most, ++running);
                if (running == width) all_at_once = true;
                changed.notify_all();
                changed.wait_until(hold, bound, [&] { return all_at_once; });
                --running;
              },
              [](std::exception_ptr) {});
        }
      }  // waits for every task
      EXPECT_TRUE(all_at_once);
      EXPECT_EQ(most, width);
    }
  }
}

TEST(WorkerPoolTest, StoppingRunsWhatIsQueuedFirst) {
  std::atomic<int> runs{0};
  {
    WorkerPool pool({1, 1});
    // The first task holds the lane's one thread while the rest queue up.
    std::atomic<bool> go{false};
    pool.Post(
        Lane::kCompute,
        [&] {
          while (!go) std::this_thread::yield();
        },
        [](std::exception_ptr) {});
    for (int i = 0; i < 50; ++i)
      pool.Post(
          Lane::kCompute, [&] { ++runs; }, [](std::exception_ptr) {});
    go = true;
  }
  EXPECT_EQ(runs, 50);
}

TEST(WorkerPoolTest, ForEachRunsEveryItemOnceAndKeepsWhatEachRaised) {
  WorkerPool pool({2, 4});
  for (std::size_t count : {0u, 1u, 3u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::exception_ptr> raised =
        pool.ForEach(Lane::kCompute, count, [&](std::size_t i) {
          ++runs[i];
          if (i % 5 == 4) throw std::bad_alloc();
        });
    ASSERT_EQ(raised.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(runs[i], 1) << count << " " << i;
      EXPECT_EQ(raised[i] != nullptr, i % 5 == 4) << count << " " << i;
    }
  }
}

TEST(WorkerPoolTest, ATaskThatCallsForEachOnItsOwnLaneFinishes) {
  // Every thread of the lane busy in a ForEach of its own: each caller runs
  // the items no thread has started.
  WorkerPool pool({1, 2});
  std::atomic<int> items{0};
  Countdown finished(2);
  for (int t = 0; t < 2; ++t) {
    pool.Post(
        Lane::kCompute,
        [&] {
          pool.ForEach(Lane::kCompute, 100, [&](std::size_t) { ++items; });
          finished.Done();
        },
        [](std::exception_ptr) {});
  }
  ASSERT_TRUE(finished.Wait());
  EXPECT_EQ(items, 200);
}

}  // namespace
