#include "rw/rw_decode.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/io_codes.h"
#include "platform/platform.h"
#include "rw/Radar_Unit_1.h"
#include "rw/offer_cells.h"

namespace {

// Reads up to `n` bytes to `target`; returns 0 at the end of the file.
std::size_t ReadSome(platform::InputFile& f, std::uint8_t* target,
                     std::size_t n) {
  long got = f.Read(target, n);
  IoCheck();
  return static_cast<std::size_t>(got);
}

}  // namespace

CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2) {
  std::string high = IntToBin(r2);
  std::int32_t Bit_13_16 = StrToInt(std::string_view(high).substr(0, 4));
  if (Bit_13_16 != 0 && Bit_13_16 != 1) return {false, 0};
  return {true, BinToInt(high.substr(4, 4) + IntToBin(r1))};
}

const std::uint8_t* CellsOf(const std::uint8_t* bytes, std::size_t size) {
  // The bytes come as one piece; an empty file may come with no bytes at all.
  bool given = false;
  BytePiece cells = SkipHeader([&]() -> BytePiece {
    if (given) return {nullptr, 0};
    given = true;
    return {bytes, size};
  });
  if (cells.data == nullptr || cells.size < kCellSectionBytes) return nullptr;
  return cells.data;
}

const std::uint8_t* MappedCells(const platform::FileMapping& mapping) {
  struct Look {
    const platform::FileMapping* mapping;
    const std::uint8_t* cells = nullptr;
  } look = {&mapping};
  bool backed = platform::TouchMapped(
      [](void* context) {
        auto* l = static_cast<Look*>(context);
        l->cells = CellsOf(l->mapping->data(), l->mapping->size());
      },
      &look);
  return backed ? look.cells : nullptr;
}

// The file is read in pieces that stay in the cache while they are folded:
// the header in chunks of kChunkBytes, then the cells kPieceBytes at a time,
// each piece read right after the chunk so that every read lands on a page
// boundary. No read asks for more than the cells need, so nothing after the
// last cell is read.
void ReadAndOfferCells(platform::InputFile& f, std::string_view DateiName,
                       std::uint8_t* buffer) {
  // The header: everything up to and including the first byte 3.
  BytePiece start = SkipHeader([&]() -> BytePiece {
    return {buffer, ReadSome(f, buffer, kChunkBytes)};
  });
  if (start.data == nullptr) RaiseIoError(io::kEndOfFile, DateiName);
  const std::uint8_t* words = start.data;
  std::size_t have = start.size;
  // The cells, folded as their words arrive whole; the file's rows and the
  // grid's rows come in the same order. A byte left over from one piece
  // goes right before the next.
  std::int16_t* keys = Maxima.Row(1);
  std::size_t done = 0;  // bytes of cells folded
  for (;;) {
    std::size_t whole = have & ~(kWordBytes - 1);
    OfferCells(words, keys + done / kWordBytes, whole / kWordBytes);
    done += whole;
    if (done == kCellSectionBytes) return;
    std::size_t odd = have - whole;
    if (odd != 0) buffer[kChunkBytes - 1] = words[whole];
    std::size_t got =
        ReadSome(f, buffer + kChunkBytes,
                 std::min(kPieceBytes, kCellSectionBytes - done - odd));
    // The cells that did arrive whole are in the grid, as a reader of one
    // cell at a time would have offered them.
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    words = buffer + kChunkBytes - odd;
    have = odd + got;
  }
}

const std::uint8_t* ReadWholeCells(platform::InputFile& f,
                                   std::string_view DateiName,
                                   std::vector<std::uint8_t>* whole) {
  // The header in chunks, each read to the start of `whole` (the header is
  // not kept), until its end is there; then the cells to the last.
  if (whole->size() < kChunkBytes) whole->resize(kChunkBytes);
  BytePiece start = SkipHeader([&]() -> BytePiece {
    return {whole->data(), ReadSome(f, whole->data(), kChunkBytes)};
  });
  if (start.data == nullptr) RaiseIoError(io::kEndOfFile, DateiName);
  std::size_t cells = static_cast<std::size_t>(start.data - whole->data());
  std::size_t need = cells + kCellSectionBytes;
  std::size_t have = cells + start.size;
  if (whole->size() < need) whole->resize(need);
  while (have < need) {
    std::size_t got = ReadSome(f, whole->data() + have, need - have);
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    have += got;
  }
  return whole->data() + cells;
}
