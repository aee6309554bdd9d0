#include "packed/archive_index.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/errors.h"
#include "base/raised_by.h"
#include "base/worker_pool.h"
#include "platform/io_codes.h"
#include "rw/hourly_names.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

TEST(MemberNamesTest, TheHourOfAnHourlyMember) {
  // Only the hour's four names, byte for byte, within the month of the stem.
  const std::string stem = "raa01-rw_10000-1607";
  const struct {
    const char* name;
    int at;  // day * 24 + hour, or -1
  } kCases[] = {
      {"raa01-rw_10000-1607010050-dwd---bin", 24},
      {"raa01-rw_10000-1607010045-dwd---bin", 24},
      {"raa01-rw_10000-1607010550-dwd---bin.gz", 29},
      {"raa01-rw_10000-1607312345-dwd---bin.gz", 31 * 24 + 23},
      // A day the month lacks is left to the period to refuse.
      {"raa01-rw_10000-1607310950-dwd---bin", 31 * 24 + 9},
      {"raa01-rw_10000-1607010040-dwd---bin", -1},  // another minute
      {"raa01-rw_10000-1607010000-dwd---bin", -1},
      {"raa01-rw_10000-1606010050-dwd---bin", -1},  // another month
      {"raa01-rw_10000-1707010050-dwd---bin", -1},  // another year
      {"raa01-rw_10000-1607000050-dwd---bin", -1},  // day 0
      {"raa01-rw_10000-1607320050-dwd---bin", -1},  // day 32
      {"raa01-rw_10000-1607012450-dwd---bin", -1},  // hour 24
      {"raa01-rw_10000-16070a0050-dwd---bin", -1},
      {"raa01-rw_10000-1607-10050-dwd---bin", -1},
      {"raa01-rw_10000-160701 050-dwd---bin", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.GZ", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.gz.gz", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.bz2", -1},
      {"raa01-rw_10000-1607010050-dwd---bin ", -1},
      {"raa01-rw_10000-1607010050-dwd---bi", -1},
      {"raa01-rw_10000-1607010050", -1},
      {"raa01-rw_10000-160701", -1},
      {"RAA01-RW_10000-1607010050-DWD---BIN", -1},
      {"2016/07/raa01-rw_10000-1607010050-dwd---bin", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HourOfMember(c.name, stem), c.at) << '"' << c.name << '"';
  }
}

TEST(MemberNamesTest, TheStepOfAMemberOfEachProduct) {
  // Each product's own names alone: the reprocessed RW's hour by its minute
  // 50, the YW's 288 steps a day by their minutes 00 to 55.
  const struct {
    Product product;
    const char* stem;
    const char* name;
    int at;  // day * steps a day + step, or -1
  } kCases[] = {
      {Product::kRadklimRw, "raa01-rw2017.002_10000-1607",
       "raa01-rw2017.002_10000-1607010550-dwd---bin", 29},
      {Product::kRadklimRw, "raa01-rw2017.002_10000-1607",
       "raa01-rw2017.002_10000-1607312350-dwd---bin.gz", 31 * 24 + 23},
      {Product::kRadklimRw, "raa01-rw2017.002_10000-1607",
       "raa01-rw2017.002_10000-1607010545-dwd---bin", -1},
      {Product::kRadklimRw, "raa01-rw2017.002_10000-1607",
       "raa01-rw_10000-1607010550-dwd---bin", -1},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607010000-dwd---bin", 288},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607010005-dwd---bin.gz", 289},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607011235-dwd---bin", 288 + 12 * 12 + 7},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607312355-dwd---bin", 31 * 288 + 287},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607010003-dwd---bin", -1},  // no 5-minute step
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607010060-dwd---bin", -1},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-1607012400-dwd---bin", -1},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw_10000-16070100-5-dwd---bin", -1},
      {Product::kYw, "raa01-yw_10000-1607",
       "raa01-yw2017.002_10000-1607010005-dwd---bin", -1},
      {Product::kRadklimYw, "raa01-yw2017.002_10000-1607",
       "raa01-yw2017.002_10000-1607020150-dwd---bin.gz", 2 * 288 + 12 + 10},
      {Product::kRadklimYw, "raa01-yw2017.002_10000-1607",
       "raa01-yw_10000-1607020150-dwd---bin", -1},
      {Product::kRw, "raa01-rw_10000-1607",
       "raa01-rw2017.002_10000-1607010550-dwd---bin", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HourOfMember(c.name, c.stem, c.product), c.at)
        << '"' << c.name << '"';
  }
}

