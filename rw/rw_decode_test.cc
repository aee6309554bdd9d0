#include "rw/rw_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/io_codes.h"
#include "rw/offer_cells.h"
#include "scan/read_or_map.h"
#include "scan/rw_reader.h"
#include "tests/climate_files.h"
#include "tests/test_files.h"

namespace {

// The decode of one cell word by bit arithmetic, as the reader does it.
CellValue DecodeCellWord(std::uint8_t r1, std::uint8_t r2) {
  std::uint16_t w = static_cast<std::uint16_t>(r1 | (r2 << 8));
  return {(w & kFlagMask) == 0, static_cast<std::int32_t>(w & kValueMask)};
}

TEST(CellWordTest, BitArithmeticAgreesWithBitTextsForAllBytePairs) {
  int accepted = 0;
  for (int r2 = 0; r2 < 256; ++r2) {
    for (int r1 = 0; r1 < 256; ++r1) {
      CellValue fast = DecodeCellWord(static_cast<std::uint8_t>(r1),
                                      static_cast<std::uint8_t>(r2));
      CellValue literal = DecodeCellByBitTexts(static_cast<std::uint8_t>(r1),
                                               static_cast<std::uint8_t>(r2));
      ASSERT_EQ(fast.accepted, literal.accepted) << r1 << ' ' << r2;
      if (fast.accepted) {
        ASSERT_EQ(fast.Wert, literal.Wert) << r1 << ' ' << r2;
        ++accepted;
      }
    }
  }
  EXPECT_EQ(accepted, 8192);
}

TEST(CellWordTest, KeyPutsAcceptedWordsAtTheirValueAboveEveryFlaggedOne) {
  for (int w = 0; w < 65536; ++w) {
    CellValue literal = DecodeCellByBitTexts(
        static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8));
    std::int16_t key = CellKey(static_cast<std::uint16_t>(w));
    if (literal.accepted) {
      ASSERT_EQ(key, kKeyOfZero + literal.Wert) << std::hex << w;
    } else {
      ASSERT_LT(key, kKeyOfZero) << std::hex << w;
    }
  }
}

// A synthetic RW file in a temp dir, decoded into a cleared grid by a reader
// of its own. The grid is read once the reader has finished.
class ReadRwFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearMaxima(); }

  // Each decode gets a file of its own: a mapped file may still be held
  // for the next fold when the next one is written.
  std::string Write(const std::string& bytes) {
    return dir_.Put(
        "raa01-rw_10000-" + std::to_string(1000000 + files_++) + "-dwd---bin",
        bytes);
  }
  // Decodes `bytes`; returns the I/O code raised, or 0.
  int Decode(const std::string& bytes) {
    std::string path = Write(bytes);
    return IoCodeOf([&] { reader_.ReadRwFile(path); });
  }
  // The grid once the files held are folded in.
  const MaximaGrid& Grid() {
    reader_.Finish();
    return Maxima;
  }

  ScopedTempDir dir_;
  RwReader reader_;
  int files_ = 0;
};

TEST_F(ReadRwFileTest, OffersTheValuesOfUnflaggedWords) {
  static const struct {
    std::uint16_t word;
    std::int32_t cell;  // what the cell holds afterwards
  } kCases[] = {
      {0x0FFF, 4095},               // r1 = 255, r2 = 15
      {0x1FFF, 4095},               // bit 12 is ignored
      {0x1000, 0},                  // r1 = 0, r2 = 16
      {0x0003, 3},                  // a byte 3 inside the cells is a value
      {0x0190, 400},  {0x2001, 0},  // bit 13: skipped
      {0x4FFF, 0},                  // bit 14
      {0x8FFF, 0},                  // bit 15
      {0x29C4, 0},                  // the no-data word
      {0xFFFF, 0},
  };
  RwCells cells;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    cells.Set(static_cast<int>(i) + 1, 1, kCases[i].word);
  }
  cells.Set(900, 900, 0x0ABC);
  ASSERT_EQ(Decode(cells.Bytes()), 0);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(Grid()(static_cast<int>(i) + 1, 1), kCases[i].cell)
        << std::hex << kCases[i].word;
  }
  EXPECT_EQ(Grid()(900, 900), 0xABC);
  EXPECT_EQ(Grid()(1, 2), 0);
}

