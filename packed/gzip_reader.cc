#include "packed/gzip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "platform/io_codes.h"

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr uInt kOutputBytes = 64 * 1024;
constexpr uInt kWindowBytes = 1u << MAX_WBITS;
// The trailer after a member's deflate data: CRC-32 and length.
constexpr uInt kTrailerBytes = 8;

}  // namespace

bool IsGzip(std::string_view lead) {
  return lead.size() >= 2 && static_cast<std::uint8_t>(lead[0]) == 0x1F &&
         static_cast<std::uint8_t>(lead[1]) == 0x8B;
}

struct GzipReader::Point {
  std::shared_ptr<const SourceMark> in;  // the block's first byte
  int bits = 0;           // of that byte already taken (it is read again)
  std::uint64_t out = 0;  // the output position
  std::vector<std::uint8_t> window;  // the output before it, up to 32 KiB
  std::string name;                  // of the stream, for errors
};

struct GzipReader::Stream {
  z_stream z{};
  bool started = false;    // a member has begun
  bool between = true;     // no member open: at the start or after one
  bool ended = false;      // the input has ended after a whole member
  bool raw = false;        // inflating raw deflate from a point
  bool gzip_next = false;  // the member after the raw one is gzip again
  uInt trailer = 0;        // trailer bytes of the raw member to pass over
  std::uint64_t member_out = 0;
  // What was inflated and not read yet. zlib always gets whole pieces of
  // input and of room, whatever the reads ask, so that a stream gives the
  // same bytes and the same error at the same place however it is read.
  std::size_t out_pos = 0, out_have = 0;
  // Marking: the output position of the piece of output held, the point at
  // or before it, the one for the next piece, and where the piece of input
  // held began.
  std::uint64_t chunk_start = 0;
  std::shared_ptr<const Point> chunk_point, next_point;
  std::shared_ptr<const SourceMark> piece_mark;
  std::size_t piece_len = 0;
  std::uint8_t input[kInputBytes];
  std::uint8_t output[kOutputBytes];
};

// A mark of a marking reader: a point and the output bytes after it.
class GzipMark : public SourceMark {
 public:
  GzipMark(std::shared_ptr<const GzipReader::Point> point, std::uint64_t skip)
      : point_(std::move(point)), skip_(skip) {}
  std::unique_ptr<ByteSource> Open() const override;
  std::shared_ptr<const SourceMark> Advanced(std::uint64_t n) const override {
    return std::make_shared<GzipMark>(point_, skip_ + n);
  }

 private:
  std::shared_ptr<const GzipReader::Point> point_;
  std::uint64_t skip_;
};

std::unique_ptr<ByteSource> GzipMark::Open() const {
  // The reader needs its source first; both live in one object.
  struct Chain : ByteSource {
    std::unique_ptr<ByteSource> in;
    std::unique_ptr<GzipReader> gzip;
    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
      return gzip->Read(buffer, n);
    }
  };
  auto chain = std::make_unique<Chain>();
  chain->in = ResumeAt(*point_->in);
  chain->gzip.reset(new GzipReader(*chain->in, *point_));
  if (skip_ != 0 && chain->Skip(skip_) != skip_) {
    RaiseIoError(io::kEndOfFile, point_->name);
  }
  return chain;
}

GzipReader::GzipReader(ByteSource& in, std::string_view name,
                       std::uint64_t member_limit, bool marking)
    : in_(in),
      name_(name),
      member_limit_(member_limit),
      marking_(marking),
      stream_(std::make_unique<Stream>()) {
  // 16 + 15: a gzip wrapper around the largest window; zlib checks the
  // header, the CRC-32 and the length.
  if (inflateInit2(&stream_->z, 16 + MAX_WBITS) != Z_OK) throw EOutOfMemory();
}

GzipReader::GzipReader(ByteSource& in, const Point& from)
    : in_(in),
      name_(from.name),
      member_limit_(0),
      marking_(false),
      stream_(std::make_unique<Stream>()) {
  Stream& s = *stream_;
  if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK) throw EOutOfMemory();
  if (from.bits != 0) {
    std::uint8_t byte;
    if (ReadFull(in_, &byte, 1) != 1) RaiseIoError(io::kEndOfFile, name_);
    if (inflatePrime(&s.z, from.bits, byte >> (8 - from.bits)) != Z_OK) {
      RaiseIoError(io::kDataError, name_);
    }
  }
  if (!from.window.empty() &&
      inflateSetDictionary(&s.z, from.window.data(),
                           static_cast<uInt>(from.window.size())) != Z_OK) {
    RaiseIoError(io::kDataError, name_);
  }
  s.started = true;
  s.between = false;
  s.raw = true;
}

