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

// A flagged cell offers 0 instead of nothing: every cell already holds 0 or
// more, so the cell stays as it is, and the loop needs no blend.
void OfferCellsLoop(const std::uint8_t* words, std::int32_t* cells, std::size_t n) {
  const std::uint8_t* __restrict in = words;
  std::int32_t* __restrict out = cells;
  for (std::size_t x = 0; x < n; ++x) {
    std::uint16_t w;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, in + kWordBytes * x, sizeof w);
    } else {
      w = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
    }
    std::uint16_t accepted = (w & kFlagMask) == 0 ? kValueMask : 0;
    std::int32_t Wert = w & accepted;
    out[x] = Wert > out[x] ? Wert : out[x];
  }
}

}  // namespace

#endif  // RWMAXIMA_RW_OFFER_CELLS_LOOP_H_
