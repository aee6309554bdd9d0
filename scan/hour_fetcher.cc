#include "scan/hour_fetcher.h"

#include <algorithm>
#include <chrono>

HourFetcher::HourFetcher(long hours, Fetch fetch, int workers)
    : hours_(hours),
      fetch_(std::move(fetch)),
      count_(static_cast<int>(std::min<long>(workers, hours))) {
  // Counted before the first worker starts: from then on the count is the
  // workers' to change, under the lock.
  int threads = count_.active();
  for (int i = 0; i < threads; ++i)
    workers_.emplace_back([this, i] { Work(i); });
}

HourFetcher::~HourFetcher() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_.notify_all();
  parked_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool HourFetcher::CanStart(long files) {
  files = std::min(files, hours_ - next_);
  if (files <= 0 || next_ + files > reach_ + kSlots) return false;
  for (long hour = next_; hour < next_ + files; ++hour) {
    if (SlotOf(hour).state != State::kFree) return false;
  }
  return true;
}

void HourFetcher::Work(int worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_) return;
    // Beyond the count that may read now, a worker waits apart, so that a
    // wake for a file always reaches one that may read it.
    if (worker >= count_.active()) {
      // A wake meant for a file goes on to a worker that may read it.
      if (CanStart(kWakeFiles)) work_.notify_one();
      parked_.wait(hold, [&] { return stop_ || worker < count_.active(); });
      continue;
    }
    // A worker that has nothing to start sleeps until a few files can be
    // started, and is woken alone; one that wakes wakes the next where there
    // is more. Where waking a thread is a round through the system (as under
    // Wine), a wake for every file costs more than the file.
    if (!CanStart(1)) {
      work_.wait(hold, [this] { return stop_ || CanStart(kWakeFiles); });
      continue;
    }
    long hour = next_++;
    if (CanStart(kWakeFiles)) work_.notify_one();
    Slot& slot = SlotOf(hour);
    slot.hour = hour;
    slot.state = State::kReading;
    hold.unlock();
    // The slot is this worker's alone while it reads: the scan waits for it.
    bool read = fetch_(hour, &slot.file);
    hold.lock();
    slot.state = read ? State::kRead : State::kNothing;
    if (read) {
      int before = count_.active();
      count_.Read(std::chrono::duration<double>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
      if (count_.active() > before) parked_.notify_all();
    }
    if (scan_waits_) read_.notify_all();
  }
}

void HourFetcher::Reach(long hour) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    reach_ = hour;
    next_ = std::max(next_, hour);
    for (Slot& slot : slots_) {
      if (slot.hour < hour &&
          (slot.state == State::kRead || slot.state == State::kNothing))
        slot.state = State::kFree;
    }
    if (!CanStart(kWakeFiles)) return;
  }
  work_.notify_one();
}

const platform::FetchedFile* HourFetcher::Take(long hour) {
  std::unique_lock<std::mutex> hold(lock_);
  if (next_ <= hour) {
    // No worker has started it, and now none will.
    next_ = hour + 1;
    return nullptr;
  }
  Slot& slot = SlotOf(hour);
  if (slot.hour != hour) return nullptr;
  scan_waits_ = true;
  read_.wait(hold, [&] { return slot.state != State::kReading; });
  scan_waits_ = false;
  if (slot.state != State::kRead) return nullptr;
  slot.state = State::kTaken;
  return &slot.file;
}

void HourFetcher::Release(long hour) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& slot = SlotOf(hour);
    if (slot.hour == hour) slot.state = State::kFree;
    if (!CanStart(kWakeFiles)) return;
  }
  work_.notify_one();
}
