/*
 * Gathers the cell words of files read into page-aligned buffers and folds them into the grid as a
 * group, once the last buffer is used or the grid asks; callers alternate NextFileBuffer and
 * AddPendingFile.
 */
#include "rw/pending_files.h"

#include "grid/maxima.h"
#include "rw/offer_cells.h"

namespace {

static_assert(kFilesPerPass <= kMostFilesAtOnce);

struct alignas(4096) FileBuffer {
  std::uint8_t bytes[kFileBufferBytes];
};
FileBuffer g_buffers[kFilesPerPass];

class PendingFiles : public PendingOffers {
 public:
  // The index stays in range because Add folds a full group at once; until Add, repeated calls
  // give the same buffer.
  std::uint8_t* NextBuffer() { return g_buffers[count_].bytes; }

  void Add(const std::uint8_t* words, std::size_t n) {
    if (count_ == 0) Maxima.Await(this);
    words_[count_] = words;
    cells_[count_] = n;
    if (++count_ == kFilesPerPass) Fold();
  }

  // Files of the same length go in one pass; only a file cut short has
  // another.
  void Fold() override {
    int first = 0;
    while (first < count_) {
      // Only neighbours share a pass: lengths 8, 8, 5 take two passes, but 8, 5, 8 take three.
      int end = first + 1;
      while (end < count_ && cells_[end] == cells_[first]) ++end;
      OfferCells(words_ + first, end - first, Maxima.Row(1), cells_[first]);
      first = end;
    }
    count_ = 0;
  }

  void Discard() override { count_ = 0; }

 private:
  const std::uint8_t* words_[kFilesPerPass] = {};
  std::size_t cells_[kFilesPerPass] = {};
  int count_ = 0;
};

PendingFiles g_pending;

}  // namespace

std::uint8_t* NextFileBuffer() { return g_pending.NextBuffer(); }

void AddPendingFile(const std::uint8_t* words, std::size_t n) { g_pending.Add(words, n); }
