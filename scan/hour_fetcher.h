// The files of the coming steps (an hour for RW; the steps of the period are
// its hours here) read into memory ahead of the scan, as tasks on the run's
// read lane, so that a disk is asked for several files at once.
// The window ahead is bounded: at most kSlots files, each of at most
// kFileLimit bytes, counting those the scan still holds. The scan still
// tests, opens and checks every hour's file itself, in its order; a task's
// bytes count only when the scan's own open finds the same file. What a read
// raises (a buffer the system refuses) is kept in its hour's slot and raised
// by the scan's Take of that hour; nothing here touches the pending I/O
// result.
#ifndef RWMAXIMA_SCAN_HOUR_FETCHER_H_
#define RWMAXIMA_SCAN_HOUR_FETCHER_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "base/worker_pool.h"
#include "platform/platform.h"
#include "scan/held_group.h"
#include "scan/reader_count.h"

class HourFetcher {
 public:
  /// Reads the file of period hour `hour` into `into`, on a thread of the
  /// read lane; false where there is none to read ahead
  /// (platform::ReadFirstPlainFile).
  using Fetch = std::function<bool(long hour, platform::FetchedFile* into)>;

  /// How many files can be started before one more read task is posted (or
  /// all that are left of the period): the scan's group, which it gives back
  /// at once after its fold. Where a task's wake is a round through the
  /// system (as under Wine), a wake for every file costs more than the file.
  static constexpr long kWakeFiles = HeldGroup::kFiles;
  /// Files in memory at most, those read ahead and those the scan holds:
  /// every read in flight has a file of its own while the scan holds a group
  /// and opens the next file: at most kSlots x kFileLimit bytes (20 MiB).
  static constexpr int kSlots =
      WorkerPool::kReadsInFlight + HeldGroup::kFiles + 1;
  /// A larger file is left to the scan: an RW file is 1.62 MB (its header
  /// and 900 x 900 words of two bytes), one of the 1100 x 900 grid 1.98 MB;
  /// the next power of two leaves room for any header, and bounds the
  /// window's bytes (kSlots files).
  static constexpr std::size_t kFileLimit = 2u << 20;

  /// Reads ahead over the `hours` hours of a period on the read lane of
  /// `pool`, starting at hour 0: at most as many files at once as the lane
  /// has threads (and the period hours), as ReaderCount chooses.
  HourFetcher(long hours, Fetch fetch, WorkerPool& pool);
  /// Waits for its read tasks, queued or running: those queued end at once.
  ~HourFetcher();
  HourFetcher(const HourFetcher&) = delete;
  HourFetcher& operator=(const HourFetcher&) = delete;

  /// The scan has reached `hour`: files of earlier hours that it did not
  /// take are dropped (and what their reads raised), no task starts an
  /// earlier hour, and the window reaches up to hour + kSlots - 1.
  void Reach(long hour);

  /// The file of `hour` as a task read it, waiting for a task that is
  /// reading it now; null where no task has it, and then none will. A file
  /// returned is the scan's until Release(hour): it may exchange the file's
  /// bytes for a buffer of any size, into which the slot reads its next
  /// file. Raises what the read of `hour` raised.
  platform::FetchedFile* Take(long hour);

  /// The scan is done with the file of `hour` that Take returned.
  void Release(long hour);

 private:
  enum class State { kFree, kReading, kRead, kNothing, kFailed, kTaken };
  struct Slot {
    long hour = -1;
    State state = State::kFree;
    platform::FetchedFile file;
    std::exception_ptr raised;  // by the read of `hour`, where kFailed
  };
  // The hour a read task is reading (-1 between files), shared with its
  // `failed` receiver.
  struct Reading {
    long hour = -1;
  };

  // A read task: reads the next hours while one may start and it is within
  // the count that may read now.
  void ReadAhead(Reading& reading);
  // The pool's receiver of what a read task raised.
  void Failed(const Reading& reading, std::exception_ptr raised);
  // With the lock held: whether one more read task is to be posted, where
  // fewer run than may and the next `files` hours can be started; counted
  // from then on.
  bool OneMore(long files);
  // Without the lock: posts the read task that OneMore counted.
  void PostOne();
  // With the lock held: a read task ends.
  void Ended();
  // Whether a task may start the next `files` hours, or all that are left
  // where fewer are (with the lock held).
  bool CanStart(long files);
  // With the lock held: the read of `slot` is over.
  void Settle(Slot& slot, State state);

  Slot& SlotOf(long hour) { return slots_[hour % kSlots]; }

  const long hours_;
  const Fetch fetch_;
  WorkerPool& pool_;
  std::mutex lock_;
  std::condition_variable read_;   // a task has finished a file
  std::condition_variable ended_;  // the last read task has ended
  ReaderCount count_;
  Slot slots_[kSlots];
  long next_ = 0;   // the next hour a task starts
  long reach_ = 0;  // the scan's hour
  int tasks_ = 0;   // read tasks posted that have not ended
  bool stop_ = false;
  bool scan_waits_ = false;  // for a file being read
};

#endif  // RWMAXIMA_SCAN_HOUR_FETCHER_H_
