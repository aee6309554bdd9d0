// The command line of a batch run: rwmaxima [OPTIONS] START END ARCHIVE
// [RESULTDIR], read by GNU conventions (long options with `=` or a separate
// operand, short forms that may be bundled, `--` ends the options).
#ifndef RWMAXIMA_RUN_OPTIONS_H_
#define RWMAXIMA_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rw/hourly_names.h"

/// Whether a batch run writes one set of results for the whole period, or
/// one for each calendar month or year in it.
enum class Split { kNone, kMonth, kSeason, kYear };

/// The form a batch run writes its results in: ESRI ASCII rasters with a
/// projection file beside each, or GeoTIFF or NetCDF files.
enum class ResultFormat { kAsc, kTif, kNc };

/// A threshold whose episodes a batch run counts (--exceed=DURATION:MM): the
/// sums of `minutes` minutes that reach `tenths` tenths of a millimetre.
struct ExceedOption {
  int minutes;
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
  /// In minutes, rising, each once: multiples of the product's step, at
  /// most 72 hours.
  std::vector<int> durations = {60};
  bool hour_of_max = false;
  bool valid_hours = false;
  std::vector<ExceedOption> exceed;  // rising by minutes, then tenths, once
  bool nodata = false;
  /// The sums written as millimetres with decimals rather than as integers
  /// of the product's unit.
  bool mm = false;
  bool decimal_point = false;
  Split split = Split::kNone;
  ResultFormat format = ResultFormat::kAsc;
  bool verbose = false;
  bool quiet = false;
  /// Which files the scan looks for, and how many steps a day has.
  Product product = Product::kRw;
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

/// The longest duration a run takes, in minutes.
inline constexpr int kLongestMinutes = 72 * 60;

/// The minutes of a step of the files a run of `options` reads: an hour
/// for RW, 5 minutes for YW. Every duration is a multiple of it.
int StepMinutesOf(const BatchOptions& options);

/// The decimals of the unit of the files' values in millimetres: 1 for the
/// tenths of RW, 2 for the hundredths of YW.
int UnitDecimalsOf(const BatchOptions& options);

/// A duration as results and messages name it: whole hours as hours
/// ("6h"), any other as minutes ("5min", "90min").
std::string DurationText(int minutes);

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
