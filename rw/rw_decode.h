// Decodes one RW file into `Maxima`.
//
// An RW file as this reader takes it:
//   header  1 or more bytes of text, ended by the first byte 3 (kHeaderEnd),
//           which belongs to the header. The dialogue uses nothing in it; a
//           batch run reads its grid, precision and interval
//           (rw/radolan_header.h), which every file of the run shares.
//   cells   the grid's rows of cell words (900 of 900 in the dialogue), row
//           y = 1 first, x = 1 first within a row; each word two bytes, low
//           byte (r1) first.
//   rest    anything after the last cell; never read.
// Each cell word is read as grid/cell_word.h describes it.
#ifndef RWMAXIMA_RW_RW_DECODE_H_
#define RWMAXIMA_RW_RW_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "grid/cell_word.h"
#include "grid/grid_shape.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/radolan_header.h"

constexpr std::uint8_t kHeaderEnd = 3;
constexpr std::size_t kWordBytes = 2;
constexpr std::size_t kRowBytes = 900 * kWordBytes;
constexpr std::size_t kCellSectionBytes = 900 * kRowBytes;  // 1,620,000
/// The cells of the largest grid a file brings (kExtendedGrid): 1,980,000.
constexpr std::size_t kMaxCellSectionBytes = kMaxGridCells * kWordBytes;

/// The bytes of the cells of a file on `shape`.
constexpr std::size_t CellSectionBytes(const GridShape& shape) {
  return CellCount(shape) * kWordBytes;
}

/// What a batch run takes from a file's header: its grid (GP, one of
/// grid_shape.h's), the precision of its values as a power of ten (PR: -1
/// for tenths of a millimetre, -2 for hundredths) and its interval in
/// minutes (INT).
struct FileGrid {
  GridShape shape;
  int precision_power;
  int interval_minutes;

  /// The same grid, precision and interval.
  bool Agrees(const FileGrid& other) const {
    return shape.columns == other.shape.columns &&
           shape.rows == other.shape.rows &&
           precision_power == other.precision_power &&
           interval_minutes == other.interval_minutes;
  }
};

/// What a file whose header is not read (in the dialogue) is taken for.
inline constexpr FileGrid kUnreadGrid{kRwGrid, -1, 60};

/// The FileGrid of the header text `text` (what precedes the end byte) of
/// the file `DateiName`. Raises the data error (code 23) for `DateiName`
/// where the header is malformed (ParseRadolanHeader) or its grid is none
/// of grid_shape.h's.
FileGrid FileGridOf(std::string_view text, std::string_view DateiName);

/// The grid, precision and interval of a batch run's files: the first file
/// the run reads gives them, and every later one must bring the same. Used
/// on the scan's thread alone, in hour order, for every file it reads.
class RunGrid {
 public:
  /// Takes the file `DateiName`'s FileGrid: the run's where it is the first,
  /// else compared with the run's. Returns the bytes of its cells. Raises
  /// the data error (code 23) for `DateiName` where it differs.
  std::size_t Agree(const FileGrid& grid, std::string_view DateiName);
  /// Agree for the header text `text` of `DateiName` (FileGridOf).
  std::size_t Agree(std::string_view text, std::string_view DateiName) {
    return Agree(FileGridOf(text, DateiName), DateiName);
  }

  /// The first file's, once there was one.
  const std::optional<FileGrid>& first() const { return first_; }
  /// The grid the run's results are on: the first file's, else `known`
  /// (the product's known grid).
  const GridShape& shape(const GridShape& known = kRwGrid) const {
    return first_ ? first_->shape : known;
  }

 private:
  std::optional<FileGrid> first_;
};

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
/// header's end, where that and every one of the `cell_bytes` after it are
/// there; else null.
const std::uint8_t* CellsOf(const std::uint8_t* bytes, std::size_t size,
                            std::size_t cell_bytes = kCellSectionBytes);

/// CellsOf for the file `DateiName` whose bytes `size` are at `bytes`, with
/// the cells its header's grid gives, agreed with `grid` where that is given
/// (else 900 x 900, the header unread). Raises the end-of-file error where
/// the header has no end, and what RunGrid::Agree raises.
const std::uint8_t* HeaderCellsOf(const std::uint8_t* bytes, std::size_t size,
                                  std::string_view DateiName, RunGrid* grid);

/// HeaderCellsOf for a file mapped into `mapping`, whose pages are read
/// under the guard that tells a file cut since it was mapped: null also
/// where the mapping cannot be read or the header has no end (which a read
/// from the file's start then tells).
const std::uint8_t* MappedCells(const platform::FileMapping& mapping,
                                std::string_view DateiName = {},
                                RunGrid* grid = nullptr);

/// What ReadAndOfferCells needs for reading a file in pieces.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kPieceBytes = 128 * 1024;
constexpr std::size_t kReadBufferBytes = kChunkBytes + kPieceBytes;

/// Reads the open file `f` (named `DateiName`) from its start: skips its
/// header (agreeing its grid with `grid` where that is given, else 900 x 900
/// unread) and offers every accepted cell to `Maxima` as its words arrive,
/// through `buffer` (kReadBufferBytes). Raises the end-of-file error when
/// the file ends before its header's end or its last cell, the cells that
/// arrived whole before then offered, a failed read's code, and what
/// RunGrid::Agree raises.
void ReadAndOfferCells(platform::InputFile& f, std::string_view DateiName,
                       std::uint8_t* buffer, RunGrid* grid = nullptr);

/// Reads the open file `f` from its start to its last cell into `whole`;
/// returns where the cells start there. Raises as ReadAndOfferCells does, with
/// nothing offered.
const std::uint8_t* ReadWholeCells(platform::InputFile& f,
                                   std::string_view DateiName,
                                   std::vector<std::uint8_t>* whole,
                                   RunGrid* grid = nullptr);

#endif  // RWMAXIMA_RW_RW_DECODE_H_
