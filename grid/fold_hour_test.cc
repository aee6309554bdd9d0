/*
 * Drives each build of the hour fold directly over one made-up band and checks the final state
 * against sums recounted from their definition. The words depend on cell and hour alone, so the
 * check derives them again instead of storing them. State carries over between hours, so they must
 * be folded in rising order before anything is compared.
 */
#include "grid/fold_hour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A band whose length is no multiple of any vector width, folded through
// hours with missing ones by every build, against the sums of the windows
// counted cell by cell.
TEST(FoldHourTest, EveryBuildFoldsTheWindowsOfEachCell) {
  constexpr int kBandCells = 1037;
  constexpr int kHours = 40;
  const std::vector<int> durations = {1, 2, 5, 7};
  const int ring_hours = 7;
  // Missing are hours 4, 15, 20, 26 and 37. Hours 21 to 25 hold exactly one window of 5, and
  // windows of 7 fit only within 5 to 14 and 27 to 36.
  auto found = [](int hour) { return hour % 11 != 4 && hour != 20; };
  auto word = [](int cell, int hour) {
    std::uint32_t r = static_cast<std::uint32_t>(cell * 7919 + hour * 104729);
    r ^= r >> 13;
    r *= 0x5BD1E995u;
    r ^= r >> 15;
    if (r % 9 == 0) return static_cast<std::uint16_t>(0x2000 << (r % 3));
    // 0x1FFF is accepted, since bit 12 is no flag, and must count as 4095.
    if (r % 50 == 0) return static_cast<std::uint16_t>(0x1000 | 4095);
    return static_cast<std::uint16_t>(r % 4);
  };
  for (const FoldHourBuild& build : FoldHourBuilds()) {
    SCOPED_TRACE(build.name);
    std::size_t stride = kBandCells;
    std::size_t count = durations.size();
    std::vector<std::uint16_t> values(kBandCells), ring(ring_hours * stride);
    // As if hour -1 were missing: a window of 5 at hour 3 starts at -1 and is refused, at hour 4
    // it starts at 0 and may count.
    std::vector<std::int32_t> last_missing(kBandCells, -1),
        valid(kBandCells, 0), sums(count * stride, 0), best(count * stride, -1),
        best_hour(count * stride, -1);
    std::vector<std::uint8_t> words(2 * kBandCells);
    HourOfBand band{};
    band.cells = kBandCells;
    band.values = values.data();
    band.stride = stride;
    band.last_missing = last_missing.data();
    band.valid = valid.data();
    band.ring = ring.data();
    band.ring_hours = ring_hours;
    band.durations = durations.data();
    band.duration_count = static_cast<int>(count);
    band.sums = sums.data();
    band.best = best.data();
    band.best_hour = best_hour.data();
    for (int hour = 0; hour < kHours; ++hour) {
      for (int c = 0; c < kBandCells; ++c) {
        words[2 * c] = word(c, hour) & 0xFF;
        words[2 * c + 1] = word(c, hour) >> 8;
      }
      band.hour = hour;
      band.words = found(hour) ? words.data() : nullptr;
      build.fold(band);
    }
    for (int c = 0; c < kBandCells; ++c) {
      std::vector<int> v(kHours, -1);
      int want_valid = 0;
      for (int t = 0; t < kHours; ++t) {
        std::uint16_t w = word(c, t);
        if (found(t) && (w & 0xE000) == 0) v[t] = w & 0x0FFF, ++want_valid;
      }
      ASSERT_EQ(valid[c], want_valid) << c;
      for (std::size_t i = 0; i < count; ++i) {
        int k = durations[i], want = -1, want_hour = -1;
        for (int end = k - 1; end < kHours; ++end) {
          int sum = 0;
          bool complete = true;
          for (int t = end - k + 1; t <= end; ++t) {
            complete = complete && v[t] >= 0;
            // A missing value adds -1 here, but `complete` then drops the whole window.
            sum += v[t];
          }
          // Strictly greater, so among equal sums the earliest end stays.
          if (complete && sum > want) want = sum, want_hour = end;
        }
        ASSERT_EQ(best[i * stride + c], want) << k << "h cell " << c;
        ASSERT_EQ(best_hour[i * stride + c], want_hour) << k << "h cell " << c;
      }
    }
  }
}

}  // namespace
