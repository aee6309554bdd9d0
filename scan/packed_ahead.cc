#include "scan/packed_ahead.h"

#include <algorithm>
#include <limits>

#include "base/calendar.h"
#include "grid/maxima.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

namespace {

constexpr std::size_t kGridKeys = static_cast<std::size_t>(kCells) * kCells;
constexpr std::size_t kWords = kCellSectionBytes / kWordBytes;

double DayOf(double datumZeitstart, long hour) {
  return datumZeitstart + static_cast<double>(hour / 24);
}

int ThreadsFor(int workers, std::size_t spans) {
  return static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(workers, 1)), spans));
}

}  // namespace

PackedAhead::PackedAhead(std::string_view Pfad, double datumZeitstart,
                         long hours, long first_hour, bool scan_takes_cells,
                         int workers)
    : Pfad_(Pfad),
      datumZeitstart_(datumZeitstart),
      datumZeitende_(datumZeitstart + static_cast<double>(hours / 24)),
      scan_takes_cells_(scan_takes_cells),
      held_limit_(2 * static_cast<std::size_t>(std::max(workers, 1))),
      handed_limit_(2 * static_cast<std::size_t>(std::max(workers, 2))),
      reach_(first_hour) {
  // The spans, from the listings: a month with an archive whole, else each
  // day that lists a file of an hour by name (.gz, or in the root).
  ArchiveLookup listings(Pfad_, datumZeitende_);
  long day_hour = first_hour / 24 * 24;
  while (day_hour < hours) {
    double day = DayOf(datumZeitstart_, day_hour);
    long from = std::max(first_hour, day_hour);
    if (listings.MonthArchiveListed(day)) {
      int month = DecodeDay(day).month;
      while (day_hour < hours &&
             DecodeDay(DayOf(datumZeitstart_, day_hour)).month == month) {
        day_hour += 24;
      }
      AddSpan(from, day_hour);
      continue;
    }
    for (long hour = from; hour < day_hour + 24; ++hour) {
      if (listings.FileListed(day, static_cast<int>(hour % 24))) {
        AddSpan(from, day_hour + 24);
        break;
      }
    }
    day_hour += 24;
  }
  int threads = ThreadsFor(workers, spans_.size());
  grids_.resize(scan_takes_cells_ ? 0 : static_cast<std::size_t>(threads));
  for (auto& grid : grids_) {
    grid.reset(new std::int16_t[kGridKeys]);
    std::fill_n(grid.get(), kGridKeys,
                std::numeric_limits<std::int16_t>::min());
  }
  for (int i = 0; i < threads; ++i) {
    std::int16_t* grid = scan_takes_cells_ ? nullptr : grids_[i].get();
    workers_.emplace_back([this, grid] { Work(grid); });
  }
}

void PackedAhead::AddSpan(long first, long end) {
  Span& span = spans_.emplace_back();
  span.first = first;
  span.end = end;
  span.done = first;
}

PackedAhead::~PackedAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PackedAhead::Work(std::int16_t* grid) {
  std::vector<std::uint8_t> words(grid != nullptr ? kCellSectionBytes : 0);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_) return;
    if (ReadOneHandedOn(hold, grid, words)) continue;
    if (next_span_ < spans_.size()) {
      Span& span = spans_[next_span_++];
      ++walking_;
      hold.unlock();
      RunSpan(span, grid, words);
      hold.lock();
      --walking_;
      span.over = true;
      changed_.notify_all();
      continue;
    }
    // Nothing more will be handed on.
    if (walking_ == 0 && handed_.empty()) return;
    changed_.wait(hold);
  }
}

bool PackedAhead::RoomFor(long hour) const {
  return hour < reach_ + static_cast<long>(held_limit_);
}

bool PackedAhead::ReadOneHandedOn(std::unique_lock<std::mutex>& hold,
                                  std::int16_t* grid,
                                  std::vector<std::uint8_t>& words) {
  if (handed_.empty()) return false;
  auto first = handed_.begin();
  const long hour = first->first;
  Span& span = *first->second;
  if (grid == nullptr && !RoomFor(hour)) return false;
  Hour& found = span.found.at(hour);
  handed_.erase(first);
  ++reading_;
  hold.unlock();
  // The hour is this worker's alone until it is ready.
  std::exception_ptr error;
  try {
    if (grid != nullptr) {
      ArchiveLookup::ReadHandedOff(found.hand_off, words.data());
      OfferCells(words.data(), grid, kWords);
    } else {
      found.cells.resize(kCellSectionBytes);
      ArchiveLookup::ReadHandedOff(found.hand_off, found.cells.data());
    }
  } catch (...) {
    error = std::current_exception();
  }
  found.hand_off = ArchiveLookup::HandOff();
  hold.lock();
  --reading_;
  found.ready = true;
  found.error = error;
  if (error) found.cells = {};
  if (hour < reach_) span.found.erase(hour);
  changed_.notify_all();
  return true;
}

