// FoldHourOfBand for x86-64: the AVX2 build where the processor has AVX2,
// else the baseline build.
#include "grid/fold_hour.h"

namespace {

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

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
