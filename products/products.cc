// The fold of the products: batches of hours carried band by band through
// the per-cell state on the worker threads.
#include "products/products.h"

#include <algorithm>
#include <cstring>

#include "grid/fold_hour.h"
#include "grid/maxima.h"
#include "platform/platform.h"

namespace {

constexpr int kGridCells = kCells * kCells;
constexpr std::size_t kHourBytes = 2 * static_cast<std::size_t>(kGridCells);
// The hours of words a batch holds, and the cells of a band: a band's state
// (its ring of 72 hours and the sums, maxima and hours of six durations, some
// 900 KiB) is carried through the hours of a batch while it is in the core's
// cache; the hour's slices of it that one step touches (some 400 KiB) stay
// there from duration to duration.
constexpr int kBatchHours = 16;
constexpr int kBandCells = 4096;
constexpr int kBands = (kGridCells + kBandCells - 1) / kBandCells;
// The cells from one grid of an array to the next: whole lines of 128 bytes
// (the pair of cache lines that processors fetch together), so that with
// bands of whole lines no two threads ever write into one line.
constexpr std::size_t kStride = (kGridCells + 63) / 64 * 64;
static_assert(kBandCells % 64 == 0);
constexpr int kMostThreads = 16;

}  // namespace

int Products::WorkerThreads(unsigned cores) {
  if (cores == 0) return 2;
  return static_cast<int>(std::min<unsigned>(cores, kMostThreads));
}

template <typename T>
Products::Cells<T> Products::Lines(std::size_t n) {
  return Cells<T>(static_cast<T*>(
      ::operator new[](n * sizeof(T), std::align_val_t{kLineBytes})));
}

Products::Products(const ProductChoice& choice, long hours, int threads)
    : choice_(choice), hours_(hours) {
  ring_hours_ = choice_.durations.empty() ? 1 : choice_.durations.back();
  int count = threads > 0 ? threads
                          : WorkerThreads(static_cast<unsigned>(
                                std::max(0, platform::ProcessorCount())));
  workers_.reserve(count);
  try {
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    std::size_t grids = choice_.durations.size() * kStride;
    ring_ = Lines<std::uint16_t>(std::size_t(ring_hours_) * kStride);
    sums_ = Lines<std::int32_t>(grids);
    best_ = Lines<std::int32_t>(grids);
    if (choice_.hour_of_max) best_hour_ = Lines<std::int32_t>(grids);
    last_missing_ = Lines<std::int32_t>(kGridCells);
    if (choice_.valid_hours) valid_ = Lines<std::int32_t>(kGridCells);
    for (Batch& batch : batches_) {
      batch.words.reset(new std::uint8_t[kBatchHours * kHourBytes]);
      batch.steps.reserve(2 * kBatchHours + 1);
    }
  } catch (...) {
    // A thread or memory the system refuses: the threads started end before
    // the error goes on.
    Stop();
    throw;
  }
  // The workers' first batch sets each band's start, so that every thread
  // first touches the memory it folds.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_[1].steps.push_back({-ring_hours_, -1, kStart});
    folding_ = &batches_[1];
  }
  work_ready_.notify_all();
}

Products::~Products() {
  AwaitBatch();
  Stop();
}

void Products::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void Products::TakeHour(long hour, const std::uint8_t* words) {
  if (hour < next_hour_ || hour >= hours_) return;
  Batch& batch = batches_[filling_];
  if (hour > next_hour_) {
    batch.steps.push_back({static_cast<std::int32_t>(next_hour_),
                           static_cast<std::int32_t>(hour - 1), kMissing});
  }
  std::memcpy(batch.words.get() + batch.used * kHourBytes, words, kHourBytes);
  batch.steps.push_back({static_cast<std::int32_t>(hour),
                         static_cast<std::int32_t>(hour), batch.used});
  ++batch.used;
  next_hour_ = hour + 1;
  if (batch.used == kBatchHours) Dispatch();
}

