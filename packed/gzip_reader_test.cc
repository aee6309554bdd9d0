#include "packed/gzip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "packed/byte_source.h"
#include "platform/io_codes.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

// Bytes that deflate neither to nothing nor to a single repeat.
std::string Sample(std::size_t n, int seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) % 7 + 'a');
  }
  return bytes;
}

// Everything the stream gives, read `piece` bytes at a time.
std::string Inflated(std::string_view gz, std::size_t piece = 65536,
                     std::uint64_t limit = 0) {
  BufferSource in(gz);
  GzipReader reader(in, "x.gz", limit);
  std::string out;
  std::string buffer(piece, '\0');
  while (std::size_t got = reader.Read(
             reinterpret_cast<std::uint8_t*>(buffer.data()), piece)) {
    out.append(buffer, 0, got);
  }
  return out;
}

TEST(GzipReaderTest, MembersGiveTheirConcatenation) {
  const std::string a = Sample(100000, 1), b = Sample(3, 2);
  static const struct {
    const char* what;
    int parts;  // 1: a; 2: a then b; 3: a, an empty member, b
  } kCases[] = {{"one member", 1}, {"two members", 2}, {"empty between", 3}};
  for (const auto& c : kCases) {
    std::string gz = Gzip(a), expected = a;
    if (c.parts == 3) gz += Gzip("");
    if (c.parts >= 2) gz += Gzip(b, 1), expected += b;
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
      EXPECT_TRUE(Inflated(gz, piece) == expected) << c.what << " " << piece;
    }
  }
}

TEST(GzipReaderTest, DamageAndEarlyEnds) {
  const std::string a = Sample(50000, 3);
  const std::string gz = Gzip(a);
  auto with_byte = [&](std::size_t at, int delta) {
    std::string bytes = gz;
    bytes[at] = static_cast<char>(bytes[at] + delta);
    return bytes;
  };
  static const int kData = io::kDataError, kEnd = io::kEndOfFile;
  const struct {
    const char* what;
    std::string bytes;
    int code;
  } kCases[] = {
      {"empty", "", kEnd},
      {"only the magic", gz.substr(0, 2), kEnd},
      {"cut in the header", gz.substr(0, 7), kEnd},
      {"cut in the data", gz.substr(0, gz.size() / 2), kEnd},
      {"cut in the trailer", gz.substr(0, gz.size() - 1), kEnd},
      {"second member cut", gz + gz.substr(0, 20), kEnd},
      {"wrong magic", with_byte(1, 1), kData},
      {"unknown method", with_byte(2, 1), kData},
      {"reserved flag", std::string(gz).replace(3, 1, "\xE0"), kData},
      {"CRC wrong", with_byte(gz.size() - 8, 1), kData},
      {"length wrong", with_byte(gz.size() - 4, 1), kData},
      {"deflate block type 3", std::string(gz).replace(10, 1, "\x07"), kData},
      {"garbage after a member", gz + "garbage", kData},
      {"zeros after a member", gz + std::string(2, '\0'), kData},
  };
  for (const auto& c : kCases) {
    // The same error however the stream is read.
    for (std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
      EXPECT_EQ(IoCodeOf([&] { Inflated(c.bytes, piece); }), c.code)
          << c.what << " " << piece;
    }
  }
  // A stream both cut and damaged before its cut, read one byte at a time
  // or at once: zlib is given the same pieces either way, and finds the
  // damage first.
  std::string cut = gz.substr(0, gz.size() / 2);
  cut[cut.size() - 40] ^= 0x5A;
  int whole = IoCodeOf([&] { Inflated(cut, 65536); });
  EXPECT_EQ(IoCodeOf([&] { Inflated(cut, 1); }), whole);
}

