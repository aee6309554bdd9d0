// The fold of the products: batches of steps carried tile by tile through
// the per-cell state by tasks on the compute lane.
#include "products/products.h"

#include <algorithm>
#include <cstring>

#include "base/raised_by.h"
#include "grid/fold_steps.h"

namespace {

// The tiles a task folds one after another: a batch has far more bands
// (198 on the 900 x 900 grid) than the compute lane has threads (16 at
// most), so that they end a batch together. Bands of whole tiles never
// share a line of 128 bytes of any array.
constexpr int kBandTiles = 16;

// The steps a batch holds: as many as the longest duration, so that the
// ring's slots a batch reads are those of the steps just before it, each
// once; at least 24, so that each tile's state is carried from memory into
// a core's cache once for 24 steps or more; at most 36, so that the two
// batches' words stay within 117 MB on the 900 x 900 grid and 143 MB on
// the 1100 x 900 one.
int BatchSteps(int ring_steps) { return std::clamp(ring_steps, 24, 36); }

}  // namespace

template <typename T>
Products::Cells<T> Products::Lines(std::size_t n) {
  return Cells<T>(static_cast<T*>(
      ::operator new[](n * sizeof(T), std::align_val_t{kLineBytes})));
}

Products::Products(const ProductChoice& choice, long steps,
                   const GridShape& grid, WorkerPool& pool)
    : Products(choice, steps, steps, grid, false, pool) {}

std::unique_ptr<Products> Products::ForSpan(const ProductChoice& choice,
                                            long own_steps, long steps,
                                            const GridShape& grid,
                                            WorkerPool& pool) {
  return std::unique_ptr<Products>(
      new Products(choice, steps, own_steps, grid, true, pool));
}

long Products::HoursAfterSpan(const ProductChoice& choice) {
  int longest = choice.durations.empty() ? 1 : choice.durations.back();
  for (const Exceedance& e : choice.exceedances) {
    longest = std::max(longest, e.k);
  }
  return longest - 1;
}

Products::Products(const ProductChoice& choice, long steps, long counted_steps,
                   const GridShape& grid, bool span, WorkerPool& pool)
    : choice_(choice),
      grid_(grid),
      cells_(grid.columns * grid.rows),
      tiles_((cells_ + kTileCells - 1) / kTileCells),
      stride_(static_cast<std::size_t>(tiles_) * kTileCells),
      bands_((tiles_ + kBandTiles - 1) / kBandTiles),
      steps_(steps),
      counted_steps_(counted_steps),
      pool_(pool) {
  for (const Exceedance& e : choice_.exceedances) {
    std::vector<int>& ks = choice_.durations;
    auto at = std::lower_bound(ks.begin(), ks.end(), e.k);
    if (at == ks.end() || *at != e.k) ks.insert(at, e.k);
  }
  if (span) {
    helpers_.shared = std::make_shared<Helped>();
    helpers_.shared->products = this;
  }
  ring_steps_ = choice_.durations.empty() ? 1 : choice_.durations.back();
  batch_steps_ = BatchSteps(ring_steps_);
  // The ring first, then every array a whole number of tiles.
  const std::size_t ring_bytes =
      static_cast<std::size_t>(tiles_) * RingBytesOfTile(ring_steps_);
  const std::size_t grid_bytes = 4 * stride_;
  const std::size_t durations = choice_.durations.size();
  const std::size_t grids =
      durations * (choice_.hour_of_max ? 3 : 2) + (choice_.valid_hours ? 1 : 0);
  state_ = Lines<std::uint8_t>(ring_bytes + grids * grid_bytes + 2 * stride_);
  std::uint8_t* at = state_.get();
  auto take = [&](std::size_t bytes) {
    std::uint8_t* from = at;
    at += bytes;
    return from;
  };
  ring_ = take(ring_bytes);
  sums_ = reinterpret_cast<std::int32_t*>(take(durations * grid_bytes));
  best_ = reinterpret_cast<std::int32_t*>(take(durations * grid_bytes));
  if (choice_.hour_of_max)
    best_hour_ = reinterpret_cast<std::int32_t*>(take(durations * grid_bytes));
  if (choice_.valid_hours)
    valid_ = reinterpret_cast<std::int32_t*>(take(grid_bytes));
  run_ = reinterpret_cast<std::uint16_t*>(take(2 * stride_));
  for (const Exceedance& e : choice_.exceedances) {
    thresholds_.push_back({IndexOf(e.k), e.threshold});
    // No span merged yet: no window end before the first.
    seam_end_.push_back(-1);
  }
  if (!thresholds_.empty()) {
    episodes_ = Lines<std::int32_t>(thresholds_.size() * stride_);
    reached_end_ = Lines<std::int32_t>(thresholds_.size() * stride_);
    first_reached_ = Lines<std::uint8_t>(thresholds_.size() * stride_);
  }
  for (Batch& batch : batches_) {
    // The buffers come from the scan, or are made at a copy's first use.
    batch.buffers.resize(batch_steps_);
    batch.words.resize(batch_steps_);
  }
  // The first batch sets each tile's start, so that the threads first
  // touch the memory of the tiles they fold.
  batches_[1].reset = batches_[1].start = true;
  Plan(batches_[1]);
  Dispatch(batches_[1]);
}

