/*
 * Collects up to three mapped files and folds their cells into the keys of Maxima; Hold registers
 * the group with the grid when the first file arrives, and Fold empties it again.
 */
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

// Three files go in one pass over the grid; two go as three, one of them
// twice, which changes nothing.
void FoldFiles(void* context) {
  const auto* pass = static_cast<const Pass*>(context);
  std::int16_t* keys = Maxima.Row(1);
  if (pass->files == 1) {
    OfferCells(pass->cells[0], keys, kFileCells);
    return;
  }
  const std::uint8_t* three[3] = {pass->cells[0], pass->cells[1],
                                  pass->cells[pass->files > 2 ? 2 : 0]};
  OfferCellsOfThree(three, keys, kFileCells);
}

}  // namespace

void MappedGroup::Hold(const std::uint8_t* cells) {
  if (count_ == 0) Maxima.Await(this);
  cells_[count_++] = cells;
}

void MappedGroup::Fold() {
  Pass pass = {cells_, count_};
  if (count_ == 0) return;
  // Emptied before the fold, so the group holds nothing even when the error below is raised.
  count_ = 0;
  bool whole = platform::TouchMapped(FoldFiles, &pass);
  // A file cut inside a page can still be read without a fault, so each slot is asked as well.
  for (int i = 0; i < pass.files; ++i) {
    if (slots_[i].Shrunk()) whole = false;
  }
  if (!whole) RaiseIoError(io::kEndOfFile);
}
