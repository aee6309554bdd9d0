// Decodes one RW file into `Maxima`.
//
// An RW file as this reader takes it:
//   header  1 or more bytes of text, ended by the first byte 3 (kHeaderEnd),
//           which belongs to the header; nothing in it is used.
//   cells   900 rows of 900 cell words, row y = 1 first, x = 1 first within
//           a row; each word two bytes, low byte (r1) first.
//   rest    anything after the last cell; never read.
// Each cell word is read as grid/cell_word.h describes it.
#ifndef RWMAXIMA_RW_RW_DECODE_H_
#define RWMAXIMA_RW_RW_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "grid/cell_word.h"
#include "grid/maxima.h"
#include "platform/platform.h"

constexpr std::uint8_t kHeaderEnd = 3;
constexpr std::size_t kWordBytes = 2;
constexpr std::size_t kRowBytes = 900 * kWordBytes;
constexpr std::size_t kCellSectionBytes = 900 * kRowBytes;  // 1,620,000

struct CellValue {
  bool accepted;
  std::int32_t Wert;
};

/// The grid key of a cell word (grid/maxima.h): kKeyOfZero + the value for
/// an accepted word, a key below kKeyOfZero for a skipped one. Bit 12 is
/// cleared and bits 13 and 14 flipped: the accepted words, whose three flags
/// are 0, go to 0x6000 to 0x6FFF, every flagged one below 0x6000.
inline std::int16_t CellKey(std::uint16_t w) {
  static_assert(kKeyOfZero == 0x6000);
  return static_cast<std::int16_t>((w & (kFlagMask | kValueMask)) ^ 0x6000);
}

/// The same decode through the bit texts of Radar_Unit_1: the flag field is
/// the first four characters of IntToBin(r2) read as a decimal number (0 or
/// 1 accepts), the value BinToInt of the last four of IntToBin(r2) and all
/// eight of IntToBin(r1). `Wert` is 0 for a skipped cell.
CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2);

/// A piece of a file's bytes, as a byte source hands it to SkipHeader.
struct BytePiece {
  const std::uint8_t* data;
  std::size_t size;
};

/// The header skip, the one place that finds the header's end: takes the
/// bytes that `next()` gives from the file's start, piece by piece (a size
/// of 0 at the file's end), until a piece holds the header's end byte, and
/// returns what follows that byte in the piece: the first cell bytes and how
/// many came with it. Returns a null `data` where the file ends first.
template <typename Next>
inline BytePiece SkipHeader(Next&& next) {
  for (;;) {
    BytePiece got = next();
    if (got.size == 0) return {nullptr, 0};
    const auto* end = static_cast<const std::uint8_t*>(
        std::memchr(got.data, kHeaderEnd, got.size));
    if (end != nullptr) {
      std::size_t header = static_cast<std::size_t>(end + 1 - got.data);
      return {end + 1, got.size - header};
    }
  }
}

/// The cells of an RW file whose bytes `size` are at `bytes`: right after the
/// header's end, where that and every cell after it are there; else null.
const std::uint8_t* CellsOf(const std::uint8_t* bytes, std::size_t size);

/// CellsOf for a file mapped into `mapping`, whose pages are read under the
/// guard that tells a file cut since it was mapped: null also where the
/// mapping cannot be read.
const std::uint8_t* MappedCells(const platform::FileMapping& mapping);

/// What ReadAndOfferCells needs for reading a file in pieces.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kPieceBytes = 128 * 1024;
constexpr std::size_t kReadBufferBytes = kChunkBytes + kPieceBytes;

/// Reads the open file `f` (named `DateiName`) from its start: skips its
/// header and offers every accepted cell to `Maxima` as its words arrive,
/// through `buffer` (kReadBufferBytes). Raises the end-of-file error when
/// the file ends before its header's end or its last cell, the cells that
/// arrived whole before then offered, and a failed read's code.
void ReadAndOfferCells(platform::InputFile& f, std::string_view DateiName,
                       std::uint8_t* buffer);

/// Reads the open file `f` from its start to its last cell into `whole`;
/// returns where the cells start there. Raises as ReadAndOfferCells does, with
/// nothing offered.
const std::uint8_t* ReadWholeCells(platform::InputFile& f,
                                   std::string_view DateiName,
                                   std::vector<std::uint8_t>* whole);

#endif  // RWMAXIMA_RW_RW_DECODE_H_