TEST(GzipReaderTest, MemberLimit) {
  // The limit counts each member on its own; one byte past it is damage,
  // and inflating stops there.
  const std::string a = Sample(1000, 4);
  EXPECT_TRUE(Inflated(Gzip(a), 7, 1000) == a);
  EXPECT_TRUE(Inflated(Gzip(a) + Gzip(a), 7, 1000) == a + a);
  EXPECT_EQ(IoCodeOf([&] { Inflated(Gzip(a + "x"), 7, 1000); }),
            io::kDataError);
  // A bomb: zeros deflate a thousandfold; one byte past 64 MiB is damage.
  std::string zeros(GzipReader::kMemberLimit + 1, '\0');
  std::string bomb = Gzip(zeros, 9);
  zeros.clear();
  zeros.shrink_to_fit();
  BufferSource in(bomb);
  GzipReader reader(in, "bomb.gz", GzipReader::kMemberLimit);
  EXPECT_EQ(IoCodeOf([&] { reader.Drain(); }), io::kDataError);
}

TEST(GzipReaderTest, DrainChecksWhatIsNotKept) {
  // The first bytes are read; Drain inflates the rest, which holds a
  // damaged second member.
  const std::string a = Sample(70000, 5);
  std::string second = Gzip(a);
  second[second.size() - 6] ^= 1;  // its CRC
  std::string gz = Gzip(a) + second;
  BufferSource in(gz);
  GzipReader reader(in, "x.gz");
  std::uint8_t first[10];
  ASSERT_EQ(ReadFull(reader, first, sizeof first), sizeof first);
  EXPECT_EQ(IoCodeOf([&] { reader.Drain(); }), io::kDataError);
  const std::string two = Gzip(a) + Gzip(a);
  BufferSource whole_in(two);
  GzipReader whole(whole_in, "x.gz");
  ASSERT_EQ(ReadFull(whole, first, sizeof first), sizeof first);
  EXPECT_EQ(IoCodeOf([&] { whole.Drain(); }), 0);
  EXPECT_EQ(whole.Read(first, 1), 0u);
}

TEST(GzipReaderTest, LeadingBytes) {
  EXPECT_TRUE(IsGzip("\x1F\x8B"));
  EXPECT_TRUE(IsGzip(Gzip("x")));
  EXPECT_FALSE(IsGzip("\x1F"));
  EXPECT_FALSE(IsGzip("\x8B\x1F"));
  EXPECT_FALSE(IsGzip(""));
}

// A gzip stream of `bytes` deflated with `strategy` (Z_FIXED: fixed Huffman
// blocks only).
std::string GzipWith(const std::string& bytes, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy),
            Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Example(const char* name) {
  return ReadFile(std::string(RWMAXIMA_TEST_DATA) + "/" + name);
}

// What zlib's own gzip inflate makes of `gz`, member after member, given
// it whole: its bytes to `out`, and 0, the data error or the end-of-file
// error.
int ZlibVerdict(std::string_view gz, std::string* out) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int code = 0;
  Bytef piece[65536];
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    int ret = inflate(&z, Z_NO_FLUSH);
    out->append(reinterpret_cast<const char*>(piece),
                sizeof piece - z.avail_out);
    if (ret == Z_STREAM_END) {
      if (z.avail_in == 0) break;
      EXPECT_EQ(inflateReset(&z), Z_OK);
    } else if (ret == Z_DATA_ERROR) {
      code = io::kDataError;
      break;
    } else if (z.avail_in == 0 && z.avail_out != 0) {
      code = io::kEndOfFile;
      break;
    }
  }
  inflateEnd(&z);
  return code;
}

