// The loop behind OfferCellsAvx2 and OfferCellsBaseline. Each of their source
// files compiles it for its own instruction set; it has internal linkage, so
// the two copies never meet.
#ifndef RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
#define RWMAXIMA_RW_OFFER_CELLS_LOOP_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rw/offer_cells.h"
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

// Each key is loaded and stored once for all `kFiles` files. The runs get a
// name each, so that the compiler knows none of them is the grid.
template <int kFiles>
void OfferFiles(const std::uint8_t* const* words, std::int16_t* keys, std::size_t n) {
  const std::uint8_t* __restrict a = words[0];
  const std::uint8_t* __restrict b = words[kFiles > 1 ? 1 : 0];
  const std::uint8_t* __restrict c = words[kFiles > 2 ? 2 : 0];
  const std::uint8_t* __restrict d = words[kFiles > 3 ? 3 : 0];
  std::int16_t* __restrict out = keys;
  for (std::size_t x = 0; x < n; ++x) {
    std::size_t at = kWordBytes * x;
    std::int16_t m = out[x];
    std::int16_t k = KeyAt(a + at);
    m = k > m ? k : m;
    if constexpr (kFiles > 1) {
      k = KeyAt(b + at);
      m = k > m ? k : m;
    }
    if constexpr (kFiles > 2) {
      k = KeyAt(c + at);
      m = k > m ? k : m;
    }
    if constexpr (kFiles > 3) {
      k = KeyAt(d + at);
      m = k > m ? k : m;
    }
    out[x] = m;
  }
}

void OfferCellsLoop(const std::uint8_t* const* words, int count, std::int16_t* keys,
                    std::size_t n) {
  static_assert(kMostFilesAtOnce == 4);
  switch (count) {
    case 1: return OfferFiles<1>(words, keys, n);
    case 2: return OfferFiles<2>(words, keys, n);
    case 3: return OfferFiles<3>(words, keys, n);
    default: return OfferFiles<4>(words, keys, n);
  }
}

}  // namespace

#endif  // RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
