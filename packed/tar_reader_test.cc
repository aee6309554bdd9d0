#include "packed/tar_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "packed/byte_source.h"
#include "platform/io_codes.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The regular members of `tar` with their bytes, each read whole, or only
// its first `read` bytes (the rest is skipped by Next).
Members Read(const std::string& tar, std::size_t read = SIZE_MAX) {
  BufferSource in(tar);
  TarReader reader(in, "RW201607.tar");
  Members members;
  while (reader.Next()) {
    std::string bytes(std::min<std::uint64_t>(reader.Size(), read), '\0');
    EXPECT_EQ(
        ReadFull(reader.Body(), reinterpret_cast<std::uint8_t*>(bytes.data()),
                 bytes.size()),
        bytes.size());
    members.emplace_back(reader.Name(), bytes);
  }
  return members;
}

TEST(TarReaderTest, HeaderFormsAndLastPathElements) {
  const std::string long_folder(120, 'd');
  const std::string long_name = std::string(150, 'n') + "-dwd---bin";
  std::vector<TarMember> members = {
      {"plain", "abc"},
      {"in/a/folder/raa01", std::string(512, 'x')},
      {long_folder + "/split-by-ustar", std::string(513, 'y')},
      {"old-style", "v7", '0', TarForm::kOld},
      {"nul-type", "", '\0', TarForm::kOld},
      {"contiguous", "c", '7'},
      {"gnu/" + long_name, "long", '0', TarForm::kGnuLong},
      {"pax/" + long_name + ".gz", "pax", '0', TarForm::kPax},
      {"a-folder/", "", '5'},
      {"a-link", "", '2'},
      {"after", "z"},
  };
  Members expected = {{"plain", "abc"},
                      {"raa01", std::string(512, 'x')},
                      {"split-by-ustar", std::string(513, 'y')},
                      {"old-style", "v7"},
                      {"nul-type", ""},
                      {"contiguous", "c"},
                      {long_name, "long"},
                      {long_name + ".gz", "pax"},
                      {"after", "z"}};
  const std::string tar = Tar(members);
  EXPECT_EQ(Read(tar), expected);
  // Members read in part or not at all: Next skips what is left.
  Members heads = Read(tar, 1);
  ASSERT_EQ(heads.size(), expected.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(heads[i].first, expected[i].first);
  }
  // A long name applies to the next member only.
  std::string twice =
      Tar({{"x/" + long_name, "1", '0', TarForm::kGnuLong}, {"second", "2"}});
  EXPECT_EQ(Read(twice), (Members{{long_name, "1"}, {"second", "2"}}));
}

TEST(TarReaderTest, EndOfTheArchive) {
  std::string one = Tar({{"a", "1"}});
  const std::string member = one.substr(0, 1024);
  // Without end blocks, with one, or with anything after a zero block.
  for (const std::string& tar :
       {member, member + std::string(512, '\0'),
        member + std::string(512, '\0') + "anything at all"}) {
    EXPECT_EQ(Read(tar), (Members{{"a", "1"}}));
  }
  EXPECT_EQ(Read(""), Members{});
}

TEST(TarReaderTest, DamageAndEarlyEnds) {
  const std::string tar =
      Tar({{"first", std::string(600, 'f')}, {"second", "s"}});
  auto with_byte = [&](std::size_t at, char byte) {
    std::string bytes = tar;
    bytes[at] = byte;
    return bytes;
  };
  const std::string gnu =
      Tar({{"x/" + std::string(200, 'g'), "g", '0', TarForm::kGnuLong}});
  static const int kData = io::kDataError, kEnd = io::kEndOfFile;
  const struct {
    const char* what;
    std::string bytes;
    int code;
  } kCases[] = {
      {"a name byte changed", with_byte(3, 'X'), kData},
      {"checksum not a number", with_byte(148, 'x'), kData},
      {"second header's checksum", with_byte(1536 + 149, '7'), kData},
      {"size not a number", with_byte(124, 'x'), kData},
      {"cut in the first header", tar.substr(0, 100), kEnd},
      {"cut in a member", tar.substr(0, 700), kEnd},
      {"cut in the padding", tar.substr(0, 1500), kEnd},
      {"cut in the second header", tar.substr(0, 1536 + 511), kEnd},
      {"long name cut", gnu.substr(0, 600), kEnd},
      {"pax record broken",
       Tar({{"p", "1", '0', TarForm::kPax}}).replace(512, 2, "99"), kData},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IoCodeOf([&] { Read(c.bytes); }), c.code) << c.what;
  }
  // A pax header or long name too large to be one is damage, not memory.
  std::string huge = TarHeader("h", std::uint64_t{1} << 32, 'L', true);
  EXPECT_EQ(IoCodeOf([&] { Read(huge); }), kData);
}

