// Arbitrary bytes through the archive readers: as a gzip stream, as a tar
// archive, or told by their leading bytes as a month archive is (gzip around
// a tar, members gzipped or not). Each input is read twice, in pieces of one
// size and of another; both reads must end alike (the end, the data error 23
// or the end-of-file error 100, nothing else) and give the same bytes and
// members (after damage, the one read's a beginning of the other's).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "packed/byte_source.h"
#include "packed/gzip_reader.h"
#include "packed/tar_reader.h"
#include "platform/io_codes.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A source that gives at most `piece` bytes a call.
class Pieces : public ByteSource {
 public:
  Pieces(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = std::min({n, piece_, size_ - pos_});
    for (std::size_t i = 0; i < got; ++i) buffer[i] = data_[pos_ + i];
    pos_ += got;
    return got;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, piece_, pos_ = 0;
};

// What a read gave: the bytes or members seen, and the code it ended with.
struct Outcome {
  std::string seen;
  int code = 0;
};

// Inflated bytes are kept up to this many; a member may give 1 MiB.
constexpr std::size_t kKept = 1 << 16;
constexpr std::uint64_t kMemberLimit = 1 << 20;

void ReadAll(ByteSource& source, std::size_t piece, std::string* seen) {
  std::vector<std::uint8_t> buffer(piece);
  while (std::size_t got = source.Read(buffer.data(), piece)) {
    Check(got <= piece);
    std::size_t keep = std::min(got, kKept - std::min(kKept, seen->size()));
    seen->append(buffer.begin(), buffer.begin() + keep);
  }
}

void ReadTar(ByteSource& source, std::size_t piece, bool sniff_members,
             std::string* seen) {
  TarReader tar(source, "RW201607.tar");
  while (tar.Next()) {
    Check(tar.Name().find('/') == std::string::npos);
    *seen += tar.Name() + "\n";
    if (sniff_members) {
      PeekSource member(tar.Body());
      if (IsGzip(member.Peek(2))) {
        GzipReader gzip(member, tar.Name(), kMemberLimit);
        ReadAll(gzip, piece, seen);
        continue;
      }
    }
    ReadAll(tar.Body(), piece, seen);
  }
}

Outcome Read(const std::uint8_t* data, std::size_t size, int mode,
             std::size_t piece) {
  Pieces in(data, size, piece);
  Outcome outcome;
  try {
    if (mode == 0) {
      GzipReader gzip(in, "x.gz", kMemberLimit);
      ReadAll(gzip, piece, &outcome.seen);
    } else if (mode == 1) {
      ReadTar(in, piece, false, &outcome.seen);
    } else {
      PeekSource peek(in);
      if (IsGzip(peek.Peek(kTarBlock))) {
        GzipReader gzip(peek, "x.tar.gz");
        PeekSource inner(gzip);
        if (IsTar(inner.Peek(kTarBlock))) {
          ReadTar(inner, piece, true, &outcome.seen);
        } else {
          outcome.code = -1;
        }
      } else if (IsTar(peek.Peek(kTarBlock))) {
        ReadTar(peek, piece, true, &outcome.seen);
      } else {
        outcome.code = -1;
      }
    }
  } catch (const EInOutError& e) {
    outcome.code = e.ErrorCode();
    Check(outcome.code == io::kDataError || outcome.code == io::kEndOfFile);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  int mode = data[0] % 3;
  std::size_t piece = (data[0] >> 2) + 1;
  Outcome small = Read(data + 1, size - 1, mode, piece);
  Outcome large = Read(data + 1, size - 1, mode, 1 << 16);
  // Damage ends both reads alike; what arrived before it depends on how
  // much a read asked for, so one read's bytes lead the other's.
  Check(small.code == large.code);
  if (small.code == 0) {
    Check(small.seen == large.seen);
  } else {
    const std::string& shorter =
        small.seen.size() < large.seen.size() ? small.seen : large.seen;
    const std::string& longer =
        small.seen.size() < large.seen.size() ? large.seen : small.seen;
    Check(longer.compare(0, shorter.size(), shorter) == 0);
  }
  return 0;
}
