#include "scan/read_or_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ways `choice` takes `files` files, one letter a file (M mapped, R
// read), where a mapped file costs `mapped` and a read one `read`
// nanoseconds.
std::string Ways(ReadOrMap& choice, long files, std::int64_t mapped,
                 std::int64_t read) {
  std::string ways;
  for (long i = 0; i < files; ++i) {
    bool timed;
    bool map = choice.MapNext(&timed);
    ways += map ? 'M' : 'R';
    choice.Done(timed, map ? mapped : read);
  }
  return ways;
}

TEST(ReadOrMapTest, EveryTryMapsThenReadsThenKeepsTheCheaperPerFile) {
  const long kTry = ReadOrMap::kTryFiles;
  const long kRest = ReadOrMap::kTryEvery - 2 * kTry;
  const std::string kTried = std::string(kTry, 'M') + std::string(kTry, 'R');
  static const struct {
    std::int64_t mapped, read;
    char kept;
  } kCases[] = {
      {100, 200, 'M'}, {200, 100, 'R'}, {100, 100, 'M'},  // a tie keeps mapping
  };
  for (const auto& c : kCases) {
    ReadOrMap choice;
    EXPECT_EQ(Ways(choice, ReadOrMap::kTryEvery, c.mapped, c.read),
              kTried + std::string(kRest, c.kept))
        << c.mapped << ' ' << c.read;
    // Each try starts a group of its own.
    EXPECT_TRUE(choice.StartsTry());
  }
}

TEST(ReadOrMapTest, CostsAreSmoothedOverTries) {
  // Mapping wins the first try by far; in the second it is a little dearer,
  // which the first try's figure still outweighs; by the third it is not.
  ReadOrMap choice;
  const long kEvery = ReadOrMap::kTryEvery;
  const long kKept = kEvery - 2 * ReadOrMap::kTryFiles;
  EXPECT_EQ(Ways(choice, kEvery, 100, 1000).substr(2 * ReadOrMap::kTryFiles),
            std::string(kKept, 'M'));
  EXPECT_EQ(Ways(choice, kEvery, 1100, 1000).substr(2 * ReadOrMap::kTryFiles),
            std::string(kKept, 'M'));
  EXPECT_EQ(Ways(choice, kEvery, 2000, 1000).substr(2 * ReadOrMap::kTryFiles),
            std::string(kKept, 'R'));
}

}  // namespace
