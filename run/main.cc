// rwmaxima: the largest hourly value of every radar cell over a period of
// days, from an archive of RADOLAN RW files, as an ESRI ASCII raster.
#include "run/run_driver.h"

int main() {
  try {
    return RunProgram();
  } catch (const Exception& E) {
    // The report line itself could not be written.
    LastResort(E);
    return 1;
  }
}
