// Streams of bytes that the archive readers read from and give: a file, a
// buffer, or the data inside another stream (a gzip stream, a tar member).
// Every source reads forward only, once; a source that can tell where its
// next byte lies gives a mark there, at which a fresh source (with the
// layers below it) can be opened later.
#ifndef RWMAXIMA_PACKED_BYTE_SOURCE_H_
#define RWMAXIMA_PACKED_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

class ByteSource;

/// A place in a stream: what opens the stream again there.
class SourceMark {
 public:
  virtual ~SourceMark() = default;
  /// A fresh source whose first byte is the one at the mark. Raises what
  /// opening the file below raises.
  virtual std::unique_ptr<ByteSource> Open() const = 0;
  /// The place `n` bytes further on.
  virtual std::shared_ptr<const SourceMark> Advanced(std::uint64_t n) const = 0;
};

/// A fresh source chain at `mark`.
std::unique_ptr<ByteSource> ResumeAt(const SourceMark& mark);

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `n` (> 0) bytes to `buffer`; returns how many, 0 only at
  /// the end of the stream. Raises EInOutError for damage or a failed read.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t n) = 0;
  /// Passes over `n` bytes; returns how many there were. Reads and forgets
  /// them where the source cannot do better.
  virtual std::uint64_t Skip(std::uint64_t n);
  /// Where the next Read begins; null where the source cannot tell.
  virtual std::shared_ptr<const SourceMark> Mark() { return nullptr; }
};

/// Reads until `n` bytes are in `buffer` or the stream ends; returns how
/// many arrived.
std::size_t ReadFull(ByteSource& source, std::uint8_t* buffer, std::size_t n);

/// The bytes of a buffer that outlives the source.
class BufferSource : public ByteSource {
 public:
  BufferSource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  explicit BufferSource(std::string_view bytes)
      : BufferSource(bytes.data(), bytes.size()) {}
  explicit BufferSource(std::string&& bytes) = delete;  // would not outlive
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// A file opened for reading by its name (joined form). Raises the name's
/// refusal (code 3 over the name limit), a refused open and a failed read
/// with their codes. Skipping seeks; its marks are the name and an offset.
class FileSource : public ByteSource {
 public:
  explicit FileSource(std::string_view name);
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;
  std::uint64_t Skip(std::uint64_t n) override;
  std::shared_ptr<const SourceMark> Mark() override;
  /// Moves to `offset` bytes from the start; raises a failed seek.
  void SeekTo(std::uint64_t offset);
  /// Closes the file; raises a failed close. A source not closed so is
  /// closed by the system's file when it goes.
  void Close();

 private:
  platform::InputFile file_;
  std::shared_ptr<const std::string> name_;
  std::uint64_t offset_ = 0;  // where the next Read begins
};

/// Another source whose first bytes can be looked at before they are read.
class PeekSource : public ByteSource {
 public:
  explicit PeekSource(ByteSource& in) : in_(in) {}
  /// The first up to `n` bytes (n <= kPeekLimit) of the stream, fewer where
  /// it is shorter; only before the first Read.
  std::string_view Peek(std::size_t n);
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;
  std::uint64_t Skip(std::uint64_t n) override;
  /// Within the lead: the source's mark from before the lead, moved on;
  /// after it, the source's own.
  std::shared_ptr<const SourceMark> Mark() override;

  static constexpr std::size_t kPeekLimit = 512;

 private:
  ByteSource& in_;
  std::shared_ptr<const SourceMark> start_;  // before the lead
  std::uint8_t lead_[kPeekLimit];
  std::size_t have_ = 0, pos_ = 0;
  bool ended_ = false;
};

#endif  // RWMAXIMA_PACKED_BYTE_SOURCE_H_
