// Reads the regular-file members of a tar archive from another source, in
// archive order: ustar and old (V7) headers, GNU long names ('L') and pax
// extended headers ('x', their path and size). Every header's checksum is
// checked: a failure raises the data error (io::kDataError), an archive that
// ends within a header or a member the end-of-file error. A member is known
// by the last element of its stored name only; the name is never used as a
// path.
#ifndef RWMAXIMA_PACKED_TAR_READER_H_
#define RWMAXIMA_PACKED_TAR_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "packed/byte_source.h"

inline constexpr std::size_t kTarBlock = 512;

/// Whether `lead`, the first bytes of a stream, open a tar archive: "ustar"
/// at offset 257, a whole header whose checksum holds, or a zero block (an
/// archive without members).
bool IsTar(std::string_view lead);

class TarReader {
 public:
  /// Reads the archive in `in`; errors name `name`.
  TarReader(ByteSource& in, std::string_view name);

  /// Moves to the next regular-file member, past what is left of the one
  /// before; returns false at the archive's end.
  bool Next();
  /// The current member's name: the last path element of its stored name.
  const std::string& Name() const { return name_; }
  std::uint64_t Size() const { return size_; }
  /// The current member's bytes; reading past them gives the end.
  ByteSource& Body() { return body_; }
  /// Whether the archive itself failed (a header, or its stream raised or
  /// ended within a member): nothing after that point can be read. A member
  /// whose own contents are damaged leaves the archive sound.
  bool Failed() const { return failed_; }

 private:
  class MemberBytes : public ByteSource {
   public:
    explicit MemberBytes(TarReader& tar) : tar_(tar) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t n) override;
    std::uint64_t Skip(std::uint64_t n) override;
    /// The archive's own mark: a member's bytes stand in it as they are.
    std::shared_ptr<const SourceMark> Mark() override {
      return tar_.in_.Mark();
    }

   private:
    TarReader& tar_;
  };

  bool NextMember();
  /// Reads one header block; false at the archive's end.
  bool ReadHeader(std::uint8_t* block);
  /// Skips the rest of the current entry's data and its padding.
  void SkipRest();
  /// The whole data of a meta entry ('L', 'x') of `size` bytes.
  std::string ReadMeta(std::uint64_t size);

  ByteSource& in_;
  std::string archive_name_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint64_t left_ = 0;     // data bytes of the current entry not read
  std::uint64_t padding_ = 0;  // padding after them
  bool ended_ = false;
  bool failed_ = false;
  MemberBytes body_{*this};
};

#endif  // RWMAXIMA_PACKED_TAR_READER_H_
