#include "run/batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/options.h"

namespace {

using Words = std::vector<std::string>;

// The files a run of the command line `words` writes into out/.
Words Names(Words words) {
  words.push_back("arch");
  words.push_back("out");
  CommandLine line = ParseCommandLine(words, '/');
  EXPECT_EQ(line.action, CommandLine::Action::kRun) << line.error;
  return ResultNames(line.options);
}

// Each result of `stems` as it is written: its raster, then its projection.
Words Files(const Words& stems) {
  Words files;
  for (const std::string& stem : stems) {
    files.push_back("out/" + stem + ".asc");
    files.push_back("out/" + stem + ".prj");
  }
  return files;
}

TEST(ResultNamesTest, SegmentsOfASplitAcrossMonthAndYearEnds) {
  // The first and the last segment cut to the period, each between its
  // first day and the day after its last.
  const struct {
    Words words;
    Words stems;
  } kCases[] = {
      {{"2016-12-15", "2017-02-10"}, {"Maxima_20161215_20170210"}},
      {{"--split=month", "2016-12-15", "2017-02-10"},
       {"Maxima_20161215_20170101", "Maxima_20170101_20170201",
        "Maxima_20170201_20170210"}},
      {{"--split=year", "2016-12-15", "2017-02-10"},
       {"Maxima_20161215_20170101", "Maxima_20170101_20170210"}},
      // Whole months, February of a leap year among them.
      {{"--split=month", "2016-01-01", "2016-04-01"},
       {"Maxima_20160101_20160201", "Maxima_20160201_20160301",
        "Maxima_20160301_20160401"}},
      {{"--split=month", "2015-02-01", "2015-03-02"},
       {"Maxima_20150201_20150301", "Maxima_20150301_20150302"}},
      {{"--split=month", "2016-02-29", "2016-03-01"},
       {"Maxima_20160229_20160301"}},
      {{"--split=month", "2016-12-31", "2017-01-01"},
       {"Maxima_20161231_20170101"}},
      {{"--split=month", "2016-07-03", "2016-07-20"},
       {"Maxima_20160703_20160720"}},
      {{"--split=year", "2015-06-01", "2018-01-01"},
       {"Maxima_20150601_20160101", "Maxima_20160101_20170101",
        "Maxima_20170101_20180101"}},
      {{"--split=year", "2016-01-01", "2016-12-31"},
       {"Maxima_20160101_20161231"}},
      {{"--split=year", "1999-12-31", "2000-01-02"},
       {"Maxima_19991231_20000101", "Maxima_20000101_20000102"}},
      // Seasons: a winter from December into the next year's February, a
      // leap year's among them, and seasons cut at either end.
      {{"--split=season", "2015-12-01", "2016-09-01"},
       {"Maxima_20151201_20160301", "Maxima_20160301_20160601",
        "Maxima_20160601_20160901"}},
      {{"--split=season", "2016-11-15", "2017-03-10"},
       {"Maxima_20161115_20161201", "Maxima_20161201_20170301",
        "Maxima_20170301_20170310"}},
      {{"--split=season", "2017-01-10", "2017-02-20"},
       {"Maxima_20170110_20170220"}},
      {{"--split=season", "2016-08-31", "2016-09-01"},
       {"Maxima_20160831_20160901"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Names(c.words), Files(c.stems)) << c.words[0];
  }
}

TEST(ResultNamesTest, TheResultsEachSegmentWritesInTheirOrder) {
  // For each duration, rising, its maximum or sum and its hour; then the
  // valid hours. The 1-hour maxima only where 1 is a duration.
  const std::string june = "Maxima_20160630_20160701";
  const std::string july = "Maxima_20160701_20160702";
  const struct {
    Words words;
    Words stems;
  } kCases[] = {
      {{"-d", "1", "2016-06-30", "2016-07-01"}, {june}},
      {{"-d", "3", "2016-06-30", "2016-07-01"}, {june + "_3h"}},
      {{"-d", "24,1,6", "2016-06-30", "2016-07-01"},
       {june, june + "_6h", june + "_24h"}},
      {{"--hour-of-max", "2016-06-30", "2016-07-01"},
       {june, june + "_1h_Zeit"}},
      {{"--valid-hours", "2016-06-30", "2016-07-01"},
       {june, june + "_Stunden"}},
      {{"-d", "6,1", "--valid-hours", "--hour-of-max", "2016-06-30",
        "2016-07-01"},
       {june, june + "_1h_Zeit", june + "_6h", june + "_6h_Zeit",
        june + "_Stunden"}},
      {{"-d", "72", "--hour-of-max", "--valid-hours", "--split=month",
        "2016-06-30", "2016-07-02"},
       {june + "_72h", june + "_72h_Zeit", june + "_Stunden", july + "_72h",
        july + "_72h_Zeit", july + "_Stunden"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Names(c.words), Files(c.stems)) << c.words[0] << c.words[1];
  }
}

TEST(ResultNamesTest, AGeoTiffOrNetcdfFileHoldsEverySegmentOfItsProduct) {
  // Split, each product is one file named by the whole period, as a run
  // without --split names it; it holds its projection, so no .prj is
  // written, nor an earlier one set aside. ASCII keeps a file a segment.
  const struct {
    Words words;
    Words files;
  } kCases[] = {
      {{"--format=tif", "-d", "1,3", "--hour-of-max", "--split=month",
        "2016-06-30", "2016-07-02"},
       {"out/Maxima_20160630_20160702.tif",
        "out/Maxima_20160630_20160702_1h_Zeit.tif",
        "out/Maxima_20160630_20160702_3h.tif",
        "out/Maxima_20160630_20160702_3h_Zeit.tif"}},
      {{"--format=nc", "--valid-hours", "--split=season", "2015-12-15",
        "2016-06-10"},
       {"out/Maxima_20151215_20160610.nc",
        "out/Maxima_20151215_20160610_Stunden.nc"}},
      {{"--format=tif", "--split=year", "2016-01-01", "2016-02-01"},
       {"out/Maxima_20160101_20160201.tif"}},
      {{"--format=tif", "2016-06-30", "2016-07-01"},
       {"out/Maxima_20160630_20160701.tif"}},
      {{"--format=asc", "--split=month", "2016-06-30", "2016-07-02"},
       Files({"Maxima_20160630_20160701", "Maxima_20160701_20160702"})},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Names(c.words), c.files) << c.words[0] << " " << c.words[1];
  }
}

}  // namespace
