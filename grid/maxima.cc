#include "grid/maxima.h"

#include <algorithm>

MaximaGrid Maxima;

void MaximaGrid::RowValues(int y, std::int32_t* values) const {
  const std::int16_t* keys = Row(y);
  for (int x = 0; x < kCells; ++x) values[x] = keys[x] - kKeyOfZero;
}

void MaximaGrid::Clear() {
  std::fill(keys_, keys_ + kCells * kCells, kKeyOfZero);
}

void MaximaGrid::ClearToNone() {
  // Flagged words have keys up to 0x4FFF (rw/rw_decode.h): 0x5FFF stays
  // below every accepted key and above every flagged one.
  std::fill(keys_, keys_ + kCells * kCells, kKeyOfZero - 1);
}

void ClearMaxima() { Maxima.Clear(); }
