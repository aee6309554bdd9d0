#include "rw/rw_decode.h"

#include <algorithm>
#include <cstring>
#include <string>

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

// The header of the open file `f`, read from its start in chunks of
// kChunkBytes to `chunk`: returns what follows its end byte in the last
// chunk read (a null `data` where the file ends first). Where `grid` is
// given, the header's text is agreed with it and `*cell_bytes` set to the
// bytes of its cells; a header longer than a chunk is gathered in `text`.
BytePiece ReadHeader(platform::InputFile& f, std::string_view DateiName,
                     std::uint8_t* chunk, RunGrid* grid,
                     std::size_t* cell_bytes) {
  std::string text;
  std::size_t got = 0;
  BytePiece start = SkipHeader([&]() -> BytePiece {
    if (grid != nullptr && got != 0)
      text.append(reinterpret_cast<const char*>(chunk), got);
    got = ReadSome(f, chunk, kChunkBytes);
    return {chunk, got};
  });
  *cell_bytes = kCellSectionBytes;
  if (start.data == nullptr || grid == nullptr) return start;
  text.append(reinterpret_cast<const char*>(chunk),
              static_cast<std::size_t>(start.data - 1 - chunk));
  *cell_bytes = grid->Agree(text, DateiName);
  return start;
}

}  // namespace

FileGrid FileGridOf(std::string_view text, std::string_view DateiName) {
  RadolanHeader header = ParseRadolanHeader(text, DateiName);
  const GridShape* shape = KnownGridOf(header);
  if (shape == nullptr) RaiseIoError(io::kDataError, DateiName);
  return {*shape, header.precision_power, header.IntervalMinutes()};
}

std::size_t RunGrid::Agree(const FileGrid& grid, std::string_view DateiName) {
  if (!first_) {
    first_ = grid;
  } else if (!first_->Agrees(grid)) {
    RaiseIoError(io::kDataError, DateiName);
  }
  return CellSectionBytes(grid.shape);
}

CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2) {
  std::string high = IntToBin(r2);
  std::int32_t Bit_13_16 = StrToInt(std::string_view(high).substr(0, 4));
  if (Bit_13_16 != 0 && Bit_13_16 != 1) return {false, 0};
  return {true, BinToInt(high.substr(4, 4) + IntToBin(r1))};
}

const std::uint8_t* CellsOf(const std::uint8_t* bytes, std::size_t size,
                            std::size_t cell_bytes) {
  // The bytes come as one piece; an empty file may come with no bytes at all.
  bool given = false;
  BytePiece cells = SkipHeader([&]() -> BytePiece {
    if (given) return {nullptr, 0};
    given = true;
    return {bytes, size};
  });
  if (cells.data == nullptr || cells.size < cell_bytes) return nullptr;
  return cells.data;
}

const std::uint8_t* HeaderCellsOf(const std::uint8_t* bytes, std::size_t size,
                                  std::string_view DateiName, RunGrid* grid) {
  if (grid == nullptr) return CellsOf(bytes, size);
  RadolanHeader header = ReadRadolanHeader(bytes, size, DateiName);
  const GridShape* shape = KnownGridOf(header);
  if (shape == nullptr) RaiseIoError(io::kDataError, DateiName);
  std::size_t cell_bytes = grid->Agree(
      {*shape, header.precision_power, header.IntervalMinutes()}, DateiName);
  if (size - header.header_bytes < cell_bytes) return nullptr;
  return bytes + header.header_bytes;
}

const std::uint8_t* MappedCells(const platform::FileMapping& mapping,
                                std::string_view DateiName, RunGrid* grid) {
  // Under the guard, the header's end is found and its text taken; it is
  // read outside, where what it raises may leave.
  struct Look {
    const platform::FileMapping* mapping;
    bool keep_text;
    BytePiece cells = {nullptr, 0};
    std::string text;
  } look = {&mapping, grid != nullptr, {nullptr, 0}, {}};
  bool backed = platform::TouchMapped(
      [](void* context) {
        auto* l = static_cast<Look*>(context);
        bool given = false;
        l->cells = SkipHeader([&]() -> BytePiece {
          if (given) return {nullptr, 0};
          given = true;
          return {l->mapping->data(), l->mapping->size()};
        });
        if (l->keep_text && l->cells.data != nullptr) {
          l->text.assign(reinterpret_cast<const char*>(l->mapping->data()),
                         l->mapping->size() - l->cells.size - 1);
        }
      },
      &look);
  if (!backed || look.cells.data == nullptr) return nullptr;
  std::size_t cell_bytes =
      grid != nullptr ? grid->Agree(look.text, DateiName) : kCellSectionBytes;
  return look.cells.size >= cell_bytes ? look.cells.data : nullptr;
}

// The file is read in pieces that stay in the cache while they are folded:
// the header in chunks of kChunkBytes, then the cells kPieceBytes at a time,
// each piece read right after the chunk so that every read lands on a page
// boundary. No read asks for more than the cells need, so nothing after the
// last cell is read.
void ReadAndOfferCells(platform::InputFile& f, std::string_view DateiName,
                       std::uint8_t* buffer, RunGrid* grid) {
  // The header: everything up to and including the first byte 3.
  std::size_t cell_bytes;
  BytePiece start = ReadHeader(f, DateiName, buffer, grid, &cell_bytes);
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
    if (done == cell_bytes) return;
    std::size_t odd = have - whole;
    if (odd != 0) buffer[kChunkBytes - 1] = words[whole];
    std::size_t got = ReadSome(f, buffer + kChunkBytes,
                               std::min(kPieceBytes, cell_bytes - done - odd));
    // The cells that did arrive whole are in the grid, as a reader of one
    // cell at a time would have offered them.
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    words = buffer + kChunkBytes - odd;
    have = odd + got;
  }
}

const std::uint8_t* ReadWholeCells(platform::InputFile& f,
                                   std::string_view DateiName,
                                   std::vector<std::uint8_t>* whole,
                                   RunGrid* grid) {
  // The header in chunks, each read to the start of `whole` (the header is
  // not kept), until its end is there; then the cells to the last.
  if (whole->size() < kChunkBytes) whole->resize(kChunkBytes);
  std::size_t cell_bytes;
  BytePiece start = ReadHeader(f, DateiName, whole->data(), grid, &cell_bytes);
  if (start.data == nullptr) RaiseIoError(io::kEndOfFile, DateiName);
  std::size_t cells = static_cast<std::size_t>(start.data - whole->data());
  std::size_t need = cells + cell_bytes;
  std::size_t have = cells + start.size;
  if (whole->size() < need) whole->resize(need);
  while (have < need) {
    std::size_t got = ReadSome(f, whole->data() + have, need - have);
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    have += got;
  }
  return whole->data() + cells;
}
