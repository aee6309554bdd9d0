#include "run/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ProgressText, TheEstimateOnlyOnceASecondHasPassed) {
  // Within the first second a few hours done say nothing of the rate yet:
  // "noch etwa 0:00" would be a guess of nothing.
  static const struct {
    long done, hours;
    std::int64_t elapsed_ms;
    const char* line;
    int step_minutes = 60;
  } kCases[] = {
      {0, 720, 0,
       "Stunde 0 von 720, 0 Dateien gelesen, 0 fehlend, 0:00 "
       "vergangen"},
      {12, 720, 999,
       "Stunde 12 von 720, 0 Dateien gelesen, 0 fehlend, 0:00 "
       "vergangen"},
      {0, 720, 5000,
       "Stunde 0 von 720, 0 Dateien gelesen, 0 fehlend, 0:05 "
       "vergangen"},
      // 1.2 s for 12 hours: 70.8 s for the other 708.
      {12, 720, 1200,
       "Stunde 12 von 720, 0 Dateien gelesen, 0 fehlend, 0:01 "
       "vergangen, noch etwa 1:10"},
      {360, 720, 3723000,
       "Stunde 360 von 720, 0 Dateien gelesen, 0 fehlend, "
       "1:02:03 vergangen, noch etwa 1:02:03"},
      // The last hour has nothing left to estimate.
      {720, 720, 9000,
       "Stunde 720 von 720, 0 Dateien gelesen, 0 fehlend, "
       "0:09 vergangen"},
      // Five-minute steps count as steps: 12 of them in 1.2 s, 8628 left.
      {12, 8640, 1200,
       "Schritt 12 von 8640, 0 Dateien gelesen, 0 fehlend, 0:01 "
       "vergangen, noch etwa 14:22",
       5},
      {8640, 8640, 9000,
       "Schritt 8640 von 8640, 0 Dateien gelesen, 0 fehlend, "
       "0:09 vergangen",
       5},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        ProgressText(c.done, c.hours, 0, 0, c.elapsed_ms, 0, c.step_minutes),
        c.line)
        << c.line;
  }
}

TEST(ProgressText, CutToOneCharacterLessThanTheTerminalIsWide) {
  // A line as wide as the terminal leaves the cursor past its last column,
  // where the next character wraps and "\r" then redraws only that row.
  const std::string full =
      "Stunde 120 von 8784, 100 Dateien gelesen, 20 fehlend, 12:34 "
      "vergangen, noch etwa 15:07:18";
  ASSERT_EQ(full.size(), 89u);
  static const struct {
    std::size_t columns;
    std::size_t length;
  } kCases[] = {
      {0, 89},  // not a terminal that tells its width: not cut
      {200, 89}, {90, 89}, {89, 88}, {80, 79}, {40, 39}, {1, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ProgressText(120, 8784, 100, 20, 754000, c.columns),
              full.substr(0, c.length))
        << c.columns;
  }
}

}  // namespace
