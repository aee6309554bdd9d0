// The products of a period beside the grid `Maxima`, folded step by step
// (a step is an hour for RW, 5 minutes for YW) from the same pass: for each
// chosen duration of k steps the largest sum of k consecutive steps per
// cell, the step that ends the first window reaching it, and per cell the
// number of steps that held an accepted value.
//
// A window counts only when it is complete: every one of its steps was
// found and the cell's word was accepted in each (flag bits 13 to 15 clear;
// the value is then the word's low 12 bits). Windows never reach before the
// period's first step or past its last; a step never handed on is missing.
//
// How it is folded: each step's words join a batch, in the buffer the scan
// read them into (which the batch keeps, giving the scan one of its own that
// an earlier batch is done with) or copied; a full batch is carried, tile of
// cells by tile, through all its steps by tasks on the run's compute lane,
// while the scan fills the next batch (grid/fold_steps.h). Per cell the
// engine keeps a ring of its last values at 12 bits (as many steps as the
// longest duration), a 32-bit running sum per duration and the run of
// accepted steps up to the last, so a window's sum is the previous one plus
// the new step minus the step that left it. For a threshold of a duration's
// sums each cell keeps the number of episodes that reached it and the last
// window end that did. Every cell is folded by one thread in step order, so
// the results never depend on which thread took which band of tiles.
//
// The state takes per cell 1.5 bytes for each step of the longest duration,
// 8 bytes per duration (12 with the ends of the maxima), 2 bytes (6 with the
// valid steps) and 9 per threshold; besides it two batches of up to 36
// steps' words, 2 bytes a cell and step.
//
// A long period may also be folded in spans, each by Products of its own
// (ForSpan), and the spans merged in step order into the period's products
// (MergeSpan): a span counts the windows that start in it, so it takes
// besides its own steps the first steps of the next span, as many as the
// longest duration less one, and counts valid steps over its own alone and
// episodes over the windows that start in them.
#ifndef RWMAXIMA_PRODUCTS_PRODUCTS_H_
#define RWMAXIMA_PRODUCTS_PRODUCTS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/worker_pool.h"
#include "grid/fold_steps.h"
#include "grid/grid_shape.h"
#include "products/hour_sink.h"

/// A threshold of the sums of `k` steps, whose episodes are counted.
struct Exceedance {
  int k;  // steps, 1..72 hours; folded as a duration of its own
  std::int32_t threshold;  // in the words' unit, tenths of a millimetre
  bool operator==(const Exceedance&) const = default;
};

/// What a run derives besides the 1-hour maxima.
struct ProductChoice {
  std::vector<int> durations = {1};  // steps, up to 72 hours; rising, distinct
  bool hour_of_max = false;
  bool valid_hours = false;
  std::vector<Exceedance> exceedances = {};  // each once
};

/// The longest duration in hours; in steps, 72 x 60 / the step's minutes.
constexpr int kLongestDuration = 72;

class Products final : public HourSink {
 public:
  /// The products of a period of `steps` steps (step 0 = the first of its
  /// first day) on `grid`'s cells, folded by as many tasks at once as the
  /// compute lane of `pool` has threads (it must have one).
  Products(const ProductChoice& choice, long steps, const GridShape& grid,
           WorkerPool& pool);
  /// The products of a span of a longer period: its `own_steps` steps from
  /// its step 0 on, then steps of the span after it up to step `steps` - 1,
  /// which close the windows starting in its own (valid steps are counted
  /// over its own alone, episodes over the windows starting in it). A batch's
  /// bands are folded by tasks on the compute lane of `pool` that the thread
  /// handing the steps in joins when it needs the batch folded: it never waits
  /// for a task that has not started, so that a task of that lane may feed
  /// them.
  static std::unique_ptr<Products> ForSpan(const ProductChoice& choice,
                                           long own_steps, long steps,
                                           const GridShape& grid,
                                           WorkerPool& pool);
  /// The steps of the next span that a span's products take: as many as the
  /// longest duration folded (chosen, or an exceedance's) less one.
  static long HoursAfterSpan(const ProductChoice& choice);
  /// Waits for the batch being folded.
  ~Products() override;
  Products(const Products&) = delete;
  Products& operator=(const Products&) = delete;

