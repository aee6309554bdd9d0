#include "rw/gzip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "platform/io_codes.h"

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr uInt kOutputBytes = 64 * 1024;

}  // namespace

bool IsGzip(std::string_view lead) {
  return lead.size() >= 2 && static_cast<std::uint8_t>(lead[0]) == 0x1F &&
         static_cast<std::uint8_t>(lead[1]) == 0x8B;
}

struct GzipReader::Stream {
  z_stream z{};
  bool started = false;  // a member has begun
  bool between = true;   // no member open: at the start or after one
  bool ended = false;    // the input has ended after a whole member
  std::uint64_t member_out = 0;
  // What was inflated and not read yet. zlib always gets whole pieces of
  // input and of room, whatever the reads ask, so that a stream gives the
  // same bytes and the same error at the same place however it is read.
  std::size_t out_pos = 0, out_have = 0;
  std::uint8_t input[kInputBytes];
  std::uint8_t output[kOutputBytes];
};

GzipReader::GzipReader(ByteSource& in, std::string_view name,
                       std::uint64_t member_limit)
    : in_(in),
      name_(name),
      member_limit_(member_limit),
      stream_(std::make_unique<Stream>()) {
  // 16 + 15: a gzip wrapper around the largest window; zlib checks the
  // header, the CRC-32 and the length.
  if (inflateInit2(&stream_->z, 16 + MAX_WBITS) != Z_OK) throw EOutOfMemory();
}

GzipReader::~GzipReader() { inflateEnd(&stream_->z); }

bool GzipReader::Fill() {
  z_stream& z = stream_->z;
  std::size_t got = ReadFull(in_, stream_->input, kInputBytes);
  z.next_in = stream_->input;
  z.avail_in = static_cast<uInt>(got);
  return got != 0;
}

bool GzipReader::Inflate() {
  Stream& s = *stream_;
  z_stream& z = s.z;
  s.out_pos = s.out_have = 0;
  z.next_out = s.output;
  z.avail_out = kOutputBytes;
  while (z.avail_out == kOutputBytes) {
    if (z.avail_in == 0 && !Fill()) {
      // The stream may end only where a member has ended.
      if (s.between && s.started) {
        s.ended = true;
        return false;
      }
      RaiseIoError(io::kEndOfFile, name_);
    }
    if (s.between) {
      if (s.started && inflateReset(&z) != Z_OK) {
        RaiseIoError(io::kDataError, name_);
      }
      s.started = true;
      s.between = false;
      s.member_out = 0;
    }
    uInt before = z.avail_out;
    int ret = inflate(&z, Z_NO_FLUSH);
    s.member_out += before - z.avail_out;
    if (member_limit_ != 0 && s.member_out > member_limit_) {
      RaiseIoError(io::kDataError, name_);
    }
    if (ret == Z_STREAM_END) {
      s.between = true;
      if (z.avail_out != kOutputBytes) break;
    } else if (ret == Z_MEM_ERROR) {
      throw EOutOfMemory();
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      RaiseIoError(io::kDataError, name_);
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

void GzipReader::Drain() {
  while (!stream_->ended && Inflate()) {
  }
  stream_->out_pos = stream_->out_have = 0;
}