void Products::Finish() {
  // Hours missing at the period's end close no complete window.
  Dispatch();
  AwaitBatch();
}

void Products::Dispatch() {
  if (batches_[filling_].steps.empty()) return;
  AwaitBatch();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folding_ = &batches_[filling_];
    next_band_ = 0;
    bands_done_ = 0;
  }
  work_ready_.notify_all();
  filling_ ^= 1;
  batches_[filling_].steps.clear();
  batches_[filling_].used = 0;
}

void Products::AwaitBatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  work_done_.wait(lock, [this] { return folding_ == nullptr; });
}

void Products::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] {
      return stop_ || (folding_ != nullptr && next_band_ < kBands);
    });
    if (stop_) return;
    const Batch* batch = folding_;
    int band = next_band_++;
    lock.unlock();
    FoldBand(*batch, band);
    lock.lock();
    if (++bands_done_ == kBands) {
      folding_ = nullptr;
      work_done_.notify_all();
    }
  }
}

void Products::FoldBand(const Batch& batch, int band) {
  int first_cell = band * kBandCells;
  int cells = std::min(kBandCells, kGridCells - first_cell);
  std::uint16_t values[kBandCells];
  HourOfBand hour{};
  hour.cells = cells;
  hour.values = values;
  hour.stride = kStride;
  hour.last_missing = last_missing_.get() + first_cell;
  hour.valid = valid_ != nullptr ? valid_.get() + first_cell : nullptr;
  hour.ring = ring_.get() + first_cell;
  hour.ring_hours = ring_hours_;
  hour.durations = choice_.durations.data();
  hour.duration_count = static_cast<int>(choice_.durations.size());
  hour.sums = sums_.get() + first_cell;
  hour.best = best_.get() + first_cell;
  hour.best_hour =
      best_hour_ != nullptr ? best_hour_.get() + first_cell : nullptr;
  for (const Step& step : batch.steps) {
    if (step.slot >= 0) {
      hour.hour = step.first;
      hour.words = batch.words.get() + step.slot * kHourBytes + 2 * first_cell;
      FoldHourOfBand(hour);
      continue;
    }
    if (step.slot == kStart) {
      // No maximum yet; before the period a gap that fills the ring, ending
      // at hour -1, so that no window reaches before the period.
      for (int i = 0; i < hour.duration_count; ++i) {
        std::fill_n(hour.best + i * kStride, cells, -1);
        if (hour.best_hour != nullptr) {
          std::fill_n(hour.best_hour + i * kStride, cells, -1);
        }
      }
      if (hour.valid != nullptr) std::fill_n(hour.valid, cells, 0);
    }
    if (step.last - step.first + 1 >= ring_hours_) {
      // The whole ring lies in the gap: every value it holds is missing, so
      // every sum is 0 and every cell last missing at the gap's end.
      for (int slot = 0; slot < ring_hours_; ++slot) {
        std::fill_n(hour.ring + slot * kStride, cells, 0);
      }
      for (int i = 0; i < hour.duration_count; ++i) {
        std::fill_n(hour.sums + i * kStride, cells, 0);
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

int Products::IndexOf(int k) const {
  auto at = std::find(choice_.durations.begin(), choice_.durations.end(), k);
  return static_cast<int>(at - choice_.durations.begin());
}

void Products::MaximumRow(int k, int y, std::int32_t* values) const {
  std::memcpy(values, best_.get() + IndexOf(k) * kStride + (y - 1) * kCells,
              sizeof(std::int32_t) * kCells);
}

void Products::HourOfMaximumRow(int k, int y, std::int32_t* values) const {
  std::memcpy(values,
              best_hour_.get() + IndexOf(k) * kStride + (y - 1) * kCells,
              sizeof(std::int32_t) * kCells);
}

void Products::ValidHoursRow(int y, std::int32_t* values) const {
  std::memcpy(values, valid_.get() + (y - 1) * kCells,
              sizeof(std::int32_t) * kCells);
}
