// What a batch run shows while it scans: the progress line on standard
// error with its estimate of the time left, and the counts of the steps (the
// hours of RW) found and missing that the closing summary line gives.
#ifndef RWMAXIMA_RUN_PROGRESS_H_
#define RWMAXIMA_RUN_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/rw_reader.h"

/// One line on standard output, as the dialogue writes its lines.
void PrintLine(std::string_view text);

/// The progress line after `done` of `hours` steps of `step_minutes`
/// minutes ("Stunde" where they are hours, else "Schritt"), `read` of them
/// found and `missing` not, `elapsed_ms` milliseconds into the scan: the
/// estimate of the time left only once a whole second has passed and before
/// the last step; cut to fewer characters than `columns` (0: not cut), so
/// that it never fills a terminal's line and wraps.
std::string ProgressText(long done, long hours, long read, long missing,
                         std::int64_t elapsed_ms, std::size_t columns,
                         int step_minutes = 60);

/// The progress line on standard error, where that is a terminal and the run
/// is not quiet: rewritten in place, at most a few times a second, and wiped
/// before anything else is written.
class Progress {
 public:
  /// Over `hours` steps of `step_minutes` minutes.
  Progress(bool shown, long hours, int step_minutes = 60)
      : shown_(shown), hours_(hours), step_minutes_(step_minutes) {}

  void Update(long done, long read, long missing);
  void Hide();

 private:
  using Clock = std::chrono::steady_clock;

  bool shown_;
  long hours_;
  int step_minutes_;
  bool hidden_ = true;
  std::size_t width_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
};

/// Takes the scan's lines of its steps: counts those found and missing, shows
/// the progress, and prints the lines themselves only with --verbose.
class CountedLines final : public HourLines {
 public:
  CountedLines(bool verbose, Progress* progress)
      : verbose_(verbose), progress_(progress) {}

  void HourLine(long, std::string_view line, bool found) override;

  long read() const { return read_; }
  long missing() const { return missing_; }

 private:
  bool verbose_;
  Progress* progress_;
  long read_ = 0, missing_ = 0;
};

#endif  // RWMAXIMA_RUN_PROGRESS_H_
