// The loop behind FoldStepsOfTileAvx2 and FoldStepsOfTileBaseline. Each of
// their source files compiles it for its own instruction set; it has
// internal linkage, so the two copies never meet.
#ifndef RWMAXIMA_GRID_FOLD_STEPS_LOOP_H_
#define RWMAXIMA_GRID_FOLD_STEPS_LOOP_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "grid/cell_word.h"
#include "grid/fold_steps.h"

namespace {

constexpr int kC = kTileCells;

inline std::uint16_t WordAt(const std::uint8_t* word) {
  std::uint16_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, word, sizeof w);
  } else {
    w = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
  }
  return w;
}

// A step's values of the tile's cells (0 where a word is flagged) and the
// runs of accepted steps ending at it, from those ending at the step before.
inline void DecodeStep(const std::uint8_t* __restrict words, int cells,
                       std::uint16_t cap,
                       const std::uint16_t* __restrict before,
                       std::uint16_t* __restrict values,
                       std::uint16_t* __restrict runs,
                       std::int32_t* __restrict valid) {
  for (int c = 0; c < cells; ++c) {
    std::uint16_t word = WordAt(words + 2 * c);
    // All ones where the word is accepted, else 0.
    auto accepted =
        static_cast<std::uint16_t>(((word & kFlagMask) == 0) * 0xFFFF);
    values[c] = word & kValueMask & accepted;
    auto run = static_cast<std::uint16_t>(before[c] + (before[c] < cap));
    runs[c] = run & accepted;
  }
  if (valid != nullptr) {
    for (int c = 0; c < cells; ++c) {
      valid[c] += (WordAt(words + 2 * c) & kFlagMask) == 0;
    }
  }
  std::fill(values + cells, values + kC, 0);
  std::fill(runs + cells, runs + kC, 0);
}

// The 12-bit values of a ring slot.
inline void ReadSlot(const std::uint8_t* __restrict low,
                     const std::uint8_t* __restrict high, int shift,
                     std::uint16_t* __restrict out) {
  for (int c = 0; c < kC; ++c) {
    out[c] =
        static_cast<std::uint16_t>(low[c] | ((high[c] >> shift) & 15) << 8);
  }
}

// One duration of k steps through one step of the batch: each window's sum
// moves on by the step's value and the value that left it; a complete
// window that exceeds the maximum so far replaces it.
template <bool kEnds>
inline void FoldWindows(const std::uint16_t* __restrict values,
                        const std::uint16_t* __restrict gone,
                        const std::uint16_t* __restrict runs, int k,
                        std::int32_t step, std::int32_t* __restrict sum,
                        std::int32_t* __restrict best,
                        std::int32_t* __restrict best_step) {
  for (int c = 0; c < kC; ++c) {
    std::int32_t s = sum[c] + values[c] - gone[c];
    sum[c] = s;
    bool higher = (runs[c] >= k) & (s > best[c]);
    best[c] = higher ? s : best[c];
    if constexpr (kEnds) best_step[c] = higher ? step : best_step[c];
  }
}

// The longest duration whose sums fit 16 bits (16 x 4095 = 65,520).
constexpr int kShortSteps = 16;