  /// Steps in rising order; a step left out is missing. `words` holds the
  /// grid's cells, read during the call only. Raises what the fold of an
  /// earlier batch raised.
  void TakeHour(long hour, const std::uint8_t* words) override;
  /// TakeHour without the copy: `*buffer` joins the batch being filled and
  /// the caller gets a buffer of a batch whose fold has ended (at first an
  /// empty one). Raises what the fold of an earlier batch raised before
  /// it takes the buffer.
  void TakeHourBuffer(long hour, const std::uint8_t* words,
                      std::vector<std::uint8_t>* buffer) override;
  /// Every step handed on; completes what is pending. Raises what a fold
  /// raised.
  void Finish();

  /// The period's products will come from spans alone (MergeSpan), and no
  /// step is fed here: the state made for steps is given up at once, so
  /// that it takes no memory beside the spans'.
  void FoldedBySpans();
  /// Takes in the products of a span on the same grid, finished, that starts
  /// `offset` steps after this period's step 0: the spans come in step
  /// order, each after the steps this one holds, and this one is fed no
  /// steps itself. Per cell the larger maximum (among equals the earlier
  /// span's, whose window ends first), its step, the sum of the valid steps,
  /// and the sum of the episodes less one where an episode runs over the
  /// seam (the span's first window and the span before's last reached the
  /// threshold). A span of the whole period gives its state whole.
  void MergeSpan(long offset, Products& span);

  const ProductChoice& choice() const { return choice_; }
  const GridShape& grid() const { return grid_; }

  // Read-outs after Finish: row y = 1..grid.rows (the southern first),
  // grid.columns values into `values`. `k` is one of the chosen durations.

  /// The largest sum of `k` consecutive steps over complete windows, -1
  /// where the cell has no complete window.
  void MaximumRow(int k, int y, std::int32_t* values) const;
  /// The step (of the period, from 0) that ends the first window reaching
  /// that maximum, -1 where there is none. Needs `hour_of_max`.
  void HourOfMaximumRow(int k, int y, std::int32_t* values) const;
  /// How many steps of the period held an accepted value in the cell. Needs
  /// `valid_hours`.
  void ValidHoursRow(int y, std::int32_t* values) const;
  /// The episodes of exceedance `j` (its index in the choice): how many
  /// separate runs of window ends the cell had, each window complete and its
  /// sum at least the threshold.
  void EpisodesRow(int j, int y, std::int32_t* values) const;
  /// For exceedance `j`, kReachedFirst where the period's first window (the
  /// one ending at step k - 1) reached the threshold, and kReachedLast where
  /// its last did (of a span, the last starting in its own steps): what a
  /// period folded in parts needs to count an episode over a seam once.
  void ReachedRow(int j, int y, std::uint8_t* values) const;

  /// The durations folded: the chosen ones and those of the exceedances.
  const std::vector<int>& durations() const { return choice_.durations; }

 private:
  // Cells of the state, starting on a line of 128 bytes.
  static constexpr std::size_t kLineBytes = 128;
  struct FreeLines {
    void operator()(void* cells) const {
      ::operator delete[](cells, std::align_val_t{kLineBytes});
    }
  };
  template <typename T>
  using Cells = std::unique_ptr<T[], FreeLines>;
  /// `n` cells, not yet set.
  template <typename T>
  static Cells<T> Lines(std::size_t n);

  // A batch's steps, consecutive ones of the period: each found step's
  // words in a buffer of its own that the batch keeps until it is filled
  // again, null for a missing one; and the plan of its fold, made when it
  // is dispatched.
  struct Batch {
    std::vector<std::vector<std::uint8_t>> buffers;  // batch_steps_
    std::vector<const std::uint8_t*> words;          // per step
    std::int32_t first = 0;                          // the first's step
    int steps = 0;
    int used = 0;  // buffers holding words
    bool reset = false;
    bool start = false;
    std::vector<std::int32_t> ring_slots;
    std::vector<int> leaving;
    StepBatch plan{};
    bool Empty() const { return steps == 0 && !reset; }
  };