TEST_F(ReadRwFileTest, KeepsTheLargestValueOverFiles) {
  RwCells a, b;
  a.Set(7, 9, 300);
  b.Set(7, 9, 200);
  a.Set(8, 9, 100);
  b.Set(8, 9, 0x2FFF);  // flagged: offers nothing
  ASSERT_EQ(Decode(a.Bytes()), 0);
  ASSERT_EQ(Decode(b.Bytes()), 0);
  EXPECT_EQ(Grid()(7, 9), 300);
  EXPECT_EQ(Grid()(8, 9), 100);
}

TEST_F(ReadRwFileTest, ManyFilesFoldIntoTheirMaxima) {
  // Each file is largest somewhere else, with flagged words above the
  // values; the grid is read only at the end.
  ExpectedGrid expected;
  const int files = 10;
  for (int i = 0; i < files; ++i) {
    RwCells cells(0x29C4);
    cells.Set(i + 1, 1, static_cast<std::uint16_t>(4095 - i));
    cells.Set(900, 900, static_cast<std::uint16_t>(10 * i));
    cells.Set(450, 450,
              static_cast<std::uint16_t>(i == 2 ? 77 : 0xE000 | (4095 - i)));
    cells.Set(1, 900, static_cast<std::uint16_t>(0x1000 | (i * 7 % 5)));
    expected.Offer(cells);
    ASSERT_EQ(Decode(cells.Bytes()), 0) << i;
  }
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      ASSERT_EQ(Grid()(x, y), expected.at(x, y)) << x << ' ' << y;
    }
  }
  EXPECT_EQ(Grid()(900, 900), 10 * (files - 1));
  EXPECT_EQ(Grid()(450, 450), 77);
}

TEST_F(ReadRwFileTest, AFileCutShortAmongWholeOnes) {
  RwCells a, b, cut(9);
  a.Set(2, 2, 300);
  b.Set(900, 900, 400);
  ASSERT_EQ(Decode(a.Bytes()), 0);
  ASSERT_EQ(Decode(b.Bytes()), 0);
  // Row 1 and one cell of row 2 arrive whole.
  ASSERT_EQ(
      Decode(cut.Bytes().substr(0, RwCells::kHeader.size() + 2 * 901 + 1)),
      100);
  EXPECT_EQ(Grid()(900, 1), 9);
  EXPECT_EQ(Grid()(1, 2), 9);
  EXPECT_EQ(Grid()(2, 2), 300);
  EXPECT_EQ(Grid()(900, 900), 400);
}

TEST_F(ReadRwFileTest, HeadersOfAnyLengthAndTrailingBytes) {
  // Header lengths around the reader's block and row sizes; every one must
  // put the cells in place.
  RwCells cells;
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      cells.Set(x, y, static_cast<std::uint16_t>((x * 7 + y * 13) % 4096));
    }
  }
  ExpectedGrid expected;
  expected.Offer(cells);
  for (std::size_t header :
       {std::size_t{1}, std::size_t{130}, std::size_t{1799}, std::size_t{4097},
        std::size_t{262144}, std::size_t{300001}}) {
    ClearMaxima();
    std::string head(header - 1, 'R');
    head.push_back('\x03');
    ASSERT_EQ(Decode(cells.Bytes(head, std::string(5000, '\x7F'))), 0)
        << header;
    for (int y = 1; y <= 900; y += 7) {
      for (int x = 1; x <= 900; x += 5) {
        ASSERT_EQ(Grid()(x, y), expected.at(x, y))
            << header << ' ' << x << ' ' << y;
      }
    }
    ASSERT_EQ(Grid()(900, 900), expected.at(900, 900)) << header;
  }
}