// A duration of k <= kShortSteps steps without a threshold through the
// whole batch at 16 bits a cell, twice the cells of an instruction: the sums
// at 16 bits, the maximum as one more than it (0 while no window was
// complete, as an incomplete window counts), and the batch's step ending the
// first window that reached it, 0 where none did.
template <bool kEnds>
inline void FoldShortWindows(const StepBatch& b, const StepTile& t, int i,
                             const std::uint16_t* values) {
  const int k = b.durations[i];
  const int* leaving = b.leaving + i * b.steps;
  std::int32_t* __restrict sum32 = t.sums + i * t.stride;
  std::int32_t* __restrict best32 = t.best + i * t.stride;
  alignas(32) std::uint16_t sum[kC], top[kC], end[kC];
  for (int c = 0; c < kC; ++c) {
    sum[c] = static_cast<std::uint16_t>(sum32[c]);
    top[c] = static_cast<std::uint16_t>(best32[c] + 1);
    end[c] = 0;
  }
  // Sixteen cells at a time, in the processor's vectors (two or four
  // where they are narrower).
  using Lanes = std::uint16_t __attribute__((vector_size(32)));
  constexpr int kLanes = sizeof(Lanes) / sizeof(std::uint16_t);
  const Lanes length = Lanes{} + static_cast<std::uint16_t>(k);
  const Lanes one = Lanes{} + 1;
  for (int h = 0; h < b.steps; ++h) {
    const std::uint16_t* v = values + h * kC;
    const std::uint16_t* gone = t.rows + leaving[h] * kC;
    const std::uint16_t* runs = t.runs + h * kC;
    const Lanes mark = Lanes{} + static_cast<std::uint16_t>(h + 1);
    for (int c = 0; c < kC; c += kLanes) {
      Lanes s, add, leave, run, best;
      std::memcpy(&s, sum + c, sizeof s);
      std::memcpy(&add, v + c, sizeof add);
      std::memcpy(&leave, gone + c, sizeof leave);
      std::memcpy(&run, runs + c, sizeof run);
      std::memcpy(&best, top + c, sizeof best);
      s += add - leave;
      std::memcpy(sum + c, &s, sizeof s);
      // All ones where the window is complete and above the maximum.
      Lanes window = (s + one) & (Lanes)(run >= length);
      Lanes higher = (Lanes)(window > best);
      best = higher ? window : best;
      std::memcpy(top + c, &best, sizeof best);
      if constexpr (kEnds) {
        Lanes ends;
        std::memcpy(&ends, end + c, sizeof ends);
        ends = higher ? mark : ends;
        std::memcpy(end + c, &ends, sizeof ends);
      }
    }
  }
  for (int c = 0; c < kC; ++c) {
    sum32[c] = sum[c];
    best32[c] = top[c] - 1;
  }
  if constexpr (kEnds) {
    std::int32_t* __restrict best_step = t.best_step + i * t.stride;
    for (int c = 0; c < kC; ++c) {
      best_step[c] = end[c] != 0 ? b.first + end[c] - 1 : best_step[c];
    }
  }
}

// One threshold of a duration of k steps through the batch's windows: a
// complete window whose sum reaches it starts an episode where the window
// ending a step before did not.
inline void FoldEpisodes(const StepBatch& b, const StepTile& t, int k,
                         std::int32_t threshold, int j) {
  std::int32_t* __restrict episodes = t.episodes + j * t.stride;
  std::int32_t* __restrict reached_end = t.reached_end + j * t.stride;
  // Windows ending later start after the counted steps.
  const std::int32_t last = b.counted_end + k - 2;
  for (int h = 0; h < b.steps && b.first + h <= last; ++h) {
    const std::int32_t step = b.first + h;
    const std::int32_t* __restrict sum = t.window_sums + h * kC;
    const std::uint16_t* __restrict runs = t.runs + h * kC;
    for (int c = 0; c < kC; ++c) {
      bool now = (runs[c] >= k) & (sum[c] >= threshold);
      episodes[c] += now & (reached_end[c] != step - 1);
      reached_end[c] = now ? step : reached_end[c];
    }
    if (step == k - 1) {
      // The period's first window.
      std::uint8_t* first = t.first_reached + j * t.stride;
      for (int c = 0; c < kC; ++c) first[c] = reached_end[c] == step;
    }
  }
}

// Asks for `bytes` bytes from `at` into the second-level cache (where the
// next tile's rows lie, fetched while this tile folds: its words lie in one
// short stream a step, too short for the processor to see).
template <int kBytes>
inline void Fetch(const std::uint8_t* at) {
  for (int line = 0; line < kBytes; line += 64) {
    __builtin_prefetch(at + line, 0, 2);
  }
}

// Where the ring lies in a gap, or the state is new.
inline void Reset(const StepBatch& b, const StepTile& t) {
  std::memset(t.ring, 0, RingBytesOfTile(b.ring_steps));
  std::fill_n(t.run, kC, 0);
  for (int i = 0; i < b.duration_count; ++i) {
    std::fill_n(t.sums + i * t.stride, kC, 0);
  }
  if (!b.start) return;
  for (int i = 0; i < b.duration_count; ++i) {
    std::fill_n(t.best + i * t.stride, kC, -1);
    if (t.best_step != nullptr) std::fill_n(t.best_step + i * t.stride, kC, -1);
  }
  if (t.valid != nullptr) std::fill_n(t.valid, kC, 0);
  for (int j = 0; j < b.threshold_count; ++j) {
    std::fill_n(t.episodes + j * t.stride, kC, 0);
    std::fill_n(t.reached_end + j * t.stride, kC, kNeverReached);
    std::fill_n(t.first_reached + j * t.stride, kC, 0);
  }
}