  // The tasks folding a batch, counted, so that a batch is complete when
  // the last has ended; the count is waited for where it goes (also when
  // the constructor fails after posting), before the state it folds.
  struct Tasks {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;  // posted and not ended
    const Batch* batch = nullptr;
    int next_band = 0;
    std::exception_ptr raised;  // by a band's fold, the first
    void Await() {
      std::unique_lock<std::mutex> hold(lock);
      ended.wait(hold, [this] { return running == 0; });
    }
    ~Tasks() { Await(); }
  };

  // The steps missing up to `step`, which comes next.
  void SkipTo(long step);
  // The next step of the filling batch, found (`words`, in a buffer the
  // batch holds) or missing (null); a full batch is dispatched.
  void Push(const std::uint8_t* words);
  // The batch's plan: the ring's slots its tiles read and the row of each
  // window's leaving value.
  void Plan(Batch& batch) const;
  // What the tasks that help fold a span's batch share with the thread that
  // feeds it: kept by each task, so that one starting after the products
  // are gone finds nothing to fold.
  struct Helped {
    std::mutex lock;
    std::condition_variable idle;  // no band is being folded
    Products* products = nullptr;  // null once they go
    const Batch* batch = nullptr;
    int next_band = 0;
    int folding = 0;            // bands taken and not folded yet
    std::exception_ptr raised;  // by a band's fold, the first
  };
  // The helpers of a span's products, stopped and waited for where they go
  // (also when the constructor fails after posting).
  struct Helpers {
    std::shared_ptr<Helped> shared;
    ~Helpers();
  };
  // Folds the bands of the batch that no one has taken.
  static void Help(Helped& helped);
  // Joins the helpers: folds what is left of the batch and waits for the
  // bands being folded; raises what a band's fold raised.
  void Join();

  void FoldBand(const Batch& batch, int band);
  // Folds the batch `batch` on the compute lane.
  void Dispatch(const Batch& batch);
  // Dispatches the batch being filled, once the one before it is folded,
  // and starts filling the other.
  void DispatchFilling();
  // A task of a batch's fold: folds bands while some are left.
  void FoldBands();
  // Raises what a fold raised.
  void RaiseFailure();
  int IndexOf(int k) const;
  // The last window end whose episodes exceedance `j` counts: that of the
  // last window starting in the steps of its own.
  std::int32_t LastCountedEnd(int j) const;

  Products(const ProductChoice& choice, long steps, long counted_steps,
           const GridShape& grid, bool span, WorkerPool& pool);

  ProductChoice choice_;
  GridShape grid_;
  int cells_;           // columns x rows
  int tiles_;           // of kTileCells cells, the last one padded
  std::size_t stride_;  // cells from one grid of an array to the next
  int bands_;           // of tiles, each folded by one task
  long steps_;
  long counted_steps_;  // the steps whose valid values are counted
  int ring_steps_;      // the longest chosen duration
  int batch_steps_;     // the steps a batch holds
  long next_step_ = 0;

  // Per cell, each array one grid after another (cell = columns (y - 1) +
  // x - 1), and the ring tile after tile.
  // The arrays lie in one block: with long durations it is large enough
  // for the system to map it on its own and take it back whole when it
  // goes, whichever thread made it, so that spans' products made and freed
  // on the pool's threads leave no memory behind in the heap.
  Cells<std::uint8_t> state_;
  std::uint8_t* ring_ = nullptr;       // RingBytesOfTile a tile
  std::int32_t* sums_ = nullptr;       // per duration
  std::int32_t* best_ = nullptr;       // per duration
  std::int32_t* best_hour_ = nullptr;  // per duration, if chosen
  std::int32_t* valid_ = nullptr;      // if chosen
  std::uint16_t* run_ = nullptr;
  std::vector<StepThreshold> thresholds_;  // per exceedance
  // Per exceedance, where the last span merged counted its last window end,
  // in this period's steps (-1 before the first).
  std::vector<std::int32_t> seam_end_;
  Cells<std::int32_t> episodes_;       // per exceedance
  Cells<std::int32_t> reached_end_;    // per exceedance
  Cells<std::uint8_t> first_reached_;  // per exceedance

  Batch batches_[2];
  int filling_ = 0;  // the batch TakeHour fills; the other may be folding

  WorkerPool& pool_;
  Tasks tasks_;      // gone before everything they fold
  Helpers helpers_;  // of a span's products; last
};

#endif  // RWMAXIMA_PRODUCTS_PRODUCTS_H_
