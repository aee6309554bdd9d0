#include "packed/gzip_reader.h"

#include <isa-l/igzip_lib.h>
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

// A gzip member header's flags (RFC 1952).
constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08,
                       kComment = 0x10, kReservedFlags = 0xE0;
constexpr std::uint8_t kDeflateMethod = 8;
// A member's bytes kept to be inflated again: an hourly file's (60-200 KB)
// many times over, at most 2 MiB a reader (a worker reads through two or
// three at once).
constexpr std::size_t kKeptBytes = 2u << 20;

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
         static_cast<std::uint32_t>(bytes[3]) << 24;
}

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

struct GzipReader::Fast {
  Fast(ByteSource& in, const std::string& name, std::uint64_t member_limit)
      : in(in), name(name), member_limit(member_limit) {
    isal_inflate_init(&state);
  }
  /// Inflates the next piece of output to `out` (room for kOutputBytes),
  /// out_have bytes; false at the stream's end.
  bool Inflate(std::uint8_t* out);
  /// Reads the next member's header and readies igzip for its data; false
  /// where the input ends before it, after a member.
  bool BeginMember();
  /// Reads the next piece of input; false at its end.
  bool Fill();
  /// Raises the error zlib finds in the member as far as it was read, the
  /// data error or the end-of-file error; igzip has met damage there where
  /// `damaged`, else the input's end.
  [[noreturn]] void RaiseAtEnd(bool damaged);

  ByteSource& in;
  const std::string& name;
  const std::uint64_t member_limit;
  inflate_state state;
  bool started = false;  // a member has begun
  bool between = true;   // no member open: at the start or after one
  bool ended = false;    // the input has ended after a whole member
  std::uint64_t member_out = 0;
  std::vector<std::uint8_t> header;  // the member header's bytes so far
  // The member's bytes read so far, header and all, while they are at most
  // kKeptBytes: zlib inflates them again where the input ends in the
  // member (see RaiseAtEnd).
  std::vector<std::uint8_t> kept;
  bool keeping = false;
  // The piece of input held, and how far the header or igzip took it.
  std::size_t in_pos = 0, in_have = 0;
  // What was inflated and not read yet. igzip, like zlib, always gets whole
  // pieces of input and of room, whatever the reads ask.
  std::size_t out_pos = 0, out_have = 0;
  std::uint8_t input[kInputBytes];
  std::uint8_t output[kOutputBytes];
};

bool GzipReader::Fast::Fill() {
  in_have = ReadFull(in, input, kInputBytes);
  in_pos = 0;
  if (keeping && !between) {
    if (kept.size() + in_have <= kKeptBytes) {
      kept.insert(kept.end(), input, input + in_have);
    } else {
      keeping = false;
      kept.clear();
      kept.shrink_to_fit();
    }
  }
  return in_have != 0;
}

void GzipReader::Fast::RaiseAtEnd(bool damaged) {
  // igzip looks further ahead than zlib, so where damage lies in the last
  // bytes before the input's end, one of them may take it for an early end
  // and the other not; and igzip lets some damage pass that zlib stops at
  // (it is met at the CRC-32 then). zlib's answer is kept: it inflates the
  // member again from its first byte. A member longer than kKeptBytes (a
  // day's or a month's stream) has igzip's answer, but for the CRC-32 that
  // zlib checks before the length.
  if (!keeping) {
    if (damaged ||
        (state.block_state == ISAL_CHECKSUM_CHECK && state.tmp_in_size >= 4 &&
         LittleEndian32(state.tmp_in_buffer) != state.crc)) {
      RaiseIoError(io::kDataError, name);
    }
    RaiseIoError(io::kEndOfFile, name);
  }
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw EOutOfMemory();
  z.next_in = kept.data();
  z.avail_in = static_cast<uInt>(kept.size());
  int ret;
  do {
    z.next_out = output;
    z.avail_out = kOutputBytes;
    ret = inflate(&z, Z_NO_FLUSH);
  } while (ret == Z_OK && z.avail_in != 0);
  inflateEnd(&z);
  if (ret == Z_MEM_ERROR) throw EOutOfMemory();
  // A member zlib finds whole: igzip's answer.
  RaiseIoError(ret == Z_DATA_ERROR || (ret == Z_STREAM_END && damaged)
                   ? io::kDataError
                   : io::kEndOfFile,
               name);
}

