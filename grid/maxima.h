// The grid `Maxima`: for every cell of the 900 x 900 composite, the largest
// value offered since the last ClearMaxima.
//
// Cells are indexed [x, y], both 1 to 900: x the column, y the row in the
// order of the RW files (y = 1 is the first row stored). The rows are held
// one after another in that order, as in an RW file, so that a whole file
// can be offered in one pass; the grid starts on a cache line.
#ifndef RWMAXIMA_GRID_MAXIMA_H_
#define RWMAXIMA_GRID_MAXIMA_H_

#include <cstdint>

constexpr int kCells = 900;  // columns per row and rows per grid

class alignas(64) MaximaGrid {
 public:
  std::int32_t operator()(int x, int y) const { return Row(y)[x - 1]; }

  /// The 900 cells x = 1 to 900 of row y.
  std::int32_t* Row(int y) { return cells_ + (y - 1) * kCells; }
  const std::int32_t* Row(int y) const { return cells_ + (y - 1) * kCells; }

 private:
  std::int32_t cells_[kCells * kCells];
};

/// The one grid of the program, in static, zero-filled storage.
extern MaximaGrid Maxima;

/// Sets every cell to 0.
void ClearMaxima();

/// Cell [x, y] takes `Wert` when `Wert` is not smaller than it (signed).
inline void OfferMaximum(int x, int y, std::int32_t Wert) {
  std::int32_t& cell = Maxima.Row(y)[x - 1];
  if (Wert >= cell) cell = Wert;
}

#endif  // RWMAXIMA_GRID_MAXIMA_H_
