// The cell word of an RW file, as the decoder reads it and the fold and the
// products take it: w = r1 + 256 * r2 holds the value in bits 0 to 11
// (kValueMask), an ignored bit 12, and flags in bits 13 to 15 (kFlagMask). A
// word with any flag set is skipped; every other word offers its 12-bit
// value unscaled.
#ifndef RWMAXIMA_GRID_CELL_WORD_H_
#define RWMAXIMA_GRID_CELL_WORD_H_

#include <cstdint>

constexpr std::uint16_t kFlagMask = 0xE000;
constexpr std::uint16_t kValueMask = 0x0FFF;

#endif  // RWMAXIMA_GRID_CELL_WORD_H_
