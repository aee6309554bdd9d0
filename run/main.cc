// rwmaxima: the largest hourly value of every radar cell over a period of
// days, from an archive of RADOLAN RW files, as an ESRI ASCII raster.
// Without arguments the console dialogue asks for the period; with them, a
// batch run takes it from the command line.
#include "run/batch.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  try {
    return argc > 1 ? RunBatch(argc, argv) : RunProgram();
  } catch (const Exception& E) {
    // The report line itself could not be written.
    LastResort(E);
    return 1;
  }
}
