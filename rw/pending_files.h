// RW files read whole but not yet folded into `Maxima`: up to kFilesPerPass
// of them, each in a buffer of its own, folded together in one pass over the
// grid, so that each of its keys is loaded and stored once for them all.
// Any read of the grid folds what is pending first; ClearMaxima drops it.
#ifndef RWMAXIMA_RW_PENDING_FILES_H_
#define RWMAXIMA_RW_PENDING_FILES_H_

#include <cstddef>
#include <cstdint>

#include "rw/rw_decode.h"

constexpr int kFilesPerPass = 3;
/// Room for one file: a first chunk of the header and all its cells.
constexpr std::size_t kHeaderChunkBytes = 4096;
constexpr std::size_t kFileBufferBytes = kHeaderChunkBytes + kCellSectionBytes;

/// The page-aligned buffer of kFileBufferBytes the next file is read into.
std::uint8_t* NextFileBuffer();

/// Holds the file just read into NextFileBuffer(), whose first `n` whole
/// cell words start at `words`; when kFilesPerPass files are held, folds
/// them all.
void AddPendingFile(const std::uint8_t* words, std::size_t n);

#endif  // RWMAXIMA_RW_PENDING_FILES_H_
