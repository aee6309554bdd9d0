// A lookup or an index walk that is told to stop ends where it stands,
// raising nothing: the search as an hour not found, the walk with no more
// records than it had made.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "packed/archive_index.h"
#include "packed/archive_lookup.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

// Hour `hour` of June 2016 from the 1st (24 is hour 00 of the 2nd), as the
// lookup and the index number it: day * 24 + hour.
double DayOf(int hour) { return EncodeDay(2016, 6, 1) + hour / 24; }
int At(int hour) { return 24 + hour; }

TarMember Hour(int hour) {
  return {HourlyFileName("", DayNameStem(DayOf(hour)), hour % 24, "50"),
          RwCells::kHeader + std::string(kCellSectionBytes, '\x01')};
}
TarMember Daily(int day, const std::vector<TarMember>& members) {
  return {"RW201606" + TwoDigitText(day) + ".tar", Tar(members)};
}

TEST(ArchiveStopTest, ASearchToldToStopEndsAsAnHourNotFound) {
  // Hour 0 stands behind a later hour, directly or in its day's archive:
  // the search reads that hour ahead, and the stop is set while it does so
  // (or before the search began).
  const struct {
    const char* what;
    std::vector<TarMember> members;
    bool stop_before;
  } kCases[] = {
      {"before the first member", {Hour(0)}, true},
      {"behind a later member", {Hour(5), Hour(0)}, false},
      {"in a day's archive", {Daily(1, {Hour(5), Hour(0)})}, false},
      {"behind a day's archive",
       {Daily(1, {Hour(5)}), Hour(6), Hour(0)},
       false},
  };
  for (const auto& c : kCases) {
    for (bool stop_set : {false, true}) {
      ScopedTempDir dir;
      dir.Put("2016\\06\\RW201606.tar", Tar(c.members));
      std::atomic<bool> stop{stop_set && c.stop_before};
      int ahead = 0;
      ArchiveLookup lookup(
          dir.path() + "/", EncodeDay(2016, 6, 3),
          [&](const std::uint8_t*) {
            ++ahead;
            if (stop_set) stop = true;
          },
          &stop);
      std::optional<std::string> line;
      ASSERT_NO_THROW(line = lookup.Find(DayOf(0), 0)) << c.what;
      // Without the stop the hour is there to be found.
      EXPECT_EQ(line.has_value(), !stop_set) << c.what;
      // Nothing more is read ahead once the stop is seen.
      if (stop_set) {
        EXPECT_LE(ahead, 1) << c.what;
      }
    }
  }
}

TEST(ArchiveStopTest, AnIndexWalkToldToStopKeepsNoMoreThanItRecorded) {
  // The month's hours 0 and 1, day 2's archive (hours 24 and 25), hour 2;
  // the walk is told to stop at its n-th member (counting those inside
  // the day's archive), or never. A plain month tar walks the day's archive
  // after its own members, from its mark; a gzipped one where it stands.
  const std::string tar =
      Tar({Hour(0), Hour(1), Daily(2, {Hour(24), Hour(25)}), Hour(2)});
  const std::set<int> kAll = {At(0), At(1), At(2), At(24), At(25)};
  const struct {
    bool gzipped;
    int stop_at;  // 0: never
    std::set<int> recorded;
  } kCases[] = {
      {false, 0, kAll},
      {false, 1, {}},
      {false, 4, {}},                     // hour 2: the month's walk ends
      {false, 5, {At(0), At(1), At(2)}},  // hour 24, walked apart
      {false, 6, {At(0), At(1), At(2), At(24)}},
      {true, 0, kAll},
      {true, 2, {}},
      {true, 4, {}},  // hour 24, inside the month's stream
      {true, 6, {}},  // hour 2
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    const std::string path =
        dir.Put(c.gzipped ? "RW201606.tar.gz" : "RW201606.tar",
                c.gzipped ? Gzip(tar) : tar);
    int asked = 0;
    std::optional<ArchiveIndex> index;
    ASSERT_NO_THROW(index.emplace(
        path, MonthNameStem(DayOf(0)), "RW201606", At(0),
        [](int) { return true; }, [&] { return ++asked != c.stop_at; }))
        << c.gzipped << " " << c.stop_at;
    EXPECT_FALSE(index->damage()) << c.gzipped << " " << c.stop_at;
    std::set<int> recorded;
    for (int at : kAll) {
      if (index->Find(at) != nullptr) recorded.insert(at);
    }
    EXPECT_EQ(recorded, c.recorded) << c.gzipped << " " << c.stop_at;
    // A walk asks no more once it was told to stop.
    if (c.stop_at != 0) {
      EXPECT_EQ(asked, c.stop_at);
    }
  }
}

}  // namespace
