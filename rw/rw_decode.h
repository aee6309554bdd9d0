// Decodes one RW file into `Maxima`.
//
// An RW file as this reader takes it:
//   header  1 or more bytes of text, ended by the first byte 3 (kHeaderEnd),
//           which belongs to the header; nothing in it is used.
//   cells   900 rows of 900 cell words, row y = 1 first, x = 1 first within
//           a row; each word two bytes, low byte (r1) first.
//   rest    anything after the last cell; never read.
// A cell word w = r1 + 256 * r2 holds the value in bits 0 to 11 (kValueMask),
// an ignored bit 12, and flags in bits 13 to 15 (kFlagMask): a cell with any
// flag set is skipped, every other cell offers its 12-bit value unscaled.
#ifndef RWMAXIMA_RW_RW_DECODE_H_
#define RWMAXIMA_RW_RW_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grid/maxima.h"
#include "platform/platform.h"

constexpr std::uint8_t kHeaderEnd = 3;
constexpr std::size_t kWordBytes = 2;
constexpr std::size_t kRowBytes = 900 * kWordBytes;
constexpr std::size_t kCellSectionBytes = 900 * kRowBytes;  // 1,620,000
constexpr std::uint16_t kFlagMask = 0xE000;
constexpr std::uint16_t kValueMask = 0x0FFF;

struct CellValue {
  bool accepted;
  std::int32_t Wert;
};

/// The decode of one cell word by bit arithmetic, as the reader does it.
inline CellValue DecodeCellWord(std::uint8_t r1, std::uint8_t r2) {
  std::uint16_t w = static_cast<std::uint16_t>(r1 | (r2 << 8));
  return {(w & kFlagMask) == 0, static_cast<std::int32_t>(w & kValueMask)};
}

/// The grid key of a cell word (grid/maxima.h): kKeyOfZero + the value for
/// an accepted word, a key below kKeyOfZero for a skipped one. Bit 12 is
/// cleared and bits 13 and 14 flipped: the accepted words, whose three flags
/// are 0, go to 0x6000 to 0x6FFF, every flagged one below 0x6000.
inline std::int16_t CellKey(std::uint16_t w) {
  static_assert(kKeyOfZero == 0x6000);
  return static_cast<std::int16_t>((w & 0xEFFF) ^ 0x6000);
}

/// The same decode through the bit texts of Radar_Unit_1: the flag field is
/// the first four characters of IntToBin(r2) read as a decimal number (0 or
/// 1 accepts), the value BinToInt of the last four of IntToBin(r2) and all
/// eight of IntToBin(r1). `Wert` is 0 for a skipped cell.
CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2);

/// The mapping the next mapped file goes into (a slot of the files held for
/// the next fold, kept from file to file).
platform::FileMapping& NextMappingSlot();

/// Checks the open file `f`, mapped in whole into NextMappingSlot()
/// (InputFile::Map) and not read yet: the end of its header and its whole
/// size. A file that passes is held, its cells folded into `Maxima` with the
/// next two (or by FoldHeldFiles); one that does not, or whose mapping
/// cannot vouch for it, is read as ReadRwFile reads it, which raises what
/// one file at a time raises.
void OfferMappedFile(platform::InputFile& f, std::string_view DateiName);

/// Folds the mapped files still held into `Maxima`. Raises the end-of-file
/// error for a file that another program cut after it was mapped.
void FoldHeldFiles();

/// Opens the file `DateiName` (joined form), skips its header and offers
/// every accepted cell to `Maxima`: from a mapping of the file, held for a
/// fold with the next files, or read, whichever has cost less lately (see
/// rw/read_or_map.h). Raises EInOutError: code 3 for a name over 259
/// characters (before any open), the mapped code of a refused open, 100 when
/// the file ends before its header's end or before the last cell, the
/// mapped code of a failed read or close. Cells offered before a failure
/// stay in the grid.
void ReadRwFile(std::string_view DateiName);

/// ReadRwFile the one way: mapped (where the file can be mapped) or read.
/// Both offer the same cells and raise the same errors.
void DecodeRwFile(std::string_view DateiName, bool map);

#endif  // RWMAXIMA_RW_RW_DECODE_H_
