// Files of the reprocessed climatology for the tests, made here: RW and YW
// files on the extended grid (1,100 rows of 900) with the header tokens the
// weather service writes, their cells taken from a 900 x 900 RW file.
#ifndef RWMAXIMA_TESTS_CLIMATE_FILES_H_
#define RWMAXIMA_TESTS_CLIMATE_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_files.h"

/// The 990,000 cell words of a file on the extended grid, row y = 1 (the
/// southern) first, x = 1 (the western) first within a row.
class ExtendedCells {
 public:
  static constexpr int kColumns = 900;
  static constexpr int kRows = 1100;
  /// Where the 900 x 900 grid's cell (x, y) lies here: (x - 80, y + 100).
  static constexpr int kWestShift = 80;
  static constexpr int kSouthShift = 100;

  ExtendedCells() : words_(kColumns * kRows, 0) {}
  /// The cells of the RW file `rw` where they lie on this grid (its columns
  /// 1 to 80 lie west of it); every other cell holds PatternWord.
  static ExtendedCells Around(const RwCells& rw);
  /// The word of a cell that the 900 x 900 grid does not cover: the value
  /// (x + 7 y) mod 4096, with the no-data flag (bit 13) where x + y is a
  /// multiple of 5.
  static std::uint16_t PatternWord(int x, int y);

  void Set(int x, int y, std::uint16_t word) { words_[Index(x, y)] = word; }
  std::uint16_t Get(int x, int y) const { return words_[Index(x, y)]; }
  static int Index(int x, int y) { return (y - 1) * kColumns + (x - 1); }
  /// The file: `header` (ending with byte 3), then the words low byte first.
  std::string Bytes(const std::string& header) const;

 private:
  std::vector<std::uint16_t> words_;
};

enum class Reprocessed { kRw, kYw };

/// The header of the reprocessed product's file of the given time, its end
/// byte included, as the weather service writes it (the tokens of
/// raa01-yw2017.002_10000-2006131525-dwd---bin and of
/// raa01-rw2017.002_10000-1712310850-dwd---bin, with this time): BY, VS, SW,
/// PR (E-01 for RW, E-02 for YW), INT (60, 5), U0, GP1100x 900, MF, VR2017.002
/// and MS.
std::string ReprocessedHeader(Reprocessed product, int year, int month, int day,
                              int hour, int minute);

/// A whole file of `product` at the given time holding `cells`.
std::string ReprocessedFile(Reprocessed product, int year, int month, int day,
                            int hour, int minute, const ExtendedCells& cells);

#endif  // RWMAXIMA_TESTS_CLIMATE_FILES_H_