TEST_F(ReadRwFileTest, AFileThatEndsEarlyIsTheEndOfFileError) {
  RwCells cells(5);
  std::string full = cells.Bytes();
  std::size_t header = RwCells::kHeader.size();
  // Cut inside the header, right after it, mid-word, within a later block,
  // and one byte short of the last cell.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, header - 1, header, header + 1,
        header + 3, header + 700001, full.size() - 2, full.size() - 1}) {
    ClearMaxima();
    EXPECT_EQ(Decode(full.substr(0, size)), 100) << size;
    // The cells that arrived whole before the cut are in the grid.
    std::size_t whole = size > header ? (size - header) / 2 : 0;
    if (whole > 0) {
      int last = static_cast<int>(whole) - 1;
      EXPECT_EQ(Grid()(last % 900 + 1, last / 900 + 1), 5) << size;
    }
    if (whole < 810000) {
      int next = static_cast<int>(whole);
      EXPECT_EQ(Grid()(next % 900 + 1, next / 900 + 1), 0) << size;
    }
  }
  EXPECT_EQ(Decode(std::string(4000, 'R')), 100);  // no byte 3 at all
  EXPECT_EQ(Decode(full), 0);
}

TEST_F(ReadRwFileTest, OpenFailures) {
  auto code_of = [this](const std::string& name) {
    return IoCodeOf([&] { reader_.ReadRwFile(name); });
  };
  EXPECT_EQ(code_of(dir_ / "gone"), 2);
  EXPECT_EQ(code_of(dir_ / "no\\such\\file"), 3);
  EXPECT_EQ(code_of(std::string(dir_.path()) + "/" + std::string(260, 'n')), 3);
  EXPECT_EQ(code_of(dir_ / std::string("nul\0byte", 8)), 123);
}

TEST_F(ReadRwFileTest, MappedAndReadGiveTheSameGrid) {
  // Every cell word somewhere, headers around the page and piece sizes,
  // trailing bytes, and files that end early: each decoded both ways into a
  // cleared grid, with the same code and the same cells.
  RwCells cells;
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      cells.Set(x, y, static_cast<std::uint16_t>((x * 977 + y * 65) % 65536));
    }
  }
  std::string full = cells.Bytes();
  std::string long_head = std::string(4096 + 131071, 'R') + '\x03';
  const std::string kFiles[] = {
      full,
      cells.Bytes("\x03", std::string(3, '\x03')),
      cells.Bytes(long_head, std::string(70000, '\x7F')),
      full.substr(0, full.size() - 1),
      full.substr(0, RwCells::kHeader.size() + 131073),
      cells.Bytes(long_head).substr(0, long_head.size() + 2 * 131072 + 1),
      std::string(kCellSectionBytes + 4096, 'R'),  // no header end at all
      std::string(5000, 'R'),
  };
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    std::string path = Write(kFiles[i]);
    std::vector<std::int32_t> grids[2];
    int codes[2];
    for (bool map : {false, true}) {
      ClearMaxima();
      codes[map] = IoCodeOf([&] {
        RwReader reader;
        reader.DecodeRwFile(path, map);
        reader.Finish();
      });
      for (int y = 1; y <= 900; ++y) {
        for (int x = 1; x <= 900; ++x) grids[map].push_back(Maxima(x, y));
      }
    }
    EXPECT_EQ(codes[0], codes[1]) << i;
    EXPECT_EQ(codes[0], i < 3 ? 0 : 100) << i;
    EXPECT_TRUE(grids[0] == grids[1]) << i;
  }
  ExpectedGrid expected;
  expected.Offer(cells);
  EXPECT_EQ(Maxima(1, 1), 0);  // the last file had no header end
  ClearMaxima();
  RwReader reader;
  reader.DecodeRwFile(Write(full), true);
  reader.Finish();
  for (int y = 1; y <= 900; y += 3) {
    for (int x = 1; x <= 900; x += 7)
      ASSERT_EQ(Maxima(x, y), expected.at(x, y)) << x << ' ' << y;
  }
}

