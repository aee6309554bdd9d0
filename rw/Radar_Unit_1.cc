/*
 * Converts bytes to bit texts and texts back to numbers, without shared state.
 */
#include "rw/Radar_Unit_1.h"

#include <charconv>

#include "base/errors.h"

std::string IntToBin(std::uint8_t value) {
  std::string result = "00000000";
  // Filled from the right, because the lowest bit is taken first.
  for (int i = 7; i >= 0; --i) {
    result[i] = (value & 1) ? '1' : '0';
    value >>= 1;
  }
  return result;
}

std::int32_t BinToInt(std::string_view svalue) {
  std::int32_t lstring = static_cast<std::int32_t>(svalue.size());
  std::int32_t summe = 0;
  for (std::int32_t i = 1; i <= lstring; ++i) {
    char c = svalue[lstring - i];
    // A character that is no digit reads as 0; only the digit 1 weighs.
    std::int32_t bit = (c >= '0' && c <= '9') ? c - '0' : 0;
    std::int32_t z = 0;
    // Characters beyond the twelfth from the right add nothing, which also bounds the shift.
    if (i <= 12 && bit == 1) z = 1 << (i - 1);
    summe += z;
  }
  return summe;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  std::string_view digits = text;
  // from_chars accepts a minus sign but no plus, so one is removed first.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A partial match such as "12a" stops early and fails the end check.
  if (digits.empty() || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    RaiseInvalidInteger(text);
  }
  return value;
}
