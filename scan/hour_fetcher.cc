#include "scan/hour_fetcher.h"

#include <algorithm>
#include <chrono>
#include <utility>

HourFetcher::HourFetcher(long hours, Fetch fetch, WorkerPool& pool)
    : hours_(hours),
      fetch_(std::move(fetch)),
      pool_(pool),
      count_(static_cast<int>(
          std::min<long>(pool.Width(WorkerPool::Lane::kRead), hours))) {
  bool more;
  {
    std::lock_guard<std::mutex> hold(lock_);
    more = OneMore(kWakeFiles);
  }
  if (more) PostOne();
}

HourFetcher::~HourFetcher() {
  std::unique_lock<std::mutex> hold(lock_);
  stop_ = true;
  ended_.wait(hold, [this] { return tasks_ == 0; });
}

bool HourFetcher::CanStart(long files) {
  files = std::min(files, hours_ - next_);
  if (files <= 0 || next_ + files > reach_ + kSlots) return false;
  for (long hour = next_; hour < next_ + files; ++hour) {
    if (SlotOf(hour).state != State::kFree) return false;
  }
  return true;
}

bool HourFetcher::OneMore(long files) {
  if (stop_ || tasks_ >= count_.active() || !CanStart(files)) return false;
  ++tasks_;
  return true;
}

void HourFetcher::PostOne() {
  // Posted without the lock, which the task's first step takes; a post that
  // fails takes its count back.
  struct Uncounted {
    HourFetcher* fetcher;
    bool posted = false;
    ~Uncounted() {
      if (posted) return;
      std::lock_guard<std::mutex> hold(fetcher->lock_);
      fetcher->Ended();
    }
  } uncounted{this};
  auto reading = std::make_shared<Reading>();
  pool_.Post(
      WorkerPool::Lane::kRead, [this, reading] { ReadAhead(*reading); },
      [this, reading](std::exception_ptr raised) {
        Failed(*reading, std::move(raised));
      });
  uncounted.posted = true;
}

void HourFetcher::ReadAhead(Reading& reading) {
  std::unique_lock<std::mutex> hold(lock_);
  // A task beyond the count that may read now (it fell since the task was
  // posted) ends; so do those that find no file to start, until a few can
  // be started together.
  while (!stop_ && tasks_ <= count_.active() && CanStart(1)) {
    long hour = next_++;
    Slot& slot = SlotOf(hour);
    slot.hour = hour;
    slot.state = State::kReading;
    reading.hour = hour;
    bool more = OneMore(kWakeFiles);
    hold.unlock();
    if (more) PostOne();
    // The slot is this task's alone while it reads: the scan waits for it.
    bool read = fetch_(hour, &slot.file);
    hold.lock();
    reading.hour = -1;
    Settle(slot, read ? State::kRead : State::kNothing);
    if (read) {
      int before = count_.active();
      count_.Read(std::chrono::duration<double>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
      if (count_.active() > before && OneMore(kWakeFiles)) {
        hold.unlock();
        PostOne();
        hold.lock();
      }
    }
  }
  Ended();
}

void HourFetcher::Failed(const Reading& reading, std::exception_ptr raised) {
  std::lock_guard<std::mutex> hold(lock_);
  if (reading.hour >= 0) {
    Slot& slot = SlotOf(reading.hour);
    slot.raised = std::move(raised);
    Settle(slot, State::kFailed);
  }
  Ended();
}

void HourFetcher::Settle(Slot& slot, State state) {
  slot.state = state;
  if (scan_waits_) read_.notify_all();
}

void HourFetcher::Ended() {
  // Told with the lock held: the destructor may return as soon as it has
  // the lock, and nothing of this fetcher is touched after it.
  if (--tasks_ == 0 && stop_) ended_.notify_all();
}

void HourFetcher::Reach(long hour) {
  bool more;
  {
    std::lock_guard<std::mutex> hold(lock_);
    reach_ = hour;
    next_ = std::max(next_, hour);
    for (Slot& slot : slots_) {
      if (slot.hour < hour &&
          (slot.state == State::kRead || slot.state == State::kNothing ||
           slot.state == State::kFailed)) {
        slot.state = State::kFree;
        slot.raised = nullptr;
      }
    }
    more = OneMore(kWakeFiles);
  }
  if (more) PostOne();
}

platform::FetchedFile* HourFetcher::Take(long hour) {
  std::unique_lock<std::mutex> hold(lock_);
  if (next_ <= hour) {
    // No task has started it, and now none will.
    next_ = hour + 1;
    return nullptr;
  }
  Slot& slot = SlotOf(hour);
  if (slot.hour != hour) return nullptr;
  scan_waits_ = true;
  read_.wait(hold, [&] { return slot.state != State::kReading; });
  scan_waits_ = false;
  if (slot.state == State::kFailed) {
    slot.state = State::kFree;
    std::rethrow_exception(std::exchange(slot.raised, nullptr));
  }
  if (slot.state != State::kRead) return nullptr;
  slot.state = State::kTaken;
  return &slot.file;
}

void HourFetcher::Release(long hour) {
  bool more;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& slot = SlotOf(hour);
    if (slot.hour == hour) slot.state = State::kFree;
    more = OneMore(kWakeFiles);
  }
  if (more) PostOne();
}
