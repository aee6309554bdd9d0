/*
 * Implements the shared loops over Read and the file, buffer and peeking sources. A file source
 * counts the bytes it delivers, because its marks are built from that count and reopen the file by
 * name at it. A peeking source serves its stored lead first, then hands over to the source below,
 * which already stands just after the lead.
 */
#include "packed/byte_source.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

std::size_t ReadFull(ByteSource& source, std::uint8_t* buffer, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // A short read is not the end; only 0 stops the loop early. A source giving 3 bytes a call
    // fills 10 in four calls.
    std::size_t got = source.Read(buffer + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::unique_ptr<ByteSource> ResumeAt(const SourceMark& mark) {
  return mark.Open();
}

std::uint64_t ByteSource::Skip(std::uint64_t n) {
  std::uint8_t scratch[16384];
  std::uint64_t done = 0;
  while (done < n) {
    std::size_t got =
        Read(scratch, static_cast<std::size_t>(
                          std::min<std::uint64_t>(sizeof scratch, n - done)));
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t BufferSource::Read(std::uint8_t* buffer, std::size_t n) {
  std::size_t got = std::min(n, size_ - pos_);
  if (got != 0) std::memcpy(buffer, data_ + pos_, got);
  pos_ += got;
  return got;
}

namespace {

// A place in a file: opened by its name again, then seeked to.
class FileMark : public SourceMark {
 public:
  FileMark(std::shared_ptr<const std::string> name, std::uint64_t offset)
      : name_(std::move(name)), offset_(offset) {}
  std::unique_ptr<ByteSource> Open() const override {
    auto file = std::make_unique<FileSource>(*name_);
    file->SeekTo(offset_);
    return file;
  }
  std::shared_ptr<const SourceMark> Advanced(std::uint64_t n) const override {
    return std::make_shared<FileMark>(name_, offset_ + n);
  }

 private:
  std::shared_ptr<const std::string> name_;
  std::uint64_t offset_;
};

}  // namespace

FileSource::FileSource(std::string_view name)
    : name_(std::make_shared<const std::string>(name)) {
  CheckNameLimit(name);
  if (!file_.Open(name)) IoCheck();
}

std::uint64_t FileSource::Skip(std::uint64_t n) {
  std::uint64_t size = file_.Size();
  // Where the length cannot be told, the bytes are read.
  if (size == 0) return ByteSource::Skip(n);
  // The inner min keeps the subtraction from wrapping when offset_ lies past the size, as an
  // advanced mark can leave it. With size 70000 and offset 25514, a skip of 50000 passes 44486.
  std::uint64_t to = offset_ + std::min(n, size - std::min(size, offset_));
  std::uint64_t passed = to - offset_;
  if (passed != 0) SeekTo(to);
  return passed;
}

void FileSource::SeekTo(std::uint64_t offset) {
  if (!file_.Seek(offset)) IoCheck();
  offset_ = offset;
}

std::shared_ptr<const SourceMark> FileSource::Mark() {
  return std::make_shared<FileMark>(name_, offset_);
}

void FileSource::Close() {
  if (!file_.Close()) IoCheck();
}

std::size_t FileSource::Read(std::uint8_t* buffer, std::size_t n) {
  long got = file_.Read(buffer, n);
  if (got < 0) IoCheck();
  offset_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

std::string_view PeekSource::Peek(std::size_t n) {
  n = std::min(n, kPeekLimit);
  // Taken before the first lead byte is read, since in_ then moves on and its own mark no longer
  // names the lead's start.
  if (have_ == 0 && !ended_ && !start_) start_ = in_.Mark();
  while (have_ < n && !ended_) {
    std::size_t got = in_.Read(lead_ + have_, n - have_);
    if (got == 0) ended_ = true;
    have_ += got;
  }
  return {reinterpret_cast<const char*>(lead_), std::min(n, have_)};
}

std::size_t PeekSource::Read(std::uint8_t* buffer, std::size_t n) {
  // A read does not span the lead and in_: it may return fewer than n bytes, and the next call
  // goes on below.
  if (pos_ < have_) {
    std::size_t got = std::min(n, have_ - pos_);
    std::memcpy(buffer, lead_ + pos_, got);
    pos_ += got;
    return got;
  }
  if (ended_) return 0;
  return in_.Read(buffer, n);
}

std::uint64_t PeekSource::Skip(std::uint64_t n) {
  std::uint64_t done = std::min<std::uint64_t>(n, have_ - pos_);
  pos_ += static_cast<std::size_t>(done);
  if (done < n && !ended_) done += in_.Skip(n - done);
  return done;
}

std::shared_ptr<const SourceMark> PeekSource::Mark() {
  // With the lead used up or never filled, in_ stands at the next byte; otherwise it is ahead by
  // have_ - pos_ bytes.
  if (pos_ == have_) return in_.Mark();
  return start_ ? start_->Advanced(pos_) : nullptr;
}
