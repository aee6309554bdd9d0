// How many of the workers read at once. All of them, unless as few as half
// read as fast: on a disk that seeks, as a rotating one does, more readers
// stop adding throughput and only make it seek more. Both counts are tried on
// some files now and then (TrySchedule: all first, then half), and the one
// that read more files a second (the fewer readers where they were at least
// as fast) stays until the next try. A try far shorter than the one below,
// or one that lets the fewer win while slightly slower, takes the fewer
// readers too often on a disk where all of them read a cold year faster.
#ifndef RWMAXIMA_SCAN_READER_COUNT_H_
#define RWMAXIMA_SCAN_READER_COUNT_H_

#include "scan/try_schedule.h"

class ReaderCount {
 public:
  /// Files read with each count in a try: eight days of hours, whole days
  /// as the scan reads them.
  static constexpr long kTryFiles = 192;
  /// Files from one try to the next: ten tries' length, so that a try's
  /// losing count reads at most 1 file in 10.
  static constexpr long kTryEvery = 1920;

  explicit ReaderCount(int all) : all_(all), active_(all) {}

  /// How many workers may read now.
  int active() const { return active_; }

  /// A worker has read one more file, at `seconds` of a steady clock.
  void Read(double seconds);

  /// The count that reads faster: `fewer`, where its files a second are at
  /// least those of `all`.
  static int Choose(int all, double all_rate, int fewer, double fewer_rate);

 private:
  static constexpr TrySchedule kSchedule{kTryFiles, kTryEvery};

  int all_;
  int active_;
  long files_ = 0;
  double start_ = 0;     // of the current half of a try
  double all_rate_ = 0;  // files a second with all workers in this try
};

#endif  // RWMAXIMA_SCAN_READER_COUNT_H_
