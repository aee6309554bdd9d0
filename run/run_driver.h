// The run from the banner to the result file, inside its one failure frame.
#ifndef RWMAXIMA_RUN_RUN_DRIVER_H_
#define RWMAXIMA_RUN_RUN_DRIVER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/errors.h"

/// What the dialogue settles: the period and the two directories.
struct Period {
  double datumZeitstart;  // first day
  double datumZeitende;   // end day as entered; not scanned
  std::int32_t AnzahlTage;
  std::string Pfad;      // archive root, exactly as typed
  std::string ZielPfad;  // result directory, exactly as typed
};

/// The console dialogue from the banner to the blank line after the path
/// answers, with `datumZeit` shown in the banner. Raises the invalid-number
/// error for an answer that is no number, the invalid-date error for a date
/// that is none, and the I/O error of a failed console statement.
Period HoldDialogue(double datumZeit);

/// The program's one failure frame: runs `run`, and hands a failure of any
/// of the program's kinds (memory that runs out as EOutOfMemory) to
/// `report`. Returns 0 after a complete run, 1 after a report. What
/// `report` raises escapes.
int RunGuarded(const std::function<void()>& run,
               const std::function<void(const Exception& E)>& report);

/// Runs the program once: dialogue, scan of the period, result file. Returns
/// the exit status: 0 after a complete run, 1 after the report line of a
/// failure. A failure to write the report line itself escapes as Exception.
int RunProgram();

/// The last resort for an error whose report line could not be written: two
/// lines on standard error.
void LastResort(const Exception& E);

#endif  // RWMAXIMA_RUN_RUN_DRIVER_H_
