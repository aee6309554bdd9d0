// FoldHourOfBand for every processor but x86-64: the plain loop, which the
// compiler vectorises for the target (NEON on 64-bit ARM).
#include "grid/fold_hour.h"
#include "grid/fold_hour_loop.h"

void FoldHourOfBand(const HourOfBand& band) { FoldHourOfBandLoop(band); }

std::vector<FoldHourBuild> FoldHourBuilds() {
  return {{"plain", FoldHourOfBand}};
}