GzipReader::~GzipReader() { inflateEnd(&stream_->z); }

bool GzipReader::Fill() {
  Stream& s = *stream_;
  z_stream& z = s.z;
  if (marking_) s.piece_mark = in_.Mark();
  std::size_t got = ReadFull(in_, s.input, kInputBytes);
  z.next_in = s.input;
  z.avail_in = static_cast<uInt>(got);
  s.piece_len = got;
  return got != 0;
}

std::shared_ptr<const GzipReader::Point> GzipReader::KeepPoint() {
  Stream& s = *stream_;
  z_stream& z = s.z;
  const int bits = z.data_type & 7;
  const std::size_t taken = s.piece_len - z.avail_in;
  const std::size_t back = bits != 0 ? 1 : 0;
  if (!s.piece_mark || taken < back) return nullptr;
  auto point = std::make_shared<Point>();
  point->in = s.piece_mark->Advanced(taken - back);
  point->bits = bits;
  point->out = s.chunk_start + (kOutputBytes - z.avail_out);
  point->window.resize(kWindowBytes);
  uInt length = kWindowBytes;
  if (inflateGetDictionary(&z, point->window.data(), &length) != Z_OK) {
    return nullptr;
  }
  point->window.resize(length);
  point->name = name_;
  return point;
}

bool GzipReader::Inflate() {
  Stream& s = *stream_;
  z_stream& z = s.z;
  s.chunk_start += s.out_have;
  s.out_pos = s.out_have = 0;
  if (s.next_point) s.chunk_point = std::move(s.next_point);
  z.next_out = s.output;
  z.avail_out = kOutputBytes;
  // Marking stops at each block boundary, so that all of a piece of output
  // lies after the point kept for it.
  const int flush = marking_ ? Z_BLOCK : Z_NO_FLUSH;
  while (z.avail_out == kOutputBytes) {
    if (z.avail_in == 0 && !Fill()) {
      // The stream may end only where a member has ended.
      if (s.between && s.started) {
        s.ended = true;
        return false;
      }
      RaiseIoError(io::kEndOfFile, name_);
    }
    if (s.trailer != 0) {
      uInt passed = std::min(z.avail_in, s.trailer);
      z.next_in += passed;
      z.avail_in -= passed;
      s.trailer -= passed;
      continue;
    }
    if (s.between) {
      if (s.started) {
        int reset =
            s.gzip_next ? inflateReset2(&z, 16 + MAX_WBITS) : inflateReset(&z);
        if (reset != Z_OK) RaiseIoError(io::kDataError, name_);
        s.gzip_next = false;
      }
      s.started = true;
      s.between = false;
      s.member_out = 0;
    }
    uInt before = z.avail_out;
    int ret = inflate(&z, flush);
    s.member_out += before - z.avail_out;
    if (member_limit_ != 0 && s.member_out > member_limit_) {
      RaiseIoError(io::kDataError, name_);
    }
    if (ret == Z_STREAM_END) {
      s.between = true;
      if (s.raw) {
        // The raw member's trailer is passed over, unchecked.
        s.raw = false;
        s.gzip_next = true;
        s.trailer = kTrailerBytes;
      }
      if (z.avail_out != kOutputBytes) break;
    } else if (ret == Z_MEM_ERROR) {
      throw EOutOfMemory();
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      RaiseIoError(io::kDataError, name_);
    } else if (marking_ && ret == Z_OK && (z.data_type & 128) != 0 &&
               (z.data_type & 64) == 0) {
      // A block boundary, not the one after the member's last block.
      std::shared_ptr<const Point> point = KeepPoint();
      if (z.avail_out == kOutputBytes) {
        if (point) s.chunk_point = std::move(point);
      } else {
        s.next_point = std::move(point);
        break;
      }
    }
  }
  s.out_have = kOutputBytes - z.avail_out;
  return true;
}

std::size_t GzipReader::Read(std::uint8_t* buffer, std::size_t n) {
  Stream& s = *stream_;
  if (s.out_pos == s.out_have) {
    if (s.ended || !Inflate()) return 0;
  }
  std::size_t got = std::min(n, s.out_have - s.out_pos);
  std::memcpy(buffer, s.output + s.out_pos, got);
  s.out_pos += got;
  return got;
}

std::shared_ptr<const SourceMark> GzipReader::Mark() {
  Stream& s = *stream_;
  if (!marking_ || !s.chunk_point) return nullptr;
  const std::uint64_t at = s.chunk_start + s.out_pos;
  return std::make_shared<GzipMark>(s.chunk_point, at - s.chunk_point->out);
}

void GzipReader::Drain() {
  while (!stream_->ended && Inflate()) {
  }
  stream_->out_pos = stream_->out_have = 0;
}
