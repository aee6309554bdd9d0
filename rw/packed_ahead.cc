/*
 * Looks up hours in the packed archives on worker threads, ahead of a caller that goes through
 * them in order. The constructor cuts the time into spans of hours, and each worker claims the
 * next free span and records what it finds there. With hand_on_ the cells are copied and held for
 * ReadCells; without it each worker folds them into a grid of its own, and Finish merges the
 * grids. The spans' results are shared under lock_, and changed_ is the signal waited on. Reach
 * must be given hours that do not go back, and Finish comes last.
 */
#include "rw/packed_ahead.h"

#include <algorithm>
#include <limits>

#include "base/calendar.h"
#include "grid/maxima.h"
#include "rw/archive_lookup.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

namespace {

constexpr std::size_t kGridKeys = static_cast<std::size_t>(kCells) * kCells;
constexpr std::size_t kWords = kCellSectionBytes / kWordBytes;

double DayOf(double datumZeitstart, long hour) {
  return datumZeitstart + static_cast<double>(hour / 24);
}

}  // namespace

PackedAhead::PackedAhead(std::string_view Pfad, double datumZeitstart,
                         long hours, long first_hour, bool hand_on, int workers)
    : Pfad_(Pfad),
      datumZeitstart_(datumZeitstart),
      datumZeitende_(datumZeitstart + static_cast<double>(hours / 24)),
      hand_on_(hand_on),
      reach_(first_hour) {
  // The spans, from the listings: a month with an archive whole, else each
  // day that lists a .gz file.
  ArchiveLookup listings(Pfad_, datumZeitende_);
  // Rounded down to the start of a day: first_hour 30 gives day_hour 24, while `from` keeps the
  // first span from starting before 30.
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
    // One listed hour is enough to make the whole day a span. A day with none gets no span, so
    // Await answers null for it without waiting.
    for (long hour = from; hour < day_hour + 24; ++hour) {
      if (listings.GzListed(day, static_cast<int>(hour % 24))) {
        AddSpan(from, day_hour + 24);
        break;
      }
    }
    day_hour += 24;
  }
  int threads = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(workers, 1)), spans_.size()));
  grids_.resize(hand_on_ ? 0 : static_cast<std::size_t>(threads));
  for (auto& grid : grids_) {
    grid.reset(new std::int16_t[kGridKeys]);
    // The lowest key, so that a cell no file has touched cannot win when Finish takes the maximum.
    std::fill_n(grid.get(), kGridKeys,
                std::numeric_limits<std::int16_t>::min());
  }
  // Started last: the workers keep references into spans_ and pointers to the grids, so neither
  // may grow from here on.
  for (int i = 0; i < threads; ++i) {
    std::int16_t* grid = hand_on_ ? nullptr : grids_[i].get();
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
    // Set under the lock, so that a worker between testing its condition and falling asleep cannot
    // miss the signal.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PackedAhead::Work(std::int16_t* grid) {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_ && next_span_ < spans_.size()) {
    Span& span = spans_[next_span_++];
    hold.unlock();
    RunSpan(span, grid);
    hold.lock();
    // Set however RunSpan ended, since Await and Finish would otherwise wait forever on a span
    // that was broken off.
    span.over = true;
    changed_.notify_all();
  }
}

