#include "base/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/raised_by.h"

WorkerPool::Widths WorkerPool::WidthsFor(int processors) {
  Widths widths;
  widths.compute = processors > 0 ? std::min(processors, kMostCompute) : 2;
  return widths;
}

WorkerPool::WorkerPool(Widths widths) : widths_(widths) {
  // Room for every thread, so that starting one never moves the others.
  threads_.reserve(static_cast<std::size_t>(widths_.read + widths_.compute));
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  read_.ready.notify_all();
  compute_.ready.notify_all();
  // A task still running may start a thread for one it posts: each is
  // joined in turn, until none is left.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (threads_.empty()) break;
      thread = std::move(threads_.back());
      threads_.pop_back();
    }
    thread.join();
  }
}

void WorkerPool::Post(Lane lane, Task task, Failed failed) {
  Queue& queue = QueueOf(lane);
  bool wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Every job queued is owed a thread: a sleeping one woken for it, else
    // one started for it while the lane has fewer than its width, else the
    // first to finish its task. A thread that cannot be started raises
    // here, with nothing queued.
    const bool start =
        queue.jobs.size() >= queue.sleeping && queue.started < Width(lane);
    if (start) {
      threads_.emplace_back([this, &queue] { Serve(queue); });
      ++queue.started;
    }
    queue.jobs.push_back({std::move(task), std::move(failed)});
    wake = !start && queue.jobs.size() <= queue.sleeping;
  }
  if (wake) queue.ready.notify_one();
}

void WorkerPool::Serve(Queue& queue) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (queue.jobs.empty()) {
      // Stopping waits for what is queued: a task's receiver may be waited
      // for by whoever posted it.
      if (stop_) return;
      ++queue.sleeping;
      queue.ready.wait(hold, [&] { return stop_ || !queue.jobs.empty(); });
      --queue.sleeping;
      continue;
    }
    Job job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    hold.unlock();
    if (std::exception_ptr raised = RaisedBy(job.task)) job.failed(raised);
    job = Job();  // what the task holds goes before the next one starts
    hold.lock();
  }
}

std::vector<std::exception_ptr> WorkerPool::ForEach(
    Lane lane, std::size_t count,
    const std::function<void(std::size_t)>& each) {
  // Shared with the helpers posted: one may start after every item has
  // run, and then finds nothing left to take.
  struct Round {
    const std::function<void(std::size_t)>* each;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    std::size_t done = 0;
    std::vector<std::exception_ptr> raised;
  };
  auto round = std::make_shared<Round>();
  round->each = &each;
  round->count = count;
  round->raised.resize(count);
  auto take = [](Round& r) {
    for (std::size_t i; (i = r.next++) < r.count;) {
      std::exception_ptr raised = RaisedBy([&] { (*r.each)(i); });
      std::lock_guard<std::mutex> hold(r.lock);
      r.raised[i] = std::move(raised);
      if (++r.done == r.count) r.finished.notify_all();
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(count, static_cast<std::size_t>(Width(lane))) -
      (count > 0 ? 1 : 0);
  for (std::size_t h = 0; h < helpers; ++h) {
    // Only `take` runs here, and it raises nothing.
    Post(
        lane, [round, take] { take(*round); }, [](std::exception_ptr) {});
  }
  take(*round);
  std::unique_lock<std::mutex> hold(round->lock);
  round->finished.wait(hold, [&] { return round->done == round->count; });
  return std::move(round->raised);
}
