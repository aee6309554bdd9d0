#include "rw/offer_cells.h"

namespace {

using OfferCellsBuild = void (*)(const std::uint8_t*, std::int16_t*, std::size_t);

OfferCellsBuild ChooseBuild() {
  // Also valid before the runtime's own constructors have asked the CPU.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? OfferCellsAvx2 : OfferCellsBaseline;
}

}  // namespace

void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n) {
  static const OfferCellsBuild build = ChooseBuild();
  build(words, keys, n);
}
