// Helpers for the tests: temporary directories, files, RW files built from
// cell words, and runs of the built rwmaxima with chosen input bytes, either
// the Linux program itself or the Windows one (rwmaxima.exe) under Wine.
#ifndef RWMAXIMA_TESTS_TEST_UTIL_H_
#define RWMAXIMA_TESTS_TEST_UTIL_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/// A fresh directory, removed with everything in it at the end of its scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirs(const std::string& path);

/// The cell words of an RW file's bytes: what follows its first byte 3.
std::vector<std::uint16_t> WordsAfterHeader(const std::string& bytes);

/// The 810,000 cell words of one RW file, row y = 1 first.
class RwCells {
 public:
  RwCells() : words_(810000, 0) {}
  explicit RwCells(std::uint16_t fill) : words_(810000, fill) {}
  /// The cells of a whole RW file (for example a real one).
  static RwCells FromFile(const std::string& bytes);
  void Set(int x, int y, std::uint16_t word) { words_[Index(x, y)] = word; }
  std::uint16_t Get(int x, int y) const { return words_[Index(x, y)]; }
  static int Index(int x, int y) { return (y - 1) * 900 + (x - 1); }

  /// The file: `header` (which must end with byte 3), the words low byte
  /// first, then `trailer`.
  std::string Bytes(const std::string& header = kHeader,
                    const std::string& trailer = "") const;

  static const std::string kHeader;

 private:
  std::vector<std::uint16_t> words_;
};

/// The per-cell maxima that the program should find, computed here from the
/// cell words on their own terms: a word with any of bits 13 to 15 set offers
/// nothing, any other offers its low 12 bits.
class ExpectedGrid {
 public:
  ExpectedGrid() : cells_(810000, 0) {}
  void Offer(const RwCells& file);
  std::int32_t& at(int x, int y) { return cells_[RwCells::Index(x, y)]; }
  /// The whole result file as it must read.
  std::string RasterFile() const;

 private:
  std::vector<std::int32_t> cells_;
};

/// The answers of a dialogue, one per line.
std::string Answers(int y1, int m1, int d1, int y2, int m2, int d2,
                    const std::string& pfad, const std::string& ziel);

struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // or -signal number
};

/// Whether the program under test is the Windows build, rwmaxima.exe, run
/// under Wine. The tests then expect what Windows shows wherever Windows and
/// Linux differ; where Wine differs from Windows, a test says which it checks.
bool ForWindows();

/// The program's own text `utf8` as it reaches a pipe in the tests' default
/// locale: UTF-8 from the Linux program, code page 1252 (the ANSI code page of
/// that locale under Wine) from the Windows one, where ä, ö and ü are a byte each.
std::string OwnText(const std::string& utf8);

/// Where a Windows program runs: the private Wine prefix beside the test
/// executable, created with its persistent wineserver before the tests run.
std::string WinePrefix();

struct ProgramOptions {
  std::string input;
  std::string cwd;
  /// Environment entries; the locale variables of the test's own
  /// environment are dropped and the default locale is set unless LC_ALL is
  /// given here: C for the Linux program, C.UTF-8 (Wine's en-US user locale,
  /// code page 1252, UTF-8 names on disk) for the Windows one.
  std::vector<std::string> env;
  bool close_stdout = false;      // descriptor 1 not open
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
};

/// For on_first_output: lowers the descriptor limit of the running program
/// to its lowest free descriptor number, so that its next open fails.
void NoMoreDescriptors(pid_t pid);

/// Runs the built rwmaxima and waits for its end.
ProgramRun RunRwmaxima(const ProgramOptions& options);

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

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int lock_ = -1;
};

// Pieces of the transcript of a run whose standard output is not a
// terminal, so that prompts run on into what follows them.
extern const std::string kIntro;         // lines 2 to 6, after the banner
extern const std::string kDatePrompts;   // year, month and day prompts
extern const std::string kEndQuestion;   // " " line, question, " " line
extern const std::string kPathPrompts;   // both path prompts

/// The transcript after the banner up to the blank line that follows the
/// path answers, for a complete dialogue in the default locale. The dates
/// are given as dd.mm.yyyy and appear as the program under test shows them
/// there: so on Linux, as M/d/yyyy (en-US) from the Windows program.
std::string DialogueTranscript(const std::string& von, const std::string& bis,
                               int tage);
/// The same with the dates as shown.
std::string PeriodTranscript(const std::string& von_shown, const std::string& bis_shown,
                             int tage);

/// Whether `text` has the shape `shape`: a '9' there stands for any digit,
/// every other character for itself.
bool HasShape(const std::string& text, const std::string& shape);

/// Checks that `out` opens with the banner line of the default locale;
/// returns what follows it.
std::string AfterBanner(const std::string& out);

#endif  // RWMAXIMA_TESTS_TEST_UTIL_H_
