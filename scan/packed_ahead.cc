#include "scan/packed_ahead.h"

#include <algorithm>
#include <limits>

#include "base/calendar.h"
#include "base/raised_by.h"
#include "grid/maxima.h"
#include "products/products.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

namespace {

// The cell words of a file on `grid`.
std::size_t WordsOf(const FileGrid& grid) {
  return CellSectionBytes(grid.shape) / kWordBytes;
}

}  // namespace

PackedAhead::PackedAhead(std::string_view Pfad, double datumZeitstart,
                         long hours, long first_hour, bool scan_takes_cells,
                         WorkerPool& pool, Products* spans_into,
                         bool read_headers, Product product)
    : pool_(pool),
      width_(static_cast<std::size_t>(
          std::max(pool.Width(WorkerPool::Lane::kCompute), 1))),
      Pfad_(Pfad),
      datumZeitstart_(datumZeitstart),
      datumZeitende_(datumZeitstart +
                     static_cast<double>(hours / StepsADay(product))),
      product_(product),
      steps_(StepsADay(product)),
      scan_takes_cells_(scan_takes_cells),
      read_headers_(read_headers),
      hours_(hours),
      spans_limit_(SpansInFlight(static_cast<int>(width_))),
      held_limit_(2 * width_),
      handed_limit_(2 * std::max<std::size_t>(width_, 2)),
      reach_(first_hour) {
  // The spans, from the listings: a month with an archive whole, else each
  // day that lists a file of a step by name (.gz, or in the root) or an
  // archive of its own.
  ArchiveLookup listings(Pfad_, datumZeitende_, nullptr, nullptr,
                         RunOneAfterAnother, product_);
  long day_hour = first_hour / steps_ * steps_;
  while (day_hour < hours) {
    double day = DayOf(day_hour);
    long from = std::max(first_hour, day_hour);
    if (listings.MonthArchiveListed(day)) {
      int month = DecodeDay(day).month;
      while (day_hour < hours && DecodeDay(DayOf(day_hour)).month == month) {
        day_hour += steps_;
      }
      AddSpan(from, day_hour, true);
      spans_.back().in_days = listings.MonthArchiveInDays(day);
      continue;
    }
    bool listed = listings.DayArchiveListed(day);
    for (long hour = from; !listed && hour < day_hour + steps_; ++hour) {
      listed = listings.FileListed(day, StepOf(hour)).has_value();
    }
    if (listed) AddSpan(from, day_hour + steps_, false);
    day_hour += steps_;
  }
  if (spans_into != nullptr && first_hour == 0 &&
      AllMonthsPacked(listings, hours)) {
    // Each span's products count the hours up to the next span's first.
    into_ = spans_into;
    into_->FoldedBySpans();
    scan_takes_cells_ = false;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      spans_[i].own_first = i == 0 ? 0 : spans_[i].first;
      spans_[i].own_end = i + 1 < spans_.size() ? spans_[i + 1].first : hours;
    }
  }
  if (into_ == nullptr) SplitIntoDays();
  // Reserved, so that a task's bookkeeping allocates nothing.
  open_.reserve(width_);
  desks_.reserve(width_);
  free_desks_.reserve(width_);
  // Tasks posted before a post that failed hold this look-ahead: they end
  // before it goes.
  if (std::exception_ptr raised = RaisedBy([&] {
        std::lock_guard<std::mutex> hold(lock_);
        PostTasks();
      })) {
    Stop();
    std::rethrow_exception(raised);
  }
}

void PackedAhead::AddSpan(long first, long end, bool month) {
  Span& span = spans_.emplace_back();
  span.first = first;
  span.end = end;
  span.done = first;
  span.month = month;
}

void PackedAhead::SplitIntoDays() {
  // A month in a plain tar of daily archives: each day's walk seeks past the
  // other days' members and inflates its own, in parallel with the others.
  // Its lookup's period ends with the day, so that it reads nothing ahead
  // of later days, nor indexes them.
  std::vector<Span> months = std::move(spans_);
  spans_.clear();
  for (const Span& month : months) {
    if (!month.in_days) {
      AddSpan(month.first, month.end, true);
      continue;
    }
    for (long from = month.first; from < month.end;) {
      const long day_end = std::min(month.end, (from / steps_ + 1) * steps_);
      AddSpan(from, day_end, true);
      spans_.back().in_days = true;
      spans_.back().period_end = DayOf(from) + 1;
      from = day_end;
    }
  }
}

