#include "scan/rw_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "rw/hourly_names.h"

namespace {

// An archive of the names in `present`, that logs what the scan asks of it.
class LoggedFiles final : public HourFiles {
 public:
  explicit LoggedFiles(std::set<std::string> present,
                       std::map<long, std::string> packed = {}, int steps = 24)
      : present_(std::move(present)),
        packed_(std::move(packed)),
        steps_(steps) {}
  void Reach(long hour) override { log.push_back("reach " + Hour(hour)); }
  bool FileExists(std::string_view name) override {
    log.push_back("test " + std::string(name));
    return present_.count(std::string(name)) > 0;
  }
  void HourLine(long hour, std::string_view line, bool found) override {
    log.push_back((found ? "line " : "miss ") + Hour(hour) + " " +
                  std::string(line));
  }
  void ReadHour(long hour, std::string_view DateiName) override {
    log.push_back("read " + Hour(hour) + " " + std::string(DateiName));
  }
  std::optional<std::string> FindPacked(long hour, double datumZeitcalc,
                                        int i_Stunde) override {
    log.push_back("find " + Hour(hour));
    EXPECT_EQ(datumZeitcalc, EncodeDay(2016, 7, 3));
    EXPECT_EQ(i_Stunde, hour % steps_);
    auto it = packed_.find(hour);
    if (it == packed_.end()) return std::nullopt;
    return it->second;
  }
  void ReadPacked(long hour) override { log.push_back("unpack " + Hour(hour)); }
  std::vector<std::string> log;

 private:
  static std::string Hour(long hour) { return std::to_string(hour); }
  std::set<std::string> present_;
  std::map<long, std::string> packed_;
  int steps_;  // a day
};

std::string Name(int hour, const char* minute) {
  double day = EncodeDay(2016, 7, 3);
  return HourlyFileName(DayDirectory("d:\\rw\\", day), DayNameStem(day), hour,
                        minute);
}

TEST(ScanDayTest, MinuteFiftyFirstThenFortyFiveThenTheFehlerLine) {
  // Hour 0 has both names (minute 50 is read, 45 never tested), hour 1 only
  // minute 45, hour 2 none; the day is the period's second, so its hours
  // count from 24.
  LoggedFiles files({Name(0, "50"), Name(0, "45"), Name(1, "45")});
  ScanDay("d:\\rw\\", EncodeDay(2016, 7, 3), 24, files);
  std::vector<std::string> head(files.log.begin(), files.log.begin() + 14);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "reach 24",
                      "test " + Name(0, "50"),
                      "line 24 " + Name(0, "50"),
                      "read 24 " + Name(0, "50"),
                      "reach 25",
                      "test " + Name(1, "50"),
                      "test " + Name(1, "45"),
                      "line 25 " + Name(1, "45"),
                      "read 25 " + Name(1, "45"),
                      "reach 26",
                      "test " + Name(2, "50"),
                      "test " + Name(2, "45"),
                      "find 26",
                      "miss 26 Fehler in: " + Name(2, "45"),
                  }));
  // Every later hour is missing: reach, two tests, the packed lookup, its
  // line; the last is hour 23.
  EXPECT_EQ(files.log.size(), 14u + 21 * 5);
  EXPECT_EQ(files.log.back(), "miss 47 Fehler in: " + Name(23, "45"));
}

TEST(ScanDayTest, APackedHourIsLookedForOnlyWhereBothNamesAreMissing) {
  // Hour 0 has its minute-45 file and a packed one, hour 1 only the packed
  // one: its line is the one the lookup gives, then it is read.
  LoggedFiles files({Name(0, "45")}, {{0, "packed 0"}, {1, "packed 1"}});
  ScanDay("d:\\rw\\", EncodeDay(2016, 7, 3), 0, files);
  std::vector<std::string> head(files.log.begin(), files.log.begin() + 11);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "reach 0",
                      "test " + Name(0, "50"),
                      "test " + Name(0, "45"),
                      "line 0 " + Name(0, "45"),
                      "read 0 " + Name(0, "45"),
                      "reach 1",
                      "test " + Name(1, "50"),
                      "test " + Name(1, "45"),
                      "find 1",
                      "line 1 packed 1",
                      "unpack 1",
                  }));
}

