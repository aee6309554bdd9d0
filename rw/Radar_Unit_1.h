// Radar_Unit_1: conversions between numbers and bit texts, texts of the
// characters "0" and "1" with the most significant bit first.
#ifndef RWMAXIMA_RW_RADAR_UNIT_1_H_
#define RWMAXIMA_RW_RADAR_UNIT_1_H_

#include <cstdint>
#include <string>
#include <string_view>

/// The eight bits of `value`, most significant first: IntToBin(5) is
/// "00000101".
std::string IntToBin(std::uint8_t value);

/// The number that the last twelve characters of `svalue` stand for, each
/// "1" weighing its power of two; every other character counts nothing.
/// Always 0 to 4095.
std::int32_t BinToInt(std::string_view svalue);

/// The decimal integer a text stands for; raises the invalid-integer error
/// (EConvertError) for a text that is none.
std::int32_t StrToInt(std::string_view text);

#endif  // RWMAXIMA_RW_RADAR_UNIT_1_H_
