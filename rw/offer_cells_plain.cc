// OfferCells and OfferCellsOfThree for every processor but x86-64: the plain
// loops, which the compiler vectorises for the target (NEON on 64-bit ARM).
#include "rw/offer_cells.h"
#include "rw/offer_cells_loop.h"

void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n) {
  OfferCellsLoop(words, keys, n);
}

void OfferCellsOfThree(const std::uint8_t* const* words, std::int16_t* keys,
                       std::size_t n) {
  OfferCellsOfThreeLoop(words, keys, n);
}

std::vector<OfferCellsBuild> OfferCellsBuilds() {
  return {{"plain", OfferCells, OfferCellsOfThree}};
}
