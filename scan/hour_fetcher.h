// Worker threads that read the files of the coming hours into memory ahead
// of the scan, so that a disk is asked for several files at once. The window
// ahead is bounded: at most kSlots files, each of at most kFileLimit bytes,
// counting those the scan still holds. The scan still tests, opens and checks
// every hour's file itself, in its order; a worker's bytes count only when
// the scan's own open finds the same file. Nothing here reports or raises,
// and nothing here touches the pending I/O result.
#ifndef RWMAXIMA_SCAN_HOUR_FETCHER_H_
#define RWMAXIMA_SCAN_HOUR_FETCHER_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scan/reader_count.h"

class HourFetcher {
 public:
  /// Reads the file of period hour `hour` into `into`, on a worker thread;
  /// false where there is none to read ahead (platform::ReadFirstPlainFile).
  using Fetch = std::function<bool(long hour, platform::FetchedFile* into)>;

  /// Files in memory at most: those read ahead and those the scan holds.
  /// Few enough that, from the page cache, a file is still in the
  /// processor's cache when the scan folds it (ten of 1.6 MB against 32 MB):
  /// twenty files ahead made a warm month a third slower, ten no slower than
  /// eight or twelve.
  static constexpr int kSlots = 10;
  /// A larger file is left to the scan.
  static constexpr std::size_t kFileLimit = 2u << 20;
  /// Worker threads. Reading is mostly waiting on the disk, so a few more
  /// than a small machine's cores: with six, a cold month took 0.35-0.48 s
  /// against 0.42-0.51 s with eight and 0.41-0.51 s with four (cat:
  /// 0.71-0.85 s), and a warm one ran as fast as one read() of every file,
  /// where eight workers' copies crowded the scan's fold. Where half of them
  /// read as fast, half of them read (scan/reader_count.h).
  static constexpr int kWorkers = 6;
  /// How many files can be started before a sleeping worker is woken (or
  /// all that are left of the period).
  static constexpr long kWakeFiles = 3;

  /// Reads ahead over the `hours` hours of a period with `workers` threads
  /// (at most one a file), starting at hour 0.
  HourFetcher(long hours, Fetch fetch, int workers = kWorkers);
  /// Stops the workers, waiting for the files being read.
  ~HourFetcher();
  HourFetcher(const HourFetcher&) = delete;
  HourFetcher& operator=(const HourFetcher&) = delete;

  /// The scan has reached `hour`: files of earlier hours that it did not
  /// take are dropped, no worker starts an earlier hour, and the window
  /// reaches up to hour + kSlots - 1.
  void Reach(long hour);

  /// The file of `hour` as a worker read it, waiting for a worker that is
  /// reading it now; null where no worker has it, and then none will. A file
  /// returned stays as it is until Release(hour).
  const platform::FetchedFile* Take(long hour);

  /// The scan is done with the file of `hour` that Take returned.
  void Release(long hour);

 private:
  enum class State { kFree, kReading, kRead, kNothing, kTaken };
  struct Slot {
    long hour = -1;
    State state = State::kFree;
    platform::FetchedFile file;
  };

  void Work(int worker);
  // Whether workers may start the next `files` hours, or all that are left
  // where fewer are (with the lock held).
  bool CanStart(long files);

  Slot& SlotOf(long hour) { return slots_[hour % kSlots]; }

  const long hours_;
  const Fetch fetch_;
  std::mutex lock_;
  std::condition_variable work_;    // a worker may start a file
  std::condition_variable read_;    // a worker has finished one
  std::condition_variable parked_;  // more workers may read
  ReaderCount count_;
  Slot slots_[kSlots];
  long next_ = 0;   // the next hour a worker starts
  long reach_ = 0;  // the scan's hour
  bool stop_ = false;
  bool scan_waits_ = false;  // for a file being read
  std::vector<std::thread> workers_;
};

#endif  // RWMAXIMA_SCAN_HOUR_FETCHER_H_
