// Prototypes of the products over 5-minute steps on the 1100 x 900 grid,
// each exact (the same maxima and ends as a brute force over every window)
// and bounded, measured against each other and against the plain maxima:
//
//   ring16     one pass, per cell a ring of the last steps at 16 bits,
//              each step carried through every duration
//   ring12     the same with the ring at 12 bits: a plane of low bytes and
//              a plane of high nibbles (two steps a byte)
//   tiled16    one pass, a block's batch decoded first, then each duration
//   tiled12    carried through all the batch's steps; a window is complete
//              where the cell's run of accepted steps is as long
//   lanes16    tiled, eight cells at a time with their sums, maxima and
//   lanes12    ends in vector registers for the whole batch
//   bands16:B  the period swept B times, once per band of rows, each sweep
//   bands12:B  tiled over its band's cells only
//   maxima     the largest accepted value per cell, nothing else
//
// A design whose name holds "direct" folds the steps where they are instead
// of copying each into a batch first.
//
// Every design folds steps in batches: a batch's steps are carried through
// one block of cells at a time, by the compute lane of a WorkerPool, so that
// a block's sums, maxima and ends stay in the processor's cache for the
// whole batch. A window's sum is the previous one plus the new step minus
// the step that left it, read from the ring; a window counts only when none
// of its steps is missing or flagged.
//
//   bench_steps check
//   bench_steps fold DESIGN STEPS [DURATIONS] [THREADS]
//   bench_steps inflate [MEMBERS]
//
// `check` compares every design with a brute force over a small grid (and
// exits 1 on a difference). `fold` folds STEPS synthetic steps (every 97th
// missing) for the comma list of DURATIONS in steps (default
// 1,2,3,6,12,36,72,288: 5 min to 24 h) with the end of each maximum and the
// valid steps, and prints steps per second, the processor time and the peak
// resident memory.
// `inflate` times inflating gzip members of synthetic steps whole and up to
// the end of each band, the work a sweep in bands costs on packed hours.
//
// The synthetic steps are made from the two real RW example grids: the
// hourly values spread over the twelve steps of an hour in uneven shares,
// the rain moved east from step to step, the flagged words kept.
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "grid/cell_word.h"
#include "platform/platform.h"

