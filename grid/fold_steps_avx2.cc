// Compiled with -mavx2; called only where the processor has AVX2.
#include "grid/fold_steps.h"
#include "grid/fold_steps_loop.h"

void FoldStepsOfTileAvx2(const StepBatch& batch, const StepTile& tile) {
  FoldStepsOfTileLoop(batch, tile);
}