Products::~Products() = default;

Products::Helpers::~Helpers() {
  if (!shared) return;
  std::unique_lock<std::mutex> hold(shared->lock);
  shared->next_band = shared->products->bands_;
  shared->idle.wait(hold, [&] { return shared->folding == 0; });
  shared->products = nullptr;
}

void Products::Help(Helped& helped) {
  std::unique_lock<std::mutex> hold(helped.lock);
  while (helped.products != nullptr &&
         helped.next_band < helped.products->bands_) {
    const int band = helped.next_band++;
    const Batch& batch = *helped.batch;
    Products& products = *helped.products;
    ++helped.folding;
    hold.unlock();
    std::exception_ptr raised =
        RaisedBy([&] { products.FoldBand(batch, band); });
    hold.lock();
    if (raised && !helped.raised) {
      helped.raised = std::move(raised);
      helped.next_band = products.bands_;
    }
    if (--helped.folding == 0) helped.idle.notify_all();
  }
}

void Products::Join() {
  Helped& helped = *helpers_.shared;
  Help(helped);
  std::unique_lock<std::mutex> hold(helped.lock);
  helped.idle.wait(hold, [&] { return helped.folding == 0; });
  if (helped.raised) std::rethrow_exception(helped.raised);
}

void Products::Plan(Batch& batch) const {
  PlanLeaving(choice_.durations, ring_steps_, batch.first, batch.steps,
              batch.ring_slots, batch.leaving);
  StepBatch& plan = batch.plan;
  plan.first = batch.first;
  plan.steps = batch.steps;
  plan.words = batch.words.data();
  plan.reset = batch.reset;
  plan.start = batch.start;
  plan.counted_end = static_cast<std::int32_t>(counted_steps_);
  plan.ring_steps = ring_steps_;
  plan.durations = choice_.durations.data();
  plan.duration_count = static_cast<int>(choice_.durations.size());
  plan.thresholds = thresholds_.data();
  plan.threshold_count = static_cast<int>(thresholds_.size());
  plan.ring_slots = batch.ring_slots.data();
  plan.ring_rows = static_cast<int>(batch.ring_slots.size());
  plan.leaving = batch.leaving.data();
}

