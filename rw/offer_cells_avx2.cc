// Compiled with -mavx2; called only where the processor has AVX2.
#include "rw/offer_cells.h"
#include "rw/offer_cells_loop.h"

void OfferCellsAvx2(const std::uint8_t* words, std::int16_t* keys,
                    std::size_t n) {
  OfferCellsLoop(words, keys, n);
}

void OfferCellsOfThreeAvx2(const std::uint8_t* const* words, std::int16_t* keys,
                           std::size_t n) {
  OfferCellsOfThreeLoop(words, keys, n);
}
