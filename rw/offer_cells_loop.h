// The loop behind OfferCellsAvx2 and OfferCellsBaseline. Each of their source
// files compiles it for its own instruction set; it has internal linkage, so
// the two copies never meet.
#ifndef RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
#define RWMAXIMA_RW_OFFER_CELLS_LOOP_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rw/rw_decode.h"

namespace {

inline std::int16_t KeyAt(const std::uint8_t* word) {
  std::uint16_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, word, sizeof w);
  } else {
    w = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
  }
  return CellKey(w);
}

// The keys make the fold a plain signed maximum: no test of the flags.
void OfferCellsLoop(const std::uint8_t* words, std::int16_t* keys,
                    std::size_t n) {
  const std::uint8_t* __restrict in = words;
  std::int16_t* __restrict out = keys;
  for (std::size_t x = 0; x < n; ++x) {
    std::int16_t key = KeyAt(in + kWordBytes * x);
    out[x] = key > out[x] ? key : out[x];
  }
}

// The three runs get a name each, so that the compiler knows none of them
// is the grid; three streams of the files at once also keep more of them in
// flight from memory.
void OfferCellsOfThreeLoop(const std::uint8_t* const* words, std::int16_t* keys,
                           std::size_t n) {
  const std::uint8_t* __restrict a = words[0];
  const std::uint8_t* __restrict b = words[1];
  const std::uint8_t* __restrict c = words[2];
  std::int16_t* __restrict out = keys;
  for (std::size_t x = 0; x < n; ++x) {
    std::size_t at = kWordBytes * x;
    std::int16_t m = out[x];
    std::int16_t k = KeyAt(a + at);
    m = k > m ? k : m;
    k = KeyAt(b + at);
    m = k > m ? k : m;
    k = KeyAt(c + at);
    m = k > m ? k : m;
    out[x] = m;
  }
}

}  // namespace

#endif  // RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
