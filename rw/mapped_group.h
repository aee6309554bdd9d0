// Mapped RW files held until three of them are there, then folded into
// `Maxima` together in one pass over the grid: each key is loaded and stored
// once for the three files. The files are
// checked when they are mapped (their header's end and their whole size);
// only a file cut by another program since then can still fail the fold.
#ifndef RWMAXIMA_RW_MAPPED_GROUP_H_
#define RWMAXIMA_RW_MAPPED_GROUP_H_

#include <cstddef>
#include <cstdint>

#include "grid/maxima.h"
#include "platform/platform.h"

class MappedGroup final : public PendingOffers {
 public:
  static constexpr int kFiles = 3;

  /// The slot the next file is mapped into. Each slot keeps its range of
  /// addresses from file to file.
  platform::FileMapping& NextSlot() { return slots_[count_]; }

  /// Holds the file just mapped into NextSlot(), whose cells start at
  /// `cells`. Any read of the grid folds what is held first.
  void Hold(const std::uint8_t* cells);
  bool Full() const { return count_ == kFiles; }

  /// Folds the files held; raises the end-of-file error (code 100) when one
  /// of them was cut after it was mapped, with part of them folded.
  void Fold() override;
  void Discard() override { count_ = 0; }

 private:
  platform::FileMapping slots_[kFiles];
  const std::uint8_t* cells_[kFiles] = {};
  int count_ = 0;
};

/// The program's one group.
extern MappedGroup HeldFiles;

#endif  // RWMAXIMA_RW_MAPPED_GROUP_H_
