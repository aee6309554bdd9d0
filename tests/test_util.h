// Helpers for the whole-program tests: runs of the built rwmaxima with chosen
// input bytes, either the Linux program itself or the Windows one
// (rwmaxima.exe) under Wine, and the transcripts they must print.
#ifndef RWMAXIMA_TESTS_TEST_UTIL_H_
#define RWMAXIMA_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_files.h"

/// The answers of a dialogue, one per line.
std::string Answers(int y1, int m1, int d1, int y2, int m2, int d2,
                    const std::string& Pfad, const std::string& ZielPfad);

struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // or -signal number
};

/// Whether the program under test is the Windows build, rwmaxima.exe, run
/// under Wine. The tests then expect what Windows shows wherever Windows and
/// Linux differ; where Wine differs from Windows, a test says which it checks.
bool ForWindows();

/// Whether the program under test runs under an emulator (qemu-user, for a
/// program built for another processor); the tests then expect what the
/// program shows on that processor's Linux.
bool Emulated();

/// The program's own text `utf8` as it reaches a pipe in the tests' default
/// locale: UTF-8 from the Linux program, code page 1252 (the ANSI code page of
/// that locale under Wine) from the Windows one, where ä, ö and ü are a byte
/// each.
std::string OwnText(const std::string& utf8);

/// Where a Windows program runs: the private Wine prefix beside the test
/// executable, created with its persistent wineserver before the tests run.
std::string WinePrefix();
/// scripts/wine-run, which runs every Windows program of the tests under
/// Wine (with --server, Wine's wineserver) in the prefix WINEPREFIX.
extern const std::string kWineRun;

struct ProgramOptions {
  std::string input;
  std::string cwd;
  /// Environment entries; the locale variables of the test's own
  /// environment are dropped and the default locale is set unless LC_ALL is
  /// given here: C for the Linux program, C.UTF-8 (Wine's en-US user locale,
  /// code page 1252, UTF-8 names on disk) for the Windows one.
  std::vector<std::string> env;
  bool close_stdout = false;        // descriptor 1 not open
  bool stdout_reader_gone = false;  // a pipe whose reading end is closed
  /// Called once, when the first output arrives (the program is running);
  /// `late_input` is written to its standard input after that.
  std::function<void(pid_t)> on_first_output;
  std::string late_input;
  /// Words put before the program's path on its command line (a wrapper
  /// such as unshare); the program's command (Wine and the program's path
  /// for a Windows program) is then passed to it.
  std::vector<std::string> wrapper;
  /// Runs the program as the user and group nobody.
  bool as_nobody = false;
  /// Another copy of the program to run (default: the built one).
  std::string executable;
  /// Words after the program's path on its command line.
  std::vector<std::string> args;
  /// For the Windows program in a user locale other than the default one:
  /// values of the user's regional settings (HKCU\Control Panel\International,
  /// for example sShortDate, dd.MM.yyyy) set before the run.
  std::vector<std::pair<std::string, std::string>> user_settings;
  /// How long the program may stay silent before it counts as hung and is
  /// ended: far longer than any run is silent, even on a loaded machine with
  /// two cores under Wine. A test that could hang on a FIFO says less.
  int silence_limit_ms = 120000;
};

/// A test whose program runs in a fresh working directory, `dir_`.
class ProgramTest : public ::testing::Test {
 protected:
  /// The options of a run in `dir_` with `input`.
  ProgramOptions Options(const std::string& input) const;
  /// Runs the program with `input` and the environment entries `env`.
  ProgramRun Run(const std::string& input,
                 std::vector<std::string> env = {}) const;
  ScopedTempDir dir_;
};

/// The directory (for LOCPATH) of the locales `names`, such as de_DE.UTF-8
/// or de_DE.ISO-8859-1, built with localedef once per test program; empty
/// when localedef cannot build one of them here.
std::string BuiltLocales(const std::vector<std::string>& names);

/// Whether this machine lets a test mount a tmpfs with the mount options
/// `options` (size=1m, nodev) in a mount namespace of its own.
bool TmpfsMountable(const std::string& options);
/// ProgramOptions::wrapper words that run the program in a mount namespace
/// of its own with such a tmpfs over `dir` (a name relative to the working
/// directory), then the shell command `then`, in which "$0" "$@" is the
/// program's command.
std::vector<std::string> WithTmpfs(
    const std::string& options, const std::string& dir,
    const std::string& then = "exec \"$0\" \"$@\"");

