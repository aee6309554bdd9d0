// Reference models for the fuzz targets, written apart from the program's
// own code: the answer rules as string operations, the calendar through
// std::chrono, the cell decode from the byte layout.
#ifndef RWMAXIMA_FUZZ_REFERENCE_H_
#define RWMAXIMA_FUZZ_REFERENCE_H_

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

// The input as the program sees it: everything before the first byte 26.
inline std::string VisibleInput(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\x1A')));
}

// The value of an answer word, or nothing when the word breaks the rules.
inline std::optional<std::int32_t> WordValue(std::string word) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.erase(0, 1);
  }
  bool hex = false;
  for (const char* marker : {"0x", "0X", "$", "x", "X"}) {
    if (word.rfind(marker, 0) == 0) {
      hex = true;
      word.erase(0, std::string_view(marker).size());
      break;
    }
  }
  // "0x" must not be taken for a decimal 0 followed by a letter: handled by
  // testing the two-character markers first.
  const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (word.empty() || word.find_first_not_of(digits) != std::string::npos)
    return std::nullopt;
  std::string significant =
      word.substr(std::min(word.find_first_not_of('0'), word.size()));
  if (hex) {
    if (significant.size() > 8) return std::nullopt;
    std::uint32_t bits = significant.empty()
                             ? 0u
                             : static_cast<std::uint32_t>(std::strtoul(
                                   significant.c_str(), nullptr, 16));
    if (negative) bits = ~bits + 1u;
    return static_cast<std::int32_t>(bits);
  }
  std::string limit = negative ? "2147483648" : "2147483647";
  if (significant.size() > limit.size() ||
      (significant.size() == limit.size() && significant > limit)) {
    return std::nullopt;
  }
  long long value = significant.empty() ? 0 : std::atoll(significant.c_str());
  return static_cast<std::int32_t>(negative ? -value : value);
}

struct Number {
  std::uint16_t value = 0;
  bool invalid = false;
};

// Reads one integer answer from `in` at `*pos`.
inline Number ReadNumber(const std::string& in, std::size_t* pos) {
  std::size_t p = *pos;
  while (p < in.size() && static_cast<unsigned char>(in[p]) <= 32) ++p;
  if (p == in.size()) {
    *pos = p;
    return {};
  }
  std::size_t word_end = p;
  while (word_end < in.size() &&
         static_cast<unsigned char>(in[word_end]) > 32 && word_end - p < 32) {
    ++word_end;
  }
  std::string word = in.substr(p, word_end - p);
  std::size_t line_end = in.find('\n', word_end);
  *pos = line_end == std::string::npos ? in.size() : line_end + 1;
  std::optional<std::int32_t> value = WordValue(word);
  if (!value) return {0, true};
  return {
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFF),
      false};
}

// Reads one line answer from `in` at `*pos`.
inline std::string ReadLine(const std::string& in, std::size_t* pos) {
  std::size_t end = in.find('\n', *pos);
  std::string line =
      in.substr(*pos, (end == std::string::npos ? in.size() : end) - *pos);
  *pos = end == std::string::npos ? in.size() : end + 1;
  std::string kept;
  for (char c : line) {
    if (c != '\r') kept.push_back(c);
  }
  return kept;
}

// The day number of a date (days since 30 December 1899), or nothing.
inline std::optional<long> DayNumber(unsigned y, unsigned m, unsigned d) {
  // std::chrono keeps months and days in single bytes: larger numbers first.
  if (y < 1 || y > 9999 || m > 12 || d > 31) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(y)),
                                   std::chrono::month(m), std::chrono::day(d)};
  if (!date.ok()) return std::nullopt;
  // 1 January 1970 is day 25569.
  return std::chrono::sys_days(date).time_since_epoch().count() + 25569L;
}

}  // namespace reference

#endif  // RWMAXIMA_FUZZ_REFERENCE_H_
