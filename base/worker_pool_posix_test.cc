#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/worker_pool.h"

namespace {

// The threads of this process, as /proc/self/task lists them.
int Threads() {
  int threads = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads;
}

// Whether the thread `tid` is still listed: a joined thread is, until the
// system has removed it, a moment after the join returned (longer under an
// emulator, whose own thread ends after the one it runs).
bool Listed(long tid) {
  std::string task = "/proc/self/task/" + std::to_string(tid);
  return ::access(task.c_str(), F_OK) == 0;
}

TEST(WorkerPoolPosixTest, ALaneStartsThreadsOnlyForTasksPostedToIt) {
  // A run that reads ahead and computes nothing beside the scan starts no
  // compute thread; its first read task starts one read thread.
  // A thread started and joined first: what a runtime (a sanitizer's)
  // starts beside the first thread a process starts is there by the count.
  long first = 0;
  std::thread([&first] { first = ::syscall(SYS_gettid); }).join();
  const auto bound =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Listed(first) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::yield();
  }
  ASSERT_FALSE(Listed(first));
  const int before = Threads();
  ASSERT_GT(before, 0);
  WorkerPool pool({WorkerPool::kReadsInFlight, 8});
  EXPECT_EQ(Threads(), before);
  std::mutex lock;
  std::condition_variable ran;
  bool done = false;
  pool.Post(
      WorkerPool::Lane::kRead,
      [&] {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ran.notify_all();
      },
      [](std::exception_ptr) {});
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(
      ran.wait_for(hold, std::chrono::seconds(30), [&] { return done; }));
  EXPECT_EQ(Threads(), before + 1);
}

}  // namespace
