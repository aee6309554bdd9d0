// Arbitrary bytes as the start of a RADOLAN file through the header reader:
// the end-of-file error exactly where no byte 3 is there, else the header
// read or the data error; a header read ends at the first byte 3, and
// written again in the weather service's widths it reads the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "platform/io_codes.h"
#include "rw/radolan_header.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The header's fields written as the weather service writes them.
std::string Written(const RadolanHeader& h) {
  char part[64];
  std::snprintf(part, sizeof part, "%02d%02d%02d10000%02d%02d", h.day, h.hour,
                h.minute, h.month, h.two_digit_year);
  std::string text = h.product + part;
  std::snprintf(part, sizeof part, "BY%7lld",
                static_cast<long long>(h.file_bytes));
  text += part;
  std::snprintf(part, sizeof part, "PR E%c%02d",
                h.precision_power < 0 ? '-' : '+',
                h.precision_power < 0 ? -h.precision_power : h.precision_power);
  text += part;
  std::snprintf(part, sizeof part, "INT%4d", h.interval);
  text += part;
  if (h.interval_unit) text += "U" + std::to_string(*h.interval_unit);
  std::snprintf(part, sizeof part, "GP%4dx%4d", h.rows, h.columns);
  text += part;
  if (h.version) text += "VR" + *h.version;
  if (h.message) {
    std::snprintf(part, sizeof part, "MS%3d",
                  static_cast<int>(h.message->size()));
    text += part + *h.message;
  }
  return text;
}

bool Same(const RadolanHeader& a, const RadolanHeader& b) {
  return a.product == b.product && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.month == b.month &&
         a.two_digit_year == b.two_digit_year && a.file_bytes == b.file_bytes &&
         a.precision_power == b.precision_power && a.interval == b.interval &&
         a.interval_unit == b.interval_unit && a.rows == b.rows &&
         a.columns == b.columns && a.version == b.version &&
         a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const void* end = std::memchr(data, 3, size);
  int code = 0;
  RadolanHeader header{};
  try {
    header = ReadRadolanHeader(data, size, "f");
  } catch (const EInOutError& e) {
    code = e.ErrorCode();
  }
  if (end == nullptr) {
    Check(code == io::kEndOfFile);
    return 0;
  }
  Check(code == 0 || code == io::kDataError);
  if (code != 0) return 0;
  Check(header.header_bytes ==
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) +
            1);
  Check(header.rows > 0 && header.columns > 0 && header.interval > 0);
  // A text longer than three places of length can hold is not written again.
  if (header.message && header.message->size() > 999) return 0;
  const std::string written = Written(header);
  RadolanHeader again = ParseRadolanHeader(written, "f");
  Check(Same(header, again));
  return 0;
}
