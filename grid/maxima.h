// The grid `Maxima`: for every cell of the run's grid (the 900 x 900
// composite, or the 1,100 rows of 900 of the reprocessed products), the
// largest value offered since the last ClearMaxima.
//
// Cells are indexed [x, y]: x the column, 1 to the grid's columns, y the row
// in the order of the RW files (y = 1 is the first row stored, the southern),
// 1 to its rows. The rows are held one after another in that order, as in an
// RW file, so that a whole file can be offered in one pass; the grid starts
// on a cache line. Its storage holds the largest grid a file can bring
// (kMaxGridCells); its shape says how much of it the run's grid takes.
//
// Offered values are 0 to 4095. A cell holds a 16-bit working key, not the
// value: kKeyOfZero + the largest value offered, or kKeyOfZero itself while
// nothing was. Every key below kKeyOfZero stands for "nothing offered", so a
// run of cells is folded in with a plain signed maximum, whatever the keys
// came from. The values read out are signed 32-bit.
#ifndef RWMAXIMA_GRID_MAXIMA_H_
#define RWMAXIMA_GRID_MAXIMA_H_

#include <cstddef>
#include <cstdint>

#include "grid/grid_shape.h"

/// Columns per row and rows of the 900 x 900 grid (kRwGrid).
constexpr int kCells = 900;
/// The cells of the largest grid a file brings: kExtendedGrid's 990,000.
constexpr std::size_t kMaxGridCells = 990000;
static_assert(static_cast<std::size_t>(kExtendedGrid.columns) *
                  kExtendedGrid.rows ==
              kMaxGridCells);
constexpr std::int16_t kKeyOfZero = 0x6000;

/// The cells of a grid of `shape`.
constexpr std::size_t CellCount(const GridShape& shape) {
  return static_cast<std::size_t>(shape.columns) *
         static_cast<std::size_t>(shape.rows);
}

class alignas(64) MaximaGrid {
 public:
  /// Every cell 0, on kRwGrid.
  MaximaGrid() { Clear(); }

  /// The value of cell [x, y]: 0 where nothing (or only 0) was offered.
  std::int32_t operator()(int x, int y) const {
    return Row(y)[x - 1] - kKeyOfZero;
  }

  /// Writes the values of the cells of row y, x = 1 to the grid's columns,
  /// to `values`.
  void RowValues(int y, std::int32_t* values) const;

  /// The keys of the cells x = 1 to the grid's columns of row y.
  std::int16_t* Row(int y) { return keys_ + (y - 1) * shape_.columns; }
  const std::int16_t* Row(int y) const {
    return keys_ + (y - 1) * shape_.columns;
  }

  /// The grid the cells are on, and how many they are.
  const GridShape& shape() const { return shape_; }
  std::size_t cells() const { return CellCount(shape_); }

  /// Sets every cell to 0, on `shape`.
  void Clear(const GridShape& shape = kRwGrid);
  /// As Clear, but every cell reads -1 until an accepted value reaches it
  /// (a key below kKeyOfZero that no flagged word's key exceeds), so that a
  /// cell without any value can be told from a dry one.
  void ClearToNone(const GridShape& shape = kRwGrid);
  /// Puts the cells, cleared and not offered anything since, on `shape`
  /// (at most kMaxGridCells cells): the run's grid, once its first file
  /// tells it.
  void Reshape(const GridShape& shape) { shape_ = shape; }

 private:
  GridShape shape_ = kRwGrid;
  std::int16_t keys_[kMaxGridCells];
};

/// The one grid of the program, in static storage.
extern MaximaGrid Maxima;

/// Sets every cell to 0, on the 900 x 900 grid.
void ClearMaxima();

/// Cell [x, y] takes `Wert` (0 to 4095) when `Wert` is not smaller than it.
inline void OfferMaximum(int x, int y, std::int32_t Wert) {
  std::int16_t key = static_cast<std::int16_t>(kKeyOfZero + Wert);
  std::int16_t& cell = Maxima.Row(y)[x - 1];
  if (key >= cell) cell = key;
}

#endif  // RWMAXIMA_GRID_MAXIMA_H_
