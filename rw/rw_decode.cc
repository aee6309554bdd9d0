#include "rw/rw_decode.h"

#include <cstring>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/Radar_Unit_1.h"
#include "rw/pending_files.h"

namespace {

constexpr std::size_t kNameLimit = 259;
// The header is skipped in chunks of kHeaderChunkBytes; the rest of the cells
// then comes with one read into the bytes right after the chunk, so that the
// cells lie in one piece and every read lands on a page boundary. No read
// asks for more than the cells need, so nothing after the last cell is read.
static_assert(kFileBufferBytes >= kHeaderChunkBytes + kCellSectionBytes);

// Reads up to `n` bytes to `target`; returns 0 at the end of the file.
std::size_t ReadSome(platform::InputFile& f, std::uint8_t* target, std::size_t n) {
  long got = f.Read(target, n);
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

void ReadRwFile(std::string_view DateiName) {
  if (platform::NameLength(DateiName) > kNameLimit) {
    platform::SetIoResult(3, DateiName);
    IoCheck();
  }
  platform::InputFile f;
  if (!f.Open(DateiName)) IoCheck();

  // The header: everything up to and including the first byte 3.
  std::uint8_t* buffer = NextFileBuffer();
  std::uint8_t* cells;
  std::size_t have;
  for (;;) {
    std::size_t got = ReadSome(f, buffer, kHeaderChunkBytes);
    if (got == 0) RaiseEndOfFile(DateiName);
    auto* end = static_cast<std::uint8_t*>(std::memchr(buffer, kHeaderEnd, got));
    if (end != nullptr) {
      cells = end + 1;
      have = got - static_cast<std::size_t>(cells - buffer);
      break;
    }
  }
  // The rest of the cells, right after what the chunk already holds.
  while (have < kCellSectionBytes) {
    std::size_t got = ReadSome(f, cells + have, kCellSectionBytes - have);
    if (got == 0) {
      // The cells that did arrive whole are offered, as a reader of one cell
      // at a time would have, before the end-of-file error. A run stops
      // there and writes no result, so they are folded only if the grid
      // is read all the same.
      AddPendingFile(cells, have / kWordBytes);
      RaiseEndOfFile(DateiName);
    }
    have += got;
  }

  AddPendingFile(cells, kCellSectionBytes / kWordBytes);
  if (!f.Close()) IoCheck();
}
