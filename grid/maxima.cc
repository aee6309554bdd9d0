#include "grid/maxima.h"

#include <algorithm>

MaximaGrid Maxima;

void MaximaGrid::RowValues(int y, std::int32_t* values) const {
  const std::int16_t* keys = Row(y);
  for (int x = 0; x < shape_.columns; ++x) values[x] = keys[x] - kKeyOfZero;
}

// Every cell of the storage is cleared, not only the grid's: Reshape may put
// the cells on a larger grid before the first offer.
void MaximaGrid::Clear(const GridShape& shape) {
  shape_ = shape;
  std::fill(keys_, keys_ + kMaxGridCells, kKeyOfZero);
}

void MaximaGrid::ClearToNone(const GridShape& shape) {
  // Flagged words have keys up to 0x4FFF (rw/rw_decode.h): 0x5FFF stays
  // below every accepted key and above every flagged one.
  shape_ = shape;
  std::fill(keys_, keys_ + kMaxGridCells, kKeyOfZero - 1);
}

void ClearMaxima() { Maxima.Clear(); }
