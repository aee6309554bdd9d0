// FoldStepsOfTile for x86-64: the AVX2 build where the processor has AVX2,
// else the baseline build.
#include "grid/fold_steps.h"

#include "base/processor.h"

std::vector<FoldStepsBuild> FoldStepsBuilds() {
  std::vector<FoldStepsBuild> builds;
  if (HasAvx2()) builds.push_back({"AVX2", FoldStepsOfTileAvx2});
  builds.push_back({"baseline (SSE2)", FoldStepsOfTileBaseline});
  return builds;
}

void FoldStepsOfTile(const StepBatch& batch, const StepTile& tile) {
  static const auto build =
      HasAvx2() ? FoldStepsOfTileAvx2 : FoldStepsOfTileBaseline;
  build(batch, tile);
}
