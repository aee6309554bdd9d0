// Streams of bytes that the archive readers read from and give: a file, a
// buffer, or the data inside another stream (a gzip stream, a tar member).
// Every source reads forward only, once.
#ifndef RWMAXIMA_RW_BYTE_SOURCE_H_
#define RWMAXIMA_RW_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `n` (> 0) bytes to `buffer`; returns how many, 0 only at
  /// the end of the stream. Raises EInOutError for damage or a failed read.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t n) = 0;
};

/// Reads until `n` bytes are in `buffer` or the stream ends; returns how
/// many arrived.
std::size_t ReadFull(ByteSource& source, std::uint8_t* buffer, std::size_t n);

/// Reads and forgets `n` bytes; returns how many there were.
std::uint64_t SkipBytes(ByteSource& source, std::uint64_t n);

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
/// with their codes.
class FileSource : public ByteSource {
 public:
  explicit FileSource(std::string_view name);
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;
  /// Closes the file; raises a failed close. A source not closed so is
  /// closed by the system's file when it goes.
  void Close();

 private:
  platform::InputFile file_;
};

/// Another source whose first bytes can be looked at before they are read.
class PeekSource : public ByteSource {
 public:
  explicit PeekSource(ByteSource& in) : in_(in) {}
  /// The first up to `n` bytes (n <= kPeekLimit) of the stream, fewer where
  /// it is shorter; only before the first Read.
  std::string_view Peek(std::size_t n);
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;

  static constexpr std::size_t kPeekLimit = 512;

 private:
  ByteSource& in_;
  std::uint8_t lead_[kPeekLimit];
  std::size_t have_ = 0, pos_ = 0;
  bool ended_ = false;
};

#endif  // RWMAXIMA_RW_BYTE_SOURCE_H_
