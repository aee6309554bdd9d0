// The fold of runs of RW cell words into the grid's keys, the program's hot
// loop. For x86-64 it is built twice, for AVX2 and for the x86-64 baseline
// (SSE2), and the first call picks the one the processor can run; for any
// other processor it is the plain loop, which the compiler vectorises for it.
#ifndef RWMAXIMA_RW_OFFER_CELLS_H_
#define RWMAXIMA_RW_OFFER_CELLS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

/// Offers the accepted cells of `n` cell words to the `n` grid keys that
/// follow `keys` in memory (whole rows of the grid lie one after another).
void OfferCells(const std::uint8_t* words, std::int16_t* keys, std::size_t n);

/// OfferCells for three runs of `n` cell words at once, into the same keys:
/// one pass, each key loaded and stored once for the three. A run may be
/// given twice.
void OfferCellsOfThree(const std::uint8_t* const* words, std::int16_t* keys,
                       std::size_t n);

/// One build of the hot loop, to be called directly.
struct OfferCellsBuild {
  const char* name;
  void (*offer)(const std::uint8_t* words, std::int16_t* keys, std::size_t n);
  void (*offer_three)(const std::uint8_t* const* words, std::int16_t* keys,
                      std::size_t n);
};

/// The builds of the hot loop in the program that this processor can run,
/// the one that OfferCells and OfferCellsOfThree call first.
std::vector<OfferCellsBuild> OfferCellsBuilds();

/// The two builds for x86-64, for processors with and without AVX2.
void OfferCellsAvx2(const std::uint8_t* words, std::int16_t* keys,
                    std::size_t n);
void OfferCellsBaseline(const std::uint8_t* words, std::int16_t* keys,
                        std::size_t n);
void OfferCellsOfThreeAvx2(const std::uint8_t* const* words, std::int16_t* keys,
                           std::size_t n);
void OfferCellsOfThreeBaseline(const std::uint8_t* const* words,
                               std::int16_t* keys, std::size_t n);

#endif  // RWMAXIMA_RW_OFFER_CELLS_H_
