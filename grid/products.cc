// The fold of the products: batches of hours carried band by band through
// the per-cell state on the worker threads.
#include "grid/products.h"

#include <algorithm>
#include <cstring>

#include "grid/maxima.h"

namespace {

constexpr int kGridCells = kCells * kCells;
constexpr std::size_t kHourBytes = 2 * static_cast<std::size_t>(kGridCells);
// The hours of words a batch holds, and the cells of a band: a band's state
// (its ring of 72 hours and the sums, maxima and hours of six durations, some
// 230 KiB) stays in the core's cache through the hours of a batch.
constexpr int kBatchHours = 16;
constexpr int kBandCells = 1024;
constexpr int kBands = (kGridCells + kBandCells - 1) / kBandCells;
constexpr int kMostThreads = 16;

// A word is accepted when its flag bits 13 to 15 are clear; its value is
// then the low 12 bits (bit 12 is ignored).
constexpr std::uint16_t kFlagBits = 0xE000;
constexpr std::uint16_t kValueBits = 0x0FFF;

template <typename T>
std::unique_ptr<T[]> Filled(std::size_t n, T value) {
  std::unique_ptr<T[]> cells(new T[n]);
  std::fill_n(cells.get(), n, value);
  return cells;
}

}  // namespace

int Products::WorkerThreads(unsigned cores) {
  if (cores == 0) return 2;
  return static_cast<int>(std::min<unsigned>(cores, kMostThreads));
}

std::size_t Products::BytesFor(const ProductChoice& choice) {
  std::size_t ring_hours =
      choice.durations.empty() ? 1 : choice.durations.back();
  std::size_t per_duration = choice.hour_of_max ? 3 : 2;
  std::size_t words = ring_hours * 2 +
                      choice.durations.size() * per_duration * 4 + 4 +
                      (choice.valid_hours ? 4 : 0);
  return words * kGridCells + 2 * kBatchHours * kHourBytes;
}

Products::Products(const ProductChoice& choice, long hours, int threads)
    : choice_(choice), hours_(hours) {
  ring_hours_ = choice_.durations.empty() ? 1 : choice_.durations.back();
  std::size_t grids = choice_.durations.size() * kGridCells;
  ring_ = Filled<std::uint16_t>(
      static_cast<std::size_t>(ring_hours_) * kGridCells, 0);
  sums_ = Filled<std::int32_t>(grids, 0);
  best_ = Filled<std::int32_t>(grids, -1);
  if (choice_.hour_of_max) best_hour_ = Filled<std::int32_t>(grids, -1);
  // Hour -1 counts as missing: no window reaches before the period.
  last_missing_ = Filled<std::int32_t>(kGridCells, -1);
  if (choice_.valid_hours) valid_ = Filled<std::int32_t>(kGridCells, 0);
  for (Batch& batch : batches_) {
    batch.words.reset(new std::uint8_t[kBatchHours * kHourBytes]);
    batch.steps.reserve(2 * kBatchHours + 1);
  }
  int count = threads > 0 ? threads
                          : WorkerThreads(std::thread::hardware_concurrency());
  workers_.reserve(count);
  try {
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // A thread the system refuses: the ones started end before the error
    // goes on.
    Stop();
    throw;
  }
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
                           static_cast<std::int32_t>(hour - 1), -1});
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
    if (best_hour_ != nullptr) {
      FoldBand<true>(*batch, band);
    } else {
      FoldBand<false>(*batch, band);
    }
    lock.lock();
    if (++bands_done_ == kBands) {
      folding_ = nullptr;
      work_done_.notify_all();
    }
  }
}

template <bool kHourOfMax>
void Products::FoldBand(const Batch& batch, int band) {
  int first_cell = band * kBandCells;
  int cells = std::min(kBandCells, kGridCells - first_cell);
  std::uint16_t values[kBandCells];
  std::size_t durations = choice_.durations.size();
  for (const Step& step : batch.steps) {
    if (step.slot >= 0) {
      FoldHour<kHourOfMax>(step.first,
                           batch.words.get() + step.slot * kHourBytes,
                           first_cell, cells, values);
    } else if (step.last - step.first + 1 >= ring_hours_) {
      // The whole ring lies in the gap: every value it holds is missing, so
      // every sum is 0 and every cell last missing at the gap's end.
      for (int slot = 0; slot < ring_hours_; ++slot) {
        std::fill_n(ring_.get() + std::size_t(slot) * kGridCells + first_cell,
                    cells, 0);
      }
      for (std::size_t i = 0; i < durations; ++i) {
        std::fill_n(sums_.get() + i * kGridCells + first_cell, cells, 0);
      }
      std::fill_n(last_missing_.get() + first_cell, cells, step.last);
    } else {
      for (std::int32_t hour = step.first; hour <= step.last; ++hour) {
        FoldHour<kHourOfMax>(hour, nullptr, first_cell, cells, values);
      }
    }
  }
}

