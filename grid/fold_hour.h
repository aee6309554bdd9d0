// The fold of one hour into one band of cells of the products' state, the
// products' hot loop. For x86-64 it is built twice, for AVX2 and for the
// x86-64 baseline (SSE2), and the first call picks the one the processor can
// run; for any other processor it is the plain loop, which the compiler
// vectorises for it.
#ifndef RWMAXIMA_GRID_FOLD_HOUR_H_
#define RWMAXIMA_GRID_FOLD_HOUR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

/// A threshold of one duration's sums, whose episodes are counted: runs of
/// consecutive windows, each complete and with a sum of at least
/// `threshold`, an episode ending at the first window end whose window is
/// incomplete or whose sum is below it.
struct ThresholdOfBand {
  int duration;            // its index among the durations
  std::int32_t threshold;  // in the words' unit
};

/// Whether a cell's windows of a period reached a threshold at its ends: its
/// last window (ending at its last hour) and its first (ending at its hour
/// k - 1). Where periods are folded apart and put together, an episode that
/// runs over their seam is counted twice exactly where the earlier one's
/// last window and the later one's first reached it.
constexpr std::uint8_t kReachedLast = 1;
constexpr std::uint8_t kReachedFirst = 2;

/// A cell's last window end that reached a threshold before any did: below
/// every hour of the period less one.
constexpr std::int32_t kNeverReached = -2;

/// One hour of one band: where its words are and where the band's state is.
/// Each state pointer points at the band's first cell; the arrays with one
/// grid per duration (or per ring slot) hold them `stride` cells apart.
struct HourOfBand {
  std::int32_t hour;          // of the period, from 0
  const std::uint8_t* words;  // the band's first word, or null: hour missing
  int cells;                  // in the band
  std::uint16_t* values;      // room for the band's values of the hour
  std::size_t stride;
  std::int32_t* last_missing;  // per cell, the last hour without a value
  std::int32_t* valid;         // per cell, the hours with a value; or null
  std::uint16_t* ring;         // the values of the last ring_hours hours
  int ring_hours;              // the longest duration
  const int* durations;
  int duration_count;
  std::int32_t* sums;       // of the window ending at the hour before
  std::int32_t* best;       // -1 while no window was complete
  std::int32_t* best_hour;  // or null: not kept
  const ThresholdOfBand* thresholds;
  int threshold_count;     // 0: no episodes counted
  std::int32_t* episodes;  // per threshold
  // Per threshold, the last window end that reached it (kNeverReached
  // before one did), and 1 where the period's first window reached it.
  std::int32_t* reached_end;
  std::uint8_t* first_reached;
};

/// Folds the hour in: the windows ending at `hour` move on, complete ones
/// that exceed a cell's maximum replace it (the first to reach it stays),
/// a complete window reaching a threshold starts an episode where the one
/// before did not, and the hour's values take their slot of the ring.
void FoldHourOfBand(const HourOfBand& band);

/// One build of the hot loop, to be called directly.
struct FoldHourBuild {
  const char* name;
  void (*fold)(const HourOfBand& band);
};

/// The builds in the program that this processor can run, the one that
/// FoldHourOfBand calls first.
std::vector<FoldHourBuild> FoldHourBuilds();

/// The two builds for x86-64, for processors with and without AVX2.
void FoldHourOfBandAvx2(const HourOfBand& band);
void FoldHourOfBandBaseline(const HourOfBand& band);

#endif  // RWMAXIMA_GRID_FOLD_HOUR_H_
