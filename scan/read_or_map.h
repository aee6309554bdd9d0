// Whether the next RW file is mapped or read. Mapping costs no copy, but a
// page fault for every stretch of the file that the page cache holds in small
// pages; reading costs the copy. Which is cheaper depends on how the page
// cache holds the files, so both are tried now and then (TrySchedule: mapped
// first, then read), and the one that cost this thread less processor time
// per file wins until the next try.
#ifndef RWMAXIMA_SCAN_READ_OR_MAP_H_
#define RWMAXIMA_SCAN_READ_OR_MAP_H_

#include <cstdint>

#include "scan/try_schedule.h"

class ReadOrMap {
 public:
  /// Files of each try each way: one fold group of three mapped files
  /// (HeldGroup), and as many read.
  static constexpr long kTryFiles = 3;
  /// Files from one try to the next: ten days of hours, so that a try's
  /// losing way serves at most 1 file in 80.
  static constexpr long kTryEvery = 240;

  /// Whether the next file is to be mapped; `timed`: whether its cost is
  /// to be told to Done.
  bool MapNext(bool* timed) const;
  /// Whether the next file is the first of a try.
  bool StartsTry() const { return files_ % kTryEvery == 0; }
  /// The file has been decoded the way MapNext said and cost `nanoseconds`
  /// of processor time (told only for timed files); counts every file.
  void Done(bool timed, std::int64_t nanoseconds);

 private:
  static constexpr TrySchedule kSchedule{kTryFiles, kTryEvery};

  long files_ = 0;
  std::int64_t spent_[2] = {};  // of the current try: read, mapped
  double cost_[2] = {-1, -1};   // per file, of the tries so far
  bool map_ = true;
};

#endif  // RWMAXIMA_SCAN_READ_OR_MAP_H_