void PackedAhead::RunSpan(Span& span, std::int16_t* grid,
                          std::vector<std::uint8_t>& words) {
  ArchiveLookup::FoldAhead fold_ahead;
  if (grid != nullptr) {
    fold_ahead = [grid](const std::uint8_t* cells) {
      OfferCells(cells, grid, kWords);
    };
  }
  ArchiveLookup lookup(Pfad_, datumZeitende_, std::move(fold_ahead), &stop_);
  for (long hour = span.first; hour < span.end; ++hour) {
    if (stop_) return;
    double day = DayOf(datumZeitstart_, hour);
    int i_Stunde = static_cast<int>(hour % 24);
    Hour result;
    try {
      // An hour with a plain file is the scan's alone.
      if (!lookup.PlainListed(day, i_Stunde)) {
        result.line = lookup.Find(day, i_Stunde);
        if (result.line) {
          const std::uint8_t* cells =
              lookup.ReadCellsOrHandOff(kHandOffLimit, &result.hand_off);
          if (result.hand_off.handed) {
            result.ready = false;
          } else if (cells != nullptr && grid != nullptr) {
            OfferCells(cells, grid, kWords);
          } else if (cells != nullptr) {
            std::unique_lock<std::mutex> hold(lock_);
            while (!stop_ && !RoomFor(hour)) {
              if (!ReadOneHandedOn(hold, grid, words)) changed_.wait(hold);
            }
            if (stop_) return;
            hold.unlock();
            result.cells.assign(cells, cells + kCellSectionBytes);
          }
        }
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    std::unique_lock<std::mutex> hold(lock_);
    const std::exception_ptr failure = result.error;
    // Bytes of a member cut short: the archive ends at this hour.
    const bool archive_ended = result.hand_off.bytes_end != nullptr;
    const bool handed = result.hand_off.handed;
    if ((result.line || failure) && hour >= reach_) {
      span.found.emplace(hour, std::move(result));
      if (handed) handed_.emplace(hour, &span);
    }
    span.done = hour + 1;
    changed_.notify_all();
    // The scan ends at that hour.
    if (failure) {
      span.failure = failure;
      return;
    }
    if (archive_ended) return;
    // Hours handed on and not read yet are few: the walker reads one
    // itself where there are more. With a sink, where only the hours near
    // the scan's may be read, a walker near the scan goes on regardless:
    // the hour the scan waits for is never held up behind later ones.
    while (!stop_ && handed_.size() >= handed_limit_ &&
           (grid != nullptr || !RoomFor(hour + 1))) {
      if (!ReadOneHandedOn(hold, grid, words)) changed_.wait(hold);
    }
  }
}

PackedAhead::Span* PackedAhead::SpanOf(long hour) {
  auto it =
      std::upper_bound(spans_.begin(), spans_.end(), hour,
                       [](long h, const Span& span) { return h < span.first; });
  if (it == spans_.begin()) return nullptr;
  --it;
  return hour < it->end ? &*it : nullptr;
}

void PackedAhead::Drop(Span& span, long hour) {
  for (auto it = span.found.begin();
       it != span.found.end() && it->first < hour;) {
    Hour& found = it->second;
    if (!found.ready && handed_.erase(it->first) == 0) {
      ++it;  // being read: its reader drops it
      continue;
    }
    it = span.found.erase(it);
  }
}

void PackedAhead::Reach(long hour) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    reach_ = hour;
    while (reach_span_ < spans_.size() && spans_[reach_span_].end <= hour) {
      Drop(spans_[reach_span_], hour);
      ++reach_span_;
    }
    if (reach_span_ < spans_.size()) Drop(spans_[reach_span_], hour);
  }
  changed_.notify_all();
}

PackedAhead::Hour* PackedAhead::Await(long hour, bool read) {
  Span* span = SpanOf(hour);
  if (span == nullptr) return nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return span->done > hour || span->over; });
  auto it = span->found.find(hour);
  if (it == span->found.end()) {
    // Past an hour that failed (its plain files listed, but gone since).
    if (span->failure && hour >= span->done)
      std::rethrow_exception(span->failure);
    return nullptr;
  }
  Hour& found = it->second;
  if (read) changed_.wait(hold, [&] { return found.ready; });
  return &found;
}

std::optional<std::string> PackedAhead::Find(long hour) {
  Hour* found = Await(hour, false);
  if (found == nullptr) return std::nullopt;
  if (!found->line) std::rethrow_exception(found->error);
  return found->line;
}

const std::uint8_t* PackedAhead::TakeCells(long hour) {
  Hour* found = Await(hour, true);
  if (found == nullptr) return nullptr;
  if (found->error) std::rethrow_exception(found->error);
  return found->cells.empty() ? nullptr : found->cells.data();
}

void PackedAhead::Finish(std::int16_t* keys) {
  // Every hour the scan took is in the grids by now; what a worker is
  // still at, the scan did not need.
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  for (const auto& grid : grids_) {
    const std::int16_t* from = grid.get();
    for (std::size_t i = 0; i < kGridKeys; ++i)
      keys[i] = std::max(keys[i], from[i]);
  }
  grids_.clear();
}
