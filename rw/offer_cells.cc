#include "rw/offer_cells.h"

namespace {

using OfferCellsBuild = void (*)(const std::uint8_t*, std::int16_t*, std::size_t);
using OfferCellsOfThreeBuild = void (*)(const std::uint8_t* const*, std::int16_t*, std::size_t);

bool HasAvx2() {
  // Also valid before the runtime's own constructors have asked the CPU.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

OfferCellsBuild ChooseBuild() { return HasAvx2() ? OfferCellsAvx2 : OfferCellsBaseline; }

}  // namespace

void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n) {
  static const OfferCellsBuild build = ChooseBuild();
  build(words, keys, n);
}

void OfferCellsOfThree(const std::uint8_t* const* words, std::int16_t* keys, std::size_t n) {
  static const OfferCellsOfThreeBuild build =
      HasAvx2() ? OfferCellsOfThreeAvx2 : OfferCellsOfThreeBaseline;
  build(words, keys, n);
}
