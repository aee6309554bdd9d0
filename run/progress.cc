#include "run/progress.h"

#include <cstdint>
#include <string>

#include "base/calendar.h"
#include "base/errors.h"
#include "platform/platform.h"

namespace {

// "1:02:03", "2:03": hours only when there are any.
std::string DurationText(std::int64_t seconds) {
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

void Progress::Update(long done, long read, long missing) {
  if (!shown_) return;
  Clock::time_point now = Clock::now();
  if (!hidden_ && done < hours_ &&
      now - drawn_ < std::chrono::milliseconds(200)) {
    return;
  }
  drawn_ = now;
  std::int64_t elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  std::string line = "Stunde " + std::to_string(done) + " von " +
                     std::to_string(hours_) + ", " + std::to_string(read) +
                     " Dateien gelesen, " + std::to_string(missing) +
                     " fehlend, " + DurationText(elapsed) + " vergangen";
  if (done > 0 && done < hours_) {
    line += ", noch etwa " + DurationText(elapsed * (hours_ - done) / done);
  }
  std::string padded = line;
  if (padded.size() < width_) padded.append(width_ - padded.size(), ' ');
  width_ = line.size();
  platform::ErrorWrite("\r" + platform::LocalText(padded));
  hidden_ = false;
}

void Progress::Hide() {
  if (!shown_ || hidden_) return;
  platform::ErrorWrite("\r" + std::string(width_, ' ') + "\r");
  width_ = 0;
  hidden_ = true;
}

void CountedLines::HourLine(long, std::string_view line, bool found) {
  ++(found ? read_ : missing_);
  if (verbose_) {
    progress_->Hide();
    PrintLine(line);
  }
  progress_->Update(read_ + missing_, read_, missing_);
}
