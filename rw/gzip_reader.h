// Reads the data of a gzip stream (RFC 1952) from another source. A stream of
// several members gives their concatenation, as gzip -d does. Every member's
// header, deflate data, CRC-32 and length are checked: damage raises the data
// error (io::kDataError), a stream that ends early the end-of-file error.
#ifndef RWMAXIMA_RW_GZIP_READER_H_
#define RWMAXIMA_RW_GZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rw/byte_source.h"

/// Whether `lead`, the first bytes of a stream, open a gzip stream.
bool IsGzip(std::string_view lead);

class GzipReader : public ByteSource {
 public:
  /// Reads the gzip stream in `in`; errors name `name`. A member that
  /// inflates to more than `member_limit` bytes (0: no limit) is damaged, and
  /// inflating stops there.
  GzipReader(ByteSource& in, std::string_view name,
             std::uint64_t member_limit = 0);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;

  /// Inflates what is left of the stream, every member to its end, only to
  /// check it; keeps none of it.
  void Drain();

  /// The limit of an hourly file's member: far above the 1.6 MB of an RW
  /// file, far below what would hurt.
  static constexpr std::uint64_t kMemberLimit = 64ull << 20;

 private:
  struct Stream;  // zlib's state and what it inflated
  /// Reads the next piece of input; false at its end.
  bool Fill();
  /// Inflates the next piece of output; false at the stream's end.
  bool Inflate();

  ByteSource& in_;
  std::string name_;
  std::uint64_t member_limit_;
  std::unique_ptr<Stream> stream_;
};

#endif  // RWMAXIMA_RW_GZIP_READER_H_
