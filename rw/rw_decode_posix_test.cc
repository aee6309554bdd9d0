// The decoder on files that only a POSIX system lets a test make: a mapped
// file cut by truncate() while it is mapped, and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/rw_decode.h"
#include "tests/fifo_writer.h"
#include "tests/test_files.h"

namespace {

class ReadRwFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearMaxima(); }

  // A new file for every `n`.
  std::string Write(const std::string& bytes, int n) {
    return dir_.Put(
        "raa01-rw_10000-16070100" + std::to_string(10 + n) + "-dwd---bin",
        bytes);
  }

  ScopedTempDir dir_;
};

TEST_F(ReadRwFilePosixTest, AMappedFileCutAfterItWasMappedIsTheEndOfFileError) {
  // Cut inside the header, in the first page of cells (the pages after it
  // can no longer be read at all), and in the last page (which still shows
  // zeros where the cut bytes were); cut before the file is checked at its
  // hour, and after, while it waits to be folded with two whole files.
  RwCells cells(7), other(5);
  other.Set(9, 9, 9);
  std::string full = cells.Bytes();
  int n = 0;
  for (bool held : {false, true}) {
    for (std::size_t size :
         {std::size_t{10}, std::size_t{5000}, full.size() - 1}) {
      ClearMaxima();
      std::string path = Write(full, n++);
      platform::InputFile f;
      ASSERT_TRUE(f.Open(path));
      ASSERT_TRUE(f.Map(&NextMappingSlot()));
      if (!held) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
      }
      int code = IoCodeOf([&] {
        OfferMappedFile(f, path);
        ASSERT_TRUE(f.Close());
        for (int i = 0; i < 2; ++i) {
          platform::InputFile g;
          std::string whole = Write(other.Bytes(), n++);
          ASSERT_TRUE(g.Open(whole));
          ASSERT_TRUE(g.Map(&NextMappingSlot()));
          OfferMappedFile(g, whole);
        }
        if (held) {
          ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        }
        FoldHeldFiles();
      });
      EXPECT_EQ(code, 100) << held << ' ' << size;
      if (!held) {
        // As for a file short from the start: the cells that are left are in.
        std::size_t header = RwCells::kHeader.size();
        EXPECT_EQ(Maxima(1, 1), size > header + 1 ? 7 : 0) << size;
      }
    }
  }
}

TEST_F(ReadRwFilePosixTest, AFileRewrittenAfterItsGroupWasFolded) {
  // The same name, rewritten in place once its group is in the grid: the
  // next decode sees the new cells, the grid keeps the old ones too.
  RwCells first, second;
  first.Set(3, 3, 300);
  second.Set(4, 4, 400);
  std::string path = Write(first.Bytes(), 0);
  for (int i = 0; i < 3; ++i) ReadRwFile(path);
  EXPECT_EQ(Maxima(3, 3), 300);
  WriteFile(path, second.Bytes());
  for (int i = 0; i < 3; ++i) ReadRwFile(path);
  EXPECT_EQ(Maxima(3, 3), 300);
  EXPECT_EQ(Maxima(4, 4), 400);
}

TEST_F(ReadRwFilePosixTest, AFileThatCannotBeMappedIsRead) {
  // A pipe delivers the file in pieces, none of them mapped.
  RwCells cells;
  for (int y = 1; y <= 900; ++y)
    cells.Set(y, y, static_cast<std::uint16_t>(y * 4));
  cells.Set(5, 6, 0x2FFF);
  std::string path = dir_ / "raa01-rw_10000-1607010150-dwd---bin";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FifoWriter writer(path, cells.Bytes(std::string(5000, 'R') + '\x03'));
  int code = IoCodeOf([&] { ReadRwFile(path); });
  EXPECT_EQ(code, 0);
  ExpectedGrid expected;
  expected.Offer(cells);
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x)
      ASSERT_EQ(Maxima(x, y), expected.at(x, y)) << x << ' ' << y;
  }
}

}  // namespace
