#include "rw/rw_decode.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/io_codes.h"
#include "platform/platform.h"
#include "rw/Radar_Unit_1.h"
#include "rw/mapped_group.h"
#include "rw/offer_cells.h"
#include "rw/read_or_map.h"

namespace {

// A file is read in pieces that stay in the cache while they are folded: the
// header in chunks of kChunkBytes, then the cells kPieceBytes at a time, each
// piece read right after the chunk so that every read lands on a page
// boundary. No read asks for more than the cells need, so nothing after the
// last cell is read.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kPieceBytes = 128 * 1024;
alignas(4096) std::uint8_t g_buffer[kChunkBytes + kPieceBytes];

// Reads up to `n` bytes to `target`; returns 0 at the end of the file.
std::size_t ReadSome(platform::InputFile& f, std::uint8_t* target,
                     std::size_t n) {
  long got = f.Read(target, n);
  IoCheck();
  return static_cast<std::size_t>(got);
}

void ReadAndOffer(platform::InputFile& f, std::string_view DateiName) {
  // The header: everything up to and including the first byte 3.
  const std::uint8_t* words;
  std::size_t have;
  for (;;) {
    std::size_t got = ReadSome(f, g_buffer, kChunkBytes);
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    auto* end =
        static_cast<std::uint8_t*>(std::memchr(g_buffer, kHeaderEnd, got));
    if (end != nullptr) {
      words = end + 1;
      have = got - static_cast<std::size_t>(words - g_buffer);
      break;
    }
  }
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
    if (odd != 0) g_buffer[kChunkBytes - 1] = words[whole];
    std::size_t got =
        ReadSome(f, g_buffer + kChunkBytes,
                 std::min(kPieceBytes, kCellSectionBytes - done - odd));
    // The cells that did arrive whole are in the grid, as a reader of one
    // cell at a time would have offered them.
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    words = g_buffer + kChunkBytes - odd;
    have = odd + got;
  }
}

// The cells of the file mapped into `file`, if the mapping shows its
// header's end and every cell after it; else null.
const std::uint8_t* MappedCells(const platform::FileMapping& file) {
  struct Look {
    const platform::FileMapping* file;
    const std::uint8_t* cells = nullptr;
  } look = {&file};
  bool backed = platform::TouchMapped(
      [](void* context) {
        auto* l = static_cast<Look*>(context);
        const std::uint8_t* start = l->file->data();
        std::size_t size = l->file->size();
        auto* end = static_cast<const std::uint8_t*>(
            std::memchr(start, kHeaderEnd, size));
        if (end == nullptr) return;
        if (size - static_cast<std::size_t>(end + 1 - start) <
            kCellSectionBytes)
          return;
        l->cells = end + 1;
      },
      &look);
  return backed ? look.cells : nullptr;
}

ReadOrMap g_read_or_map;

}  // namespace

CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2) {
  std::string high = IntToBin(r2);
  std::int32_t Bit_13_16 = StrToInt(std::string_view(high).substr(0, 4));
  if (Bit_13_16 != 0 && Bit_13_16 != 1) return {false, 0};
  return {true, BinToInt(high.substr(4, 4) + IntToBin(r1))};
}

platform::FileMapping& NextMappingSlot() { return HeldFiles.NextSlot(); }

void OfferMappedFile(platform::InputFile& f, std::string_view DateiName) {
  const std::uint8_t* cells = MappedCells(HeldFiles.NextSlot());
  // Where the mapping cannot vouch for the file (too short, or cut or
  // unreadable since it was mapped), the file is read from its start, which
  // nothing has read yet: that tells the end of the file from a read error.
  if (cells == nullptr) {
    ReadAndOffer(f, DateiName);
  } else {
    HeldFiles.Hold(cells);
  }
}

void FoldHeldFiles() { HeldFiles.Fold(); }

void DecodeRwFile(std::string_view DateiName, bool map) {
  platform::InputFile f;
  if (!f.Open(DateiName)) IoCheck();
  if (map && f.Map(&NextMappingSlot())) {
    OfferMappedFile(f, DateiName);
  } else {
    ReadAndOffer(f, DateiName);
  }
  if (!f.Close()) IoCheck();
  if (HeldFiles.Full()) FoldHeldFiles();
}

void ReadRwFile(std::string_view DateiName) {
  CheckNameLimit(DateiName);
  bool timed;
  bool map = g_read_or_map.MapNext(&timed);
  // A try starts with no file held, so that its mapped files fold in whole
  // groups; a file read leaves none held.
  if (!map || g_read_or_map.StartsTry()) FoldHeldFiles();
  std::int64_t start = timed ? platform::ThreadCpuTime() : 0;
  DecodeRwFile(DateiName, map);
  g_read_or_map.Done(timed, timed ? platform::ThreadCpuTime() - start : 0);
}
