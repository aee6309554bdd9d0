/*
 * Moves bytes forward through one call, Read, which may give fewer than asked and gives 0 at the
 * end. ReadFull and SkipBytes loop over it, so a smaller count tells their callers of an early
 * end. PeekSource keeps what it looked at and gives it out before reading its input again.
 */
#include "rw/byte_source.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

std::size_t ReadFull(ByteSource& source, std::uint8_t* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t got = source.Read(buffer + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::uint64_t SkipBytes(ByteSource& source, std::uint64_t n) {
  std::uint8_t scratch[16384];
  std::uint64_t done = 0;
  while (done < n) {
    // The minimum is taken in 64 bits, so the cast cannot cut a large remainder.
    std::size_t got =
        source.Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(
                                 sizeof scratch, n - done)));
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t BufferSource::Read(std::uint8_t* buffer, std::size_t n) {
  std::size_t got = std::min(n, size_ - pos_);
  // An empty buffer may have a null pointer, which memcpy must not get even for 0 bytes.
  if (got != 0) std::memcpy(buffer, data_ + pos_, got);
  pos_ += got;
  return got;
}

FileSource::FileSource(std::string_view name) {
  CheckNameLimit(name);
  if (!file_.Open(name)) IoCheck();
}

void FileSource::Close() {
  if (!file_.Close()) IoCheck();
}

std::size_t FileSource::Read(std::uint8_t* buffer, std::size_t n) {
  long got = file_.Read(buffer, n);
  if (got < 0) IoCheck();
  return static_cast<std::size_t>(got);
}

std::string_view PeekSource::Peek(std::size_t n) {
  n = std::min(n, kPeekLimit);
  while (have_ < n && !ended_) {
    // Asks only for what is missing: Peek(10) after Peek(2) reads up to 8 more.
    std::size_t got = in_.Read(lead_ + have_, n - have_);
    if (got == 0) ended_ = true;
    have_ += got;
  }
  return {reinterpret_cast<const char*>(lead_), std::min(n, have_)};
}

std::size_t PeekSource::Read(std::uint8_t* buffer, std::size_t n) {
  if (pos_ < have_) {
    std::size_t got = std::min(n, have_ - pos_);
    std::memcpy(buffer, lead_ + pos_, got);
    pos_ += got;
    return got;
  }
  if (ended_) return 0;
  return in_.Read(buffer, n);
}
