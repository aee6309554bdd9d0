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

// The keys make the fold a plain signed maximum: no test of the flags.
void OfferCellsLoop(const std::uint8_t* words, std::int16_t* keys, std::size_t n) {
  const std::uint8_t* __restrict in = words;
  std::int16_t* __restrict out = keys;
  for (std::size_t x = 0; x < n; ++x) {
    std::uint16_t w;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, in + kWordBytes * x, sizeof w);
    } else {
      w = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
    }
    std::int16_t key = CellKey(w);
    out[x] = key > out[x] ? key : out[x];
  }
}

}  // namespace

#endif  // RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
