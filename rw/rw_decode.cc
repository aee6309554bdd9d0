#include "rw/rw_decode.h"

#include <cstring>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/io_codes.h"
#include "platform/platform.h"
#include "rw/Radar_Unit_1.h"
#include "rw/offer_cells.h"

namespace {

// A file that cannot be mapped is read: the header in chunks of kChunkBytes,
// then the rest of the cells with one read into the bytes right after the
// chunk, so that the cells lie in one piece and every read lands on a page
// boundary. No read asks for more than the cells need, so nothing after the
// last cell is read.
constexpr std::size_t kChunkBytes = 4096;
alignas(4096) std::uint8_t g_buffer[kChunkBytes + kCellSectionBytes];

// Reads up to `n` bytes to `target`; returns 0 at the end of the file.
std::size_t ReadSome(platform::InputFile& f, std::uint8_t* target, std::size_t n) {
  long got = f.Read(target, n);
  IoCheck();
  return static_cast<std::size_t>(got);
}

// The file's rows and the grid's rows come in the same order: one pass.
void OfferWords(const std::uint8_t* words, std::size_t n) {
  OfferCells(words, Maxima.Row(1), n);
}

void ReadAndOffer(platform::InputFile& f, std::string_view DateiName) {
  // The header: everything up to and including the first byte 3.
  std::uint8_t* cells;
  std::size_t have;
  for (;;) {
    std::size_t got = ReadSome(f, g_buffer, kChunkBytes);
    if (got == 0) RaiseIoError(io::kEndOfFile, DateiName);
    auto* end = static_cast<std::uint8_t*>(std::memchr(g_buffer, kHeaderEnd, got));
    if (end != nullptr) {
      cells = end + 1;
      have = got - static_cast<std::size_t>(cells - g_buffer);
      break;
    }
  }
  // The rest of the cells, right after what the chunk already holds.
  while (have < kCellSectionBytes) {
    std::size_t got = ReadSome(f, cells + have, kCellSectionBytes - have);
    if (got == 0) {
      // The cells that did arrive whole are offered, as a reader of one cell
      // at a time would have, before the end-of-file error.
      OfferWords(cells, have / kWordBytes);
      RaiseIoError(io::kEndOfFile, DateiName);
    }
    have += got;
  }
  OfferWords(cells, kCellSectionBytes / kWordBytes);
}

}  // namespace

CellValue DecodeCellByBitTexts(std::uint8_t r1, std::uint8_t r2) {
  std::string high = IntToBin(r2);
  std::int32_t Bit_13_16 = StrToInt(std::string_view(high).substr(0, 4));
  if (Bit_13_16 != 0 && Bit_13_16 != 1) return {false, 0};
  return {true, BinToInt(high.substr(4, 4) + IntToBin(r1))};
}

void OfferMappedFile(platform::InputFile& f, const platform::FileMapping& file,
                     std::string_view DateiName) {
  // What the mapping shows of the file.
  struct Offer {
    const platform::FileMapping* file;
    bool whole = false;
  } offer = {&file};
  bool backed = platform::TouchMapped(
      [](void* context) {
        auto* o = static_cast<Offer*>(context);
        const std::uint8_t* start = o->file->data();
        std::size_t size = o->file->size();
        auto* end = static_cast<const std::uint8_t*>(std::memchr(start, kHeaderEnd, size));
        if (end == nullptr) return;
        const std::uint8_t* cells = end + 1;
        if (size - static_cast<std::size_t>(cells - start) < kCellSectionBytes) return;
        OfferWords(cells, kCellSectionBytes / kWordBytes);
        o->whole = true;
      },
      &offer);
  // Where the mapping cannot vouch for every cell (the file too short, or
  // cut or unreadable since it was mapped; a cut inside the last page still
  // shows that page, with zeros), the file is read as one that cannot be
  // mapped, from its start, which nothing has read yet: that tells the end
  // of the file from a read error. Offering a cell twice changes nothing.
  if (!backed || !offer.whole || f.Size() < file.size()) ReadAndOffer(f, DateiName);
}

void ReadRwFile(std::string_view DateiName) {
  CheckNameLimit(DateiName);
  platform::InputFile f;
  if (!f.Open(DateiName)) IoCheck();
  platform::FileMapping mapping;
  if (f.Map(&mapping)) {
    OfferMappedFile(f, mapping, DateiName);
  } else {
    ReadAndOffer(f, DateiName);
  }
  if (!f.Close()) IoCheck();
}