void Products::Dispatch(const Batch& batch) {
  if (Helped* helped = helpers_.shared.get()) {
    {
      std::lock_guard<std::mutex> hold(helped->lock);
      helped->batch = &batch;
      helped->next_band = 0;
    }
    // The thread that feeds the products is the last helper: it joins them
    // before the next batch.
    const int count =
        std::min(pool_.Width(WorkerPool::Lane::kCompute) - 1, bands_);
    for (int i = 0; i < count; ++i) {
      pool_.Post(
          WorkerPool::Lane::kCompute,
          [shared = helpers_.shared] { Help(*shared); },
          [](std::exception_ptr) {});
    }
    return;
  }
  std::lock_guard<std::mutex> hold(tasks_.lock);
  tasks_.batch = &batch;
  tasks_.next_band = 0;
  const int count = std::min(pool_.Width(WorkerPool::Lane::kCompute), bands_);
  for (int i = 0; i < count; ++i) {
    // Posted with the lock held: a post that fails leaves the count of
    // those that run.
    pool_.Post(
        WorkerPool::Lane::kCompute, [this] { FoldBands(); },
        [this](std::exception_ptr raised) {
          std::lock_guard<std::mutex> hold(tasks_.lock);
          if (!tasks_.raised) tasks_.raised = std::move(raised);
          // The batch's other bands are left: the run ends at the next step.
          tasks_.next_band = bands_;
          if (--tasks_.running == 0) tasks_.ended.notify_all();
        });
    ++tasks_.running;
  }
}

void Products::FoldBands() {
  std::unique_lock<std::mutex> hold(tasks_.lock);
  while (tasks_.next_band < bands_) {
    int band = tasks_.next_band++;
    const Batch& batch = *tasks_.batch;
    hold.unlock();
    FoldBand(batch, band);
    hold.lock();
  }
  // Told with the lock held: nothing of the products is touched once the
  // count is seen at 0.
  if (--tasks_.running == 0) tasks_.ended.notify_all();
}

void Products::RaiseFailure() {
  std::lock_guard<std::mutex> hold(tasks_.lock);
  if (tasks_.raised) std::rethrow_exception(tasks_.raised);
}

void Products::TakeHour(long hour, const std::uint8_t* words) {
  RaiseFailure();
  if (hour < next_step_ || hour >= steps_) return;
  SkipTo(hour);
  Batch& batch = batches_[filling_];
  std::vector<std::uint8_t>& buffer = batch.buffers[batch.used++];
  const std::size_t bytes = 2 * static_cast<std::size_t>(cells_);
  if (buffer.size() < bytes) buffer.resize(bytes);
  std::memcpy(buffer.data(), words, bytes);
  Push(buffer.data());
}

void Products::TakeHourBuffer(long hour, const std::uint8_t* words,
                              std::vector<std::uint8_t>* buffer) {
  RaiseFailure();
  if (hour < next_step_ || hour >= steps_) return;
  SkipTo(hour);
  // The buffer was last folded in the batch before the one folding now,
  // which DispatchFilling waited for: nothing reads it any more.
  Batch& batch = batches_[filling_];
  batch.buffers[batch.used++].swap(*buffer);
  Push(words);
}

void Products::SkipTo(long step) {
  if (step - next_step_ >= ring_steps_) {
    // The ring lies in the gap whole: the batch's steps before it are
    // folded, and the next starts the ring afresh.
    DispatchFilling();
    batches_[filling_].reset = true;
    next_step_ = step;
  }
  while (next_step_ < step) Push(nullptr);
}

void Products::Push(const std::uint8_t* words) {
  Batch& batch = batches_[filling_];
  if (batch.steps == 0) batch.first = static_cast<std::int32_t>(next_step_);
  batch.words[batch.steps++] = words;
  ++next_step_;
  if (batch.steps == batch_steps_) DispatchFilling();
}

void Products::Finish() {
  // Steps missing at the period's end close no complete window.
  DispatchFilling();
  if (helpers_.shared) Join();
  tasks_.Await();
  RaiseFailure();
}

void Products::DispatchFilling() {
  if (batches_[filling_].Empty()) return;
  if (helpers_.shared) Join();
  tasks_.Await();
  Plan(batches_[filling_]);
  Dispatch(batches_[filling_]);
  filling_ ^= 1;
  Batch& next = batches_[filling_];
  next.steps = 0;
  next.used = 0;
  next.reset = next.start = false;
}

