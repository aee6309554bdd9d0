// FoldStepsOfTile for every processor but x86-64: the plain loop, which the
// compiler vectorises for the target (NEON on 64-bit ARM).
#include "grid/fold_steps.h"
#include "grid/fold_steps_loop.h"

void FoldStepsOfTile(const StepBatch& batch, const StepTile& tile) {
  FoldStepsOfTileLoop(batch, tile);
}

std::vector<FoldStepsBuild> FoldStepsBuilds() {
  return {{"plain", FoldStepsOfTile}};
}