// One hour of one band: `words` the hour's words, or null for a missing
// hour; `values` room for the band's values.
template <bool kHourOfMax>
void Products::FoldHour(std::int32_t hour, const std::uint8_t* words,
                        int first_cell, int cells, std::uint16_t* values) {
  std::int32_t* last_missing = last_missing_.get() + first_cell;
  if (words != nullptr) {
    const std::uint8_t* w = words + 2 * static_cast<std::size_t>(first_cell);
    for (int c = 0; c < cells; ++c) {
      std::uint16_t word =
          static_cast<std::uint16_t>(w[2 * c] | (w[2 * c + 1] << 8));
      bool accepted = (word & kFlagBits) == 0;
      values[c] = accepted ? word & kValueBits : 0;
      last_missing[c] = accepted ? last_missing[c] : hour;
    }
    if (valid_ != nullptr) {
      std::int32_t* valid = valid_.get() + first_cell;
      for (int c = 0; c < cells; ++c) {
        valid[c] += (w[2 * c + 1] & (kFlagBits >> 8)) == 0;
      }
    }
  } else {
    std::fill_n(values, cells, 0);
    std::fill_n(last_missing, cells, hour);
  }
  std::size_t durations = choice_.durations.size();
  for (std::size_t i = 0; i < durations; ++i) {
    int k = choice_.durations[i];
    int gone = ((hour - k) % ring_hours_ + ring_hours_) % ring_hours_;
    const std::uint16_t* old =
        ring_.get() + std::size_t(gone) * kGridCells + first_cell;
    std::int32_t* sum = sums_.get() + i * kGridCells + first_cell;
    if (words == nullptr) {
      // The window holds this missing hour: its sum moves on, it counts not.
      for (int c = 0; c < cells; ++c) sum[c] -= old[c];
      continue;
    }
    std::int32_t* best = best_.get() + i * kGridCells + first_cell;
    std::int32_t* best_hour =
        kHourOfMax ? best_hour_.get() + i * kGridCells + first_cell : nullptr;
    // The window of hours `start` to `hour` is complete when the cell's last
    // missing hour lies before it.
    std::int32_t start = hour - k + 1;
    for (int c = 0; c < cells; ++c) {
      std::int32_t s = sum[c] + values[c] - old[c];
      sum[c] = s;
      bool higher = (last_missing[c] < start) & (s > best[c]);
      best[c] = higher ? s : best[c];
      if constexpr (kHourOfMax) best_hour[c] = higher ? hour : best_hour[c];
    }
  }
  // The slot of this hour: read above for a window of ring_hours_ hours
  // before it is overwritten here.
  std::memcpy(
      ring_.get() + std::size_t(hour % ring_hours_) * kGridCells + first_cell,
      values, sizeof(std::uint16_t) * cells);
}

int Products::IndexOf(int k) const {
  auto at = std::find(choice_.durations.begin(), choice_.durations.end(), k);
  return static_cast<int>(at - choice_.durations.begin());
}

void Products::MaximumRow(int k, int y, std::int32_t* values) const {
  std::memcpy(
      values,
      best_.get() + std::size_t(IndexOf(k)) * kGridCells + (y - 1) * kCells,
      sizeof(std::int32_t) * kCells);
}

void Products::HourOfMaximumRow(int k, int y, std::int32_t* values) const {
  std::memcpy(values,
              best_hour_.get() + std::size_t(IndexOf(k)) * kGridCells +
                  (y - 1) * kCells,
              sizeof(std::int32_t) * kCells);
}

void Products::ValidHoursRow(int y, std::int32_t* values) const {
  std::memcpy(values, valid_.get() + (y - 1) * kCells,
              sizeof(std::int32_t) * kCells);
}