bool PackedAhead::AllMonthsPacked(ArchiveLookup& listings, long hours) const {
  if (spans_.empty()) return false;
  for (const Span& span : spans_) {
    if (!span.month) return false;
  }
  for (long hour = 0; hour < hours; ++hour) {
    if (listings.PlainListed(DayOf(hour), StepOf(hour))) return false;
  }
  return true;
}

std::size_t PackedAhead::SpansInFlight(int compute) {
  return static_cast<std::size_t>(std::clamp(compute / 4, 1, 4));
}

bool PackedAhead::SpanMayStart() const {
  if (next_span_ >= spans_.size()) return false;
  if (into_ != nullptr) return next_span_ - merged_ < spans_limit_;
  return open_.size() < width_;
}

PackedAhead::~PackedAhead() { Stop(); }

void PackedAhead::Stop() {
  std::unique_lock<std::mutex> hold(lock_);
  stop_ = true;
  changed_.wait(hold, [&] { return tasks_ == 0; });
}

void PackedAhead::PostTasks() {
  if (stop_) return;
  // The work waiting: hours handed on that may be read, walks that may go
  // on, and spans that may start.
  std::size_t waiting = 0;
  for (auto it = handed_.begin(); it != handed_.end() && waiting < width_ &&
                                  (!scan_takes_cells_ || RoomFor(it->first));
       ++it) {
    ++waiting;
  }
  for (const Span* span : open_) {
    if (!span->walking && MayGoOn(*span)) ++waiting;
  }
  if (into_ != nullptr) {
    if (SpanMayStart()) ++waiting;
  } else if (open_.size() < width_) {
    waiting += std::min(spans_.size() - next_span_, width_ - open_.size());
  }
  const std::size_t wanted =
      std::min(width_, static_cast<std::size_t>(busy_) + waiting);
  while (static_cast<std::size_t>(tasks_) < wanted) {
    pool_.Post(
        WorkerPool::Lane::kCompute, [this] { Serve(); },
        [this](std::exception_ptr raised) { Failed(raised); });
    ++tasks_;
  }
}

void PackedAhead::Failed(std::exception_ptr raised) {
  // What it was at stays unfinished: whoever waits for it raises this.
  std::lock_guard<std::mutex> hold(lock_);
  if (!broken_) broken_ = raised;
  --tasks_;
  changed_.notify_all();
}

void PackedAhead::Serve() {
  std::unique_lock<std::mutex> hold(lock_);
  Desk* desk = scan_takes_cells_ ? nullptr : TakeDesk(hold);
  while (!stop_) {
    if (auto it = Readable(); it != handed_.end()) {
      ReadHandedOn(it, desk, hold);
      continue;
    }
    Span* span = Walkable();
    if (span == nullptr) break;
    ++busy_;
    span->walking = true;
    PostTasks();
    Walk(*span, desk, hold);
    if (span->over && span->lookup) {
      // Its index and listings go outside the lock.
      std::unique_ptr<ArchiveLookup> lookup = std::move(span->lookup);
      hold.unlock();
      lookup.reset();
      hold.lock();
    }
    if (into_ != nullptr && span->over && !stop_) {
      CloseSpan(*span, hold);
    }
    --busy_;
  }
  if (desk != nullptr) free_desks_.push_back(desk);
  --tasks_;
  changed_.notify_all();
}

PackedAhead::Desk* PackedAhead::TakeDesk(std::unique_lock<std::mutex>& hold) {
  if (!free_desks_.empty()) {
    Desk* desk = free_desks_.back();
    free_desks_.pop_back();
    return desk;
  }
  hold.unlock();
  auto desk = std::make_unique<Desk>();
  desk->grid.reset(new std::int16_t[GridKeys()]);
  std::fill_n(desk->grid.get(), GridKeys(),
              std::numeric_limits<std::int16_t>::min());
  desk->words.resize(CellRoom());
  hold.lock();
  desks_.push_back(std::move(desk));
  return desks_.back().get();
}

