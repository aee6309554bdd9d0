/*
 * Checks that peeking loses no bytes and that skipping counts only what the stream held. Trickle
 * caps each Read, so with small pieces the loops in Peek and ReadFull must join several short
 * reads. The skip test runs on a plain buffer.
 */
#include "rw/byte_source.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A source that gives at most `piece` bytes a call.
class Trickle : public ByteSource {
 public:
  Trickle(std::string bytes, std::size_t piece)
      : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = std::min({n, piece_, bytes_.size() - pos_});
    bytes_.copy(reinterpret_cast<char*>(buffer), got, pos_);
    pos_ += got;
    return got;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

TEST(ByteSourceTest, PeekedBytesAreReadAgain) {
  const std::string text = "0123456789";
  for (std::size_t piece : {1, 3, 100}) {
    // Nothing, a part, exactly all ten bytes with the end not yet met, and a peek that runs into
    // the end.
    for (std::size_t peek : {0, 2, 10, 20}) {
      Trickle in(text, piece);
      PeekSource source(in);
      EXPECT_EQ(source.Peek(peek), text.substr(0, peek)) << piece << peek;
      EXPECT_EQ(source.Peek(peek), text.substr(0, peek)) << piece << peek;
      std::string all(20, '\0');
      std::size_t got = ReadFull(
          source, reinterpret_cast<std::uint8_t*>(all.data()), all.size());
      EXPECT_EQ(all.substr(0, got), text) << piece << peek;
      EXPECT_EQ(source.Read(reinterpret_cast<std::uint8_t*>(all.data()), 1),
                0u);
    }
  }
}

TEST(ByteSourceTest, SkipCountsWhatThereWas) {
  // Skipping 40000 takes three reads, of 16384, 16384 and 7232 bytes; the tail shows that the last
  // took no more.
  const std::string bytes = std::string(40000, 'x') + "tail";
  BufferSource source(bytes);
  EXPECT_EQ(SkipBytes(source, 40000), 40000u);
  std::uint8_t rest[8];
  EXPECT_EQ(ReadFull(source, rest, sizeof rest), 4u);
  EXPECT_EQ(SkipBytes(source, 5), 0u);
}

}  // namespace
