// FoldHourOfBand for x86-64: the AVX2 build where the processor has AVX2,
// else the baseline build.
#include "grid/fold_hour.h"

#include "base/processor.h"

std::vector<FoldHourBuild> FoldHourBuilds() {
  std::vector<FoldHourBuild> builds;
  if (HasAvx2()) builds.push_back({"AVX2", FoldHourOfBandAvx2});
  builds.push_back({"baseline (SSE2)", FoldHourOfBandBaseline});
  return builds;
}

void FoldHourOfBand(const HourOfBand& band) {
  static const auto build =
      HasAvx2() ? FoldHourOfBandAvx2 : FoldHourOfBandBaseline;
  build(band);
}