bool PackedAhead::RoomFor(long hour) const {
  return hour < reach_ + static_cast<long>(held_limit_);
}

std::map<long, PackedAhead::Span*>::iterator PackedAhead::Readable() {
  auto first = handed_.begin();
  if (first == handed_.end()) return first;
  if (scan_takes_cells_ && !RoomFor(first->first)) return handed_.end();
  return first;
}

void PackedAhead::ReadHandedOn(std::map<long, Span*>::iterator it, Desk* desk,
                               std::unique_lock<std::mutex>& hold) {
  const long hour = it->first;
  Span& span = *it->second;
  Hour& found = span.found.at(hour);
  handed_.erase(it);
  ++busy_;
  PostTasks();
  hold.unlock();
  // The hour is this task's alone until it is ready; its damage is its own.
  std::exception_ptr error = RaisedBy([&] {
    if (desk != nullptr) {
      found.grid =
          ArchiveLookup::ReadHandedOff(found.hand_off, desk->words.data());
      OfferCells(desk->words.data(), desk->grid.get(), WordsOf(found.grid));
    } else {
      found.cells.resize(CellRoom());
      found.grid =
          ArchiveLookup::ReadHandedOff(found.hand_off, found.cells.data());
      found.cells.resize(CellSectionBytes(found.grid.shape));
    }
  });
  found.hand_off = ArchiveLookup::HandOff();
  hold.lock();
  --busy_;
  found.ready = true;
  found.error = error;
  if (error) found.cells = {};
  if (hour < reach_) span.found.erase(hour);
  changed_.notify_all();
}

bool PackedAhead::MayGoOn(const Span& span) const {
  // Cells looked up wait for room near the scan.
  if (span.waiting) return RoomFor(span.done);
  if (span.done == span.end) return true;
  // Hours handed on and not read yet are few. With a sink, where only the
  // hours near the scan's may be read, a walk near the scan goes on
  // regardless: the hour the scan waits for is never held up behind later
  // ones.
  return handed_.size() < handed_limit_ ||
         (scan_takes_cells_ && RoomFor(span.done));
}

PackedAhead::Span* PackedAhead::Walkable() {
  for (Span* span : open_) {
    if (!span->walking && MayGoOn(*span)) return span;
  }
  // As many spans walked at once as tasks may run.
  if (SpanMayStart() && MayGoOn(spans_[next_span_])) {
    Span* span = &spans_[next_span_++];
    open_.push_back(span);
    return span;
  }
  return nullptr;
}

void PackedAhead::Walk(Span& span, Desk* desk,
                       std::unique_lock<std::mutex>& hold) {
  span.grid = desk != nullptr ? desk->grid.get() : nullptr;
  for (;;) {
    if (stop_) return;
    if (!MayGoOn(span)) {
      // Left as it stands, for the task that takes it up again.
      span.walking = false;
      return;
    }
    if (span.waiting) {
      std::unique_ptr<Hour> result = std::move(span.waiting);
      hold.unlock();
      result->error = RaisedBy([&] {
        result->cells.assign(
            span.waiting_cells,
            span.waiting_cells + CellSectionBytes(result->grid.shape));
      });
      hold.lock();
      if (result->error) result->cells = {};
      if (!Record(span, std::move(*result))) return;
      continue;
    }
    if (span.done == span.end) {
      End(span);
      return;
    }
    const long hour = span.done;
    hold.unlock();
    if (!span.lookup) {
      // Products take every hour in its turn: nothing is folded ahead.
      ArchiveLookup::FoldAhead fold_ahead;
      if (!scan_takes_cells_ && into_ == nullptr) {
        fold_ahead = [&span](const std::uint8_t* cells) {
          OfferCells(cells, span.grid, WordsOf(span.lookup->LastGrid()));
        };
      }
      span.lookup = NewLookup(std::move(fold_ahead), span.period_end);
    }
    Hour result;
    const std::uint8_t* cells = nullptr;
    result.error = RaisedBy([&] { LookUp(span, hour, result, &cells); });
    result.day_failed = span.in_days && result.line &&
                        (result.error || result.hand_off.bytes_end) &&
                        span.lookup->DayArchiveFailed();
    hold.lock();
    // A lookup told to stop ends as an hour not found: what it gave means
    // nothing.
    if (stop_) return;
    if (cells != nullptr) {
      span.waiting = std::make_unique<Hour>(std::move(result));
      span.waiting_cells = cells;
      continue;
    }
    if (!Record(span, std::move(result))) return;
  }
}

