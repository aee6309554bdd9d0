#include "rw/radolan_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_codes.h"
#include "tests/climate_files.h"
#include "tests/test_files.h"

namespace {

// The headers' texts before the end byte, as the weather service writes
// them: the reprocessed YW and RW on the extended grid, and an RQ and an SF
// with tokens the program passes over (the RQ as a peer's listing shows it,
// with the blank that its MS counts but two bytes short of its BY).
const std::string kYwText =
    "YW131525100000620BY1980156VS 3SW   2.18.3PR E-02INT   5U0GP1100x 900MF "
    "00000000VR2017.002MS "
    "61<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,isn,fbg,mem>";
const std::string kReprocessedRwText =
    "RW310850100001217BY1980164VS 3SW   2.18.3PR E-01INT  60U0GP1100x 900MF "
    "00000001VR2017.002MS "
    "69<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,tur,isn,fbg,mem>";
const std::string kRqText =
    "RQ012030100000220BY1620166VS 3SW   2.28.0PR E-01INT  60GP 900x 900VV  "
    "60MF        8QN 000MS "
    "70<asb,boo,drs,eis,ess,fbg,fld,hnr,isn,mem,neu,nhb,oft,pro,ros,tur,umd> ";
const std::string kSfText =
    "SF010450100000516BY1620267VS 3SW   2.13.1PR E-01INT1440GP 900x 900MS "
    "70<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,tur,isn,fbg,mem> "
    "ST120<boo 24,drs 24,eis 24,emd 24,ess 24,fbg 24,fld 24,hnr 24,isn 24,mem "
    "24,neu 24,nhb 24,oft 24,pro 24,ros 24,tur 24,umd 24>";

// What a header gives, as one line to compare.
std::string Shown(const RadolanHeader& h) {
  std::string s =
      h.product + " " + std::to_string(h.day) + "." + std::to_string(h.month) +
      "." + std::to_string(h.two_digit_year) + " " + std::to_string(h.hour) +
      ":" + std::to_string(h.minute) + " BY " + std::to_string(h.file_bytes) +
      " PR " + std::to_string(h.precision_power) + " INT " +
      std::to_string(h.interval) + " U " +
      (h.interval_unit ? std::to_string(*h.interval_unit) : "-") + " GP " +
      std::to_string(h.rows) + "x" + std::to_string(h.columns) + " VR " +
      h.version.value_or("-") + " MS " +
      (h.message ? "[" + *h.message + "]" : "-") + " header " +
      std::to_string(h.header_bytes);
  return s;
}

// The I/O code ParseRadolanHeader raises for `text`, or 0.
int CodeOf(const std::string& text) {
  return IoCodeOf([&] { ParseRadolanHeader(text, "f"); });
}

const char kStations[] =
    "<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,"
    "isn,fbg,mem>";

TEST(RadolanHeaderTest, ReadsThePublishedHeaders) {
  static const struct {
    const std::string* text;
    bool whole;  // BY counts the header, its end byte and the cells
    const char* shown;
  } kCases[] = {
      {&kYwText, true,
       "YW 13.6.20 15:25 BY 1980156 PR -2 INT 5 U 0 GP 1100x900 VR 2017.002 "
       "MS [<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,isn,fbg,mem>] "
       "header 156"},
      {&kReprocessedRwText, true,
       "RW 31.12.17 8:50 BY 1980164 PR -1 INT 60 U 0 GP 1100x900 VR 2017.002 "
       "MS [<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,tur,isn,fbg,"
       "mem>] header 164"},
      {&kRqText, false,
       "RQ 1.2.20 20:30 BY 1620166 PR -1 INT 60 U - GP 900x900 VR - MS "
       "[<asb,boo,drs,eis,ess,fbg,fld,hnr,isn,mem,neu,nhb,oft,pro,ros,tur,"
       "umd> ] header 165"},
      {&kSfText, true,
       "SF 1.5.16 4:50 BY 1620267 PR -1 INT 1440 U - GP 900x900 VR - MS "
       "[<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,tur,isn,fbg,"
       "mem> ] header 267"},
  };
  for (const auto& c : kCases) {
    RadolanHeader h = ParseRadolanHeader(*c.text, "f");
    EXPECT_EQ(Shown(h), c.shown) << *c.text;
    if (c.whole) {
      EXPECT_EQ(h.file_bytes,
                static_cast<std::int64_t>(h.header_bytes) + h.CellBytes())
          << *c.text;
    }
  }
}

TEST(RadolanHeaderTest, ReadsTheRealRwFilesOfTheArchive) {
  // The whole file is handed over; the header ends at its first byte 3 and
  // BY is the file's size.
  static const struct {
    const char* name;
    std::size_t header;
    const char* shown;
  } kCases[] = {
      {"raa01-rw_10000-1408030950-dwd---bin", 130,
       "RW 3.8.14 9:50 BY 1620130 PR -1 INT 60 U - GP 900x900 VR - MS "
       "[<boo,ros,emd,hnr,pro,ess,asd,neu,nhb,oft,tur,isn,fbg,mem> ] header "
       "130"},
      {"raa01-rw_10000-1408102050-dwd---bin", 134,
       "RW 10.8.14 20:50 BY 1620134 PR -1 INT 60 U - GP 900x900 VR - MS "
       "[<boo,ros,emd,hnr,umd,pro,ess,asd,neu,nhb,oft,tur,isn,fbg,mem> ] "
       "header 134"},
  };
  for (const auto& c : kCases) {
    const std::string file =
        ReadFile(std::string(RWMAXIMA_TEST_DATA) + "/" + c.name);
    ASSERT_EQ(file.size(), c.header + 1620000u) << c.name;
    RadolanHeader h =
        ReadRadolanHeader(reinterpret_cast<const std::uint8_t*>(file.data()),
                          file.size(), c.name);
    EXPECT_EQ(Shown(h), c.shown) << c.name;
    EXPECT_EQ(h.file_bytes, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(KnownGridOf(h), &kRwGrid);
  }
}

TEST(RadolanHeaderTest, TokensInEveryOrder) {
  // The tokens the program reads in all 5,040 orders, with tokens it passes
  // over among them: each order gives the same header.
  std::array<std::string, 7> read = {"BY1980156",
                                     "PR E-02",
                                     "INT   5",
                                     "U0",
                                     "GP1100x 900",
                                     "VR2017.002",
                                     std::string("MS 61") + kStations};
  const std::array<std::string, 3> passed = {"VS 3", "SW   2.18.3",
                                             "MF 00000000"};
  const std::string expected = Shown(ParseRadolanHeader(kYwText, "f"));
  std::sort(read.begin(), read.end());
  int orders = 0;
  do {
    std::string text = "YW131525100000620";
    for (std::size_t i = 0; i < read.size(); ++i) {
      text += read[i];
      if (i % 2 == 0 && i / 2 < passed.size()) text += passed[i / 2];
    }
    ASSERT_EQ(text.size(), kYwText.size());
    ASSERT_EQ(Shown(ParseRadolanHeader(text, "f")), expected) << text;
    ++orders;
  } while (std::next_permutation(read.begin(), read.end()));
  EXPECT_EQ(orders, 5040);
}

// A text token: its name, its length in three characters, the text.
std::string TextToken(const char* name, const std::string& text) {
  char length[8];
  std::snprintf(length, sizeof length, "%3d", static_cast<int>(text.size()));
  return name + std::string(length) + text;
}

TEST(RadolanHeaderTest, PassesOverUnknownTokensAndReadsTextsByTheirLength) {
  const std::string opening = "YW131525100000620";
  const std::string needed = "BY1980156PR E-02INT   5GP1100x 900";
  const std::string long_text = "<" + std::string(118, 'a') + ">";
  const struct {
    std::string before;  // put before the needed tokens
    std::string after;   // and after them
    std::optional<std::string> message;
  } kCases[] = {
      {"", "", std::nullopt},
      // Names the program does not know, some beginning as known ones do,
      // values with points, signs and blanks, a part in < > with capitals.
      {"XY 12Q 1", "ZZ-1.5E", std::nullopt},
      {"BYX 7INTX   5", "PRO E+05GPS 1x 1", std::nullopt},
      {"LV 6  1.0  2.0  3.0", "NEW<A B C BY1 GP 1x 1>", std::nullopt},
      // MS's text holds blanks and capitals, even token names with values,
      // and runs to its length only.
      {TextToken("MS", "< BY1 PR E-09 GP 1x 1 >"), "",
       "< BY1 PR E-09 GP 1x 1 >"},
      {"", TextToken("MS", std::string(10, ' ')), std::string(10, ' ')},
      {TextToken("MS", "BY 1234"), "", "BY 1234"},
      {TextToken("MS", ""), "VS 3", ""},
      {TextToken("MS", long_text), "", long_text},
      // ST's text, like MS's, may hold anything.
      {TextToken("ST", "<INT 99 X>"), "", std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::string text = opening + c.before + needed + c.after;
    RadolanHeader h = ParseRadolanHeader(text, "f");
    EXPECT_EQ(h.file_bytes, 1980156) << text;
    EXPECT_EQ(h.precision_power, -2) << text;
    EXPECT_EQ(h.interval, 5) << text;
    EXPECT_EQ(h.rows, 1100) << text;
    EXPECT_EQ(h.columns, 900) << text;
    EXPECT_EQ(h.message, c.message) << text;
  }
  EXPECT_EQ(TextToken("MS", long_text).substr(0, 5), "MS120");
}

TEST(RadolanHeaderTest, PrecisionIntervalAndTheKnownGrids) {
  static const struct {
    const char* tokens;
    int power;
    int minutes;
    const GridShape* grid;
  } kCases[] = {
      {"PR E-02INT   5GP1100x 900", -2, 5, &kExtendedGrid},
      {"PR E-01INT  60U0GP 900x 900", -1, 60, &kRwGrid},
      {"PR E+00INT   5GP 900x 900", 0, 5, &kRwGrid},
      {"PR E+01INT   1U1GP 900x 900", 1, 1440, &kRwGrid},
      {"PR  E-3INT1440GP1100x1100", -3, 1440, nullptr},
      // Rows come first: 900 rows of 1,100 is no grid the program knows.
      {"PR E-02INT   5GP 900x1100", -2, 5, nullptr},
      {"PR E-02INT   5GP1500x1400", -2, 5, nullptr},
  };
  for (const auto& c : kCases) {
    RadolanHeader h = ParseRadolanHeader(
        std::string("YW131525100000620BY1980156") + c.tokens, "f");
    EXPECT_EQ(h.precision_power, c.power) << c.tokens;
    EXPECT_EQ(h.IntervalMinutes(), c.minutes) << c.tokens;
    EXPECT_EQ(KnownGridOf(h), c.grid) << c.tokens;
  }
  // BY's seven places are filled with blanks where the file is smaller.
  EXPECT_EQ(ParseRadolanHeader(
                "RX290600100000516BY 810138VS 3SW   2.13.1PR E+00INT   5GP "
                "900x 900",
                "f")
                .file_bytes,
            810138);
}

TEST(RadolanHeaderTest, MalformedHeadersAreDataErrors) {
  const std::string ok = "BY1980156PR E-02INT   5GP1100x 900";
  static const struct {
    std::string text;
    const char* why;
  } kCases[] = {
      {"", "empty"},
      {"YW13152510000062", "opening cut short"},
      {"yw131525100000620" + ok, "product not in capitals"},
      {"Y1131525100000620" + ok, "product of one capital"},
      {"YWX131525100000620" + ok, "product of three capitals"},
      {"YW13l525100000620" + ok, "a letter in the time"},
      {"YW131525100001320" + ok, "month 13"},
      {"YW001525100000620" + ok, "day 0"},
      {"YW132425100000620" + ok, "hour 24"},
      {"YW131560100000620" + ok, "minute 60"},
      {"YW131525100000620PR E-02INT   5GP1100x 900", "no BY"},
      {"YW131525100000620BY1980156INT   5GP1100x 900", "no PR"},
      {"YW131525100000620BY1980156PR E-02GP1100x 900", "no INT"},
      {"YW131525100000620BY1980156PR E-02INT   5", "no GP"},
      {"YW131525100000620BY1980156" + ok, "BY twice"},
      {"YW131525100000620" + ok + "GP 900x 900", "GP twice"},
      {"YW131525100000620" + ok + "U0U0", "U twice"},
      {"YW131525100000620" + ok + "MS  0MS  0", "MS twice"},
      {"YW131525100000620BY       PR E-02INT   5GP1100x 900", "BY no digits"},
      {"YW131525100000620BY1234567890123PR E-02INT   5GP1100x 900",
       "BY of 13 digits"},
      {"YW131525100000620BY1980156PR  -02INT   5GP1100x 900", "PR without E"},
      {"YW131525100000620BY1980156PR E02INT   5GP1100x 900", "PR no sign"},
      {"YW131525100000620BY1980156PR E-INT   5GP1100x 900", "PR no power"},
      {"YW131525100000620BY1980156PR E-02INT    GP1100x 900", "INT no digits"},
      {"YW131525100000620BY1980156PR E-02INT   0GP1100x 900", "INT 0"},
      {"YW131525100000620BY1980156PR E-02INT" + std::string(40, '3') +
           "GP1100x 900",
       "INT of 40 digits"},
      {"YW131525100000620BY1980156PR E-02INT1234567890GP1100x 900",
       "INT of 10 digits"},
      {"YW131525100000620" + ok + "U2", "U neither 0 nor 1"},
      {"YW131525100000620" + ok + "U ", "U without its digit"},
      {"YW131525100000620BY1980156PR E-02INT   5GP1100 900", "GP without x"},
      {"YW131525100000620BY1980156PR E-02INT   5GP1100x", "GP no columns"},
      {"YW131525100000620BY1980156PR E-02INT   5GP   0x 900", "GP 0 rows"},
      {"YW131525100000620BY1980156PR E-02INT   5GP1100x 900y", "after GP"},
      {"YW131525100000620" + ok + "VR MS  0", "VR without a value"},
      {"YW131525100000620" + ok + "MS 99<abc>", "MS past the end"},
      {"YW131525100000620" + ok + "MS", "MS without its length"},
      {"YW131525100000620" + ok + "MS 6", "MS's length cut short"},
      {"YW131525100000620" + ok + "MS x5<abc>", "MS's length not a number"},
      {"YW131525100000620" + ok + "MS5 5<abc>", "MS's length with a gap"},
      {"YW131525100000620" + ok + "MS   <abc>", "MS's length blank"},
      {"YW131525100000620" + ok + "ST 99<abc>", "ST past the end"},
      {"YW131525100000620" + ok + "XX <abc", "an unclosed < >"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CodeOf(c.text), io::kDataError) << c.why << ": " << c.text;
  }
  // The file's name goes with the error.
  auto [code, name] = IoErrorOf([] { ParseRadolanHeader("YW", "d\\a\\x"); });
  EXPECT_EQ(code, io::kDataError);
  EXPECT_EQ(name, "d\\a\\x");
}

TEST(RadolanHeaderTest, TruncatedHeaders) {
  // Cut at every length: without the end byte the file ends in its header,
  // the end-of-file error as when the cells are read; with the end byte
  // right after the cut, a header that lacks GP's value or cuts MS's text is
  // a data error, and the whole one reads.
  const std::string whole = kYwText + '\x03';
  const std::size_t gp_values = kYwText.find("GP1100x ") + 8;
  const std::size_t ms_text = kYwText.find("MS 61") + 5;
  for (std::size_t cut = 0; cut <= kYwText.size(); ++cut) {
    const std::string head = kYwText.substr(0, cut);
    auto read = [&](const std::string& bytes) {
      return IoErrorOf([&] {
        ReadRadolanHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size(), "d\\f");
      });
    };
    EXPECT_EQ(read(head), std::make_pair(io::kEndOfFile, std::string("d\\f")))
        << cut;
    const int code = read(head + '\x03').first;
    if (cut < gp_values || (cut >= ms_text && cut < kYwText.size())) {
      EXPECT_EQ(code, io::kDataError) << cut;
    } else if (cut == kYwText.size()) {
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_TRUE(code == 0 || code == io::kDataError) << cut;
    }
  }
  // Only the first byte 3 ends the header: what follows is not read.
  const std::string cells = whole + "\x03\x29\xC4" + std::string(10, 'Z');
  RadolanHeader h = ReadRadolanHeader(
      reinterpret_cast<const std::uint8_t*>(cells.data()), cells.size(), "f");
  EXPECT_EQ(h.header_bytes, whole.size());
}

TEST(RadolanHeaderTest, ReadsTheReprocessedFilesMadeFromTheRealCells) {
  // The test files of the climatology, made from a real RW file: their
  // header reads as published, BY is their size, and the real cells lie
  // where the two grids' corners put them.
  const RwCells rw =
      RwCells::FromFile(ReadFile(std::string(RWMAXIMA_TEST_DATA) +
                                 "/raa01-rw_10000-1408030950-dwd---bin"));
  const ExtendedCells cells = ExtendedCells::Around(rw);
  static const struct {
    Reprocessed product;
    int minute;
    const char* shown;
  } kCases[] = {
      {Reprocessed::kYw, 55,
       "YW 3.8.14 9:55 BY 1980156 PR -2 INT 5 U 0 GP 1100x900 VR 2017.002 MS "
       "[<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,isn,fbg,mem>] "
       "header 156"},
      {Reprocessed::kRw, 50,
       "RW 3.8.14 9:50 BY 1980164 PR -1 INT 60 U 0 GP 1100x900 VR 2017.002 "
       "MS [<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,tur,isn,fbg,"
       "mem>] header 164"},
  };
  for (const auto& c : kCases) {
    const std::string file =
        ReprocessedFile(c.product, 2014, 8, 3, 9, c.minute, cells);
    RadolanHeader h = ReadRadolanHeader(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "f");
    EXPECT_EQ(Shown(h), c.shown);
    EXPECT_EQ(h.file_bytes, static_cast<std::int64_t>(file.size()));
    ASSERT_EQ(KnownGridOf(h), &kExtendedGrid);
    // The words as the file holds them, row after row from the south.
    auto word = [&](int x, int y) {
      std::size_t at = h.header_bytes + 2 * static_cast<std::size_t>(
                                                (y - 1) * h.columns + (x - 1));
      return static_cast<std::uint16_t>(static_cast<unsigned char>(file[at]) |
                                        static_cast<unsigned char>(file[at + 1])
                                            << 8);
    };
    int real = 0;
    for (int y = 1; y <= h.rows; ++y) {
      for (int x = 1; x <= h.columns; ++x) {
        const bool inside = x <= 820 && y >= 101 && y <= 1000;
        ASSERT_EQ(word(x, y), inside ? rw.Get(x + 80, y - 100)
                                     : ExtendedCells::PatternWord(x, y))
            << x << ' ' << y;
        real += inside;
      }
    }
    EXPECT_EQ(real, 820 * 900);
  }
}

}  // namespace