void Products::FoldBand(const Batch& batch, int band) {
  const StepBatch& plan = batch.plan;
  const int steps = plan.steps;
  // The fold's own rows for a tile: the ring's slots and the batch's values,
  // the runs, and the sums of windows where thresholds count them.
  std::vector<std::uint16_t> rows(
      static_cast<std::size_t>(plan.ring_rows + 2 * steps) * kTileCells);
  std::vector<std::int32_t> window_sums(
      thresholds_.empty() ? 0 : static_cast<std::size_t>(steps) * kTileCells);
  StepTile tile{};
  tile.stride = stride_;
  tile.rows = rows.data();
  tile.runs = rows.data() +
              static_cast<std::size_t>(plan.ring_rows + steps) * kTileCells;
  tile.window_sums = window_sums.data();
  const int end = std::min(tiles_, (band + 1) * kBandTiles);
  for (int t = band * kBandTiles; t < end; ++t) {
    const std::size_t first = static_cast<std::size_t>(t) * kTileCells;
    tile.first_cell = first;
    tile.cells = std::min<int>(kTileCells, cells_ - static_cast<int>(first));
    tile.ring = ring_ + t * RingBytesOfTile(ring_steps_);
    tile.run = run_ + first;
    tile.valid = valid_ != nullptr ? valid_ + first : nullptr;
    tile.sums = sums_ + first;
    tile.best = best_ + first;
    tile.best_step = best_hour_ != nullptr ? best_hour_ + first : nullptr;
    if (!thresholds_.empty()) {
      tile.episodes = episodes_.get() + first;
      tile.reached_end = reached_end_.get() + first;
      tile.first_reached = first_reached_.get() + first;
    }
    tile.next = t + 1 < end;
    FoldStepsOfTile(plan, tile);
  }
}

void Products::FoldedBySpans() {
  // The start of the state may still be folding.
  tasks_.Await();
  RaiseFailure();
  state_.reset();
  ring_ = nullptr;
  run_ = nullptr;
  sums_ = best_ = best_hour_ = valid_ = nullptr;
}

void Products::MergeSpan(long offset, Products& span) {
  // The start of this one's state may still be folding.
  tasks_.Await();
  RaiseFailure();
  const auto at = static_cast<std::int32_t>(offset);
  if (best_ == nullptr && offset == 0 && span.counted_steps_ == steps_) {
    // One span of the whole period after FoldedBySpans: its read-outs are
    // this one's.
    state_ = std::move(span.state_);
    best_ = span.best_;
    best_hour_ = span.best_hour_;
    valid_ = span.valid_;
    episodes_ = std::move(span.episodes_);
    reached_end_ = std::move(span.reached_end_);
    first_reached_ = std::move(span.first_reached_);
    return;
  }
  if (best_ == nullptr) {
    // The first span after FoldedBySpans: room for the read-outs alone, as
    // the start of the state leaves them.
    const std::size_t durations = choice_.durations.size();
    const std::size_t grids = durations * (choice_.hour_of_max ? 2 : 1) +
                              (choice_.valid_hours ? 1 : 0);
    state_ = Lines<std::uint8_t>(grids * 4 * stride_);
    auto* next = reinterpret_cast<std::int32_t*>(state_.get());
    best_ = next;
    next += durations * stride_;
    if (choice_.hour_of_max) {
      best_hour_ = next;
      next += durations * stride_;
    }
    if (choice_.valid_hours) valid_ = next;
    for (std::size_t i = 0; i < durations; ++i) {
      std::fill_n(best_ + i * stride_, cells_, -1);
      if (best_hour_ != nullptr)
        std::fill_n(best_hour_ + i * stride_, cells_, -1);
    }
    if (valid_ != nullptr) std::fill_n(valid_, cells_, 0);
  }
  for (std::size_t i = 0; i < choice_.durations.size(); ++i) {
    std::int32_t* best = best_ + i * stride_;
    const std::int32_t* later = span.best_ + i * stride_;
    std::int32_t* hour =
        best_hour_ != nullptr ? best_hour_ + i * stride_ : nullptr;
    const std::int32_t* later_hour =
        hour != nullptr ? span.best_hour_ + i * stride_ : nullptr;
    for (int c = 0; c < cells_; ++c) {
      if (later[c] > best[c]) {
        best[c] = later[c];
        if (hour != nullptr) hour[c] = later_hour[c] + at;
      }
    }
  }
  if (valid_ != nullptr) {
    for (int c = 0; c < cells_; ++c) valid_[c] += span.valid_[c];
  }
  // Episodes add, less one where the span's first window and the last that
  // the span before counted (the window ending a step before it) both
  // reached the threshold: one episode over their seam.
  for (std::size_t j = 0; j < thresholds_.size(); ++j) {
    std::int32_t* episodes = episodes_.get() + j * stride_;
    std::int32_t* reached_end = reached_end_.get() + j * stride_;
    std::uint8_t* first = first_reached_.get() + j * stride_;
    const std::int32_t* later = span.episodes_.get() + j * stride_;
    const std::int32_t* later_end = span.reached_end_.get() + j * stride_;
    const std::uint8_t* later_first = span.first_reached_.get() + j * stride_;
    const std::int32_t seam = seam_end_[j];
    for (int c = 0; c < cells_; ++c) {
      const bool joined = reached_end[c] == seam && later_first[c] != 0;
      episodes[c] += later[c] - joined;
      if (offset == 0) first[c] = later_first[c];
      if (later_end[c] >= 0) reached_end[c] = later_end[c] + at;
    }
    seam_end_[j] = at + span.LastCountedEnd(static_cast<int>(j));
  }
}

