/*
 * Checks the raster writer at two levels: the formatters and the header as strings in memory, and
 * whole files written to a temporary directory and read back byte for byte. Expected texts are
 * built cell by cell in the tests, apart from the code under test. The tests of the result file
 * share the global grid, which their fixture clears before each one, and the failure cases compare
 * the I/O code that a write raises.
 */
#include "grid/ascii_grid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/calendar.h"
#include "tests/test_files.h"

namespace {

// Spelled out instead of using kRasterHeader, so that a change to the constant shows up. It is 93
// bytes long, the offset at which the tests below expect the first cell.
const std::string kHeaderBytes =
    "NCOLS 900\r\nNROWS 900\r\nXLLCORNER -523,4622\r\nYLLCORNER -4658,645\r\n"
    "CELLSIZE 1\r\nNODATA_VALUE -1\r\n";

// Covers an empty path, a path without a closing separator, which runs straight into the name, an
// end before the start, and years below 1000, which stay unpadded: 5-12-31 gives 51231.
TEST(AsciiGridTest, ResultFileNames) {
  static const struct {
    std::string ZielPfad;
    int y1, m1, d1, y2, m2, d2;
    std::string name;
  } kCases[] = {
      {"d:\\rw-format\\", 2016, 6, 1, 2016, 9, 1,
       "d:\\rw-format\\Maxima_20160601_20160901.asc"},
      {"", 2016, 7, 1, 2016, 7, 3, "Maxima_20160701_20160703.asc"},
      {"d:\\rw-format", 2016, 6, 1, 2016, 9, 1,
       "d:\\rw-formatMaxima_20160601_20160901.asc"},
      {"/o/", 2017, 1, 1, 2016, 12, 29, "/o/Maxima_20170101_20161229.asc"},
      {"/o/", 999, 1, 5, 5, 12, 31, "/o/Maxima_9990105_51231.asc"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ResultFileName(c.ZielPfad, EncodeDay(c.y1, c.m1, c.d1),
                             EncodeDay(c.y2, c.m2, c.d2)),
              c.name);
  }
}

TEST(AsciiGridTest, FormatRowWritesEveryValue) {
  // Values the decoder never gives still come out as their decimal text.
  std::vector<std::int32_t> row(kCells, 0);
  // Written as a difference because 2147483648 alone does not fit an int.
  row[0] = -2147483647 - 1;
  // 4096 is the first value past the item table and 4095 the last one in it. Both share the first
  // run of eight with zeros, while cells 898 and 899 fall in the four left over after the runs.
  row[1] = 4096;
  row[2] = 4095;
  row[898] = 2147483647;
  row[899] = 7;
  std::vector<char> out(kMaxRowBytes);  // exactly the room it may use
  std::size_t n = FormatRow(row.data(), out.data());
  std::string expected = "-2147483648 4096 4095 ";
  for (int x = 3; x < 898; ++x) expected += "0 ";
  expected += "2147483647 7 ";
  EXPECT_EQ(std::string(out.data(), n), expected);
  std::vector<std::int32_t> negative(kCells, -2147483647 - 1);
  // The widest item, eleven characters and a blank, in every cell: 900 * 12 = 10800 bytes, 8 below
  // kMaxRowBytes.
  EXPECT_EQ(FormatRow(negative.data(), out.data()), kCells * 12u);
}

// The cases cover both marks, one and two decimals, leading zeros after the mark, negative values
// without a mark, and both ends of the 32-bit range.
TEST(AsciiGridTest, DecimalRowsWriteTheUnitsAsMillimetres) {
  // The first cells of a row and the text they give, the rest 0.
  static const struct {
    RasterFormat format;
    std::vector<std::int32_t> cells;
    const char* text;
  } kCases[] = {
      {{-1, false, 1}, {0, 5, 10, 123, 4095}, "0,0 0,5 1,0 12,3 409,5 "},
      {{-1, true, 1}, {0, 5, 10, 123, 4095}, "0.0 0.5 1.0 12.3 409.5 "},
      {{-1, false, 2},
       {0, 5, 10, 99, 100, 123456},
       "0,00 0,05 0,10 0,99 1,00 1234,56 "},
      {{-1, true, 2}, {3538080, 7}, "35380.80 0.07 "},
      // No data as its integer, whatever the decimals.
      {{-1, false, 1}, {-1, 1, -1}, "-1 0,1 -1 "},
      {{-1, true, 2}, {-1}, "-1 "},
      {{-1, false, 1},
       {2147483647, -2147483647 - 1},
       "214748364,7 -2147483648 "},
  };
  std::vector<char> out(kMaxRowBytes);  // exactly the room it may use
  for (const auto& c : kCases) {
    std::vector<std::int32_t> row(kCells, 0);
    std::copy(c.cells.begin(), c.cells.end(), row.begin());
    std::string expected = c.text;
    // The filler for the untouched cells knows one or two decimals only; a case with more needs
    // its own text here. Index 1 is the mark in both.
    const char* zero = c.format.decimals == 1 ? "0,0 " : "0,00 ";
    std::string rest(zero);
    if (c.format.decimal_point) rest[1] = '.';
    for (std::size_t x = c.cells.size(); x < kCells; ++x) expected += rest;
    EXPECT_EQ(std::string(out.data(),
                          FormatDecimalRow(row.data(), out.data(), c.format)),
              expected)
        << c.text;
  }
  // Each cell gives 214748364,7 and a blank, 12 bytes, as many as the widest integer item.
  std::vector<std::int32_t> widest(kCells, 2147483647);
  EXPECT_LE(FormatDecimalRow(widest.data(), out.data(), {-1, false, 1}),
            kMaxRowBytes);
}

TEST(AsciiGridTest, RasterFileOfDecimals) {
  // The header as for integers; the cells with the corners' mark.
  ScopedTempDir dir;
  for (bool point : {false, true}) {
    const RasterFormat format{-1, point, 1};
    WriteRasterFile(
        dir / "r.asc",
        [](int y, std::int32_t* values) {
          // Row 900 holds 898, written as 89,8, row 2 gives 0,0, and row 1 holds -1, which stays
          // an integer.
          for (int x = 0; x < kCells; ++x) values[x] = y - 2;
        },
        format);
    // Decimals are left out here since the header does not depend on them.
    std::string expected = RasterHeader({-1, point});
    const char mark = point ? '.' : ',';
    for (int y = kCells; y >= 1; --y) {
      const std::string cell = y == 1 ? "-1 "
                                      : std::to_string((y - 2) / 10) + mark +
                                            std::to_string((y - 2) % 10) + " ";
      for (int x = 0; x < kCells; ++x) expected += cell;
    }
    // Compared as a bool, so a mismatch prints the mark in use and not two texts of several
    // megabytes.
    EXPECT_TRUE(ReadFile(dir / "r.asc") == expected) << point;
  }
}

// Both grids with both marks, and another no-data value. The shapes differ in their rows and
// corners, so a header that ignored the shape would fail.
TEST(AsciiGridTest, RasterHeaders) {
  static const struct {
    RasterFormat format;
    GridShape shape;
    const char* header;
  } kCases[] = {
      {{}, kRwGrid, kHeaderBytes.c_str()},
      {{-1, true},
       kRwGrid,
       "NCOLS 900\r\nNROWS 900\r\nXLLCORNER -523.4622\r\n"
       "YLLCORNER -4658.645\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n"},
      {{-9999, false},
       kRwGrid,
       "NCOLS 900\r\nNROWS 900\r\nXLLCORNER -523,4622\r\n"
       "YLLCORNER -4658,645\r\nCELLSIZE 1\r\nNODATA_VALUE -9999\r\n"},
      {{},
       kExtendedGrid,
       "NCOLS 900\r\nNROWS 1100\r\nXLLCORNER -443,4622\r\n"
       "YLLCORNER -4758,645\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n"},
      {{-1, true},
       kExtendedGrid,
       "NCOLS 900\r\nNROWS 1100\r\nXLLCORNER -443.4622\r\n"
       "YLLCORNER -4758.645\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(RasterHeader(c.format, c.shape), c.header);
  // Ties the constant in the header file to what the function builds by default.
  EXPECT_EQ(RasterHeader({}), kRasterHeader);
}

TEST(AsciiGridTest, RasterFileFromRows) {
  ScopedTempDir dir;
  // Row y holds y - 2 in every cell: -1 in row 1, the last one written.
  WriteRasterFile(
      dir / "r.asc",
      [](int y, std::int32_t* values) {
        for (int x = 0; x < kCells; ++x) values[x] = y - 2;
      },
      RasterFormat{-1, true});
  // The values differ from row to row, so a wrong row order would change the text: 898 must come
  // first after the header.
  std::string file = ReadFile(dir / "r.asc");
  std::string expected = RasterHeader({-1, true});
  for (int y = kCells; y >= 1; --y) {
    for (int x = 0; x < kCells; ++x) expected += std::to_string(y - 2) + " ";
  }
  EXPECT_EQ(file, expected);
}

TEST(AsciiGridTest, WideRowsKeepValuesPast32Bits) {
  std::vector<std::int64_t> row(kCells, 2016070123);
  row[0] = 9999123123;  // past 2^32
  // One past the largest 32-bit signed value.
  row[1] = 2147483648;
  row[2] = -1;
  row[3] = 0;
  std::vector<char> out(kMaxRowBytes);
  std::string text(out.data(), FormatWideRow(row.data(), out.data()));
  std::string expected = "9999123123 2147483648 -1 0 ";
  for (int x = 4; x < kCells; ++x) expected += "2016070123 ";
  EXPECT_EQ(text, expected);
}

// The dates are fixed, so every Write goes to the same name and a second one in a test replaces
// the first.
class WriteMaximaFileTest : public ::testing::Test {
 protected:
  // The grid is global and would otherwise keep the maxima of an earlier test.
  void SetUp() override { ClearMaxima(); }
  std::string Write() {
    WriteMaximaFile(dir_.path() + "/", EncodeDay(2016, 7, 1),
                    EncodeDay(2016, 7, 3));
    return ReadFile(dir_ / "Maxima_20160701_20160703.asc");
  }
  ScopedTempDir dir_;
};

TEST_F(WriteMaximaFileTest, AllZeroAndAll4095Grids) {
  std::string zeros = Write();
  // 93 header bytes and 810000 cells of two bytes each.
  ASSERT_EQ(zeros.size(), 1620093u);
  EXPECT_EQ(zeros.substr(0, 93), kHeaderBytes);
  for (std::size_t i = 93; i < zeros.size(); i += 2) {
    ASSERT_EQ(zeros.substr(i, 2), "0 ") << i;
  }
  for (int y = 1; y <= kCells; ++y) {
    for (int x = 1; x <= kCells; ++x) OfferMaximum(x, y, 4095);
  }
  std::string full = Write();  // replaces the older file completely
  // Five bytes a cell now: 93 + 810000 * 5.
  ASSERT_EQ(full.size(), 4050093u);
  EXPECT_EQ(full.substr(93, 10), "4095 4095 ");
  EXPECT_EQ(full.substr(full.size() - 5), "4095 ");
}

TEST_F(WriteMaximaFileTest, ReadOutOrderIsTopRowFirst) {
  OfferMaximum(1, 900, 4095);  // first item
  OfferMaximum(900, 900, 11);  // 900th
  OfferMaximum(1, 899, 22);    // 901st
  OfferMaximum(900, 1, 33);    // last
  OfferMaximum(2, 1, 7);
  std::string file = Write();
  std::string body = file.substr(93);
  EXPECT_EQ(body.substr(0, 5), "4095 ");
  EXPECT_EQ(body.find('\r'), std::string::npos);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  // Items: 4095, 898 zeros, 11, 22, ...
  std::size_t at900 = 5 + 898 * 2;
  EXPECT_EQ(body.substr(at900, 6), "11 22 ");
  // The last row, y = 1: "0 7 ", 897 zeros, "33 ".
  EXPECT_EQ(body.substr(body.size() - 1801, 4), "0 7 ");
  EXPECT_EQ(body.substr(body.size() - 5), "0 33 ");
  // Against a grid of zeros, 4095 adds three digits and 11, 22 and 33 one each; 7 is as long as 0.
  EXPECT_EQ(file.size(), 1620093u + 3 + 1 + 1 + 1);
}

TEST_F(WriteMaximaFileTest, CreationFailures) {
  auto code_of = [](const std::string& ZielPfad) {
    return IoCodeOf([&] {
      WriteMaximaFile(ZielPfad, EncodeDay(2016, 7, 1), EncodeDay(2016, 7, 3));
    });
  };
  EXPECT_EQ(code_of(dir_ / "missing/"), 3);
  // A directory under the result's own name makes the creation fail with another code than a
  // missing path.
  MakeDirs(dir_ / "Maxima_20160701_20160703.asc");
  EXPECT_EQ(code_of(dir_.path() + "/"), 5);
  // The name adds 28 characters to the directory: 231 + 28 = 259 passes,
  // 232 + 28 = 260 is refused before anything is created.
  std::string ok_dir =
      dir_.path() + "/" + std::string(229 - dir_.path().size(), 'd') + "/";
  std::string long_dir =
      dir_.path() + "/" + std::string(230 - dir_.path().size(), 'd') + "/";
  ASSERT_EQ(ok_dir.size(), 231u);
  MakeDirs(ok_dir);
  // This directory must exist, since a missing one also gives code 3 and would hide whether the
  // length was the reason.
  MakeDirs(long_dir);
  EXPECT_EQ(code_of(long_dir), 3);
  EXPECT_FALSE(PathExists(long_dir + "Maxima_20160701_20160703.asc"));
  EXPECT_EQ(code_of(ok_dir), 0);
  EXPECT_TRUE(PathExists(ok_dir + "Maxima_20160701_20160703.asc"));
  // The length is given so that the string keeps its null byte and what follows it; without it the
  // path would end at "/a".
  EXPECT_EQ(code_of(dir_.path() + std::string("/a\0b/", 5)), 123);
}

}  // namespace