// A gzip member of `bytes` whose header holds every field: extra, name,
// comment and the header's CRC.
std::string GzipWithFullHeader(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(
      deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  gz_header header{};
  Bytef extra[] =
      "RW\x04\x00"
      "abcd";
  header.extra = extra;
  header.extra_len = 8;
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>("raa01-rw"));
  header.comment = reinterpret_cast<Bytef*>(const_cast<char*>("hourly"));
  header.hcrc = 1;
  EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A member of stored blocks `size` bytes long.
std::string StoredMemberOfSize(std::size_t size) {
  std::size_t n = size;
  for (;;) {
    std::string gz = Gzip(Sample(n, 9), 0);
    if (gz.size() == size) return gz;
    n += size - gz.size();
  }
}

TEST(GzipReaderTest, EveryDamageRaisesWhatZlibRaises) {
  // Each stream is cut at every byte, has every byte changed (one bit, or
  // several; also cut soon after), and is cut with its last CRC broken: the
  // reader gives zlib's bytes where zlib inflates the stream, and its error
  // where zlib fails, read at once or in small pieces. The streams hold
  // every header field, dynamic, fixed and stored blocks, an empty member,
  // and members whose header or trailer straddles the reader's 64 KiB
  // pieces of input.
  const std::string text = Sample(1200, 6);
  const std::string small = GzipWithFullHeader(text) +
                            GzipWith(text.substr(0, 500), 6, Z_FIXED) +
                            Gzip("") + Gzip(text.substr(100, 300), 0);
  const std::string tail = GzipWithFullHeader(text.substr(0, 200));
  // Longer than the 2 MiB the reader keeps to ask zlib about.
  const std::string long_member = StoredMemberOfSize((2u << 20) + 4096);
  const struct {
    const char* what;
    std::string gz;
    std::size_t from, to;  // the bytes damaged
  } kStreams[] = {
      {"small members", small, 0, small.size()},
      {"a header across pieces", StoredMemberOfSize(65536 - 9) + tail,
       65536 - 30, 65536 + 40},
      {"a trailer across pieces", StoredMemberOfSize(65536 + 5) + tail,
       65536 - 30, 65536 + 30},
      {"a stream across pieces, at its end",
       StoredMemberOfSize(65536 + 5) + tail, 65536 + tail.size() - 20,
       65536 + 5 + tail.size()},
      {"a long member's trailer", long_member, long_member.size() - 9,
       long_member.size()},
  };
  std::size_t cases = 0;
  for (const auto& stream : kStreams) {
    SCOPED_TRACE(stream.what);
    auto expect_as_zlib = [&](std::string_view gz) {
      std::string expected;
      const int code = ZlibVerdict(gz, &expected);
      for (std::size_t piece : {std::size_t{4093}, std::size_t{65536}}) {
        std::string got;
        const int got_code = IoCodeOf([&] { got = Inflated(gz, piece); });
        EXPECT_EQ(got_code, code) << gz.size() << " bytes, piece " << piece;
        if (code == 0) {
          EXPECT_TRUE(got == expected);
        }
      }
      ++cases;
      return !::testing::Test::HasFailure();
    };
    std::string crc_broken = stream.gz;
    crc_broken[crc_broken.size() - 8] ^= 0x10;
    std::string changed = stream.gz;
    for (std::size_t at = stream.from; at < stream.to; ++at) {
      ASSERT_TRUE(expect_as_zlib(std::string_view(stream.gz).substr(0, at)));
      ASSERT_TRUE(expect_as_zlib(std::string_view(crc_broken).substr(0, at)));
      for (char change : {'\x01', '\x55'}) {
        changed[at] ^= change;
        ASSERT_TRUE(expect_as_zlib(changed)) << "changed at " << at;
        // Also cut right after: the damage is met, or not yet, at the
        // stream's end.
        for (std::size_t cut : {1, 2, 5, 40}) {
          ASSERT_TRUE(
              expect_as_zlib(std::string_view(changed).substr(0, at + cut)))
              << "changed at " << at;
        }
        changed[at] ^= change;
      }
    }
  }
  EXPECT_GT(cases, 5000u);
}

// Up to `limit` bytes of what `source` gives from where it stands.
std::string Rest(ByteSource& source, std::size_t limit) {
  std::string out;
  std::uint8_t buffer[16384];
  while (out.size() < limit) {
    std::size_t got = source.Read(
        buffer, std::min<std::size_t>(sizeof buffer, limit - out.size()));
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buffer), got);
  }
  return out;
}