std::int32_t Products::LastCountedEnd(int j) const {
  const int k = choice_.exceedances[j].k;
  return static_cast<std::int32_t>(
      std::min(steps_ - 1, counted_steps_ + k - 2));
}

int Products::IndexOf(int k) const {
  auto at = std::find(choice_.durations.begin(), choice_.durations.end(), k);
  return static_cast<int>(at - choice_.durations.begin());
}

void Products::MaximumRow(int k, int y, std::int32_t* values) const {
  const std::size_t row = std::size_t(y - 1) * grid_.columns;
  std::memcpy(values, best_ + IndexOf(k) * stride_ + row,
              sizeof(std::int32_t) * grid_.columns);
}

void Products::HourOfMaximumRow(int k, int y, std::int32_t* values) const {
  const std::size_t row = std::size_t(y - 1) * grid_.columns;
  std::memcpy(values, best_hour_ + IndexOf(k) * stride_ + row,
              sizeof(std::int32_t) * grid_.columns);
}

void Products::ValidHoursRow(int y, std::int32_t* values) const {
  const std::size_t row = std::size_t(y - 1) * grid_.columns;
  std::memcpy(values, valid_ + row, sizeof(std::int32_t) * grid_.columns);
}

void Products::EpisodesRow(int j, int y, std::int32_t* values) const {
  const std::size_t row = std::size_t(y - 1) * grid_.columns;
  std::memcpy(values, episodes_.get() + j * stride_ + row,
              sizeof(std::int32_t) * grid_.columns);
}

void Products::ReachedRow(int j, int y, std::uint8_t* values) const {
  const std::size_t row = std::size_t(y - 1) * grid_.columns;
  const std::int32_t* reached_end = reached_end_.get() + j * stride_ + row;
  const std::uint8_t* first = first_reached_.get() + j * stride_ + row;
  // Steps missing at the period's end are never folded: where there are,
  // no cell's last reaching window ends at its last step.
  const std::int32_t last = LastCountedEnd(j);
  for (int x = 0; x < grid_.columns; ++x) {
    values[x] =
        static_cast<std::uint8_t>((first[x] != 0 ? kReachedFirst : 0) |
                                  (reached_end[x] == last ? kReachedLast : 0));
  }
}
