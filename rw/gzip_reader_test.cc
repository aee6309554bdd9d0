#include "rw/gzip_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/io_codes.h"
#include "rw/byte_source.h"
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
std::string Inflated(const std::string& gz, std::size_t piece = 65536,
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

}  // namespace
