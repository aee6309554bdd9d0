// The fold of a batch of steps into one tile of cells of the products'
// state, the products' hot loop: a tile's values of all the batch's steps
// are decoded first, then each duration is carried through all of them, so
// that the tile's sums, maxima and ends stay in the core's first-level
// cache for the whole batch and each slot of the ring is fetched once. For
// x86-64 it is built twice, for AVX2 and for the x86-64 baseline (SSE2),
// and the first call picks the one the processor can run; for any other
// processor it is the plain loop, which the compiler vectorises for it.
//
// The ring holds each cell's values of the last `ring_steps` steps (the
// longest duration) at 12 bits: per slot a row of the low bytes, and per
// two slots a row of the high nibbles (the even slot's in the low half).
// A window of k steps is complete where the cell's run of accepted steps
// ending at its last is at least k long, which also keeps windows from
// reaching before the period (the run starts at 0).
#ifndef RWMAXIMA_GRID_FOLD_STEPS_H_
#define RWMAXIMA_GRID_FOLD_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

/// The cells of a tile, folded together through a batch.
constexpr int kTileCells = 256;

/// A tile's ring bytes for a ring of `ring_steps` slots.
constexpr std::size_t RingBytesOfTile(int ring_steps) {
  return static_cast<std::size_t>(ring_steps + (ring_steps + 1) / 2) *
         kTileCells;
}

/// A threshold of one duration's sums, whose episodes are counted: runs of
/// consecutive windows, each complete and with a sum of at least
/// `threshold`, an episode ending at the first window end whose window is
/// incomplete or whose sum is below it.
struct StepThreshold {
  int duration;            // its index among the durations
  std::int32_t threshold;  // in the words' unit
};

/// Whether a cell's windows of a period reached a threshold at its ends: its
/// last window (ending at its last step) and its first (ending at its step
/// k - 1). Where periods are folded apart and put together, an episode that
/// runs over their seam is counted twice exactly where the earlier one's
/// last window and the later one's first reached it.
constexpr std::uint8_t kReachedLast = 1;
constexpr std::uint8_t kReachedFirst = 2;

/// A cell's last window end that reached a threshold before any did: below
/// every step of the period less one.
constexpr std::int32_t kNeverReached = -2;

/// What every tile of a batch shares: its steps, consecutive ones of the
/// period, and where each window's leaving value is found.
struct StepBatch {
  std::int32_t first;  // the period's step of the batch's first
  int steps;           // in the batch (0: only a reset or the start)
  // Per step the grid's first cell word (low byte first), or null where the
  // step is missing.
  const std::uint8_t* const* words;
  // Before the first step, as many steps as the ring holds or more were
  // missing: every value the ring holds and every sum is 0, every run 0.
  bool reset;
  // The state is new: no window yet, no valid step, no episode (a reset).
  bool start;
  // The end of the steps of its own: valid steps are counted before it, and
  // episodes over the windows that start before it.
  std::int32_t counted_end;
  int ring_steps;  // the longest duration
  const int* durations;
  int duration_count;
  const StepThreshold* thresholds;
  int threshold_count;
  // The ring's slots that a tile decodes, the steps before the batch that
  // leave a window during it, oldest first.
  const std::int32_t* ring_slots;
  int ring_rows;
  // Per duration and step (duration after duration), the row of the value
  // leaving the window: below ring_rows the ring's slot ring_slots[row],
  // from it the batch's step row - ring_rows.
  const int* leaving;
};

/// The leaving values of a batch of `steps` steps from `first` on, for a
/// ring of `ring_steps` slots (the longest of `durations`): the slots of
/// StepBatch::ring_slots and the rows of StepBatch::leaving.
inline void PlanLeaving(const std::vector<int>& durations, int ring_steps,
                        std::int32_t first, int steps,
                        std::vector<std::int32_t>& ring_slots,
                        std::vector<int>& leaving) {
  // Which steps before the batch leave a window in it: for a duration of k
  // steps, the one k - h steps before the batch at its step h < k.
  std::vector<int> row_of(static_cast<std::size_t>(ring_steps) + 1, -1);
  for (int k : durations) {
    for (int h = 0; h < k && h < steps; ++h) row_of[k - h] = 0;
  }
  ring_slots.clear();
  for (int d = ring_steps; d >= 1; --d) {
    if (row_of[d] < 0) continue;
    row_of[d] = static_cast<int>(ring_slots.size());
    // The slot of step first - d; before the period, one the start left 0.
    ring_slots.push_back(((first - d) % ring_steps + ring_steps) % ring_steps);
  }
  const int ring_rows = static_cast<int>(ring_slots.size());
  leaving.clear();
  for (int k : durations) {
    for (int h = 0; h < steps; ++h) {
      leaving.push_back(h >= k ? ring_rows + h - k : row_of[k - h]);
    }
  }
}

/// One tile's state: each pointer at the tile's first cell, the arrays of
/// one grid per duration (or threshold) `stride` cells apart; and room for
/// the fold's own rows of kTileCells values.
struct StepTile {
  std::size_t first_cell;  // of the grid
  int cells;  // of the grid in the tile; the rest are never accepted
  std::size_t stride;
  std::uint8_t* ring;       // RingBytesOfTile(ring_steps)
  std::uint16_t* run;       // accepted steps up to the last, at most ring_steps
  std::int32_t* valid;      // or null: not counted
  std::int32_t* sums;       // of the window ending at the step before
  std::int32_t* best;       // -1 while no window was complete
  std::int32_t* best_step;  // or null: not kept
  std::int32_t* episodes;   // per threshold
  // Per threshold, the last window end that reached it (kNeverReached
  // before one did), and 1 where the period's first window reached it.
  std::int32_t* reached_end;
  std::uint8_t* first_reached;
  // Whether the next tile (the next kTileCells cells of the grid, the ring's
  // next RingBytesOfTile bytes) is folded next: its words and ring are
  // fetched while this one folds.
  bool next;
  std::uint16_t* rows;        // ring_rows + steps
  std::uint16_t* runs;        // steps
  std::int32_t* window_sums;  // steps, where there are thresholds
};

/// Folds the batch's steps into the tile: the windows ending at each move
/// on, complete ones that exceed a cell's maximum replace it (the first to
/// reach it stays), a complete window reaching a threshold starts an
/// episode where the one before did not, and the steps' values take their
/// slots of the ring.
void FoldStepsOfTile(const StepBatch& batch, const StepTile& tile);

/// One build of the hot loop, to be called directly.
struct FoldStepsBuild {
  const char* name;
  void (*fold)(const StepBatch& batch, const StepTile& tile);
};

/// The builds in the program that this processor can run, the one that
/// FoldStepsOfTile calls first.
std::vector<FoldStepsBuild> FoldStepsBuilds();

/// The two builds for x86-64, for processors with and without AVX2.
void FoldStepsOfTileAvx2(const StepBatch& batch, const StepTile& tile);
void FoldStepsOfTileBaseline(const StepBatch& batch, const StepTile& tile);

#endif  // RWMAXIMA_GRID_FOLD_STEPS_H_
