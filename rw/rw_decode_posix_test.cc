// The decoder and the reader on files that only a POSIX system lets a test
// make: a mapped file cut by truncate() while it is mapped, and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/calendar.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"
#include "scan/rw_reader.h"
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

TEST_F(ReadRwFilePosixTest, AMappedFileCutBeforeItsCheckIsReadInstead) {
  // Cut inside the header after it was mapped: the pages after the cut can
  // no longer be read, so the mapping cannot vouch for the file, and reading
  // it from its start ends early.
  RwCells cells(7);
  std::string path = Write(cells.Bytes(), 0);
  platform::InputFile f;
  platform::FileMapping mapping;
  ASSERT_TRUE(f.Open(path));
  ASSERT_TRUE(f.Map(&mapping));
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  EXPECT_EQ(MappedCells(mapping), nullptr);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadBufferBytes]);
  EXPECT_EQ(IoCodeOf([&] { ReadAndOfferCells(f, path, buffer.get()); }), 100);
  EXPECT_TRUE(f.Close());
}

TEST_F(ReadRwFilePosixTest, AMappedFileCutWhileItIsHeldIsTheEndOfFileError) {
  // Mapped and checked at its hour, then cut while it waits to be folded with
  // two whole files, first or second of the three: in its header, in its
  // first page of cells (the pages after the cut can no longer be read at
  // all), and in its last page (which still shows zeros where the cut bytes
  // were). The fold tells it, and names the file cut.
  RwCells cells(7), other(5);
  other.Set(9, 9, 9);
  std::string full = cells.Bytes();
  int n = 0;
  for (std::size_t size :
       {std::size_t{10}, std::size_t{5000}, full.size() - 1}) {
    for (int place : {0, 1}) {
      ClearMaxima();
      RwReader reader;
      std::string path = Write(full, n++);
      std::pair<int, std::string> error = IoErrorOf([&] {
        if (place == 1) reader.DecodeRwFile(Write(other.Bytes(), n++), true);
        reader.DecodeRwFile(path, true);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        for (int i = place; i < 2; ++i)
          reader.DecodeRwFile(Write(other.Bytes(), n++), true);
        reader.Finish();
      });
      EXPECT_EQ(error, std::make_pair(100, path)) << size << " " << place;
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
  RwReader reader;
  for (int i = 0; i < 3; ++i) reader.ReadRwFile(path);
  EXPECT_EQ(Maxima(3, 3), 300);
  WriteFile(path, second.Bytes());
  for (int i = 0; i < 3; ++i) reader.ReadRwFile(path);
  reader.Finish();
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
  int code = IoCodeOf([&] {
    RwReader reader;
    reader.ReadRwFile(path);
    reader.Finish();
  });
  EXPECT_EQ(code, 0);
  ExpectedGrid expected;
  expected.Offer(cells);
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x)
      ASSERT_EQ(Maxima(x, y), expected.at(x, y)) << x << ' ' << y;
  }
}

TEST_F(ReadRwFilePosixTest,
       ANameThatBecameAFifoAfterAWorkerReadItIsReadAsAFifo) {
  // A worker has read the regular file; then its name is a FIFO. The scan's
  // open finds another file there and reads what the FIFO delivers.
  RwCells file, fifo;
  file.Set(1, 1, 100);
  fifo.Set(2, 2, 200);
  double day = EncodeDay(2016, 7, 1);
  std::string Pfad = dir_.path() + "/";
  std::string name =
      HourlyFileName(DayDirectory(Pfad, day), DayNameStem(day), 0, "50");
  std::string path = dir_.Path(name.substr(Pfad.size()));
  dir_.Put(name.substr(Pfad.size()), file.Bytes());
  std::atomic<bool> read{false};
  WorkerPool pool({1, 1});
  RwReader reader(
      Pfad, day, 1, pool, [&](long hour, platform::FetchedFile* into) {
        bool got = hour == 0 &&
                   platform::ReadFirstPlainFile(name, name, 4u << 20, into);
        if (hour == 0) read = got;
        return got;
      });
  for (int i = 0; i < 10000 && !read; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(read);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FifoWriter writer(path, fifo.Bytes());
  reader.Reach(0);
  reader.ReadHour(0, name);
  reader.Finish();
  EXPECT_EQ(Maxima(1, 1), 0);
  EXPECT_EQ(Maxima(2, 2), 200);
}

}  // namespace
