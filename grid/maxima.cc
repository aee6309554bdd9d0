#include "grid/maxima.h"

#include <cstring>

MaximaGrid Maxima;

void ClearMaxima() {
  for (int y = 1; y <= kCells; ++y) {
    std::memset(Maxima.Row(y), 0, sizeof(std::int32_t) * kCells);
  }
}