bool GzipReader::Fast::BeginMember() {
  // The fields are taken in zlib's groups (magic, method and flags, time,
  // extra flags and system, ...) and each group is checked once whole, so a
  // header cut in a group ends early where zlib's does, and one damaged
  // raises the data error at the same byte.
  header.clear();
  auto take = [&](std::size_t n) {
    for (; n != 0; --n) {
      if (in_pos == in_have && !Fill()) {
        // The stream may end only where a member has ended.
        if (started && header.empty()) return false;
        RaiseIoError(io::kEndOfFile, name);
      }
      header.push_back(input[in_pos++]);
    }
    return true;
  };
  auto take_to_zero = [&] {
    do {
      take(1);
    } while (header.back() != 0);
  };
  if (!take(2)) return false;
  if (header[0] != 0x1F || header[1] != 0x8B) {
    RaiseIoError(io::kDataError, name);
  }
  take(2);
  const std::uint8_t flags = header[3];
  if (header[2] != kDeflateMethod || (flags & kReservedFlags) != 0) {
    RaiseIoError(io::kDataError, name);
  }
  take(6);  // time, extra flags, system
  if ((flags & kExtra) != 0) {
    take(2);
    take(header[10] | header[11] << 8);
  }
  if ((flags & kName) != 0) take_to_zero();
  if ((flags & kComment) != 0) take_to_zero();
  if ((flags & kHeaderCrc) != 0) {
    const std::size_t covered = header.size();
    const uLong crc = crc32(0, header.data(), static_cast<uInt>(covered));
    take(2);
    if (static_cast<uLong>(header[covered] | header[covered + 1] << 8) !=
        (crc & 0xFFFF)) {
      RaiseIoError(io::kDataError, name);
    }
  }
  kept.assign(header.begin(), header.end());
  kept.insert(kept.end(), input + in_pos, input + in_have);
  keeping = true;
  isal_inflate_reset(&state);
  // Raw deflate, then igzip checks the CRC-32 and length after it.
  state.crc_flag = ISAL_GZIP_NO_HDR_VER;
  started = true;
  between = false;
  member_out = 0;
  return true;
}

bool GzipReader::Fast::Inflate(std::uint8_t* out) {
  out_pos = out_have = 0;
  // As zlib's pieces of output, each ends where its member, its piece of
  // input or its room ends: where a stream's damage is met, and so which
  // hours are read before it, is the same as with zlib.
  while (out_have == 0) {
    if (between && !BeginMember()) {
      ended = true;
      return false;
    }
    if (in_pos == in_have && !Fill()) RaiseAtEnd(false);
    state.next_in = input + in_pos;
    state.avail_in = static_cast<std::uint32_t>(in_have - in_pos);
    state.next_out = out + out_have;
    state.avail_out = static_cast<std::uint32_t>(kOutputBytes - out_have);
    const int ret = isal_inflate(&state);
    in_pos = static_cast<std::size_t>(state.next_in - input);
    const std::size_t made = kOutputBytes - out_have - state.avail_out;
    out_have += made;
    member_out += made;
    if (member_limit != 0 && member_out > member_limit) {
      RaiseIoError(io::kDataError, name);
    }
    // Every error igzip gives is of the data: a block, a symbol or a
    // distance that cannot be, a CRC-32 or a length that differs. Met in the
    // last bytes of the input, it may be where zlib waits for more.
    if (ret < 0) {
      if (in_pos == in_have && !Fill()) RaiseAtEnd(true);
      RaiseIoError(io::kDataError, name);
    }
    if (state.block_state == ISAL_BLOCK_FINISH) between = true;
  }
  return true;
}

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
    : in_(in), name_(name), member_limit_(member_limit), marking_(marking) {
  if (!marking_) {
    fast_ = std::make_unique<Fast>(in_, name_, member_limit_);
    return;
  }
  stream_ = std::make_unique<Stream>();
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

GzipReader::~GzipReader() {
  if (stream_) inflateEnd(&stream_->z);
}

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
  if (fast_) {
    Fast& f = *fast_;
    if (f.out_pos == f.out_have) {
      if (f.ended) return 0;
      // A read of a whole piece or more takes it where it is inflated: the
      // pieces are the same, one copy fewer.
      if (n >= kOutputBytes) {
        if (!f.Inflate(buffer)) return 0;
        std::size_t got = f.out_have;
        f.out_pos = f.out_have = 0;
        return got;
      }
      if (!f.Inflate(f.output)) return 0;
    }
    std::size_t got = std::min(n, f.out_have - f.out_pos);
    std::memcpy(buffer, f.output + f.out_pos, got);
    f.out_pos += got;
    return got;
  }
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
  if (!marking_ || !stream_->chunk_point) return nullptr;
  Stream& s = *stream_;
  const std::uint64_t at = s.chunk_start + s.out_pos;
  return std::make_shared<GzipMark>(s.chunk_point, at - s.chunk_point->out);
}

void GzipReader::Drain() {
  if (fast_) {
    while (!fast_->ended && fast_->Inflate(fast_->output)) {
    }
    fast_->out_pos = fast_->out_have = 0;
    return;
  }
  while (!stream_->ended && Inflate()) {
  }
  stream_->out_pos = stream_->out_have = 0;
}
