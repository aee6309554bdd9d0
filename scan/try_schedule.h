// The schedule of a choice between two ways of doing the same work, settled
// by trying both now and then and keeping the faster: of every `every`
// items, the first `try_items` go the first way, the next `try_items` the
// second way, and the rest the way the try found faster (as the user of the
// schedule measures it), until the next try. Read-or-map and the reader count
// both follow it, each with its own items and measure.
#ifndef RWMAXIMA_SCAN_TRY_SCHEDULE_H_
#define RWMAXIMA_SCAN_TRY_SCHEDULE_H_

class TrySchedule {
 public:
  enum class Phase { kFirstWay, kSecondWay, kWinner };

  constexpr TrySchedule(long try_items, long every)
      : try_items_(try_items), every_(every) {}

  /// The phase item `item` (counted from 0) falls in.
  constexpr Phase PhaseOf(long item) const {
    long step = item % every_;
    return step < try_items_       ? Phase::kFirstWay
           : step < 2 * try_items_ ? Phase::kSecondWay
                                   : Phase::kWinner;
  }
  /// Whether item `item` is the first of its phase.
  constexpr bool StartsPhase(long item) const {
    long step = item % every_;
    return step == 0 || step == try_items_ || step == 2 * try_items_;
  }
  /// Whether item `item` is the last of a way's try.
  constexpr bool EndsTry(long item) const {
    long step = item % every_;
    return step == try_items_ - 1 || step == 2 * try_items_ - 1;
  }

 private:
  long try_items_;
  long every_;
};

#endif  // RWMAXIMA_SCAN_TRY_SCHEDULE_H_
