// Compiled for the x86-64 baseline (SSE2), which every such processor has.
#include "grid/fold_steps.h"
#include "grid/fold_steps_loop.h"

void FoldStepsOfTileBaseline(const StepBatch& batch, const StepTile& tile) {
  FoldStepsOfTileLoop(batch, tile);
}
