#include "packed/tar_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/errors.h"
#include "platform/io_codes.h"

namespace {

// Header fields: offset and length.
constexpr std::size_t kNameAt = 0, kNameLength = 100;
constexpr std::size_t kSizeAt = 124, kSizeLength = 12;
constexpr std::size_t kChecksumAt = 148, kChecksumLength = 8;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kMagicAt = 257;
constexpr std::size_t kPrefixAt = 345, kPrefixLength = 155;

// The data of a GNU long name or a pax header is held whole; more than this
// is no archive of hourly files.
constexpr std::uint64_t kMetaLimit = 1 << 20;

// A numeric field: octal digits, led by blanks and ended by a blank or NUL;
// or, with the first byte's top bit set, a big-endian base-256 number.
std::optional<std::uint64_t> NumberField(const std::uint8_t* field,
                                         std::size_t length) {
  std::uint64_t value = 0;
  if (field[0] & 0x80) {
    if (field[0] != 0x80) return std::nullopt;  // negative or too large
    for (std::size_t i = 1; i < length; ++i) {
      if (value >> 55) return std::nullopt;
      value = (value << 8) | field[i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  std::size_t digits = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    if (value >> 60) return std::nullopt;
    value = value * 8 + (field[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  for (; i < length; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  return value;
}

// Whether the stored checksum equals the sum of the header's bytes with its
// own field taken as blanks (unsigned, or signed as some old tars summed).
bool ChecksumHolds(const std::uint8_t* block) {
  std::optional<std::uint64_t> stored =
      NumberField(block + kChecksumAt, kChecksumLength);
  if (!stored) return false;
  std::int64_t unsigned_sum = 0, signed_sum = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    bool in_field = i >= kChecksumAt && i < kChecksumAt + kChecksumLength;
    std::uint8_t byte = in_field ? ' ' : block[i];
    unsigned_sum += byte;
    signed_sum += static_cast<std::int8_t>(byte);
  }
  return static_cast<std::int64_t>(*stored) == unsigned_sum ||
         static_cast<std::int64_t>(*stored) == signed_sum;
}

std::string TextField(const std::uint8_t* field, std::size_t length) {
  const void* nul = std::memchr(field, 0, length);
  std::size_t n = nul != nullptr
                      ? static_cast<std::size_t>(
                            static_cast<const std::uint8_t*>(nul) - field)
                      : length;
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::string LastElement(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

// The records "LENGTH KEY=VALUE\n" of a pax header: the path and size it
// sets, where it sets them. A record that does not parse is damage.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};
bool ParsePax(std::string_view data, PaxValues* values) {
  while (!data.empty()) {
    std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) {
      return false;
    }
    std::uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return false;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (length <= space + 1 || length > data.size() ||
        data[length - 1] != '\n') {
      return false;
    }
    std::string_view record = data.substr(space + 1, length - space - 2);
    data.remove_prefix(length);
    std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = record.substr(0, equals);
    std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      values->path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      if (value.empty() || value.size() > 18) return false;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      values->size = size;
    }
  }
  return true;
}

// Marks the archive failed when a step of reading it does not complete:
// whatever stops a header or the archive's stream midway leaves nothing
// after that point readable.
class FailUnlessDone {
 public:
  explicit FailUnlessDone(bool& failed) : failed_(failed) {}
  ~FailUnlessDone() {
    if (!done_) failed_ = true;
  }
  FailUnlessDone(const FailUnlessDone&) = delete;
  FailUnlessDone& operator=(const FailUnlessDone&) = delete;
  void Done() { done_ = true; }

 private:
  bool& failed_;
  bool done_ = false;
};

bool AllZero(const std::uint8_t* block) {
  return std::all_of(block, block + kTarBlock,
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool IsTar(std::string_view lead) {
  if (lead.size() < kTarBlock) return false;
  const auto* block = reinterpret_cast<const std::uint8_t*>(lead.data());
  // A zero block first: an archive without members.
  if (lead.substr(kMagicAt, 5) == "ustar" || AllZero(block)) return true;
  return ChecksumHolds(block);
}

TarReader::TarReader(ByteSource& in, std::string_view name)
    : in_(in), archive_name_(name) {}

std::size_t TarReader::MemberBytes::Read(std::uint8_t* buffer, std::size_t n) {
  if (tar_.left_ == 0) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, tar_.left_));
  FailUnlessDone step(tar_.failed_);
  std::size_t got = tar_.in_.Read(buffer, n);
  if (got == 0) RaiseIoError(io::kEndOfFile, tar_.archive_name_);
  tar_.left_ -= got;
  step.Done();
  return got;
}

std::uint64_t TarReader::MemberBytes::Skip(std::uint64_t n) {
  n = std::min(n, tar_.left_);
  if (n == 0) return 0;
  FailUnlessDone step(tar_.failed_);
  std::uint64_t got = tar_.in_.Skip(n);
  tar_.left_ -= got;
  if (got != n) RaiseIoError(io::kEndOfFile, tar_.archive_name_);
  step.Done();
  return got;
}

void TarReader::SkipRest() {
  std::uint64_t n = left_ + padding_;
  if (in_.Skip(n) != n) RaiseIoError(io::kEndOfFile, archive_name_);
  left_ = padding_ = 0;
}

bool TarReader::ReadHeader(std::uint8_t* block) {
  std::size_t got = ReadFull(in_, block, kTarBlock);
  // An archive may end at a header's place without its end blocks.
  if (got == 0) return false;
  if (got != kTarBlock) RaiseIoError(io::kEndOfFile, archive_name_);
  // A zero block ends the archive; what follows it is not read.
  if (AllZero(block)) return false;
  if (!ChecksumHolds(block)) RaiseIoError(io::kDataError, archive_name_);
  return true;
}

std::string TarReader::ReadMeta(std::uint64_t size) {
  if (size > kMetaLimit) RaiseIoError(io::kDataError, archive_name_);
  std::string data(static_cast<std::size_t>(size), '\0');
  std::size_t got =
      ReadFull(in_, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  if (got != data.size()) RaiseIoError(io::kEndOfFile, archive_name_);
  left_ = 0;
  return data;
}

bool TarReader::Next() {
  FailUnlessDone step(failed_);
  const bool more = NextMember();
  step.Done();
  return more;
}

bool TarReader::NextMember() {
  if (ended_) return false;
  SkipRest();
  std::optional<std::string> long_name;
  PaxValues pax;
  std::uint8_t block[kTarBlock];
  for (;;) {
    if (!ReadHeader(block)) {
      ended_ = true;
      left_ = padding_ = 0;
      name_.clear();
      size_ = 0;
      return false;
    }
    std::optional<std::uint64_t> size =
        NumberField(block + kSizeAt, kSizeLength);
    if (!size) RaiseIoError(io::kDataError, archive_name_);
    char type = static_cast<char>(block[kTypeAt]);
    if (pax.size && type != 'x' && type != 'g') size = pax.size;
    left_ = *size;
    padding_ = (kTarBlock - *size % kTarBlock) % kTarBlock;
    if (type == 'L') {
      std::string data = ReadMeta(*size);
      long_name = TextField(reinterpret_cast<const std::uint8_t*>(data.data()),
                            data.size());
      SkipRest();
      continue;
    }
    if (type == 'x') {
      std::string data = ReadMeta(*size);
      if (!ParsePax(data, &pax)) RaiseIoError(io::kDataError, archive_name_);
      SkipRest();
      continue;
    }
    if (type == '0' || type == '\0' || type == '7') {
      std::string stored;
      if (pax.path) {
        stored = *pax.path;
      } else if (long_name) {
        stored = *long_name;
      } else {
        stored = TextField(block + kNameAt, kNameLength);
        std::string_view magic(reinterpret_cast<const char*>(block + kMagicAt),
                               5);
        std::string prefix = TextField(block + kPrefixAt, kPrefixLength);
        if (magic == "ustar" && !prefix.empty()) stored = prefix + "/" + stored;
      }
      name_ = LastElement(stored);
      size_ = *size;
      return true;
    }
    // Links, folders, devices, global pax headers and what else: their data
    // (if any) is skipped, and what they set is forgotten.
    SkipRest();
    long_name.reset();
    pax = PaxValues();
  }
}