namespace {

constexpr int kRows = 1100;
constexpr int kColumns = 900;
constexpr int kCells = kRows * kColumns;
constexpr int kMaximaBlock = 512;  // cells folded together through a batch
constexpr int kBatchSteps = 24;    // steps a batch holds
constexpr int kPoolSteps = 36;     // distinct synthetic steps, cycled

using Words = std::vector<std::uint16_t>;

// The cells of an RW example file (900 x 900 words after the header).
Words ReadExample(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  std::size_t end = bytes.find('\x03');
  if (end == std::string::npos ||
      bytes.size() - end - 1 < 2u * kColumns * kColumns) {
    std::fprintf(stderr, "%s: not an RW file\n", path.c_str());
    std::exit(2);
  }
  Words cells(kColumns * kColumns);
  for (int c = 0; c < kColumns * kColumns; ++c) {
    auto lo = static_cast<std::uint8_t>(bytes[end + 1 + 2 * c]);
    auto hi = static_cast<std::uint8_t>(bytes[end + 2 + 2 * c]);
    cells[c] = static_cast<std::uint16_t>(lo | hi << 8);
  }
  return cells;
}

// `count` synthetic 5-minute steps of `rows` rows from the example grids.
std::vector<Words> SyntheticSteps(int count, int rows) {
  static const Words sources[2] = {
      ReadExample(RWMAXIMA_EXAMPLE_DIR "/raa01-rw_10000-1408030950-dwd---bin"),
      ReadExample(RWMAXIMA_EXAMPLE_DIR "/raa01-rw_10000-1408102050-dwd---bin")};
  static const int shares[12] = {3, 5, 8, 12, 20, 30, 16, 10, 6, 4, 2, 1};
  std::vector<Words> steps;
  for (int s = 0; s < count; ++s) {
    const Words& source = sources[(s / 12) % 2];
    Words step(static_cast<std::size_t>(rows) * kColumns);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        std::uint16_t w =
            source[(y % kColumns) * kColumns + (x + 7 * s) % kColumns];
        if ((w & kFlagMask) == 0) {
          int v = (w & kValueMask) * shares[s % 12] / 16;
          // Now and then a cell at the top of the 12 bits.
          if ((x * 31 + y * 17 + s * 13) % 997 == 0) v = kValueMask;
          w = static_cast<std::uint16_t>(std::min<int>(v, kValueMask) |
                                         (w & 0x1000));
        }
        step[static_cast<std::size_t>(y) * kColumns + x] = w;
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The products of a period over `cells` cells: per duration the largest
// complete window's sum (-1 where none) and the step ending the first
// window reaching it, and the valid steps per cell.
struct Results {
  std::vector<int> durations;
  std::vector<std::int32_t> best;       // duration after duration
  std::vector<std::int32_t> best_step;  // the same
  std::vector<std::int32_t> valid;
  Results(std::vector<int> d, int cells)
      : durations(std::move(d)),
        best(durations.size() * cells, -1),
        best_step(durations.size() * cells, -1),
        valid(cells, 0) {}
};

template <typename T>
std::unique_ptr<T[]> Zeros(std::size_t n) {
  return std::unique_ptr<T[]>(new T[n]());
}

// The one-pass fold over a range of `cells` cells, with a ring of the last
// `ring` steps per cell (the longest duration), 12-bit or 16-bit. Folded
// step by step (each step through every duration), or tiled: a block's
// batch decoded first, then each duration carried through all its steps,
// with a window complete where the cell's run of accepted steps ending
// there is as long as the window.
template <bool kPacked, bool kTiled>
class StepFold {
  static constexpr int kBlock = kTiled ? 256 : 512;

 public:
  StepFold(const std::vector<int>& durations, int cells, bool lanes = false)
      : durations_(durations),
        cells_(cells),
        blocks_((cells + kBlock - 1) / kBlock),
        ring_(durations.back()),
        padded_(static_cast<std::size_t>(blocks_) * kBlock),
        sums_(Zeros<std::int32_t>(durations.size() * padded_)),
        best_(std::unique_ptr<std::int32_t[]>(
            new std::int32_t[durations.size() * padded_])),
        best_step_(std::unique_ptr<std::int32_t[]>(
            new std::int32_t[durations.size() * padded_])),
        last_missing_(
            std::unique_ptr<std::int32_t[]>(new std::int32_t[padded_])),
        valid_(Zeros<std::int32_t>(padded_)),
        run_(Zeros<std::uint16_t>(padded_)),
        lanes_(lanes) {
    std::fill_n(best_.get(), durations.size() * padded_, -1);
    std::fill_n(best_step_.get(), durations.size() * padded_, -1);
    // A window reaching before the period's first step is never complete.
    std::fill_n(last_missing_.get(), padded_, -1);
    if constexpr (kPacked) {
      low_ = Zeros<std::uint8_t>(static_cast<std::size_t>(ring_) * padded_);
      high_ = Zeros<std::uint8_t>(static_cast<std::size_t>((ring_ + 1) / 2) *
                                  padded_);
    } else {
      wide_ = Zeros<std::uint16_t>(static_cast<std::size_t>(ring_) * padded_);
    }
  }

  // Steps first, first + 1, ... of the period; words[i] holds the cells of
  // step first + i (null: missing).
  void FoldBatch(long first, const std::vector<const std::uint16_t*>& words,
                 WorkerPool& pool) {
    pool.ForEach(WorkerPool::Lane::kCompute, blocks_, [&](std::size_t b) {
      if constexpr (kTiled) {
        FoldBlockTiled(static_cast<int>(b), first, words);
      } else {
        FoldBlock(static_cast<int>(b), first, words);
      }
    });
  }

  // The results of cell c of this range into cell `to` of `out`.
  void Into(Results& out, int to_cells, int offset) const {
    for (std::size_t i = 0; i < durations_.size(); ++i) {
      for (int c = 0; c < cells_; ++c) {
        std::size_t from = Index(i, c);
        out.best[i * to_cells + offset + c] = best_[from];
        out.best_step[i * to_cells + offset + c] = best_step_[from];
      }
    }
    for (int c = 0; c < cells_; ++c) {
      out.valid[offset + c] = valid_[Block(c) * kBlock + c % kBlock];
    }
  }

 private:
  static std::size_t Block(int c) {
    return static_cast<std::size_t>(c) / kBlock;
  }
  // A block's arrays of a kind lie together: duration i of block b.
  std::size_t Index(std::size_t i, int c) const {
    return (Block(c) * durations_.size() + i) * kBlock + c % kBlock;
  }

  void ReadSlot(int b, int slot, std::uint16_t* old) const {
    std::size_t block = static_cast<std::size_t>(b);
    if constexpr (kPacked) {
      const std::uint8_t* low = &low_[(block * ring_ + slot) * kBlock];
      const std::uint8_t* high =
          &high_[(block * ((ring_ + 1) / 2) + slot / 2) * kBlock];
      int shift = 4 * (slot & 1);
      for (int c = 0; c < kBlock; ++c) {
        old[c] =
            static_cast<std::uint16_t>(low[c] | ((high[c] >> shift) & 15) << 8);
      }
    } else {
      std::memcpy(old, &wide_[(block * ring_ + slot) * kBlock],
                  sizeof(std::uint16_t) * kBlock);
    }
  }

  void Prefetch(int b, int slot) const {
    std::size_t block = static_cast<std::size_t>(b);
    if constexpr (kPacked) {
      const std::uint8_t* low = &low_[(block * ring_ + slot) * kBlock];
      const std::uint8_t* high =
          &high_[(block * ((ring_ + 1) / 2) + slot / 2) * kBlock];
      for (int line = 0; line < kBlock; line += 64) {
        __builtin_prefetch(low + line);
        __builtin_prefetch(high + line);
      }
    } else {
      const std::uint16_t* wide = &wide_[(block * ring_ + slot) * kBlock];
      for (int line = 0; line < kBlock; line += 32) {
        __builtin_prefetch(wide + line);
      }
    }
  }

  void WriteSlot(int b, int slot, const std::uint16_t* values) {
    std::size_t block = static_cast<std::size_t>(b);
    if constexpr (kPacked) {
      std::uint8_t* low = &low_[(block * ring_ + slot) * kBlock];
      std::uint8_t* high =
          &high_[(block * ((ring_ + 1) / 2) + slot / 2) * kBlock];
      int shift = 4 * (slot & 1);
      auto keep = static_cast<std::uint8_t>(0xF0 >> shift);
      for (int c = 0; c < kBlock; ++c) {
        low[c] = static_cast<std::uint8_t>(values[c]);
        high[c] = static_cast<std::uint8_t>((high[c] & keep) | (values[c] >> 8)
                                                                   << shift);
      }
    } else {
      std::memcpy(&wide_[(block * ring_ + slot) * kBlock], values,
                  sizeof(std::uint16_t) * kBlock);
    }
  }

  void FoldBlock(int b, long first,
                 const std::vector<const std::uint16_t*>& words) {
    int begin = b * kBlock;
    int n = std::min(kBlock, cells_ - begin);
    std::size_t at = static_cast<std::size_t>(b) * kBlock;
    std::int32_t* last_missing = &last_missing_[at];
    std::int32_t* valid = &valid_[at];
    alignas(64) std::uint16_t values[kBlock] = {};
    alignas(64) std::uint16_t old[kBlock];
    for (std::size_t h = 0; h < words.size(); ++h) {
      auto step = static_cast<std::int32_t>(first + static_cast<long>(h));
      const std::uint16_t* w = words[h];
      if (w != nullptr) {
        w += begin;
        for (int c = 0; c < n; ++c) {
          bool accepted = (w[c] & kFlagMask) == 0;
          values[c] = accepted ? w[c] & kValueMask : 0;
          last_missing[c] = accepted ? last_missing[c] : step;
          valid[c] += accepted;
        }
      } else {
        std::fill_n(values, kBlock, 0);
        std::fill_n(last_missing, n, step);
      }
      for (std::size_t i = 0; i < durations_.size(); ++i) {
        int k = durations_[i];
        ReadSlot(b, static_cast<int>(((step - k) % ring_ + ring_) % ring_),
                 old);
        std::size_t base =
            (static_cast<std::size_t>(b) * durations_.size() + i) * kBlock;
        std::int32_t* __restrict sum = &sums_[base];
        if (w == nullptr) {
          for (int c = 0; c < kBlock; ++c) sum[c] -= old[c];
          continue;
        }
        std::int32_t* __restrict best = &best_[base];
        std::int32_t* __restrict best_step = &best_step_[base];
        std::int32_t start = step - k + 1;
        for (int c = 0; c < kBlock; ++c) {
          std::int32_t s = sum[c] + values[c] - old[c];
          sum[c] = s;
          bool higher = (last_missing[c] < start) & (s > best[c]);
          best[c] = higher ? s : best[c];
          best_step[c] = higher ? step : best_step[c];
        }
      }
      WriteSlot(b, static_cast<int>(step % ring_), values);
    }
  }

  // One duration of `k` steps through a batch, eight cells at a time, their
  // sums, maxima and ends held in vector registers for the batch's steps.
  static void FoldLanes(int k, std::int32_t first, int steps,
                        const std::uint16_t (*values)[kBlock],
                        const std::uint16_t (*runs)[kBlock],
                        const std::uint16_t* const* gone,
                        std::int32_t* __restrict sum,
                        std::int32_t* __restrict best,
                        std::int32_t* __restrict best_step) {
    using Lanes = std::int32_t __attribute__((vector_size(32)));
    using Narrow = std::uint16_t __attribute__((vector_size(16)));
    auto load = [](const std::uint16_t* at) {
      Narrow n;
      std::memcpy(&n, at, sizeof n);
      return __builtin_convertvector(n, Lanes);
    };
    Lanes length = Lanes{} + k;
    for (int c = 0; c < kBlock; c += 8) {
      Lanes s, top, end;
      std::memcpy(&s, sum + c, sizeof s);
      std::memcpy(&top, best + c, sizeof top);
      std::memcpy(&end, best_step + c, sizeof end);
      for (int h = 0; h < steps; ++h) {
        s += load(values[h] + c) - load(gone[h] + c);
        Lanes higher = (load(runs[h] + c) >= length) & (s > top);
        top = higher ? s : top;
        end = higher ? Lanes{} + (first + h) : end;
      }
      std::memcpy(sum + c, &s, sizeof s);
      std::memcpy(best + c, &top, sizeof top);
      std::memcpy(best_step + c, &end, sizeof end);
    }
  }

  void FoldBlockTiled(int b, long first,
                      const std::vector<const std::uint16_t*>& words) {
    int begin = b * kBlock;
    int n = std::min(kBlock, cells_ - begin);
    std::size_t at = static_cast<std::size_t>(b) * kBlock;
    int steps = static_cast<int>(words.size());
    std::uint16_t* run = &run_[at];
    std::int32_t* valid = &valid_[at];
    alignas(64) std::uint16_t values[kBatchSteps][kBlock];
    alignas(64) std::uint16_t runs[kBatchSteps][kBlock];
    alignas(64) std::uint16_t old[kBlock];
    alignas(64) std::uint16_t olds[kBatchSteps][kBlock];
    auto cap = static_cast<std::uint16_t>(ring_);
    // The ring's slots this batch reads lie far apart in memory: asked for
    // all at once before the decode, they arrive together.
    for (int k : durations_) {
      for (int h = 0; h < std::min(k, steps); ++h) {
        Prefetch(b,
                 static_cast<int>(((first + h - k) % ring_ + ring_) % ring_));
      }
    }
    for (int h = 0; h < steps; ++h) {
      const std::uint16_t* w = words[h];
      if (w == nullptr) {
        std::fill_n(values[h], kBlock, 0);
        std::fill_n(run, kBlock, 0);
        std::fill_n(runs[h], kBlock, 0);
        continue;
      }
      w += begin;
      for (int c = 0; c < n; ++c) {
        bool accepted = (w[c] & kFlagMask) == 0;
        values[h][c] = accepted ? w[c] & kValueMask : 0;
        auto r = static_cast<std::uint16_t>(run[c] + (run[c] < cap));
        run[c] = accepted ? r : 0;
        runs[h][c] = run[c];
        valid[c] += accepted;
      }
      std::fill(values[h] + n, values[h] + kBlock, 0);
      std::fill(runs[h] + n, runs[h] + kBlock, 0);
    }
    for (std::size_t i = 0; i < durations_.size(); ++i) {
      int k = durations_[i];
      std::size_t base =
          (static_cast<std::size_t>(b) * durations_.size() + i) * kBlock;
      std::int32_t* __restrict sum = &sums_[base];
      std::int32_t* __restrict best = &best_[base];
      std::int32_t* __restrict best_step = &best_step_[base];
      if (lanes_) {
        // The steps leaving the windows from the ring, then from the batch.
        const std::uint16_t* gone[kBatchSteps];
        for (int h = 0; h < steps; ++h) {
          if (h >= k) {
            gone[h] = values[h - k];
          } else {
            ReadSlot(
                b, static_cast<int>(((first + h - k) % ring_ + ring_) % ring_),
                olds[h]);
            gone[h] = olds[h];
          }
        }
        FoldLanes(k, static_cast<std::int32_t>(first), steps, values, runs,
                  gone, sum, best, best_step);
        continue;
      }
      for (int h = 0; h < steps; ++h) {
        auto step = static_cast<std::int32_t>(first + h);
        const std::uint16_t* gone;
        if (h >= k) {
          gone = values[h - k];
        } else {
          ReadSlot(b, static_cast<int>(((step - k) % ring_ + ring_) % ring_),
                   old);
          gone = old;
        }
        const std::uint16_t* __restrict v = values[h];
        const std::uint16_t* __restrict r = runs[h];
        for (int c = 0; c < kBlock; ++c) {
          std::int32_t s = sum[c] + v[c] - gone[c];
          sum[c] = s;
          bool higher = (r[c] >= k) & (s > best[c]);
          best[c] = higher ? s : best[c];
          best_step[c] = higher ? step : best_step[c];
        }
      }
    }
    for (int h = 0; h < steps; ++h) {
      WriteSlot(b, static_cast<int>((first + h) % ring_), values[h]);
    }
  }

  std::vector<int> durations_;
  int cells_;
  int blocks_;
  int ring_;
  std::size_t padded_;
  std::unique_ptr<std::int32_t[]> sums_, best_, best_step_, last_missing_,
      valid_;
  std::unique_ptr<std::uint16_t[]> run_;  // accepted steps up to the last
  bool lanes_ = false;
  std::unique_ptr<std::uint16_t[]> wide_;
  std::unique_ptr<std::uint8_t[]> low_, high_;
};

// Where the steps come from: step s of the period, a range of rows.
struct StepSource {
  const std::vector<Words>* pool;
  int rows;
  long steps;
  std::vector<long> missing;  // rising
  bool Missing(long s) const {
    return std::binary_search(missing.begin(), missing.end(), s);
  }
  const std::uint16_t* Row(long s, int row) const {
    return (*pool)[s % pool->size()].data() +
           static_cast<std::size_t>(row) * kColumns;
  }
};

// Folds rows [first_row, last_row) of every step of `source` with `fold`,
// copying each step's rows into a batch as a reader of the file's range of
// those rows would, or (`direct`) folding them where they are, as a fold
// handed the reader's own buffers would.
template <typename Fold>
void Sweep(const StepSource& source, int first_row, int last_row, Fold& fold,
           WorkerPool& pool, bool direct) {
  std::size_t cells = static_cast<std::size_t>(last_row - first_row) * kColumns;
  // Two batches, as the program keeps: one filled while the other folds.
  std::vector<std::uint16_t> batches[2];
  if (!direct) {
    for (auto& batch : batches) batch.resize(kBatchSteps * cells);
  }
  int filling = 0;
  std::vector<const std::uint16_t*> words;
  for (long first = 0; first < source.steps; first += kBatchSteps) {
    words.clear();
    for (long s = first; s < std::min(source.steps, first + kBatchSteps); ++s) {
      if (source.Missing(s)) {
        words.push_back(nullptr);
        continue;
      }
      if (direct) {
        words.push_back(source.Row(s, first_row));
        continue;
      }
      std::uint16_t* slot = &batches[filling][(s - first) * cells];
      std::memcpy(slot, source.Row(s, first_row), cells * 2);
      words.push_back(slot);
    }
    fold.FoldBatch(first, words, pool);
    filling ^= 1;
  }
}

// The design named `design` over all of `source`'s rows.
Results RunDesign(const std::string& design, const StepSource& source,
                  const std::vector<int>& durations, WorkerPool& pool) {
  int cells = source.rows * kColumns;
  Results results(durations, cells);
  int bands = 1;
  bool packed = design.find("12") != std::string::npos;
  bool tiled = design.rfind("ring", 0) != 0;
  bool direct = design.find("direct") != std::string::npos;
  bool lanes = design.rfind("lanes", 0) == 0 ||
               design.find("lanes") != std::string::npos;
  if (design.rfind("bands", 0) == 0) {
    std::size_t colon = design.find(':');
    bands = colon == std::string::npos ? 4 : std::atoi(&design[colon + 1]);
  }
  for (int band = 0; band < bands; ++band) {
    int first_row = source.rows * band / bands;
    int last_row = source.rows * (band + 1) / bands;
    int band_cells = (last_row - first_row) * kColumns;
    auto run = [&](auto fold) {
      Sweep(source, first_row, last_row, *fold, pool, direct);
      fold->Into(results, cells, first_row * kColumns);
    };
    if (packed && tiled) {
      run(std::make_unique<StepFold<true, true>>(durations, band_cells, lanes));
    } else if (packed) {
      run(std::make_unique<StepFold<true, false>>(durations, band_cells));
    } else if (tiled) {
      run(std::make_unique<StepFold<false, true>>(durations, band_cells,
                                                  lanes));
    } else {
      run(std::make_unique<StepFold<false, false>>(durations, band_cells));
    }
  }
  return results;
}

// The largest accepted value per cell over the steps, in blocks on the pool.
std::vector<std::int32_t> RunMaxima(const StepSource& source,
                                    WorkerPool& pool) {
  int cells = source.rows * kColumns;
  constexpr int kBlock = kMaximaBlock;
  std::vector<std::int32_t> maxima(cells, -1);
  int blocks = (cells + kBlock - 1) / kBlock;
  for (long first = 0; first < source.steps; first += kBatchSteps) {
    long last = std::min(source.steps, first + kBatchSteps);
    pool.ForEach(WorkerPool::Lane::kCompute, blocks, [&](std::size_t b) {
      int begin = static_cast<int>(b) * kBlock;
      int n = std::min(kBlock, cells - begin);
      for (long s = first; s < last; ++s) {
        if (source.Missing(s)) continue;
        const std::uint16_t* w = source.Row(s, 0) + begin;
        std::int32_t* m = &maxima[begin];
        for (int c = 0; c < n; ++c) {
          std::int32_t v = (w[c] & kFlagMask) == 0 ? w[c] & kValueMask : -1;
          m[c] = std::max(m[c], v);
        }
      }
    });
  }
  return maxima;
}

// Every window of every cell, summed afresh.
Results BruteForce(const StepSource& source,
                   const std::vector<int>& durations) {
  int cells = source.rows * kColumns;
  Results results(durations, cells);
  long n = source.steps;
  std::vector<std::int64_t> sums(n + 1);
  std::vector<long> bad(n + 1);
  for (int c = 0; c < cells; ++c) {
    for (long s = 0; s < n; ++s) {
      std::uint16_t w = source.Missing(s) ? kFlagMask : source.Row(s, 0)[c];
      bool accepted = (w & kFlagMask) == 0;
      sums[s + 1] = sums[s] + (accepted ? w & kValueMask : 0);
      bad[s + 1] = bad[s] + !accepted;
      results.valid[c] += accepted;
    }
    for (std::size_t i = 0; i < durations.size(); ++i) {
      int k = durations[i];
      for (long end = k - 1; end < n; ++end) {
        if (bad[end + 1] != bad[end + 1 - k]) continue;
        auto s = static_cast<std::int32_t>(sums[end + 1] - sums[end + 1 - k]);
        if (s > results.best[i * cells + c]) {
          results.best[i * cells + c] = s;
          results.best_step[i * cells + c] = static_cast<std::int32_t>(end);
        }
      }
    }
  }
  return results;
}

std::vector<int> Durations(const char* text) {
  std::vector<int> durations;
  for (const char* p = text; p != nullptr && *p != '\0';) {
    durations.push_back(std::atoi(p));
    p = std::strchr(p, ',');
    if (p != nullptr) ++p;
  }
  return durations;
}

// Processor time of the process so far, user and system.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Check() {
  // A small grid: the ring's length is reached and passed, a run of
  // missing steps and single ones break windows, flagged and 4095 words.
  int rows = 6;
  std::vector<Words> pool = SyntheticSteps(kPoolSteps, rows);
  struct Case {
    std::vector<int> durations;
    long steps;
  };
  const Case cases[] = {
      {{1, 2, 3, 6, 12, 36, 72, 288}, 1000},
      {{1, 5, 13, 100, 864}, 1200},  // 864: no window is ever complete
      {{1, 7, 864}, 2000},
      {{1, 2, 3, 6, 12, 36, 72, 288, 864}, 3000},
  };
  const char* designs[] = {
      "ring16",  "ring12",    "tiled16",   "tiled12",        "lanes16",
      "lanes12", "bands16:4", "bands12:3", "bands12lanes:2", "tiled12direct"};
  WorkerPool workers(WorkerPool::Widths{1, 3});
  int faults = 0;
  for (const Case& c : cases) {
    StepSource source{&pool, rows, c.steps, {}};
    source.missing = {97, 150, 1500, 2999};
    for (long s = 400; s < 431; ++s) source.missing.push_back(s);
    std::sort(source.missing.begin(), source.missing.end());
    Results want = BruteForce(source, c.durations);
    long complete =
        std::count_if(want.best.end() - rows * kColumns, want.best.end(),
                      [](std::int32_t b) { return b >= 0; });
    std::printf("%ld cells with a complete window of %d steps\n", complete,
                c.durations.back());
    for (const char* design : designs) {
      Results got = RunDesign(design, source, c.durations, workers);
      bool same = got.best == want.best && got.best_step == want.best_step &&
                  got.valid == want.valid;
      std::printf("%-10s durations up to %3d, %4ld steps: %s\n", design,
                  c.durations.back(), c.steps,
                  same ? "as brute force" : "DIFFERS");
      faults += !same;
    }
  }
  return faults == 0 ? 0 : 1;
}

int Fold(int argc, char** argv) {
  std::string design = argv[2];
  long steps = std::atol(argv[3]);
  std::vector<int> durations =
      Durations(argc > 4 ? argv[4] : "1,2,3,6,12,36,72,288");
  // As a run's: one compute thread a processor the process may use.
  WorkerPool::Widths widths = WorkerPool::WidthsFor(
      argc > 5 ? std::atoi(argv[5]) : platform::ProcessorCount());
  std::vector<Words> pool = SyntheticSteps(kPoolSteps, kRows);
  StepSource source{&pool, kRows, steps, {}};
  for (long s = 96; s < steps; s += 97) source.missing.push_back(s);
  WorkerPool workers(widths);
  long before = PeakKiB();
  double processor = ProcessorSeconds();
  auto start = std::chrono::steady_clock::now();
  std::int64_t check = 0;
  if (design == "maxima") {
    for (std::int32_t m : RunMaxima(source, workers)) check += m;
  } else {
    Results results = RunDesign(design, source, durations, workers);
    for (std::int32_t m : results.best) check += m;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "%-10s %ld steps, durations up to %d, %d threads: %.2f s, %.0f steps/s, "
      "processor %.2f s, peak %ld MiB (steps made before: %ld MiB), sum of "
      "maxima %lld\n",
      design.c_str(), steps, durations.back(), widths.compute, seconds,
      steps / seconds, ProcessorSeconds() - processor, PeakKiB() / 1024,
      before / 1024, static_cast<long long>(check));
  return 0;
}

int Inflate(int argc, char** argv) {
  int members = argc > 2 ? std::atoi(argv[2]) : 24;
  std::vector<Words> pool = SyntheticSteps(members, kRows);
  std::string header(150, ' ');
  header[149] = '\x03';
  std::vector<std::vector<std::uint8_t>> packed;
  std::size_t raw = header.size() + 2u * kCells;
  for (const Words& step : pool) {
    std::vector<std::uint8_t> file(raw);
    std::memcpy(file.data(), header.data(), header.size());
    std::memcpy(file.data() + header.size(), step.data(), 2u * kCells);
    std::vector<std::uint8_t> out(compressBound(raw) + 64);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = file.data();
    z.avail_in = static_cast<uInt>(raw);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    packed.push_back(std::move(out));
  }
  std::size_t packed_bytes = 0;
  for (const auto& p : packed) packed_bytes += p.size();
  std::printf("%d members, %.1f MB each unpacked, %.2f MB packed (zlib 6)\n",
              members, raw / 1e6, packed_bytes / 1e6 / members);
  std::vector<std::uint8_t> out(raw);
  // Inflates every member up to `upto` bytes of its file.
  auto inflate_all = [&](std::size_t upto) {
    for (const auto& p : packed) {
      z_stream z{};
      inflateInit2(&z, 15 + 32);
      z.next_in = const_cast<std::uint8_t*>(p.data());
      z.avail_in = static_cast<uInt>(p.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(upto);
      int r = inflate(&z, Z_SYNC_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) std::exit(3);
      inflateEnd(&z);
    }
  };
  auto timed = [&](std::size_t upto) {
    auto start = std::chrono::steady_clock::now();
    inflate_all(upto);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
  };
  timed(raw);  // warm
  double whole = timed(raw);
  std::printf("whole member: %.2f ms, %.0f MB/s unpacked\n",
              whole * 1e3 / members, raw * members / whole / 1e6);
  for (int bands : {2, 4, 8}) {
    double total = 0;
    for (int band = 1; band <= bands; ++band) {
      std::size_t upto = header.size() + 2u * kColumns * (kRows * band / bands);
      total += timed(upto);
    }
    std::printf(
        "sweep in %d bands, each inflating to its band's end: %.2f x the "
        "whole member\n",
        bands, total / whole);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return Check();
  if (argc >= 4 && std::strcmp(argv[1], "fold") == 0) return Fold(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "inflate") == 0) {
    return Inflate(argc, argv);
  }
  std::fprintf(stderr,
               "usage: bench_steps check | fold DESIGN STEPS [DURATIONS] "
               "[THREADS] | inflate [MEMBERS]\n");
  return 2;
}