TEST(OfferCellsOfThreeTest, EveryBuildFoldsThreeRunsAsThreeFoldsOfOne) {
  // Every word in each of the three runs, at other places in each, into keys
  // that partly hold values already; and a run given twice.
  constexpr std::size_t kWords = 65536;
  std::string runs[3];
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint16_t w[3] = {
        static_cast<std::uint16_t>(i),
        static_cast<std::uint16_t>(kWords - 1 - i),
        static_cast<std::uint16_t>((i * 40503 + 12345) % kWords)};
    for (int r = 0; r < 3; ++r) {
      runs[r].push_back(static_cast<char>(w[r] & 0xFF));
      runs[r].push_back(static_cast<char>(w[r] >> 8));
    }
  }
  auto bytes = [&](int r) {
    return reinterpret_cast<const std::uint8_t*>(runs[r].data());
  };
  std::vector<std::int16_t> start(kWords);
  for (std::size_t i = 0; i < kWords; ++i) {
    start[i] = static_cast<std::int16_t>(i % 3 == 0 ? kKeyOfZero + i % 4096
                                                    : kKeyOfZero);
  }
  // Every build this processor can run (OfferCellsTest checks their folds
  // of one run).
  for (const OfferCellsBuild& build : OfferCellsBuilds()) {
    for (int twice : {2, 0}) {
      const std::uint8_t* three[3] = {bytes(0), bytes(1), bytes(twice)};
      std::vector<std::int16_t> expected = start, keys = start;
      for (const std::uint8_t* run : three)
        build.offer(run, expected.data(), kWords);
      build.offer_three(three, keys.data(), kWords);
      EXPECT_TRUE(keys == expected) << build.name << ' ' << twice;
    }
  }
}

TEST(ReadOrMapTest, BothWaysAreTriedAndTheCheaperOneKept) {
  ReadOrMap choice;
  auto run = [&](long files, std::int64_t map_cost, std::int64_t read_cost) {
    std::string ways;
    for (long i = 0; i < files; ++i) {
      bool timed;
      bool map = choice.MapNext(&timed);
      ways += timed ? (map ? 'M' : 'R') : (map ? 'm' : 'r');
      choice.Done(timed, map ? map_cost : read_cost);
    }
    return ways;
  };
  const std::string kTry = std::string(3, 'M') + std::string(3, 'R');
  EXPECT_EQ(run(240, 100, 150), kTry + std::string(234, 'm'));
  // Reading gets cheaper: the next try finds it so. The costs of the tries
  // are averaged: reading at 150 again makes it 117.5, dearer than mapping.
  EXPECT_EQ(run(240, 100, 20), kTry + std::string(234, 'r'));
  EXPECT_EQ(run(7, 100, 150), kTry + "m");
  EXPECT_EQ(run(233 + 6, 100, 150), std::string(233, 'm') + kTry);
  EXPECT_EQ(run(1, 100, 150), "m");
}

TEST_F(ReadRwFileTest, RealRwFileDecodesToItsKnownCounts) {
  const std::string path =
      std::string(RWMAXIMA_TEST_DATA) + "/raa01-rw_10000-1408030950-dwd---bin";
  // Count on the file's own bytes: the header is 130 bytes long.
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 130u + 1620000u);
  ASSERT_EQ(bytes[129], '\x03');
  RwCells cells;
  int accepted = 0, no_data = 0, largest = 0;
  for (int i = 0; i < 810000; ++i) {
    auto w = static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[130 + 2 * i]) |
        static_cast<unsigned char>(bytes[131 + 2 * i]) << 8);
    cells.Set(i % 900 + 1, i / 900 + 1, w);
    if (w == 0x29C4) ++no_data;
    if (w >> 13 == 0) {
      ++accepted;
      largest = std::max(largest, w & 0xFFF);
    }
  }
  EXPECT_EQ(accepted, 644480);
  EXPECT_EQ(no_data, 165520);
  EXPECT_EQ(largest, 421);

  reader_.ReadRwFile(path);
  reader_.Finish();
  ExpectedGrid expected;
  expected.Offer(cells);
  int grid_largest = 0;
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      ASSERT_EQ(Grid()(x, y), expected.at(x, y)) << x << ' ' << y;
      grid_largest = std::max(grid_largest, Grid()(x, y));
    }
  }
  EXPECT_EQ(grid_largest, 421);
}

}  // namespace

