// A batch run from the command line: the period and the directories come
// as arguments (run/options.h), the hourly lines only on request, a
// progress line on a terminal, one summary line at the end, and every result
// with its .prj beside it, replacing an earlier run's all or none
// (run/result_files.h).
#ifndef RWMAXIMA_RUN_BATCH_H_
#define RWMAXIMA_RUN_BATCH_H_

#include <string>
#include <vector>

struct BatchOptions;

/// Runs the program with the command line `argv` (more than the program's
/// name). Returns the exit status: 0 after a complete run; 1 after a failure,
/// whose report line goes to standard error, and after an earlier result
/// that cannot be replaced, found before the scan; 2 for a command line that
/// cannot be run, a name of the results' files over the limit among them
/// (one line on standard error); 3 when the whole period had no hourly file
/// at all (nothing is written, the earlier results stay). A failure to
/// write to standard error escapes as Exception.
int RunBatch(int argc, char** argv);

/// Every file a run of `options` writes, in the order it writes them: for
/// each segment of the period (the whole period; with --split each calendar
/// month or year in it, the first and the last cut to the period), each of
/// its results' rasters, then that raster's projection.
std::vector<std::string> ResultNames(const BatchOptions& options);

#endif  // RWMAXIMA_RUN_BATCH_H_
