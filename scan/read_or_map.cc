/*
 * Times both ways over a few files each, then keeps the cheaper. MapNext only picks the way; the
 * file count moves on in Done alone.
 */
#include "scan/read_or_map.h"

bool ReadOrMap::MapNext(bool* timed) const {
  TrySchedule::Phase phase = kSchedule.PhaseOf(files_);
  *timed = phase != TrySchedule::Phase::kWinner;
  return *timed ? phase == TrySchedule::Phase::kFirstWay : map_;
}

void ReadOrMap::Done(bool timed, std::int64_t nanoseconds) {
  long file = files_++;
  if (!timed) return;
  TrySchedule::Phase phase = kSchedule.PhaseOf(file);
  int mapped = phase == TrySchedule::Phase::kFirstWay ? 1 : 0;
  spent_[mapped] += nanoseconds;
  if (!kSchedule.EndsTry(file)) return;
  // One way's try is over: its cost per file, smoothed over the tries.
  double cost = static_cast<double>(spent_[mapped]) / kTryFiles;
  // A negative cost means no try yet; after that 100, then 1100, gives 600.
  cost_[mapped] = cost_[mapped] < 0 ? cost : (cost_[mapped] + cost) / 2;
  spent_[mapped] = 0;
  if (phase == TrySchedule::Phase::kSecondWay) map_ = cost_[1] <= cost_[0];
}