std::unique_ptr<ArchiveLookup> PackedAhead::NewLookup(
    ArchiveLookup::FoldAhead fold_ahead, double period_end) {
  auto lookup = std::make_unique<ArchiveLookup>(
      Pfad_, period_end != 0 ? period_end : datumZeitende_,
      std::move(fold_ahead), &stop_,
      [this](std::size_t count, const std::function<void(std::size_t)>& each) {
        return pool_.ForEach(WorkerPool::Lane::kCompute, count, each);
      },
      product_);
  if (read_headers_) lookup->ReadHeaders();
  return lookup;
}

void PackedAhead::LookUp(Span& span, long hour, Hour& result,
                         const std::uint8_t** cells) {
  ArchiveLookup& lookup = *span.lookup;
  if (into_ != nullptr && !span.products) {
    // Made by the walk's first hour, which raises what making them raised.
    const long own = span.own_end - span.own_first;
    span.products = Products::ForSpan(
        into_->choice(), own,
        std::min(own + Products::HoursAfterSpan(into_->choice()),
                 hours_ - span.own_first),
        into_->grid(), pool_);
  }
  const double day = DayOf(hour);
  const int i_Stunde = StepOf(hour);
  // An hour with a plain file is the scan's alone.
  if (lookup.PlainListed(day, i_Stunde)) return;
  result.line = lookup.Find(day, i_Stunde);
  if (!result.line) {
    span.missed = true;
    return;
  }
  // The span's products take the hours in order: it reads them all itself.
  const std::uint8_t* read = lookup.ReadCellsOrHandOff(
      kHandOffLimit, into_ != nullptr ? nullptr : &result.hand_off);
  if (result.hand_off.handed) {
    result.ready = false;
    return;
  }
  result.grid = lookup.LastGrid();
  if (read != nullptr && span.grid != nullptr) {
    OfferCells(read, span.grid, WordsOf(result.grid));
    if (span.products) span.products->TakeHour(hour - span.own_first, read);
  } else {
    *cells = read;
  }
}

bool PackedAhead::Record(Span& span, Hour&& result) {
  const long hour = span.done;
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
  if (failure) span.failure = failure;
  if (failure || archive_ended) {
    End(span);
    return false;
  }
  if (handed) PostTasks();
  return true;
}

void PackedAhead::CloseSpan(Span& span, std::unique_lock<std::mutex>& hold) {
  Products* products = span.failure ? nullptr : span.products.get();
  hold.unlock();
  std::exception_ptr raised;
  if (products != nullptr) {
    raised = RaisedBy([&] {
      const long end = std::min(
          span.own_end + Products::HoursAfterSpan(products->choice()), hours_);
      std::unique_ptr<ArchiveLookup> after;
      for (long hour = span.own_end; hour < end && !stop_; ++hour) {
        // The hours of the next months as their walks find them; what their
        // lookup raises, their walk raises for the scan at its hour.
        if (!after) after = NewLookup(nullptr);
        const double day = DayOf(hour);
        const int i_Stunde = StepOf(hour);
        if (after->PlainListed(day, i_Stunde) || !after->Find(day, i_Stunde))
          continue;
        if (const std::uint8_t* read =
                after->ReadCellsOrHandOff(kHandOffLimit, nullptr)) {
          products->TakeHour(hour - span.own_first, read);
        }
      }
      products->Finish();
    });
  } else {
    // The scan ends at the span's failure: its products are not needed.
    std::unique_ptr<Products> gone = std::move(span.products);
  }
  hold.lock();
  if (stop_) return;
  // Only the task that ended the span closes it: taken for merging once
  // closed.
  span.closed = true;
  if (raised) {
    if (!products_failure_) products_failure_ = raised;
    span.products.reset();
  }
  MergeClosed(hold);
}

