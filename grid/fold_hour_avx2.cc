// Compiled with -mavx2; called only where the processor has AVX2.
#include "grid/fold_hour.h"
#include "grid/fold_hour_loop.h"

void FoldHourOfBandAvx2(const HourOfBand& band) { FoldHourOfBandLoop(band); }
