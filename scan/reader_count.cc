/*
 * Measures reading speed with all workers, then with half, and sets the active count from the two
 * rates. Only calls that start a phase change it.
 */
#include "scan/reader_count.h"

#include <algorithm>

int ReaderCount::Choose(int all, double all_rate, int fewer,
                        double fewer_rate) {
  return fewer_rate >= all_rate ? fewer : all;
}

void ReaderCount::Read(double seconds) {
  long file = files_++;
  if (!kSchedule.StartsPhase(file)) return;
  int fewer = std::max(1, all_ / 2);
  switch (kSchedule.PhaseOf(file)) {
    case TrySchedule::Phase::kFirstWay:
      // A try starts with all workers.
      active_ = all_;
      start_ = seconds;
      break;
    case TrySchedule::Phase::kSecondWay:
      // Calls 0 and 192 bound 192 reads; the floor prevents division by zero if the clock stood
      // still.
      all_rate_ = kTryFiles / std::max(seconds - start_, 1e-9);
      active_ = fewer;
      start_ = seconds;
      break;
    case TrySchedule::Phase::kWinner: {
      double fewer_rate = kTryFiles / std::max(seconds - start_, 1e-9);
      active_ = Choose(all_, all_rate_, fewer, fewer_rate);
      break;
    }
  }
}
