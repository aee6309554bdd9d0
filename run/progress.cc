/*
 * Turns the running counts of a scan into one console status line that is redrawn in place.
 * CountedLines receives each step, counts it and passes the totals to Progress, which decides
 * whether to draw and has ProgressText build the text. Progress remembers the length of the last
 * line drawn and whether one is showing, so a shorter line or a wipe can blank out the old one.
 */
#include "run/progress.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/calendar.h"
#include "base/errors.h"
#include "platform/platform.h"

namespace {

// "1:02:03", "2:03": hours only when there are any.
std::string DurationText(std::int64_t seconds) {
  // 3723 seconds give 1, 62 % 60 = 2 and 3, so "1:02:03".
  std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string text = h > 0 ? std::to_string(h) + ":" + TwoDigitText(int(m))
                           : std::to_string(m);
  return text + ":" + TwoDigitText(int(s));
}

}  // namespace

void PrintLine(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleWrite("\r\n");
  IoCheck();
}

std::string ProgressText(long done, long hours, long read, long missing,
                         std::int64_t elapsed_ms, std::size_t columns,
                         int step_minutes) {
  std::int64_t elapsed = elapsed_ms / 1000;
  std::string line = (step_minutes == 60 ? "Stunde " : "Schritt ") +
                     std::to_string(done) + " von " + std::to_string(hours) +
                     ", " + std::to_string(read) + " Dateien gelesen, " +
                     std::to_string(missing) + " fehlend, " +
                     DurationText(elapsed) + " vergangen";
  // Before a second has passed, the hours done say nothing yet of the rate.
  if (done > 0 && done < hours && elapsed_ms >= 1000) {
    // Milliseconds, multiplied before dividing, keep the precision: 1200 ms for 12 of 720 gives
    // 1200 * 708 / 12 / 1000 = 70 s, where whole seconds would give 59.
    line += ", noch etwa " +
            DurationText(elapsed_ms * (hours - done) / done / 1000);
  }
  // The line is ASCII: a byte is a column.
  if (columns > 0 && line.size() >= columns) line.resize(columns - 1);
  return line;
}

void Progress::Update(long done, long read, long missing) {
  if (!shown_) return;
  Clock::time_point now = Clock::now();
  // The first drawing after a wipe and the last step skip the 200 ms limit, so the final counts
  // appear.
  if (!hidden_ && done < hours_ &&
      now - drawn_ < std::chrono::milliseconds(200)) {
    return;
  }
  drawn_ = now;
  std::int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start_)
          .count();
  // Read at every drawing: the terminal may have been resized meanwhile.
  std::size_t columns = platform::ErrorColumns();
  std::string line = ProgressText(done, hours_, read, missing, elapsed_ms,
                                  columns, step_minutes_);
  std::string padded = line;
  // If the terminal shrank, blanks for the old width would wrap: 89 at 80 columns becomes 79.
  std::size_t wipe = columns > 0 ? std::min(width_, columns - 1) : width_;
  if (padded.size() < wipe) padded.append(wipe - padded.size(), ' ');
  width_ = line.size();
  platform::MessageWrite("\r" + platform::LocalText(padded));
  hidden_ = false;
}

void Progress::Hide() {
  if (!shown_ || hidden_) return;
  std::size_t columns = platform::ErrorColumns();
  std::size_t wipe = columns > 0 ? std::min(width_, columns - 1) : width_;
  platform::MessageWrite("\r" + std::string(wipe, ' ') + "\r");
  width_ = 0;
  hidden_ = true;
}

void CountedLines::HourLine(long, std::string_view line, bool found) {
  ++(found ? read_ : missing_);
  if (verbose_) {
    // Wiping first keeps the line from running into the progress text, and lets the Update below
    // redraw at once.
    progress_->Hide();
    PrintLine(line);
  }
  progress_->Update(read_ + missing_, read_, missing_);
}