TEST(ScanDayTest, EachProductsStepsUnderItsOwnNames) {
  // The day is the period's second: its steps count from one day's steps.
  // Its first step has no file (every plain name is tried, in order, then
  // the packed lookup, then its line names the last), its second has its
  // first name, and the last step of the day has the last minute.
  const std::string dir = "d:\\rw\\2016\\07\\";
  const struct {
    Product product;
    int steps;
    std::vector<std::string> first_names;  // of the first step
    std::string second;                    // the second step's first name
    std::string last;                      // the last step's last name
  } kCases[] = {
      {Product::kRw,
       24,
       {dir + "raa01-rw_10000-1607030050-dwd---bin",
        dir + "raa01-rw_10000-1607030045-dwd---bin"},
       dir + "raa01-rw_10000-1607030150-dwd---bin",
       dir + "raa01-rw_10000-1607032345-dwd---bin"},
      {Product::kRadklimRw,
       24,
       {dir + "raa01-rw2017.002_10000-1607030050-dwd---bin"},
       dir + "raa01-rw2017.002_10000-1607030150-dwd---bin",
       dir + "raa01-rw2017.002_10000-1607032350-dwd---bin"},
      {Product::kYw,
       288,
       {dir + "raa01-yw_10000-1607030000-dwd---bin"},
       dir + "raa01-yw_10000-1607030005-dwd---bin",
       dir + "raa01-yw_10000-1607032355-dwd---bin"},
      {Product::kRadklimYw,
       288,
       {dir + "raa01-yw2017.002_10000-1607030000-dwd---bin"},
       dir + "raa01-yw2017.002_10000-1607030005-dwd---bin",
       dir + "raa01-yw2017.002_10000-1607032355-dwd---bin"},
  };
  for (const auto& c : kCases) {
    const std::string first = std::to_string(c.steps);
    const std::string second = std::to_string(c.steps + 1);
    LoggedFiles files({c.second}, {}, c.steps);
    ScanDay("d:\\rw\\", EncodeDay(2016, 7, 3), c.steps, files, c.product);
    std::vector<std::string> expected = {"reach " + first};
    for (const std::string& name : c.first_names)
      expected.push_back("test " + name);
    expected.push_back("find " + first);
    expected.push_back("miss " + first + " Fehler in: " + c.first_names.back());
    expected.push_back("reach " + second);
    expected.push_back("test " + c.second);
    expected.push_back("line " + second + " " + c.second);
    expected.push_back("read " + second + " " + c.second);
    ASSERT_GE(files.log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(files.log.begin(),
                                       files.log.begin() + expected.size()),
              expected)
        << ProductName(c.product);
    // Every step reached once, in order; the last one's line is the last.
    std::vector<std::string> reached;
    for (const std::string& entry : files.log)
      if (entry.rfind("reach ", 0) == 0) reached.push_back(entry);
    ASSERT_EQ(reached.size(), static_cast<std::size_t>(c.steps));
    EXPECT_EQ(reached.back(), "reach " + std::to_string(2 * c.steps - 1));
    EXPECT_EQ(files.log.back(), "miss " + std::to_string(2 * c.steps - 1) +
                                    " Fehler in: " + c.last)
        << ProductName(c.product);
  }
}

TEST(RwLookupTest, NamesOfTheHourlyFiles) {
  static const struct {
    std::string Pfad;
    int y, m, d, hour;
    const char* minute;
    std::string name;
  } kCases[] = {
      {"d:\\rw-format\\", 2016, 7, 3, 5, "50",
       "d:\\rw-format\\2016\\07\\raa01-rw_10000-1607030550-dwd---bin"},
      {"d:\\rw-format\\", 2016, 7, 3, 5, "45",
       "d:\\rw-format\\2016\\07\\raa01-rw_10000-1607030545-dwd---bin"},
      {"/data/rw/", 2014, 8, 10, 20, "50",
       "/data/rw/2014\\08\\raa01-rw_10000-1408102050-dwd---bin"},
      {"", 2016, 12, 31, 23, "45",
       "2016\\12\\raa01-rw_10000-1612312345-dwd---bin"},
      {"d:\\rw-format", 2016, 7, 1, 0, "50",
       "d:\\rw-format2016\\07\\raa01-rw_10000-1607010050-dwd---bin"},
      {" /x ", 999, 1, 2, 9, "50",
       " /x 999\\01\\raa01-rw_10000-9010209"
       "50-dwd---bin"},
      {"/r/", 99, 1, 2, 10, "50",
       "/r/99\\01\\raa01-rw_10000-01021050-dwd---bin"},
  };
  for (const auto& c : kCases) {
    double day = EncodeDay(c.y, c.m, c.d);
    EXPECT_EQ(HourlyFileName(DayDirectory(c.Pfad, day), DayNameStem(day),
                             c.hour, c.minute),
              c.name);
  }
  EXPECT_EQ(DayNameStem(EncodeDay(2016, 7, 3)).size(), 21u);
}

}  // namespace
