// Reads the data of a gzip stream (RFC 1952) from another source. A stream of
// several members gives their concatenation, as gzip -d does. Every member's
// header, deflate data, CRC-32 and length are checked: damage raises the data
// error (io::kDataError), a stream that ends early the end-of-file error.
//
// A reader inflates with ISA-L's igzip (about 3.4 times zlib's pace); the
// member headers and the trailer's order of checks are its own, zlib's, so
// that each damage and each early end raises what zlib would.
//
// In marking mode a reader keeps an access point at each deflate block
// boundary, as zlib's zran example does: where the block's input begins (a
// mark of the source below), the bits of its first byte already taken, the
// output position and the 32 KiB window before it. A mark of the reader is
// the last point at or before its place plus the output bytes from there.
// Opened again, a mark inflates raw deflate from the point's input with the
// window set, and passes over those bytes; it checks no CRC of the member it
// starts in (the reader that made the point inflated it whole). igzip cannot
// stop at a block boundary, so marking readers and those opened at a mark
// inflate with zlib.
#ifndef RWMAXIMA_PACKED_GZIP_READER_H_
#define RWMAXIMA_PACKED_GZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "packed/byte_source.h"

/// Whether `lead`, the first bytes of a stream, open a gzip stream.
bool IsGzip(std::string_view lead);

class GzipReader : public ByteSource {
 public:
  /// Reads the gzip stream in `in`; errors name `name`. A member that
  /// inflates to more than `member_limit` bytes (0: no limit) is damaged, and
  /// inflating stops there.
  /// Where `marking`, the source below must give marks, and so does this.
  GzipReader(ByteSource& in, std::string_view name,
             std::uint64_t member_limit = 0, bool marking = false);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  std::size_t Read(std::uint8_t* buffer, std::size_t n) override;
  /// Null unless marking, and before the first block's point.
  std::shared_ptr<const SourceMark> Mark() override;

  /// Inflates what is left of the stream, every member to its end, only to
  /// check it; keeps none of it.
  void Drain();

  /// The limit of an hourly file's member: far above the 1.6 MB of an RW
  /// file, far below what would hurt.
  static constexpr std::uint64_t kMemberLimit = 64ull << 20;

  /// An access point (defined with the reader).
  struct Point;

 private:
  friend class GzipMark;
  struct Stream;  // zlib's state and what it inflated, for marks
  struct Fast;    // igzip's state and what it inflated, without marks
  /// Reads raw deflate from `in` at `from`, a point of another reader.
  GzipReader(ByteSource& in, const Point& from);
  /// The point of the block boundary inflate stands at, or null.
  std::shared_ptr<const Point> KeepPoint();
  /// Reads the next piece of input; false at its end.
  bool Fill();
  /// Inflates the next piece of output; false at the stream's end.
  bool Inflate();

  ByteSource& in_;
  std::string name_;
  std::uint64_t member_limit_;
  bool marking_;
  std::unique_ptr<Stream> stream_;  // null without marks
  std::unique_ptr<Fast> fast_;      // null with marks
};

#endif  // RWMAXIMA_PACKED_GZIP_READER_H_
