// The decoder on files that only a POSIX system lets a test make: a mapped
// file cut by truncate() while it is mapped, and a FIFO.
#include "rw/rw_decode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "grid/maxima.h"
#include "platform/platform.h"
#include "tests/test_files.h"

namespace {

class ReadRwFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearMaxima(); }
  ScopedTempDir dir_;
};

TEST_F(ReadRwFilePosixTest, AMappedFileCutAfterItWasMappedIsTheEndOfFileError) {
  // Cut inside the header, in the first page of cells (the pages after it
  // can no longer be read at all), and in the last page (which still shows
  // zeros where the cut bytes were).
  RwCells cells(7);
  std::string full = cells.Bytes();
  for (std::size_t size : {std::size_t{10}, std::size_t{5000}, full.size() - 1}) {
    ClearMaxima();
    std::string path = dir_.Put("raa01-rw_10000-1607010050-dwd---bin", full);
    platform::InputFile f;
    platform::FileMapping mapping;
    ASSERT_TRUE(f.Open(path));
    ASSERT_TRUE(f.Map(&mapping));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(IoCodeOf([&] { OfferMappedFile(f, mapping, path); }), 100) << size;
    // As for a file short from the start: the cells that are left are in.
    std::size_t header = RwCells::kHeader.size();
    EXPECT_EQ(Maxima(1, 1), size > header + 1 ? 7 : 0) << size;
  }
}

TEST_F(ReadRwFilePosixTest, AFileThatCannotBeMappedIsRead) {
  // A pipe delivers the file in pieces, none of them mapped.
  RwCells cells;
  for (int y = 1; y <= 900; ++y) cells.Set(y, y, static_cast<std::uint16_t>(y * 4));
  cells.Set(5, 6, 0x2FFF);
  std::string path = dir_ / "raa01-rw_10000-1607010150-dwd---bin";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] { WriteFile(path, cells.Bytes(std::string(5000, 'R') + '\x03')); });
  int code = IoCodeOf([&] { ReadRwFile(path); });
  writer.join();
  EXPECT_EQ(code, 0);
  ExpectedGrid expected;
  expected.Offer(cells);
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) ASSERT_EQ(Maxima(x, y), expected.at(x, y)) << x << ' ' << y;
  }
}

}  // namespace
