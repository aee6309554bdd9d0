// The loop behind FoldHourOfBandAvx2 and FoldHourOfBandBaseline. Each of
// their source files compiles it for its own instruction set; it has
// internal linkage, so the two copies never meet.
#ifndef RWMAXIMA_GRID_FOLD_HOUR_LOOP_H_
#define RWMAXIMA_GRID_FOLD_HOUR_LOOP_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "grid/cell_word.h"
#include "grid/fold_hour.h"

namespace {

inline std::uint16_t WordAt(const std::uint8_t* word) {
  std::uint16_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, word, sizeof w);
  } else {
    w = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
  }
  return w;
}

// The hour's values (0 where a word is flagged), and the hour as the last
// missing one where it is.
inline void Decode(const std::uint8_t* __restrict words,
                   std::uint16_t* __restrict values,
                   std::int32_t* __restrict last_missing,
                   std::int32_t* __restrict valid, std::int32_t hour,
                   int cells) {
  for (int c = 0; c < cells; ++c) {
    std::uint16_t word = WordAt(words + 2 * c);
    bool accepted = (word & kFlagMask) == 0;
    values[c] = accepted ? word & kValueMask : 0;
    last_missing[c] = accepted ? last_missing[c] : hour;
  }
  if (valid != nullptr) {
    for (int c = 0; c < cells; ++c) {
      valid[c] += (WordAt(words + 2 * c) & kFlagMask) == 0;
    }
  }
}

// One duration over the band's cells: each window's sum moves on by the new
// hour's value and the value of the hour that left it; a complete window
// (the cell's last missing hour before `start`) that exceeds the maximum so
// far replaces it.
template <bool kHourOfMax>
inline void FoldWindows(const std::uint16_t* __restrict values,
                        const std::uint16_t* __restrict old,
                        const std::int32_t* __restrict last_missing,
                        std::int32_t start, std::int32_t hour,
                        std::int32_t* __restrict sum,
                        std::int32_t* __restrict best,
                        std::int32_t* __restrict best_hour, int cells) {
  for (int c = 0; c < cells; ++c) {
    std::int32_t s = sum[c] + values[c] - old[c];
    sum[c] = s;
    bool higher = (last_missing[c] < start) & (s > best[c]);
    best[c] = higher ? s : best[c];
    if constexpr (kHourOfMax) best_hour[c] = higher ? hour : best_hour[c];
  }
}

// One threshold over the band's cells: a complete window whose sum reaches
// it starts an episode where the window ending an hour before did not
// (also where that one held a missing hour, which no found hour folds).
inline void FoldEpisodes(const std::int32_t* __restrict sum,
                         const std::int32_t* __restrict last_missing,
                         std::int32_t start, std::int32_t hour,
                         std::int32_t threshold,
                         std::int32_t* __restrict episodes,
                         std::int32_t* __restrict reached_end, int cells) {
  for (int c = 0; c < cells; ++c) {
    bool now = (last_missing[c] < start) & (sum[c] >= threshold);
    episodes[c] += now & (reached_end[c] != hour - 1);
    reached_end[c] = now ? hour : reached_end[c];
  }
}

// The thresholds at a found hour, after the sums have moved on. A missing
// hour has nothing to fold: its windows are incomplete, below each.
inline void FoldThresholds(const HourOfBand& b) {
  if (b.words == nullptr) return;
  for (int j = 0; j < b.threshold_count; ++j) {
    const ThresholdOfBand& t = b.thresholds[j];
    const int k = b.durations[t.duration];
    std::int32_t* reached_end = b.reached_end + j * b.stride;
    FoldEpisodes(b.sums + t.duration * b.stride, b.last_missing, b.hour - k + 1,
                 b.hour, t.threshold, b.episodes + j * b.stride, reached_end,
                 b.cells);
    if (b.hour == k - 1) {
      // The period's first window.
      std::uint8_t* first = b.first_reached + j * b.stride;
      for (int c = 0; c < b.cells; ++c) first[c] = reached_end[c] == b.hour;
    }
  }
}

template <bool kHourOfMax>
void FoldHourLoop(const HourOfBand& b) {
  int cells = b.cells;
  if (b.words != nullptr) {
    Decode(b.words, b.values, b.last_missing, b.valid, b.hour, cells);
  } else {
    std::fill_n(b.values, cells, 0);
    std::fill_n(b.last_missing, cells, b.hour);
  }
  for (int i = 0; i < b.duration_count; ++i) {
    int k = b.durations[i];
    int gone = ((b.hour - k) % b.ring_hours + b.ring_hours) % b.ring_hours;
    const std::uint16_t* old = b.ring + gone * b.stride;
    std::int32_t* sum = b.sums + i * b.stride;
    if (b.words == nullptr) {
      // The window holds this missing hour: its sum moves on, it counts not.
      for (int c = 0; c < cells; ++c) sum[c] -= old[c];
      continue;
    }
    FoldWindows<kHourOfMax>(b.values, old, b.last_missing, b.hour - k + 1,
                            b.hour, sum, b.best + i * b.stride,
                            kHourOfMax ? b.best_hour + i * b.stride : nullptr,
                            cells);
  }
  if (b.threshold_count > 0) FoldThresholds(b);
  // The slot of this hour: read above for a window of ring_hours hours
  // before it is overwritten here.
  std::memcpy(b.ring + (b.hour % b.ring_hours) * b.stride, b.values,
              sizeof(std::uint16_t) * cells);
}

inline void FoldHourOfBandLoop(const HourOfBand& band) {
  if (band.best_hour != nullptr) {
    FoldHourLoop<true>(band);
  } else {
    FoldHourLoop<false>(band);
  }
}

}  // namespace

#endif  // RWMAXIMA_GRID_FOLD_HOUR_LOOP_H_
