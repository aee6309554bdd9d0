// OfferCells and OfferCellsOfThree for x86-64: the AVX2 builds where the
// processor has AVX2, else the baseline builds.
#include "rw/offer_cells.h"

#include "base/processor.h"

std::vector<OfferCellsBuild> OfferCellsBuilds() {
  std::vector<OfferCellsBuild> builds;
  if (HasAvx2())
    builds.push_back({"AVX2", OfferCellsAvx2, OfferCellsOfThreeAvx2});
  builds.push_back(
      {"baseline (SSE2)", OfferCellsBaseline, OfferCellsOfThreeBaseline});
  return builds;
}

void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n) {
  static const auto build = HasAvx2() ? OfferCellsAvx2 : OfferCellsBaseline;
  build(words, keys, n);
}

void OfferCellsOfThree(const std::uint8_t* const* words, std::int16_t* keys,
                       std::size_t n) {
  static const auto build =
      HasAvx2() ? OfferCellsOfThreeAvx2 : OfferCellsOfThreeBaseline;
  build(words, keys, n);
}
