#include "scan/read_or_map.h"

bool ReadOrMap::MapNext(bool* timed) const {
  long step = files_ % kTryEvery;
  *timed = step < 2 * kTryFiles;
  return *timed ? step < kTryFiles : map_;
}

void ReadOrMap::Done(bool timed, std::int64_t nanoseconds) {
  long step = files_++ % kTryEvery;
  if (!timed) return;
  int mapped = step < kTryFiles ? 1 : 0;
  spent_[mapped] += nanoseconds;
  if (step != kTryFiles - 1 && step != 2 * kTryFiles - 1) return;
  // One way's try is over: its cost per file, smoothed over the tries.
  double cost = static_cast<double>(spent_[mapped]) / kTryFiles;
  cost_[mapped] = cost_[mapped] < 0 ? cost : (cost_[mapped] + cost) / 2;
  spent_[mapped] = 0;
  if (step == 2 * kTryFiles - 1) map_ = cost_[1] <= cost_[0];
}