TEST(TarReaderTest, FailedTellsTheArchiveFromItsMembers) {
  // A member read whole, or left in part, leaves the archive sound; an
  // archive that ends within a member or has a broken header has failed.
  const std::string tar = Tar({{"a", std::string(3000, 'a')}, {"b", "b"}});
  std::string broken = tar;
  broken[3584 + 1] ^= 1;  // the second header
  const struct {
    const char* what;
    std::string bytes;
    bool failed;
  } kCases[] = {{"whole", tar, false},
                {"cut in a member", tar.substr(0, 2000), true},
                {"a header broken", broken, true}};
  for (const auto& c : kCases) {
    BufferSource in(c.bytes);
    TarReader reader(in, "RW201607.tar");
    std::uint8_t some[100];
    int code = IoCodeOf([&] {
      while (reader.Next()) {
        ReadFull(reader.Body(), some, sizeof some);
        EXPECT_FALSE(reader.Failed()) << c.what;
      }
    });
    EXPECT_EQ(code != 0, c.failed) << c.what;
    EXPECT_EQ(reader.Failed(), c.failed) << c.what;
  }
}

// The bytes of a stream that raises the data error once reading reaches
// byte `fail_at`.
class RaisingSource : public ByteSource {
 public:
  RaisingSource(std::string bytes, std::size_t fail_at)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    if (pos_ >= fail_at_) RaiseIoError(io::kDataError, "stream");
    std::size_t got = std::min({n, fail_at_ - pos_, bytes_.size() - pos_});
    bytes_.copy(reinterpret_cast<char*>(buffer), got, pos_);
    pos_ += got;
    return got;
  }

 private:
  std::string bytes_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
};

TEST(TarReaderTest, AStreamThatRaisesLeavesTheArchiveFailed) {
  // Whichever step meets the stream's failure (a header, a member's bytes
  // read or skipped, the rest of a member passed by Next), the archive has
  // failed; a stream that fails only past the archive's end leaves it sound.
  const std::string tar = Tar({{"a", std::string(3000, 'a')}, {"b", "b"}});
  enum class Body { kRead, kSkip, kLeave };
  const struct {
    const char* what;
    std::size_t fail_at;
    Body body;
    bool failed;
  } kCases[] = {
      {"in the first header", 100, Body::kRead, true},
      {"in a member read", 512 + 100, Body::kRead, true},
      {"in a member skipped", 512 + 100, Body::kSkip, true},
      {"in a member left to Next", 512 + 100, Body::kLeave, true},
      {"in the second header", 3584 + 10, Body::kLeave, true},
      {"past the archive", tar.size() + 1, Body::kRead, false},
  };
  for (const auto& c : kCases) {
    RaisingSource in(tar, c.fail_at);
    TarReader reader(in, "RW201607.tar");
    std::string bytes(3000, '\0');
    int code = IoCodeOf([&] {
      while (reader.Next()) {
        if (c.body == Body::kRead) {
          ReadFull(reader.Body(), reinterpret_cast<std::uint8_t*>(bytes.data()),
                   static_cast<std::size_t>(reader.Size()));
        } else if (c.body == Body::kSkip) {
          reader.Body().Skip(reader.Size());
        }
      }
    });
    EXPECT_EQ(code, c.failed ? io::kDataError : 0) << c.what;
    EXPECT_EQ(reader.Failed(), c.failed) << c.what;
  }
}

TEST(TarReaderTest, LeadingBytes) {
  std::string ustar = Tar({{"a", "1"}});
  std::string old = Tar({{"a", "1", '0', TarForm::kOld}});
  EXPECT_TRUE(IsTar(ustar));
  EXPECT_TRUE(IsTar(old));
  std::string broken = old;
  broken[0] = 'b';  // the checksum no longer holds
  EXPECT_FALSE(IsTar(broken));
  EXPECT_TRUE(IsTar(std::string(512, '\0')));  // an empty archive
  EXPECT_FALSE(IsTar(ustar.substr(0, 511)));
  EXPECT_FALSE(IsTar(std::string(512, 'R')));
}

}  // namespace
