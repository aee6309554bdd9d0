// Helpers for the tests on either system: temporary directories, files, RW
// files built from cell words, the result file that their maxima give, and
// the I/O code that a call raised.
#ifndef RWMAXIMA_TESTS_TEST_FILES_H_
#define RWMAXIMA_TESTS_TEST_FILES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"

/// A fresh directory, removed with everything in it at the end of its scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  /// The file that a name below the directory stands for, its parts joined
  /// with '/' or '\\' as the program joins them: every '\\' a '/'.
  std::string Path(const std::string& joined) const;
  /// Writes `bytes` to Path(joined), creating the directories on the way;
  /// returns that path.
  std::string Put(const std::string& joined, const std::string& bytes) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirs(const std::string& path);

/// The I/O code of the EInOutError that `call` raised, or 0 when it
/// returned.
template <typename Call>
int IoCodeOf(Call&& call) {
  try {
    call();
    return 0;
  } catch (const EInOutError& e) {
    return e.ErrorCode();
  }
}

/// The I/O code and the file name of the EInOutError that `call` raised,
/// or {0, ""} when it returned.
template <typename Call>
std::pair<int, std::string> IoErrorOf(Call&& call) {
  try {
    call();
    return {0, ""};
  } catch (const EInOutError& e) {
    return {e.ErrorCode(), e.FileName()};
  }
}

/// The cell words of an RW file's bytes: what follows its first byte 3.
std::vector<std::uint16_t> WordsAfterHeader(const std::string& bytes);

/// The 810,000 cell words of one RW file, row y = 1 first.
class RwCells {
 public:
  RwCells() : words_(810000, 0) {}
  explicit RwCells(std::uint16_t fill) : words_(810000, fill) {}
  /// The cells of a whole RW file (for example a real one).
  static RwCells FromFile(const std::string& bytes);
  /// Words of every kind, drawn from `seed`: half of them values without
  /// flags (0 to 4095, bit 12 set or not), the rest any 16 bits.
  static RwCells Random(unsigned seed);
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
  /// Every cell `fill` until a value is offered to it (-1: a result that
  /// tells cells without any value from dry ones).
  explicit ExpectedGrid(std::int32_t fill) : cells_(810000, fill) {}
  void Offer(const RwCells& file);
  std::int32_t& at(int x, int y) { return cells_[RwCells::Index(x, y)]; }
  /// The whole result file as it must read; with `decimal_point`, its corner
  /// lines with '.' in place of ','.
  std::string RasterFile(bool decimal_point = false) const;

 private:
  std::vector<std::int32_t> cells_;
};

#endif  // RWMAXIMA_TESTS_TEST_FILES_H_
