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

void ClearMaxima() { Maxima.Clear(); }