TEST(MemberNamesTest, TheDayOfADailyArchive) {
  const std::string prefix = "RW201607";
  const struct {
    const char* name;
    int day;  // or -1
  } kCases[] = {
      {"RW20160701.tar", 1},       {"RW20160731.tar.gz", 31},
      {"RW201607.tar", -1},        {"RW2016070.tar", -1},
      {"RW201607011.tar", -1},     {"RW20160701.tgz", -1},
      {"RW20160701.tar.gz.1", -1}, {"RW20160701.TAR", -1},
      {"rw20160701.tar", -1},      {"RW-20160701.tar", -1},
      {"RW20160601.tar", -1},      {"RW2016070a.tar", -1},
      {"RW20160701", -1},          {"", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DayOfDailyArchive(c.name, prefix), c.day) << '"' << c.name << '"';
  }
  // The reprocessed YW's days in its month; a month without daily archives
  // (an empty prefix) has none.
  const struct {
    const char* prefix;
    const char* name;
    int day;
  } kProducts[] = {
      {"YW2017.002_201607", "YW2017.002_20160709.tar.gz", 9},
      {"YW2017.002_201607", "YW2017.002_20160731.tar", 31},
      {"YW2017.002_201607", "YW2017.002_20160631.tar.gz", -1},
      {"YW2017.002_201607", "RW20160709.tar.gz", -1},
      {"YW2017.002_201607", "YW-160709.tar.gz", -1},
      {"", "09.tar", -1},
      {"", "RW20160709.tar", -1},
  };
  for (const auto& c : kProducts) {
    EXPECT_EQ(DayOfDailyArchive(c.name, c.prefix), c.day)
        << '"' << c.name << '"';
  }
}

// A plain month tar of daily .tar.gz archives, whose days are walked as the
// items given to the index: day 1 holds hours 5 and 6; day 2's archive is
// damaged from its first deflate block on; day 3 holds hour 9, then day 1's
// hour 5 and day 2's hour 3 again, which the walk in archive order met
// first.
class ArchiveIndexTest : public ::testing::Test {
 protected:
  static double Day(int day) { return EncodeDay(2015, 6, day); }
  static int At(int day, int hour) { return day * 24 + hour; }
  static std::string Member(int day, int hour) {
    return HourlyFileName("", DayNameStem(Day(day)), hour, "50");
  }
  static std::string Daily(int day) {
    return "RW2015060" + std::to_string(day) + ".tar.gz";
  }
  // A member's bytes, told apart by `tag`.
  static std::string Rw(int tag) {
    return "RW header\x03" + std::string(4000, char(tag));
  }

  void SetUp() override {
    std::string day2 =
        Gzip(Tar({{Member(2, 1), Rw(21)}, {Member(2, 2), Rw(22)}}));
    // A first deflate block of the reserved type.
    for (std::size_t i = 10; i < 74; ++i) day2[i] = '\xff';
    std::string month = Tar({
        {Daily(1), Gzip(Tar({{Member(1, 5), Rw(15)}, {Member(1, 6), Rw(16)}}))},
        {Daily(2), day2},
        {Daily(3), Gzip(Tar({{Member(3, 9), Rw(39)},
                             {Member(1, 5), Rw(99)},
                             {Member(2, 3), Rw(98)}}))},
    });
    path_ = dir_.Put("RW201506.tar", month);
  }

