// The command line of a batch run: rwmaxima [OPTIONS] START END ARCHIVE
// [RESULTDIR], read by GNU conventions (long options with `=` or a separate
// operand, short forms that may be bundled, `--` ends the options).
#ifndef RWMAXIMA_RUN_OPTIONS_H_
#define RWMAXIMA_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Whether a batch run writes one set of results for the whole period, or
/// one for each calendar month or year in it.
enum class Split { kNone, kMonth, kSeason, kYear };

/// The form a batch run writes its results in: ESRI ASCII rasters with a
/// projection file beside each, or GeoTIFF or NetCDF files.
enum class ResultFormat { kAsc, kTif, kNc };

/// A threshold whose episodes a batch run counts (--exceed=DURATION:MM): the
/// sums of `hours` hours that reach `tenths` tenths of a millimetre.
struct ExceedOption {
  int hours;
  std::int32_t tenths;
  bool operator==(const ExceedOption&) const = default;
  auto operator<=>(const ExceedOption&) const = default;
};

/// What a batch run is asked to do.
struct BatchOptions {
  double datumZeitstart = 0;  // first day
  double datumZeitende = 0;   // end day, not scanned; after the first day
  std::int32_t AnzahlTage = 0;
  /// The archive root and the result directory as given, each with a
  /// separator added where it does not end in one; empty stays empty (the
  /// working directory).
  std::string Pfad;
  std::string ZielPfad;
  std::vector<int> durations = {1};  // hours, rising, each once
  bool hour_of_max = false;
  bool valid_hours = false;
  std::vector<ExceedOption> exceed;  // rising by hours, then tenths, each once
  bool nodata = false;
  bool decimal_point = false;
  Split split = Split::kNone;
  ResultFormat format = ResultFormat::kAsc;
  bool verbose = false;
  bool quiet = false;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  BatchOptions options;
  /// For kUsageError: what is wrong, in the program's own words (UTF-8).
  std::string error;
  /// Whether an operand holds a '"' (where the command line's quotes were
  /// not as meant, on a system whose names hold none).
  bool quote_in_operand = false;
};

/// Reads the words after the program's name. `separator` is the one added to
/// a directory that ends in none. Nothing is looked at on disk.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             char separator);

/// The usage error's line on standard error (UTF-8, without its line end).
std::string UsageErrorLine(std::string_view error);
/// The line that follows a usage error of `command` on standard error where
/// an operand holds a '"', which no name of the system holds: how to quote a
/// folder (UTF-8, without its line end); else empty.
std::string QuotingHint(const CommandLine& command);

/// The text of --help and of --version (UTF-8, lines ended by LF).
std::string HelpText();
std::string VersionText();

/// Why the directories of `options` cannot be used (UTF-8), or empty when
/// both exist.
std::string DirectoryError(const BatchOptions& options);

#endif  // RWMAXIMA_RUN_OPTIONS_H_
