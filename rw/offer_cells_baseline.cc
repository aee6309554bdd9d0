// Compiled for the x86-64 baseline (SSE2), which every such processor has.
#include "rw/offer_cells.h"
#include "rw/offer_cells_loop.h"

void OfferCellsBaseline(const std::uint8_t* words, std::int16_t* keys,
                        std::size_t n) {
  OfferCellsLoop(words, keys, n);
}

void OfferCellsOfThreeBaseline(const std::uint8_t* const* words,
                               std::int16_t* keys, std::size_t n) {
  OfferCellsOfThreeLoop(words, keys, n);
}
