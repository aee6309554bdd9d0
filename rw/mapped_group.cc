#include "rw/mapped_group.h"

#include "base/errors.h"
#include "platform/io_codes.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

MappedGroup HeldFiles;

namespace {

constexpr std::size_t kFileCells = kCellSectionBytes / kWordBytes;

struct Pass {
  const std::uint8_t* const* cells;
  int files;
};

void FoldRegions(void* context) {
  const auto* pass = static_cast<const Pass*>(context);
  std::int16_t* keys = Maxima.Row(1);
  for (std::size_t at = 0; at < kFileCells; at += MappedGroup::kRegionCells) {
    std::size_t n = kFileCells - at < MappedGroup::kRegionCells ? kFileCells - at
                                                                : MappedGroup::kRegionCells;
    for (int i = 0; i < pass->files; ++i) {
      OfferCells(pass->cells[i] + kWordBytes * at, keys + at, n);
    }
  }
}

}  // namespace

void MappedGroup::Hold(const std::uint8_t* cells) {
  if (count_ == 0) Maxima.Await(this);
  cells_[count_++] = cells;
}

void MappedGroup::Fold() {
  Pass pass = {cells_, count_};
  if (count_ == 0) return;
  count_ = 0;
  bool whole = platform::TouchMapped(FoldRegions, &pass);
  for (int i = 0; i < pass.files; ++i) {
    if (slots_[i].Shrunk()) whole = false;
  }
  if (!whole) RaiseIoError(io::kEndOfFile);
}
