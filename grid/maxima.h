// The grid `Maxima`: for every cell of the 900 x 900 composite, the largest
// value offered since the last ClearMaxima.
//
// Cells are indexed [x, y], both 1 to 900: x the column, y the row in the
// order of the RW files (y = 1 is the first row stored). The rows are held
// one after another in that order, as in an RW file, so that a whole file
// can be offered in one pass; the grid starts on a cache line.
//
// Offered values are 0 to 4095. A cell holds a 16-bit working key, not the
// value: kKeyOfZero + the largest value offered, or kKeyOfZero itself while
// nothing was. Every key below kKeyOfZero stands for "nothing offered", so a
// run of cells is folded in with a plain signed maximum, whatever the keys
// came from. The values read out are signed 32-bit.
#ifndef RWMAXIMA_GRID_MAXIMA_H_
#define RWMAXIMA_GRID_MAXIMA_H_

#include <cstdint>

constexpr int kCells = 900;  // columns per row and rows per grid
constexpr std::int16_t kKeyOfZero = 0x6000;

class alignas(64) MaximaGrid {
 public:
  /// Every cell 0.
  MaximaGrid() { Clear(); }

  /// The value of cell [x, y]: 0 where nothing (or only 0) was offered.
  std::int32_t operator()(int x, int y) const {
    return Row(y)[x - 1] - kKeyOfZero;
  }

  /// Writes the values of the 900 cells of row y to `values`.
  void RowValues(int y, std::int32_t* values) const;

  /// The keys of the 900 cells x = 1 to 900 of row y.
  std::int16_t* Row(int y) { return keys_ + (y - 1) * kCells; }
  const std::int16_t* Row(int y) const { return keys_ + (y - 1) * kCells; }

  /// Sets every cell to 0.
  void Clear();
  /// As Clear, but every cell reads -1 until an accepted value reaches it
  /// (a key below kKeyOfZero that no flagged word's key exceeds), so that a
  /// cell without any value can be told from a dry one.
  void ClearToNone();

 private:
  std::int16_t keys_[kCells * kCells];
};

/// The one grid of the program, in static storage.
extern MaximaGrid Maxima;

/// Sets every cell to 0.
void ClearMaxima();

/// Cell [x, y] takes `Wert` (0 to 4095) when `Wert` is not smaller than it.
inline void OfferMaximum(int x, int y, std::int32_t Wert) {
  std::int16_t key = static_cast<std::int16_t>(kKeyOfZero + Wert);
  std::int16_t& cell = Maxima.Row(y)[x - 1];
  if (key >= cell) cell = key;
}

#endif  // RWMAXIMA_GRID_MAXIMA_H_