/// For on_first_output: lowers the descriptor limit of the running program
/// to its lowest free descriptor number, so that its next open fails.
void NoMoreDescriptors(pid_t pid);

/// Runs the built rwmaxima and waits for its end.
ProgramRun RunRwmaxima(const ProgramOptions& options);

/// For a Windows program that a test starts by other means (in a console, from
/// a launcher): holds the Wine prefix for a run with the environment entries
/// `env` (as ProgramOptions::env), sets the user's regional settings
/// `user_settings` first, calls `run`, and after a run in a locale other than
/// the default one puts the default settings back before giving it up.
void InWinePrefix(
    const std::vector<std::string>& env,
    const std::vector<std::pair<std::string, std::string>>& user_settings,
    const std::function<void()>& run);

/// The whole environment of a Windows program run with the entries `env`.
std::vector<std::string> WineEnvironment(const std::vector<std::string>& env);

/// A Windows helper program (for example one that holds a file open) run
/// under Wine in the background beside the program under test: its
/// standard input is a pipe that the destructor closes before it waits for
/// the helper's end.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& command);
  ~BackgroundProgram();
  /// The next line of its standard output, without the line break; empty
  /// once it has ended.
  std::string ReadLine();
  /// Writes `line` and a line break to its standard input.
  void WriteLine(const std::string& line);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int lock_ = -1;
};

// Pieces of the transcript of a run whose standard output is not a
// terminal, so that prompts run on into what follows them.
extern const std::string kIntro;        // lines 2 to 6, after the banner
extern const std::string kDatePrompts;  // year, month and day prompts
extern const std::string kEndQuestion;  // " " line, question, " " line
extern const std::string kPathPrompts;  // both path prompts

/// The transcript after the banner up to the blank line that follows the
/// path answers, for a complete dialogue in the default locale. The dates
/// are given as dd.mm.yyyy and appear as the program under test shows them
/// there: so on Linux, as M/d/yyyy (en-US) from the Windows program.
std::string DialogueTranscript(const std::string& start_date,
                               const std::string& end_date, int AnzahlTage);
/// The same with the dates as shown.
std::string PeriodTranscript(const std::string& start_shown,
                             const std::string& end_shown, int AnzahlTage);

/// The name of an hourly file of day `d` of month `m` of year `y` below the
/// archive's root, as the program joins it:
/// "2016\\07\\raa01-rw_10000-1607010050-dwd---bin".
std::string HourName(int y, int m, int d, int hour, int minute);

/// The console lines that the scan of day `d` of month `m` of year `y` below
/// the root `Pfad` prints: each hour in `found` the name of its file of the
/// minute given there, every other hour "Fehler in: " and the name of its
/// minute-45 file.
std::string DayLines(const std::string& Pfad, int y, int m, int d,
                     const std::map<int, int>& found = {});

/// `path` in the Windows notation: every '/' a '\\'.
std::string Backslashed(std::string path);

/// Whether `text` has the shape `shape`: a '9' there stands for any digit,
/// every other character for itself.
bool HasShape(const std::string& text, const std::string& shape);

/// Every date shape of `dates`, two blanks, and every time shape of `times`.
std::vector<std::string> BannerShapes(const std::vector<std::string>& dates,
                                      const std::vector<std::string>& times);

/// The shapes of the banner's date and time in the en-US forms of Windows:
/// M/d/yyyy, and h:mm:ss with AM or PM.
extern const std::vector<std::string> kWindowsUsShapes;

/// Checks that `err` holds the two lines of the last resort for an I/O error
/// with `message`, the code address left open (16 hex digits on Windows).
void ExpectLastResort(const std::string& err, const std::string& message);

/// The shapes of the banner's date and time in the default locale.
std::vector<std::string> DefaultBannerShapes();

/// Checks that `out` opens with the banner line, its date and time of one
/// of the shapes `shapes`; returns what follows it.
std::string AfterBanner(
    const std::string& out,
    const std::vector<std::string>& shapes = DefaultBannerShapes());

#endif  // RWMAXIMA_TESTS_TEST_UTIL_H_
