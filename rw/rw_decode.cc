#include "rw/rw_decode.h"

#include <bit>
#include <cstring>

#include "grid/maxima.h"
#include "platform/platform.h"
#include "run/errors.h"
#include "rw/Radar_Unit_1.h"

namespace {

constexpr std::size_t kNameLimit = 259;
// Files are read in blocks small enough to stay in the core's cache while
// they are decoded. A read never takes more than the file's cells need, so
// nothing after the last cell is read.
constexpr std::size_t kBlockBytes = 256 * 1024;
static_assert(kBlockBytes <= kCellSectionBytes);
// Room before the read destination for the part of a row left over from the
// previous block; the destination itself stays page aligned.
constexpr std::size_t kLeadBytes = 4096;
static_assert(kLeadBytes >= kRowBytes);

alignas(4096) std::uint8_t g_buffer[kLeadBytes + kBlockBytes];
std::uint8_t* const kReadTarget = g_buffer + kLeadBytes;

// Reads up to `n` bytes into kReadTarget; returns 0 at the end of the file.
std::size_t ReadBlock(platform::InputFile& f, std::size_t n) {
  long got = f.Read(kReadTarget, n);
  IoCheck();
  return static_cast<std::size_t>(got);
}

[[noreturn]] void RaiseEndOfFile(std::string_view name) {
  platform::SetIoResult(100, name);
  IoCheck();
  __builtin_unreachable();
}

}  // namespace

CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2) {
  std::string high = IntToBin(r2);
  std::int32_t Bit_13_16 = StrToInt(std::string_view(high).substr(0, 4));
  if (Bit_13_16 != 0 && Bit_13_16 != 1) return {false, 0};
  return {true, BinToInt(high.substr(4, 4) + IntToBin(r1))};
}

__attribute__((target_clones("avx2", "default"))) void OfferRow(
    const std::uint8_t* words, std::int32_t* row) {
  const std::uint8_t* __restrict in = words;
  std::int32_t* __restrict out = row;
  for (int x = 0; x < 900; ++x) {
    std::uint16_t w;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, in + kWordBytes * x, sizeof w);
    } else {
      w = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
    }
    std::int32_t Wert = w & kValueMask;
    std::int32_t cell = out[x];
    out[x] = ((w & kFlagMask) == 0 && Wert >= cell) ? Wert : cell;
  }
}

void ReadRwFile(std::string_view DateiName) {
  if (platform::NameLength(DateiName) > kNameLimit) {
    platform::SetIoResult(3, DateiName);
    IoCheck();
  }
  platform::InputFile f;
  if (!f.Open(DateiName)) IoCheck();

  // The header: everything up to and including the first byte 3.
  const std::uint8_t* data;
  std::size_t have;
  for (;;) {
    std::size_t got = ReadBlock(f, kBlockBytes);
    if (got == 0) RaiseEndOfFile(DateiName);
    auto* end = static_cast<const std::uint8_t*>(
        std::memchr(kReadTarget, kHeaderEnd, got));
    if (end != nullptr) {
      data = end + 1;
      have = got - static_cast<std::size_t>(data - kReadTarget);
      break;
    }
  }

  // The cells, a row at a time; a row cut by a block's end is moved in front
  // of the next block.
  std::size_t missing = kCellSectionBytes - have;
  int y = 1;
  for (;;) {
    for (; have >= kRowBytes && y <= 900; ++y) {
      OfferRow(data, Maxima.Row(y));
      data += kRowBytes;
      have -= kRowBytes;
    }
    if (y > 900) break;
    std::memmove(kReadTarget - have, data, have);
    data = kReadTarget - have;
    std::size_t got = ReadBlock(f, missing < kBlockBytes ? missing : kBlockBytes);
    if (got == 0) {
      // The cells of the cut row that did arrive are offered, as a reader
      // of one cell at a time would have.
      for (std::size_t x = 0; x < have / kWordBytes; ++x) {
        CellValue cell = DecodeCellWord(data[2 * x], data[2 * x + 1]);
        if (cell.accepted) OfferMaximum(static_cast<int>(x) + 1, y, cell.Wert);
      }
      RaiseEndOfFile(DateiName);
    }
    have += got;
    missing -= got;
  }

  if (!f.Close()) IoCheck();
}
