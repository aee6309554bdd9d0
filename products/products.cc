// The fold of the products: batches of hours carried band by band through
// the per-cell state by tasks on the compute lane.
#include "products/products.h"

#include <algorithm>
#include <cstring>

#include "base/raised_by.h"
#include "grid/fold_hour.h"

namespace {

// The hours of words a batch holds: the products' memory beside their state
// is two batches (one filled, one folded), 32 buffers of an hour's file
// (52 MB) whatever the period, and each band's state is carried from memory
// into a core's cache once a batch, a sixteenth of once an hour.
constexpr int kBatchHours = 16;
// The cells of a band, whole lines of them: what one hour's step touches of
// a band's state (its ring slots and the sums, maxima and hours of six
// durations: some 400 KiB of the whole 900 KiB for 72 hours) stays in a
// core's second-level cache (512 KiB and more) from duration to duration,
// and a batch has far more bands (198 on the 900 x 900 grid) than the
// compute lane has threads (16 at most), so that they end a batch together.
constexpr int kBandCells = 4096;
// The cells from one grid of an array to the next are whole lines of 128
// bytes (the pair of cache lines that processors fetch together), so that
// with bands of whole lines no two threads ever write into one line.
constexpr std::size_t kLineCells = 64;
static_assert(kBandCells % kLineCells == 0);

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
  return choice.durations.empty() ? 0 : choice.durations.back() - 1;
}

Products::Products(const ProductChoice& choice, long hours, long counted_hours,
                   const GridShape& grid, bool span, WorkerPool& pool)
    : choice_(choice),
      grid_(grid),
      cells_(grid.columns * grid.rows),
      stride_((std::size_t(cells_) + kLineCells - 1) / kLineCells * kLineCells),
      bands_((cells_ + kBandCells - 1) / kBandCells),
      hours_(hours),
      counted_hours_(counted_hours),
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
  ring_hours_ = choice_.durations.empty() ? 1 : choice_.durations.back();
  // Every array a whole number of lines (stride_ cells of 4 bytes, or of 2
  // in a ring whose count of grids is rounded up to an even one).
  const std::size_t grid_bytes = 4 * stride_;
  const std::size_t durations = choice_.durations.size();
  const std::size_t ring_grids = (std::size_t(ring_hours_) + 1) / 2;
  const std::size_t grids = ring_grids +
                            durations * (choice_.hour_of_max ? 3 : 2) + 1 +
                            (choice_.valid_hours ? 1 : 0);
  state_ = Lines<std::uint8_t>(grids * grid_bytes);
  std::uint8_t* at = state_.get();
  auto take = [&](std::size_t count) {
    std::uint8_t* from = at;
    at += count * grid_bytes;
    return from;
  };
  ring_ = reinterpret_cast<std::uint16_t*>(take(ring_grids));
  sums_ = reinterpret_cast<std::int32_t*>(take(durations));
  best_ = reinterpret_cast<std::int32_t*>(take(durations));
  if (choice_.hour_of_max)
    best_hour_ = reinterpret_cast<std::int32_t*>(take(durations));
  last_missing_ = reinterpret_cast<std::int32_t*>(take(1));
  if (choice_.valid_hours) valid_ = reinterpret_cast<std::int32_t*>(take(1));
  for (const Exceedance& e : choice_.exceedances) {
    thresholds_.push_back({IndexOf(e.k), e.threshold});
  }
  if (!thresholds_.empty()) {
    episodes_ = Lines<std::int32_t>(thresholds_.size() * stride_);
    reached_end_ = Lines<std::int32_t>(thresholds_.size() * stride_);
    first_reached_ = Lines<std::uint8_t>(thresholds_.size() * stride_);
  }
  for (Batch& batch : batches_) {
    // The buffers come from the scan, or are made at a copy's first use.
    batch.buffers.resize(kBatchHours);
    batch.words.resize(kBatchHours);
    batch.steps.reserve(2 * kBatchHours + 1);
  }
  // The first batch sets each band's start, so that the threads first
  // touch the memory of the bands they fold.
  batches_[1].steps.push_back({-ring_hours_, -1, kStart});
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
          // The batch's other bands are left: the run ends at the next hour.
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
  if (hour < next_hour_ || hour >= hours_) return;
  Batch& batch = batches_[filling_];
  std::vector<std::uint8_t>& buffer = batch.buffers[batch.used];
  const std::size_t bytes = 2 * static_cast<std::size_t>(cells_);
  if (buffer.size() < bytes) buffer.resize(bytes);
  std::memcpy(buffer.data(), words, bytes);
  Add(hour, buffer.data());
}

void Products::TakeHourBuffer(long hour, const std::uint8_t* words,
                              std::vector<std::uint8_t>* buffer) {
  RaiseFailure();
  if (hour < next_hour_ || hour >= hours_) return;
  // The slot's buffer was last folded in the batch before the one folding
  // now, which DispatchFilling waited for: nothing reads it any more.
  Batch& batch = batches_[filling_];
  batch.buffers[batch.used].swap(*buffer);
  Add(hour, words);
}

