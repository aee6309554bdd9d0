/*
 * Folds one tile of generated words and compares the state left at the end with a brute-force
 * recount of the same words. A word depends on its cell and step alone, so the folding half and
 * the checking half can each derive it. For each build and batch length the state begins as
 * garbage, is cleared by an empty start batch, then passes through ring, runs and sums from batch
 * to batch in step order. Results are compared once, after the last batch.
 */
#include "grid/fold_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// One tile, its grid's cells fewer than the tile's, folded by every build
// through batches of steps (shorter and longer than the ring, the ring's
// length odd) with missing steps, flagged words, words of 4095 and a gap
// longer than the ring, against the windows counted cell by cell: the
// maxima, the step ending the first window reaching each, the valid steps
// and the episodes of thresholds, both of the steps of a span's own.
TEST(FoldStepsTest, EveryBuildFoldsTheWindowsOfEachCell) {
  constexpr int kCells = 201;
  constexpr int kSteps = 160;
  // Valid steps and episodes counted as in a span of 150 steps of its own.
  constexpr int kCounted = 150;
  // Durations 2, 7 and 16 have no threshold and take the 16-bit path of FoldShortWindows; 1, 5 and
  // 17 have one and go through FoldWindows and FoldEpisodes.
  const std::vector<int> durations = {1, 2, 5, 7, 16, 17};
  // Must equal the longest duration. Of 17 slots, slot 16 has no partner, so its high nibbles get
  // a row to themselves.
  const int ring = 17;
  // Steps 90 to 109 missing: the ring lies in the gap whole.
  const int gap_first = 90, gap_end = 110;
  auto found = [&](int step) {
    return step % 11 != 4 && step != 20 &&
           (step < gap_first || step >= gap_end);
  };
  auto word = [](int cell, int step) {
    std::uint32_t r = static_cast<std::uint32_t>(cell * 7919 + step * 104729);
    r ^= r >> 13;
    r *= 0x5BD1E995u;
    r ^= r >> 15;
    // One of bits 13 to 15 flags the word; the 7 in its low bits must not reach a sum.
    if (r % 13 == 0) return static_cast<std::uint16_t>(0x2000 << (r % 3) | 7);
    if (r % 7 == 0) return static_cast<std::uint16_t>(0x1000 | 4095);
    // Bit 12 is set in some accepted words and is no part of the value. Values of 0 to 4 make
    // equal sums common, which puts the rule that the first maximum stays to use.
    return static_cast<std::uint16_t>(r % 5 + (r % 3 == 0 ? 0x1000 : 0));
  };
  // The first number is an index into durations, not a length: {2, 12} asks for a sum of 12 over 5
  // steps.
  const std::vector<StepThreshold> thresholds = {
      {0, 3}, {2, 12}, {5, 4095 * 3}, {5, 20}};
  std::vector<std::vector<std::uint8_t>> words(kSteps);
  for (int s = 0; s < kSteps; ++s) {
    words[s].resize(2 * kCells);
    for (int c = 0; c < kCells; ++c) {
      words[s][2 * c] = word(c, s) & 0xFF;
      words[s][2 * c + 1] = word(c, s) >> 8;
    }
  }
  for (const FoldStepsBuild& build : FoldStepsBuilds()) {
    for (int batch_steps : {1, 6, 24, 40}) {
      SCOPED_TRACE(std::string(build.name) + ", batches of " +
                   std::to_string(batch_steps));
      const std::size_t stride = kTileCells;
      const std::size_t count = durations.size();
      const std::size_t marks = thresholds.size();
      // Every array starts with values that a new state never has, so anything the start batch
      // failed to clear would show in the comparison.
      std::vector<std::uint8_t> ring_bytes(RingBytesOfTile(ring), 0xA5);
      std::vector<std::uint16_t> run(kTileCells, 77);
      std::vector<std::int32_t> valid(kTileCells, 5), sums(count * stride, 3),
          best(count * stride, 9), best_step(count * stride, 9),
          episodes(marks * stride, 4), reached_end(marks * stride, 4);
      std::vector<std::uint8_t> first_reached(marks * stride, 1);
      // Room for at most 17 rows read from the ring, then the batch's values, then its runs: 97
      // rows for batches of 40.
      std::vector<std::uint16_t> rows((ring + 2 * batch_steps) * kTileCells);
      std::vector<std::int32_t> window_sums(batch_steps * kTileCells);
      StepTile tile{};
      tile.first_cell = 0;
      tile.cells = kCells;
      tile.stride = stride;
      tile.ring = ring_bytes.data();
      tile.run = run.data();
      tile.valid = valid.data();
      tile.sums = sums.data();
      tile.best = best.data();
      tile.best_step = best_step.data();
      tile.episodes = episodes.data();
      tile.reached_end = reached_end.data();
      tile.first_reached = first_reached.data();
      std::vector<std::int32_t> ring_slots;
      std::vector<int> leaving;
      std::vector<const std::uint8_t*> batch_words;
      auto fold = [&](int first, int steps, bool reset, bool start) {
        // Planned anew for each batch, since slots and rows depend on its first step and length;
        // the pointers are taken after the vectors are refilled.
        PlanLeaving(durations, ring, first, steps, ring_slots, leaving);
        batch_words.clear();
        for (int s = first; s < first + steps; ++s) {
          batch_words.push_back(found(s) ? words[s].data() : nullptr);
        }
        tile.rows = rows.data();
        tile.runs = rows.data() + (ring_slots.size() + steps) * kTileCells;
        tile.window_sums = window_sums.data();
        StepBatch batch{};
        batch.first = first;
        batch.steps = steps;
        batch.words = batch_words.data();
        batch.reset = reset;
        batch.start = start;
        batch.counted_end = kCounted;
        batch.ring_steps = ring;
        batch.durations = durations.data();
        batch.duration_count = static_cast<int>(count);
        batch.thresholds = thresholds.data();
        batch.threshold_count = static_cast<int>(marks);
        batch.ring_slots = ring_slots.data();
        batch.ring_rows = static_cast<int>(ring_slots.size());
        batch.leaving = leaving.data();
        build.fold(batch, tile);
      };
      // With no steps the fold returns right after clearing the state.
      fold(0, 0, true, true);
      // The steps before the gap, then those after it from a reset.
      for (int s = 0; s < gap_first; s += batch_steps) {
        fold(s, std::min(batch_steps, gap_first - s), false, false);
      }
      for (int s = gap_end; s < kSteps; s += batch_steps) {
        // The reset clears ring, runs and sums but, without start, keeps maxima, valid steps and
        // episodes from before the gap.
        fold(s, std::min(batch_steps, kSteps - s), s == gap_end, false);
      }
      for (int c = 0; c < kCells; ++c) {
        // -1 marks a step that is missing or flagged, which makes each window over it incomplete.
        std::vector<int> v(kSteps, -1);
        int want_valid = 0;
        for (int t = 0; t < kSteps; ++t) {
          std::uint16_t w = word(c, t);
          if (found(t) && (w & 0xE000) == 0) {
            v[t] = w & 0x0FFF;
            want_valid += t < kCounted;
          }
        }
        ASSERT_EQ(valid[c], want_valid) << c;
        for (std::size_t i = 0; i < count; ++i) {
          int k = durations[i], want = -1, want_step = -1;
          std::vector<std::int32_t> want_episodes(marks, 0);
          std::vector<int> reached(marks, 0), last(marks, kNeverReached);
          for (int end = k - 1; end < kSteps; ++end) {
            int sum = 0;
            bool complete = true;
            for (int t = end - k + 1; t <= end; ++t) {
              complete = complete && v[t] >= 0;
              sum += v[t];
            }
            // The strict comparison keeps the earliest end among equal sums, and starting from -1
            // lets a complete window with sum 0 count.
            if (complete && sum > want) want = sum, want_step = end;
            // For 5 steps the last end counted is 153, whose window starts at step 149.
            for (std::size_t j = 0; j < marks; ++j) {
              // Episodes over the windows starting in the counted steps.
              if (thresholds[j].duration != static_cast<int>(i) ||
                  end > kCounted + k - 2)
                continue;
              bool now = complete && sum >= thresholds[j].threshold;
              // kNeverReached is -2, so a window ending at step 0 still starts an episode; -1
              // would look like a preceding window that reached the threshold.
              want_episodes[j] += now && last[j] != end - 1;
              if (now) last[j] = end;
              if (end == k - 1) reached[j] = now;
            }
          }
          ASSERT_EQ(best[i * stride + c], want) << k << " steps, cell " << c;
          ASSERT_EQ(best_step[i * stride + c], want_step)
              << k << " steps, cell " << c;
          for (std::size_t j = 0; j < marks; ++j) {
            if (thresholds[j].duration != static_cast<int>(i)) continue;
            ASSERT_EQ(episodes[j * stride + c], want_episodes[j])
                << "threshold " << j << ", cell " << c;
            ASSERT_EQ(first_reached[j * stride + c], reached[j])
                << "threshold " << j << ", cell " << c;
            ASSERT_EQ(reached_end[j * stride + c], last[j])
                << "threshold " << j << ", cell " << c;
          }
        }
      }
    }
  }
}

}  // namespace
