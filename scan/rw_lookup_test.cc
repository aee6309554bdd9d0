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
                       std::map<long, std::string> packed = {})
      : present_(std::move(present)), packed_(std::move(packed)) {}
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
    EXPECT_EQ(i_Stunde, hour % 24);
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