  ArchiveIndex Index(
      const RunItems& run_items,
      const std::function<bool()>& before_member = [] { return true; }) {
    return ArchiveIndex(
        path_, MonthNameStem(Day(1)), "RW201506", At(1, 0),
        [](int) { return true; }, before_member, run_items);
  }

  ScopedTempDir dir_;
  std::string path_;
};

// Runs the items from the last to the first.
std::vector<std::exception_ptr> LastFirst(
    std::size_t count, const std::function<void(std::size_t)>& each) {
  std::vector<std::exception_ptr> raised(count);
  for (std::size_t i = count; i-- > 0;) raised[i] = RaisedBy([&] { each(i); });
  return raised;
}

TEST_F(ArchiveIndexTest,
       TheDaysWalkedInAnyOrderGiveTheRecordsOfTheArchiveOrder) {
  WorkerPool pool({1, 3});
  struct Case {
    const char* name;
    RunItems run_items;
  } cases[] = {
      {"one after another", RunOneAfterAnother},
      {"the last first", LastFirst},
      {"on a pool's lane",
       [&](std::size_t count, const std::function<void(std::size_t)>& each) {
         return pool.ForEach(WorkerPool::Lane::kCompute, count, each);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveIndex index = Index(c.run_items);
    EXPECT_FALSE(index.damage());
    // The first member of an hour in archive order, with its line.
    struct Found {
      int at;
      int day;  // of the daily archive holding the record
    } found[] = {{At(1, 5), 1}, {At(1, 6), 1}, {At(3, 9), 3}};
    for (const Found& f : found) {
      const ArchiveIndex::Entry* entry = index.Find(f.at);
      ASSERT_NE(entry, nullptr) << f.at;
      EXPECT_FALSE(entry->damage) << f.at;
      EXPECT_EQ(entry->name, Member(f.at / 24, f.at % 24));
      EXPECT_EQ(entry->line, path_ + "\\" + Daily(f.day) + "\\" + entry->name);
      std::unique_ptr<ByteSource> body =
          MemberAt(*entry->mark, entry->size, entry->name);
      std::string bytes(entry->size, '\0');
      ASSERT_EQ(ReadFull(*body, reinterpret_cast<std::uint8_t*>(bytes.data()),
                         bytes.size()),
                bytes.size());
      EXPECT_EQ(bytes, Rw(f.at == At(3, 9) ? 39 : 10 + f.at % 24));
    }
    // The damaged day's hours raise its damage, the one a later day's
    // archive holds too; the days not in the archive have no record.
    for (int hour : {0, 1, 2, 3, 23}) {
      const ArchiveIndex::Entry* entry = index.Find(At(2, hour));
      ASSERT_NE(entry, nullptr) << hour;
      ASSERT_TRUE(entry->damage) << hour;
      EXPECT_EQ(IoCodeOf([&] { std::rethrow_exception(entry->damage); }),
                io::kDataError);
    }
    EXPECT_EQ(index.Find(At(1, 7)), nullptr);
    EXPECT_EQ(index.Find(At(4, 0)), nullptr);
  }
}

TEST_F(ArchiveIndexTest, WhatADayRaisedBesidesDamageEndsTheWalk) {
  struct Stop {};
  // Something raised before a member once the days are walked, and an
  // allocation that failed in day 1's walk, as the items give them back.
  int members = 0;
  EXPECT_THROW(Index(RunOneAfterAnother,
                     [&] {
                       if (++members > 3) throw Stop();
                       return true;
                     }),
               Stop);
  EXPECT_THROW(Index([](std::size_t count,
                        const std::function<void(std::size_t)>& each) {
                 std::vector<std::exception_ptr> raised =
                     RunOneAfterAnother(count, each);
                 raised[0] = std::make_exception_ptr(std::bad_alloc());
                 return raised;
               }),
               std::bad_alloc);
}

}  // namespace