namespace {

// The files of a run read every way a batch run reads them, with the run's
// grid: streamed into the grid, read whole, from bytes in memory and mapped.
// Each way gives the same code, the same cells and the same run's grid.
TEST(RunGridTest, EveryWayOfReadingAgreesEachFilesGridWithTheRuns) {
  ScopedTempDir dir;
  ExtendedCells cells;
  for (int y = 1; y <= 1100; ++y) {
    for (int x = 1; x <= 900; ++x) {
      cells.Set(x, y, static_cast<std::uint16_t>((x * 977 + y * 65) % 65536));
    }
  }
  const std::string rw_header = RwCells::kHeader;
  const std::string extended =
      ReprocessedHeader(Reprocessed::kRw, 2016, 7, 1, 0, 50);
  std::string long_header = extended;  // longer than a chunk read
  long_header.insert(long_header.find("MF"), "QQ" + std::string(9000, '7'));
  const std::string yw = ReprocessedHeader(Reprocessed::kYw, 2016, 7, 1, 0, 50);
  const std::string whole = cells.Bytes(extended);
  const struct {
    const char* what;
    std::string first, file;
    int code;
    int rows;  // of the cells read
  } kCases[] = {
      {"extended after extended", whole, whole, 0, 1100},
      {"a header longer than a chunk", whole, cells.Bytes(long_header), 0,
       1100},
      {"900 x 900 first", cells.Bytes(rw_header), cells.Bytes(rw_header), 0,
       900},
      {"900 x 900 after extended", whole, cells.Bytes(rw_header), 23, 0},
      {"extended after 900 x 900", cells.Bytes(rw_header), whole, 23, 0},
      {"YW's precision and interval", whole, cells.Bytes(yw), 23, 0},
      {"a grid of no known shape", whole,
       cells.Bytes("RW010050100000716BY1620130PR E-01INT  60GP 450x 900\x03"),
       23, 0},
      {"a malformed header", whole, cells.Bytes("not a header\x03"), 23, 0},
      {"cut in the extended rows", whole, whole.substr(0, whole.size() - 1000),
       100, 0},
      {"no header end", whole, std::string(5000, 'R'), 100, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string first = dir.Put("first", c.first);
    const std::string path = dir.Put("file", c.file);
    for (int way = 0; way < 4; ++way) {
      SCOPED_TRACE(way);
      RunGrid grid;
      Maxima.Clear(kExtendedGrid);
      std::vector<std::uint8_t> kept;
      std::vector<std::uint8_t> buffer(kReadBufferBytes);
      platform::FileMapping mapping;
      auto read = [&](const std::string& name) {
        platform::InputFile f;
        ASSERT_TRUE(f.Open(name));
        const std::uint8_t* words = nullptr;
        std::size_t bytes = 0;
        switch (way) {
          case 0:
            ReadAndOfferCells(f, name, buffer.data(), &grid);
            break;
          case 1:
            words = ReadWholeCells(f, name, &kept, &grid);
            break;
          case 2: {
            std::string all = ReadFile(name);
            kept.assign(all.begin(), all.end());
            words = HeaderCellsOf(kept.data(), kept.size(), name, &grid);
            if (words == nullptr) RaiseIoError(io::kEndOfFile, name);
            break;
          }
          default:
            // The read from the file's start tells why it was not mapped,
            // and reads it where the system maps no file.
            if (f.Map(&mapping)) words = MappedCells(mapping, name, &grid);
            if (words == nullptr)
              ReadAndOfferCells(f, name, buffer.data(), &grid);
        }
        if (words != nullptr) {
          bytes = CellSectionBytes(grid.shape());
          OfferCells(words, Maxima.Row(1), bytes / kWordBytes);
        }
        f.Close();
      };
      ASSERT_EQ(IoCodeOf([&] { read(first); }), 0);
      Maxima.Clear(kExtendedGrid);
      EXPECT_EQ(IoCodeOf([&] { read(path); }), c.code);
      if (c.code != 0) continue;
      ASSERT_TRUE(grid.first());
      EXPECT_EQ(grid.shape().rows, c.rows);
      // Every cell of the file's rows, and none past them.
      int wrong = 0;
      for (int y = 1; y <= 1100; ++y) {
        for (int x = 1; x <= 900; ++x) {
          std::uint16_t w = cells.Get(x, y);
          int value = y <= c.rows && (w >> 13) == 0 ? (w & 0xFFF) : 0;
          const std::int16_t key = Maxima.Row(1)[(y - 1) * 900 + (x - 1)];
          if (key - kKeyOfZero != value) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
