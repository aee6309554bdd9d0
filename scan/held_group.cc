#include "scan/held_group.h"

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/io_codes.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

namespace {

struct Pass {
  const std::uint8_t* cells[HeldGroup::kFiles];
  int files;
  std::size_t words;  // of each file
};

// Three files go in one pass over the grid; two go as three, one of them
// twice, which changes nothing.
void FoldFiles(void* context) {
  const auto* pass = static_cast<const Pass*>(context);
  std::int16_t* keys = Maxima.Row(1);
  if (pass->files == 1) {
    OfferCells(pass->cells[0], keys, pass->words);
    return;
  }
  const std::uint8_t* three[3] = {pass->cells[0], pass->cells[1],
                                  pass->cells[pass->files > 2 ? 2 : 0]};
  OfferCellsOfThree(three, keys, pass->words);
}

}  // namespace

void HeldGroup::Fold(HourSink* sink, std::size_t words) {
  if (count_ == 0) return;
  Pass pass = {{}, count_, words};
  bool mapped = false;
  for (int i = 0; i < count_; ++i) {
    pass.cells[i] = held_[i].cells;
    mapped = mapped || held_[i].mapped;
  }
  count_ = 0;
  // A mapped file's pages are read under the guard that tells a file cut
  // since it was mapped.
  bool whole = true;
  int cut = -1;  // the file named by the error
  if (mapped) {
    whole = platform::TouchMapped(FoldFiles, &pass);
    for (int i = 0; i < pass.files; ++i) {
      if (!held_[i].mapped) continue;
      if (slots_[i].Shrunk()) {
        whole = false;
        if (cut < 0 || !slots_[cut].Shrunk()) cut = i;
      } else if (cut < 0) {
        cut = i;
      }
    }
  } else {
    FoldFiles(&pass);
  }
  if (!whole) RaiseIoError(io::kEndOfFile, mapped_names_[cut]);
  if (sink != nullptr) {
    for (int i = 0; i < pass.files; ++i) {
      const Held& held = held_[i];
      if (held.buffer != nullptr) {
        sink->TakeHourBuffer(held.hour, held.cells, held.buffer);
      } else {
        sink->TakeHour(held.hour, held.cells);
      }
    }
  }
}
