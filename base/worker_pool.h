// The run's worker threads: made once for a run, stopped and joined once at
// its end, and shared by everything that works beside the scan (the files
// read ahead, the packed hours inflated ahead, the products' fold). Two
// lanes, each a queue served in order by threads of its own: reads, which
// mostly wait on the disk, and computation, one thread a processor the
// process may use. A lane's threads start as its tasks first need them, up
// to its width, and stay until the pool stops: a run that computes nothing
// beside the scan starts no compute thread at all.
//
// A task never waits for the scan, nor for a task posted after it: where it
// cannot go on, it leaves its state where the next task finds it and ends,
// so that the lanes' threads never all wait while work is queued behind
// them. What a task raises is handed to the one who posted it (its `failed`
// receiver), who keeps it for the hour that must raise it.
#ifndef RWMAXIMA_BASE_WORKER_POOL_H_
#define RWMAXIMA_BASE_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  enum class Lane { kRead, kCompute };

  /// Reads in flight at once: a disk (or the system's read-ahead below a
  /// file) keeps busy only with several requests queued, whatever the
  /// processors; six keep a disk's queue full without crowding the scan's
  /// own reads.
  static constexpr int kReadsInFlight = 6;
  /// Compute threads at most: each may hold a grid of its own (1.6 MB) and
  /// an inflater's windows, so their memory stays bounded on any machine.
  static constexpr int kMostCompute = 16;

  struct Widths {
    int read = kReadsInFlight;
    int compute = 2;
  };
  /// The widths for a process that may use `processors` processors
  /// (platform::ProcessorCount(); 0 where unknown: two).
  static Widths WidthsFor(int processors);

  /// Starts no thread yet: Post starts them.
  explicit WorkerPool(Widths widths);
  /// Waits for the tasks queued and running, then joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Width(Lane lane) const {
    return lane == Lane::kRead ? widths_.read : widths_.compute;
  }

  using Task = std::function<void()>;
  using Failed = std::function<void(std::exception_ptr)>;

  /// Runs `task` on a thread of `lane`, after those posted before it; what
  /// it raises goes to `failed` on that thread (which must not raise). Wakes
  /// one sleeping thread of the lane, if one sleeps that no task queued has
  /// been given, else starts one where the lane has fewer than its width: a
  /// task that posts the next one is followed without a wake where its
  /// thread is free. Raises, with nothing queued, where a thread cannot be
  /// started.
  void Post(Lane lane, Task task, Failed failed);

  /// Runs each(i) for every i below `count`, on the calling thread and on
  /// up to Width(lane) - 1 of the lane's threads besides, and returns once
  /// all have run: what each raised, null where it returned. The caller
  /// runs what no thread has started, so a task may call it too.
  std::vector<std::exception_ptr> ForEach(
      Lane lane, std::size_t count,
      const std::function<void(std::size_t)>& each);

 private:
  struct Job {
    Task task;
    Failed failed;
  };
  struct Queue {
    std::deque<Job> jobs;
    std::condition_variable ready;
    std::size_t sleeping = 0;
    int started = 0;  // threads
  };

  void Serve(Queue& queue);
  Queue& QueueOf(Lane lane) { return lane == Lane::kRead ? read_ : compute_; }

  const Widths widths_;
  std::mutex lock_;
  Queue read_;
  Queue compute_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

#endif  // RWMAXIMA_BASE_WORKER_POOL_H_
