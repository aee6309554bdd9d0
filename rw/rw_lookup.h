// Finds the hourly RW files of one day in the archive (named as
// rw/hourly_names.h describes) and decodes them. The minute-50 name is tried
// first, then the minute-45 name.
#ifndef RWMAXIMA_RW_RW_LOOKUP_H_
#define RWMAXIMA_RW_RW_LOOKUP_H_

#include <string>
#include <string_view>

#include "rw/archive_lookup.h"
#include "rw/read_ahead.h"

/// Scans the 24 hours of the day `datumZeitcalc` below the archive root
/// `Pfad`: each hour writes one console line, the path of the file found or
/// "Fehler in: " and the minute-45 path, and every file found is decoded by
/// ReadRwFile. Raises only what the console and ReadRwFile raise. With
/// `read_ahead`, the coming hours' files are hinted to the kernel first.
/// With `archives`, an hour whose both plain files are missing is looked for
/// packed (rw/archive_lookup.h): found, its line names what is read, and
/// what that lookup and read raise ends the run.
void ScanDay(std::string_view Pfad, double datumZeitcalc,
             ReadAhead* read_ahead = nullptr,
             ArchiveLookup* archives = nullptr);

#endif  // RWMAXIMA_RW_RW_LOOKUP_H_