void PackedAhead::RunSpan(Span& span, std::int16_t* grid) {
  ArchiveLookup::FoldAhead fold_ahead;
  if (grid != nullptr) {
    fold_ahead = [grid](const std::uint8_t* words) {
      OfferCells(words, grid, kWords);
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
          if (const std::uint8_t* cells = lookup.ReadCells()) {
            if (grid != nullptr) {
              OfferCells(cells, grid, kWords);
            } else {
              // Bounds the memory: a span with kHeldHours hours of cells waits until Reach frees
              // some. An hour the caller has already passed needs no room and is not copied.
              std::unique_lock<std::mutex> hold(lock_);
              changed_.wait(hold, [&] {
                return stop_ || span.held < kHeldHours || hour < reach_;
              });
              if (stop_) return;
              if (hour >= reach_) {
                // The copy is made without the lock, as the lookup belongs to this call alone.
                // reach_ may move on meanwhile, so it is tested again before the result is stored.
                hold.unlock();
                result.cells.assign(cells, cells + kCellSectionBytes);
              }
            }
          }
        }
      }
    } catch (const ArchiveLookup::Stopped&) {
      return;
    } catch (...) {
      // Kept, to be thrown again in the caller's thread.
      result.error = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(lock_);
    bool failed = result.error != nullptr;
    if (failed) span.failure = result.error;
    // An hour with neither a line nor an error leaves no entry; `done` alone tells Await that it
    // was looked at.
    if ((result.line || failed) && hour >= reach_) {
      if (!result.cells.empty()) ++span.held;
      span.found.emplace(hour, std::move(result));
    }
    span.done = hour + 1;
    changed_.notify_all();
    // The scan ends at that hour.
    if (failed) return;
  }
}

// Needs spans_ sorted and without overlap. With spans 0 to 744 and 768 to 792, hour 750 steps back
// to the first, lies past its end and gives null. No lock is needed, as first and end stay fixed
// once the workers run.
PackedAhead::Span* PackedAhead::SpanOf(long hour) {
  auto it =
      std::upper_bound(spans_.begin(), spans_.end(), hour,
                       [](long h, const Span& span) { return h < span.first; });
  if (it == spans_.begin()) return nullptr;
  --it;
  return hour < it->end ? &*it : nullptr;
}

void PackedAhead::Reach(long hour) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set before anything is dropped, so that a worker still busy in a passed span adds no more
    // entries to it.
    reach_ = hour;
    while (reach_span_ < spans_.size() && spans_[reach_span_].end <= hour) {
      spans_[reach_span_].found.clear();
      spans_[reach_span_].held = 0;
      ++reach_span_;
    }
    if (reach_span_ == spans_.size()) return;
    Span& span = spans_[reach_span_];
    while (!span.found.empty() && span.found.begin()->first < hour) {
      // `held` counts only the entries with cells, just as RunSpan adds them.
      if (!span.found.begin()->second.cells.empty()) --span.held;
      span.found.erase(span.found.begin());
    }
  }
  changed_.notify_all();
}

// The entry is used after the lock is released, so it must not be read once Reach has passed its
// hour.
PackedAhead::Hour* PackedAhead::Await(long hour) {
  Span* span = SpanOf(hour);
  if (span == nullptr) return nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return span->done > hour || span->over; });
  auto it = span->found.find(hour);
  if (it != span->found.end()) return &it->second;
  // Past an hour that failed (its plain files listed, but gone since).
  if (span->failure && hour >= span->done)
    std::rethrow_exception(span->failure);
  return nullptr;
}

std::optional<std::string> PackedAhead::Find(long hour) {
  Hour* found = Await(hour);
  if (found == nullptr) return std::nullopt;
  // An entry without a line always has an error. Where the line was found but reading the cells
  // failed, Find still gives the line and ReadCells throws.
  if (!found->line) std::rethrow_exception(found->error);
  return found->line;
}

const std::uint8_t* PackedAhead::ReadCells(long hour) {
  Hour* found = Await(hour);
  if (found == nullptr) return nullptr;
  if (found->error) std::rethrow_exception(found->error);
  // Null also when the worker folded the cells into its own grid.
  return found->cells.empty() ? nullptr : found->cells.data();
}

void PackedAhead::Finish(std::int16_t* keys) {
  Reach(std::numeric_limits<long>::max());
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] {
      return std::all_of(spans_.begin(), spans_.end(),
                         [](const Span& span) { return span.over; });
    });
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // The workers are joined, so the grids are read without the lock. With hand_on_ there are none
  // and `keys` stays as it was.
  for (const auto& grid : grids_) {
    const std::int16_t* from = grid.get();
    for (std::size_t i = 0; i < kGridKeys; ++i)
      keys[i] = std::max(keys[i], from[i]);
  }
  grids_.clear();
}