// Reads `reader` (marking), whose stream gives `expected`, `piece` bytes a
// time, taking a mark about every `every` bytes; then checks that each mark
// resumes to exactly the bytes that followed it (to the end for some).
void ExpectMarksResume(GzipReader& reader, const std::string& expected,
                       std::size_t piece, std::size_t every) {
  std::vector<std::pair<std::size_t, std::shared_ptr<const SourceMark>>> marks;
  std::string got, buffer(piece, '\0');
  std::size_t next = 1;
  for (;;) {
    if (got.size() >= next) {
      marks.emplace_back(got.size(), reader.Mark());
      next = got.size() + every;
    }
    std::size_t n =
        reader.Read(reinterpret_cast<std::uint8_t*>(buffer.data()), piece);
    if (n == 0) break;
    got.append(buffer, 0, n);
  }
  ASSERT_TRUE(got == expected);
  ASSERT_GT(marks.size(), 10u);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto& [at, mark] = marks[i];
    ASSERT_NE(mark, nullptr) << at;
    std::unique_ptr<ByteSource> again = ResumeAt(*mark);
    std::size_t limit = i % 8 == 0 ? expected.size() : 150000;
    std::string rest = Rest(*again, limit);
    EXPECT_TRUE(rest == expected.substr(at, limit)) << "mark at " << at;
  }
}

TEST(GzipReaderTest, MarksResumeToTheBytesThatFollowed) {
  const std::string a = Example("raa01-rw_10000-1408030950-dwd---bin");
  const std::string b = Example("raa01-rw_10000-1408102050-dwd---bin");
  // Members of dynamic, fixed and stored blocks, and an empty one.
  const std::string expected =
      a + b + a.substr(0, 300000) + Sample(100000, 3) + b.substr(5000, 70000);
  const std::string gz = Gzip(a) + GzipWith(b, 6, Z_FIXED) + Gzip("") +
                         Gzip(a.substr(0, 300000), 0) +
                         Gzip(Sample(100000, 3), 9) +
                         GzipWith(b.substr(5000, 70000), 1, Z_FIXED);
  ScopedTempDir dir;
  const std::string path = dir.Put("x.gz", gz);
  const struct {
    std::size_t piece, every;
  } kReads[] = {{65536, 49999}, {1000, 131071}, {7, 311111}};
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.piece);
    FileSource file(path);
    GzipReader reader(file, "x.gz", 0, true);
    ExpectMarksResume(reader, expected, read.piece, read.every);
  }
}

TEST(GzipReaderTest, MarksOfAGzipStreamInsideAnother) {
  // A daily archive's stream inside a month's: an inner mark holds the
  // outer one where its block begins.
  const std::string a = Example("raa01-rw_10000-1408030950-dwd---bin");
  const std::string b = Example("raa01-rw_10000-1408102050-dwd---bin");
  const std::string inner = Gzip(a) + GzipWith(b, 1, Z_FIXED);
  const struct { int level; } kOuters[] = {{6}, {0}};
  for (const auto& outer : kOuters) {
    SCOPED_TRACE(outer.level);
    ScopedTempDir dir;
    FileSource file(dir.Put("x.tar.gz", Gzip("head" + inner, outer.level)));
    GzipReader month(file, "x.tar.gz", 0, true);
    ASSERT_EQ(month.Skip(4), 4u);
    GzipReader day(month, "x.tar.gz", 0, true);
    ExpectMarksResume(day, a + b, 65536, 100003);
  }
}

TEST(GzipReaderTest, NoMarksWithoutMarking) {
  ScopedTempDir dir;
  FileSource file(dir.Put("x.gz", Gzip(Sample(100000, 1))));
  GzipReader reader(file, "x.gz");
  std::uint8_t buffer[100];
  ASSERT_EQ(reader.Read(buffer, sizeof buffer), sizeof buffer);
  EXPECT_EQ(reader.Mark(), nullptr);
}

}  // namespace