void Products::Add(long hour, const std::uint8_t* words) {
  Batch& batch = batches_[filling_];
  if (hour > next_hour_) {
    batch.steps.push_back({static_cast<std::int32_t>(next_hour_),
                           static_cast<std::int32_t>(hour - 1), kMissing});
  }
  batch.words[batch.used] = words;
  batch.steps.push_back({static_cast<std::int32_t>(hour),
                         static_cast<std::int32_t>(hour), batch.used});
  ++batch.used;
  next_hour_ = hour + 1;
  if (batch.used == kBatchHours) DispatchFilling();
}

void Products::Finish() {
  // Hours missing at the period's end close no complete window.
  DispatchFilling();
  if (helpers_.shared) Join();
  tasks_.Await();
  RaiseFailure();
}

void Products::DispatchFilling() {
  if (batches_[filling_].steps.empty()) return;
  if (helpers_.shared) Join();
  tasks_.Await();
  Dispatch(batches_[filling_]);
  filling_ ^= 1;
  batches_[filling_].steps.clear();
  batches_[filling_].used = 0;
}

void Products::FoldBand(const Batch& batch, int band) {
  int first_cell = band * kBandCells;
  int cells = std::min(kBandCells, cells_ - first_cell);
  std::uint16_t values[kBandCells];
  HourOfBand hour{};
  hour.cells = cells;
  hour.values = values;
  hour.stride = stride_;
  hour.last_missing = last_missing_ + first_cell;
  std::int32_t* const valid = valid_ != nullptr ? valid_ + first_cell : nullptr;
  hour.valid = valid;
  hour.ring = ring_ + first_cell;
  hour.ring_hours = ring_hours_;
  hour.durations = choice_.durations.data();
  hour.duration_count = static_cast<int>(choice_.durations.size());
  hour.sums = sums_ + first_cell;
  hour.best = best_ + first_cell;
  hour.best_hour = best_hour_ != nullptr ? best_hour_ + first_cell : nullptr;
  hour.thresholds = thresholds_.data();
  hour.threshold_count = static_cast<int>(thresholds_.size());
  if (!thresholds_.empty()) {
    hour.episodes = episodes_.get() + first_cell;
    hour.reached_end = reached_end_.get() + first_cell;
    hour.first_reached = first_reached_.get() + first_cell;
  }
  for (const Step& step : batch.steps) {
    if (step.slot >= 0) {
      hour.hour = step.first;
      hour.valid = step.first < counted_hours_ ? valid : nullptr;
      hour.words = batch.words[step.slot] + 2 * first_cell;
      FoldHourOfBand(hour);
      continue;
    }
    if (step.slot == kStart) {
      // No maximum yet; before the period a gap that fills the ring, ending
      // at hour -1, so that no window reaches before the period.
      for (int i = 0; i < hour.duration_count; ++i) {
        std::fill_n(hour.best + i * stride_, cells, -1);
        if (hour.best_hour != nullptr) {
          std::fill_n(hour.best_hour + i * stride_, cells, -1);
        }
      }
      if (hour.valid != nullptr) std::fill_n(hour.valid, cells, 0);
      for (int j = 0; j < hour.threshold_count; ++j) {
        std::fill_n(hour.episodes + j * stride_, cells, 0);
        std::fill_n(hour.reached_end + j * stride_, cells, kNeverReached);
        std::fill_n(hour.first_reached + j * stride_, cells, 0);
      }
    }
    if (step.last - step.first + 1 >= ring_hours_) {
      // The whole ring lies in the gap: every value it holds is missing, so
      // every sum is 0 and every cell last missing at the gap's end.
      for (int slot = 0; slot < ring_hours_; ++slot) {
        std::fill_n(hour.ring + slot * stride_, cells, 0);
      }
      for (int i = 0; i < hour.duration_count; ++i) {
        std::fill_n(hour.sums + i * stride_, cells, 0);
      }
      std::fill_n(hour.last_missing, cells, step.last);
    } else {
      hour.words = nullptr;
      for (hour.hour = step.first; hour.hour <= step.last; ++hour.hour) {
        FoldHourOfBand(hour);
      }
    }
  }
}

void Products::FoldedBySpans() {
  // The start of the state may still be folding.
  tasks_.Await();
  RaiseFailure();
  state_.reset();
  ring_ = nullptr;
  sums_ = best_ = best_hour_ = last_missing_ = valid_ = nullptr;
}

void Products::MergeSpan(long offset, Products& span) {
  // The start of this one's state may still be folding.
  tasks_.Await();
  RaiseFailure();
  const auto at = static_cast<std::int32_t>(offset);
  if (best_ == nullptr && offset == 0 && span.counted_hours_ == hours_) {
    // One span of the whole period after FoldedBySpans: its read-outs are
    // this one's.
    state_ = std::move(span.state_);
    best_ = span.best_;
    best_hour_ = span.best_hour_;
    valid_ = span.valid_;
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
  for (int x = 0; x < grid_.columns; ++x) {
    values[x] = static_cast<std::uint8_t>(
        (first[x] != 0 ? kReachedFirst : 0) |
        (reached_end[x] == hours_ - 1 ? kReachedLast : 0));
  }
}
