// Compiled for the x86-64 baseline (SSE2), which every such processor has.
#include "grid/fold_hour.h"
#include "grid/fold_hour_loop.h"

void FoldHourOfBandBaseline(const HourOfBand& band) {
  FoldHourOfBandLoop(band);
}