void PackedAhead::MergeClosed(std::unique_lock<std::mutex>& hold) {
  while (!merging_ && merged_ < next_span_ && spans_[merged_].closed) {
    Span& span = spans_[merged_];
    merging_ = true;
    std::unique_ptr<Products> products = std::move(span.products);
    hold.unlock();
    std::exception_ptr raised;
    if (products) {
      raised = RaisedBy([&] { into_->MergeSpan(span.own_first, *products); });
      products.reset();
    }
    hold.lock();
    merging_ = false;
    if (raised && !products_failure_) products_failure_ = raised;
    ++merged_;
    changed_.notify_all();
  }
  // Spans may start again.
  PostTasks();
}

void PackedAhead::End(Span& span) {
  span.over = true;
  span.walking = false;
  open_.erase(std::find(open_.begin(), open_.end(), &span));
  changed_.notify_all();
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
  std::lock_guard<std::mutex> hold(lock_);
  reach_ = hour;
  while (reach_span_ < spans_.size() && spans_[reach_span_].end <= hour) {
    Drop(spans_[reach_span_], hour);
    ++reach_span_;
  }
  if (reach_span_ < spans_.size()) Drop(spans_[reach_span_], hour);
  // Walks that waited for the scan to come near may go on.
  PostTasks();
}

PackedAhead::Hour* PackedAhead::Await(long hour, bool read) {
  Span* span = SpanOf(hour);
  if (span == nullptr) return nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  auto looked_up = [&] { return span->done > hour || span->over; };
  changed_.wait(hold, [&] { return looked_up() || broken_; });
  if (!looked_up()) std::rethrow_exception(broken_);
  auto it = span->found.find(hour);
  if (it == span->found.end()) {
    // Past an hour that failed (its plain files listed, but gone since).
    if (span->failure && hour >= span->done)
      std::rethrow_exception(span->failure);
    return nullptr;
  }
  Hour& found = it->second;
  if (read) {
    changed_.wait(hold, [&] { return found.ready || broken_; });
    if (!found.ready) std::rethrow_exception(broken_);
  }
  return &found;
}

std::optional<std::string> PackedAhead::Find(long hour) {
  Hour* found = Await(hour, false);
  if (found == nullptr) return std::nullopt;
  if (!found->line) std::rethrow_exception(found->error);
  if (found->day_failed) {
    bool ahead = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ahead = DayReadAhead(hour);
    }
    // Read ahead, the damage of the day's archive is met before the hour's
    // member is found: raised before its line.
    if (ahead) {
      found = Await(hour, true);
      if (found != nullptr && found->error) {
        std::rethrow_exception(found->error);
      }
    }
  }
  return found->line;
}

bool PackedAhead::DayReadAhead(long hour) {
  // Only walks that fold ahead read later hours.
  if (scan_takes_cells_ || into_ != nullptr) return false;
  const Span* span = SpanOf(hour);
  if (span == nullptr || !span->in_days) return false;
  const int month = DecodeDay(DayOf(span->first)).month;
  for (const Span* earlier = span; earlier != spans_.data();) {
    --earlier;
    if (!earlier->in_days || earlier->end != (earlier + 1)->first ||
        DecodeDay(DayOf(earlier->first)).month != month) {
      return false;
    }
    if (earlier->missed) return true;
  }
  return false;
}

std::vector<std::uint8_t>* PackedAhead::TakeCells(long hour,
                                                  const FileGrid** grid) {
  Hour* found = Await(hour, true);
  if (found == nullptr) return nullptr;
  if (found->error) std::rethrow_exception(found->error);
  if (grid != nullptr) *grid = &found->grid;
  return found->cells.empty() ? nullptr : &found->cells;
}

void PackedAhead::Finish(std::int16_t* keys) {
  if (into_ != nullptr) {
    // The last months' products may still be closing.
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] {
      return merged_ == spans_.size() || broken_ || products_failure_;
    });
    if (merged_ < spans_.size() && broken_) std::rethrow_exception(broken_);
    if (products_failure_) std::rethrow_exception(products_failure_);
  }
  // Every hour the scan took is in the grids by now; what a task is still
  // at, the scan did not need.
  Stop();
  for (const auto& desk : desks_) {
    const std::int16_t* from = desk->grid.get();
    for (std::size_t i = 0; i < GridKeys(); ++i)
      keys[i] = std::max(keys[i], from[i]);
  }
  desks_.clear();
  free_desks_.clear();
}
