// The fold of a run of RW cell words into the grid's keys, the program's hot
// loop. It is built twice, for AVX2 and for the x86-64 baseline (SSE2); the
// first call picks the one the processor can run.
#ifndef RWMAXIMA_RW_OFFER_CELLS_H_
#define RWMAXIMA_RW_OFFER_CELLS_H_

#include <cstddef>
#include <cstdint>

/// Offers the accepted cells of `n` cell words to the `n` grid keys that
/// follow `keys` in memory (whole rows of the grid lie one after another).
void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n);

/// The two builds of OfferCells, for processors with and without AVX2.
void OfferCellsAvx2(const std::uint8_t* words, std::int16_t* keys, std::size_t n);
void OfferCellsBaseline(const std::uint8_t* words, std::int16_t* keys, std::size_t n);

/// OfferCells for three runs of `n` cell words at once, into the same keys:
/// one pass, each key loaded and stored once for the three. A run may be
/// given twice.
void OfferCellsOfThree(const std::uint8_t* const* words, std::int16_t* keys, std::size_t n);
void OfferCellsOfThreeAvx2(const std::uint8_t* const* words, std::int16_t* keys, std::size_t n);
void OfferCellsOfThreeBaseline(const std::uint8_t* const* words, std::int16_t* keys,
                               std::size_t n);

#endif  // RWMAXIMA_RW_OFFER_CELLS_H_