// The batch's values into their slots of the ring, two slots' high nibbles
// written together where both are the batch's.
inline void WriteRing(const StepBatch& b, const StepTile& t,
                      const std::uint16_t* values) {
  const int ring = b.ring_steps;
  std::uint8_t* const low = t.ring;
  std::uint8_t* const high = t.ring + static_cast<std::size_t>(ring) * kC;
  int slot = b.first % ring;
  for (int h = 0; h < b.steps;) {
    const std::uint16_t* __restrict v = values + h * kC;
    std::uint8_t* __restrict lo = low + slot * kC;
    std::uint8_t* __restrict hi = high + (slot / 2) * kC;
    if ((slot & 1) == 0 && slot + 1 < ring && h + 1 < b.steps) {
      const std::uint16_t* __restrict next = v + kC;
      std::uint8_t* __restrict lo_next = lo + kC;
      for (int c = 0; c < kC; ++c) {
        lo[c] = static_cast<std::uint8_t>(v[c]);
        lo_next[c] = static_cast<std::uint8_t>(next[c]);
        hi[c] = static_cast<std::uint8_t>((v[c] >> 8) | (next[c] >> 8) << 4);
      }
      h += 2;
      slot += 2;
    } else {
      const int shift = 4 * (slot & 1);
      const auto keep = static_cast<std::uint8_t>(0xF0 >> shift);
      for (int c = 0; c < kC; ++c) {
        lo[c] = static_cast<std::uint8_t>(v[c]);
        hi[c] =
            static_cast<std::uint8_t>((hi[c] & keep) | (v[c] >> 8) << shift);
      }
      h += 1;
      slot += 1;
    }
    if (slot >= ring) slot -= ring;
  }
}

template <bool kEnds>
void FoldStepsLoop(const StepBatch& b, const StepTile& t) {
  if (b.reset) Reset(b, t);
  if (b.steps == 0) return;
  const int ring = b.ring_steps;
  const auto cap = static_cast<std::uint16_t>(ring);
  std::uint16_t* const values = t.rows + b.ring_rows * kC;
  // The batch's values and runs.
  const std::uint16_t* before = t.run;
  for (int h = 0; h < b.steps; ++h) {
    std::uint16_t* v = values + h * kC;
    std::uint16_t* runs = t.runs + h * kC;
    if (b.words[h] == nullptr) {
      std::fill_n(v, kC, 0);
      std::fill_n(runs, kC, 0);
    } else {
      const std::uint8_t* words = b.words[h] + 2 * t.first_cell;
      if (t.next) Fetch<2 * kC>(words + 2 * kC);
      DecodeStep(words, t.cells, cap, before, v, runs,
                 b.first + h < b.counted_end ? t.valid : nullptr);
    }
    before = runs;
  }
  std::memcpy(t.run, before, sizeof(std::uint16_t) * kC);
  // The ring's values that leave windows during the batch.
  const std::uint8_t* const high = t.ring + static_cast<std::size_t>(ring) * kC;
  const std::size_t next_ring = RingBytesOfTile(ring);
  for (int u = 0; u < b.ring_rows; ++u) {
    const int slot = b.ring_slots[u];
    const std::uint8_t* low = t.ring + slot * kC;
    const std::uint8_t* nibbles = high + (slot / 2) * kC;
    if (t.next) {
      Fetch<kC>(low + next_ring);
      Fetch<kC>(nibbles + next_ring);
    }
    ReadSlot(low, nibbles, 4 * (slot & 1), t.rows + u * kC);
  }
  for (int i = 0; i < b.duration_count; ++i) {
    const int k = b.durations[i];
    const int* leaving = b.leaving + i * b.steps;
    std::int32_t* sum = t.sums + i * t.stride;
    std::int32_t* best = t.best + i * t.stride;
    std::int32_t* best_step = kEnds ? t.best_step + i * t.stride : nullptr;
    bool counted = false;
    for (int j = 0; j < b.threshold_count; ++j) {
      counted = counted || b.thresholds[j].duration == i;
    }
    if (k <= kShortSteps && !counted) {
      FoldShortWindows<kEnds>(b, t, i, values);
      continue;
    }
    for (int h = 0; h < b.steps; ++h) {
      FoldWindows<kEnds>(values + h * kC, t.rows + leaving[h] * kC,
                         t.runs + h * kC, k, b.first + h, sum, best, best_step);
      if (counted) {
        std::memcpy(t.window_sums + h * kC, sum, sizeof(std::int32_t) * kC);
      }
    }
    for (int j = 0; j < b.threshold_count && counted; ++j) {
      if (b.thresholds[j].duration == i) {
        FoldEpisodes(b, t, k, b.thresholds[j].threshold, j);
      }
    }
  }
  WriteRing(b, t, values);
}

inline void FoldStepsOfTileLoop(const StepBatch& batch, const StepTile& tile) {
  if (tile.best_step != nullptr) {
    FoldStepsLoop<true>(batch, tile);
  } else {
    FoldStepsLoop<false>(batch, tile);
  }
}

}  // namespace

#endif  // RWMAXIMA_GRID_FOLD_STEPS_LOOP_H_
