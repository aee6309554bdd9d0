#include "scan/reader_count.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReaderCountTest, FewerReadersWinWhereTheyReadAsFast) {
  static const struct {
    double all_rate, fewer_rate;
    int chosen;
  } kCases[] = {
      {1000, 1000, 3},  // the scan sets the pace
      {1000, 1200, 3},  // a disk that seeks: fewer readers are faster
      {1000, 990, 6},   // a disk that wants many readers
      {1000, 500, 6},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReaderCount::Choose(6, c.all_rate, 3, c.fewer_rate), c.chosen)
        << c.all_rate << ' ' << c.fewer_rate;
  }
}

TEST(ReaderCountTest, EveryTryReadsWithAllThenWithHalfThenKeepsTheFaster) {
  // Files read at a steady clock: with all six workers one every `all`
  // seconds, with three one every `fewer` seconds. The counts the files were
  // read with, one letter a file: A all, F fewer.
  auto run = [](ReaderCount& count, long files, double all, double fewer) {
    static double now = 0;
    std::string counts;
    for (long i = 0; i < files; ++i) {
      counts += count.active() == 6 ? 'A' : 'F';
      now += count.active() == 6 ? all : fewer;
      count.Read(now);
    }
    return counts;
  };
  const long kTry = ReaderCount::kTryFiles;
  const long kRest = ReaderCount::kTryEvery - 2 * kTry;
  const std::string kTried =
      std::string(kTry + 1, 'A') + std::string(kTry, 'F');
  ReaderCount seeking(6);
  // The first file is read before the try starts; then half the readers
  // are faster: they stay until the next try.
  EXPECT_EQ(run(seeking, ReaderCount::kTryEvery, 0.01, 0.008),
            kTried + std::string(kRest - 1, 'F'));
  ReaderCount solid(6);
  EXPECT_EQ(run(solid, ReaderCount::kTryEvery, 0.01, 0.03),
            kTried + std::string(kRest - 1, 'A'));
  // The next try starts with all workers again.
  EXPECT_EQ(run(seeking, 2, 0.01, 0.01), "FA");
}

}  // namespace
