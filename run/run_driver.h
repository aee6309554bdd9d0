// The run from the banner to the result file, inside its one failure frame.
#ifndef RWMAXIMA_RUN_RUN_DRIVER_H_
#define RWMAXIMA_RUN_RUN_DRIVER_H_

#include "run/errors.h"

/// Runs the program once: dialogue, scan of the period, result file. Returns
/// the exit status: 0 after a complete run, 1 after the report line of a
/// failure. A failure to write the report line itself escapes as Exception.
int RunProgram();

/// The last resort for an error whose report line could not be written: two
/// lines on standard error.
void LastResort(const Exception& E);

#endif  // RWMAXIMA_RUN_RUN_DRIVER_H_
