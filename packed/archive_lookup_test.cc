#include "packed/archive_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/errors.h"
#include "platform/io_codes.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"
#include "tests/archive_files.h"
#include "tests/test_files.h"

namespace {

// The cells of test file `seed`: the seed in the first word, and a word of
// its own further on, so that a file is told from every other by its cells.
std::string Cells(int seed) {
  std::string cells(kCellSectionBytes, '\0');
  cells[0] = static_cast<char>(seed % 256);
  cells[1] = static_cast<char>(seed / 256);
  const std::size_t at = static_cast<std::size_t>(seed) * 7919 % 809000 + 1000;
  cells[2 * at] = static_cast<char>(seed * 37 % 256);
  cells[2 * at + 1] = 0x0F;
  return cells;
}
std::string File(int seed) { return RwCells::kHeader + Cells(seed); }

// The seed of the cells at `cells`, or -1 where they are no test file's.
int SeedOf(const std::uint8_t* cells) {
  const int seed = cells[0] | cells[1] << 8;
  const std::string expected = Cells(seed);
  return std::memcmp(cells, expected.data(), kCellSectionBytes) == 0 ? seed
                                                                     : -1;
}

// Step `hour` of the period 1 to 2 July 2016, of `steps` a day (with 24,
// 24 is hour 00 of the 2nd).
double DayOf(int hour, int steps = 24) {
  return EncodeDay(2016, 7, 1) + hour / steps;
}

// The file name of period hour `hour` under `minute`, as a member holds it.
std::string Name(int hour, const char* minute = "50", bool gz = false) {
  return HourlyFileName("", DayNameStem(DayOf(hour)), hour % 24, minute) +
         (gz ? ".gz" : "");
}

// The month's folder below the root, as the lookup joins it.
const std::string kMonth = "2016\\07\\";
const std::string kTar = kMonth + "RW201607.tar";

// What a walk over the period gives for an hour: "HOUR LINE SEED" for an
// hour found and read, "HOUR LINE code N" where reading it raises, "HOUR
// code N" where looking for it raises; LINE without the root before it.
std::string Read(int hour, const std::string& line, int seed) {
  return std::to_string(hour) + " " + line + " " + std::to_string(seed);
}
std::string ReadRaises(int hour, const std::string& line, int code) {
  return std::to_string(hour) + " " + line + " code " + std::to_string(code);
}
std::string FindRaises(int hour, int code) {
  return std::to_string(hour) + " code " + std::to_string(code);
}
// The console line of a member of the archive `archive`.
std::string In(const std::string& archive, const std::string& member) {
  return archive + "\\" + member;
}

// How the lookup is driven: as the scan reads each hour in its turn (where
// `hand_off`, handing off .gz files and gzip members of at most `limit`
// bytes, to be read apart), and as the read-ahead does (where `ahead`,
// members of later hours folded in when they are met).
struct Mode {
  const char* what;
  bool ahead;
  bool hand_off;
  std::size_t limit;
};
const Mode kModes[] = {
    {"read in turn", false, false, 0},
    {"handed off", false, true, 4u << 20},
    {"handed off, gzip members read here", false, true, 0},
    {"folded ahead", true, false, 0},
    {"folded ahead and handed off", true, true, 4u << 20},
};

class ArchiveLookupTest : public ::testing::Test {
 protected:
  std::string Pfad() const { return dir_.path() + "/arch/"; }
  // Writes `bytes` to `joined` below the root.
  void Put(const std::string& joined, const std::string& bytes) {
    dir_.Put("arch/" + joined, bytes);
  }
  void Clear() { std::filesystem::remove_all(dir_.Path("arch")); }

  // Looks up the hours `asked` of the period in their order, as `mode`
  // drives the lookup. A scan ends at its first failure; where `go_on`, the
  // walk asks the later hours too, which a member's own damage leaves
  // readable. An hour whose cells were folded in ahead, where they were
  // met, gives the row of the hour in `expected` that has the same line, if
  // its cells were among those folded.
  std::vector<std::string> Walk(const Mode& mode,
                                const std::vector<std::string>& expected,
                                bool go_on, const std::vector<int>& asked) {
    std::multiset<int> folded;
    ArchiveLookup::FoldAhead fold_ahead;
    if (mode.ahead) {
      fold_ahead = [&](const std::uint8_t* words) {
        folded.insert(SeedOf(words));
      };
    }
    const int steps = StepsADay(product_);
    ArchiveLookup lookup(Pfad(), DayOf(2 * steps, steps), fold_ahead, nullptr,
                         RunOneAfterAnother, product_);
    std::vector<std::uint8_t> words(kCellSectionBytes);
    std::vector<std::string> rows;
    bool stopped = false;
    for (auto next = asked.begin(); next != asked.end() && !stopped; ++next) {
      const int hour = *next;
      std::optional<std::string> line;
      int code = IoCodeOf(
          [&] { line = lookup.Find(DayOf(hour, steps), hour % steps); });
      if (code != 0) {
        rows.push_back(FindRaises(hour, code));
        stopped = !go_on;
        continue;
      }
      if (!line) continue;
      EXPECT_EQ(line->substr(0, Pfad().size()), Pfad()) << *line;
      const std::string shown =
          line->substr(std::min(Pfad().size(), line->size()));
      const std::uint8_t* cells = nullptr;
      code = IoCodeOf([&] {
        ArchiveLookup::HandOff handed;
        cells = lookup.ReadCellsOrHandOff(mode.limit,
                                          mode.hand_off ? &handed : nullptr);
        if (handed.handed) {
          EXPECT_EQ(cells, nullptr) << hour;
          EXPECT_EQ(handed.line, *line) << hour;
          ArchiveLookup::ReadHandedOff(handed, words.data());
          cells = words.data();
        }
      });
      if (code != 0) {
        rows.push_back(ReadRaises(hour, shown, code));
        stopped = !go_on;
      } else if (cells != nullptr) {
        rows.push_back(Read(hour, shown, SeedOf(cells)));
      } else {
        // Folded in ahead: the hour reads nothing more.
        std::string row = std::to_string(hour) + " " + shown + " ahead";
        for (const std::string& want : expected) {
          const std::string stem = std::to_string(hour) + " " + shown + " ";
          if (want.rfind(stem, 0) != 0 || want.find(" code ") != want.npos)
            continue;
          auto seed = folded.find(std::stoi(want.substr(stem.size())));
          if (seed != folded.end()) {
            folded.erase(seed);
            row = want;
          }
        }
        rows.push_back(row);
      }
    }
    // Hours past a raise that ended the walk may have been folded in.
    if (!stopped) {
      EXPECT_TRUE(folded.empty()) << "folded in ahead for no hour";
    }
    return rows;
  }

  // Expects `expected` from every mode of driving the lookup, asked for
  // every hour of the period, and for only the hours in `expected`, as a
  // scan asks where the other hours have plain files: the search forward
  // then finds each hour in its turn.
  void ExpectEveryWay(const std::vector<std::string>& expected,
                      const std::string& tree, bool go_on = true) {
    std::vector<int> every, own;
    for (int hour = 0; hour < 2 * StepsADay(product_); ++hour)
      every.push_back(hour);
    for (const std::string& row : expected) own.push_back(std::stoi(row));
    for (const Mode& mode : kModes) {
      EXPECT_EQ(Lines(Walk(mode, expected, go_on, every)), Lines(expected))
          << tree << ", " << mode.what << ", every hour";
      EXPECT_EQ(Lines(Walk(mode, expected, go_on, own)), Lines(expected))
          << tree << ", " << mode.what << ", its own hours";
    }
  }
  // The rows one a line, which a failure shows whole, with their diff.
  static std::string Lines(const std::vector<std::string>& rows) {
    std::string lines;
    for (const std::string& row : rows) lines += row + "\n";
    return lines;
  }

  ScopedTempDir dir_;
  Product product_ = Product::kRw;  // whose files are looked for
};

TEST_F(ArchiveLookupTest, TheFirstFormThatHasTheHourIsRead) {
  // Hour 5 in two or three places, each file of its own: the line and the
  // cells tell which one was read.
  const std::string h5 = Name(5), h5_45 = Name(5, "45");
  const std::string h5_gz = Name(5, "50", true);
  const std::string h5_45gz = Name(5, "45", true);
  const std::string day = "RW20160701.tar";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  } kCases[] = {
      {"the .gz file before the month's archive",
       {{kMonth + h5_45gz, Gzip(File(1))}, {kTar, Tar({{h5, File(2)}})}},
       {Read(5, kMonth + h5_45gz, 1)}},
      {"the minute-50 .gz file before the minute-45 one",
       {{kMonth + h5_45gz, Gzip(File(1))}, {kMonth + h5_gz, Gzip(File(2))}},
       {Read(5, kMonth + h5_gz, 2)}},
      {"the month's folder before the year's, and that before the root",
       {{kTar, Tar({{h5, File(1)}})},
        {"2016\\RW201607.tar", Tar({{h5, File(2)}})},
        {"RW201607.tar", Tar({{h5, File(3)}})}},
       {Read(5, In(kTar, h5), 1)}},
      {"the year's folder before the root",
       {{"2016\\RW201607.tar", Tar({{h5, File(2)}})},
        {"RW201607.tar", Tar({{h5, File(3)}})}},
       {Read(5, In("2016\\RW201607.tar", h5), 2)}},
      {"RWYYYYMM.tar before RWYYYYMM.tar.gz before RW-YYYYMM.tar",
       {{kTar, Tar({{h5, File(1)}})},
        {kMonth + "RW201607.tar.gz", Gzip(Tar({{h5, File(2)}}))},
        {kMonth + "RW-201607.tar", Tar({{h5, File(3)}})}},
       {Read(5, In(kTar, h5), 1)}},
      {"RWYYYYMM.tar.gz before RW-YYYYMM.tar and RW-YYYYMM.tar.gz",
       {{kMonth + "RW-201607.tar.gz", Gzip(Tar({{h5, File(4)}}))},
        {kMonth + "RW201607.tar.gz", Gzip(Tar({{h5, File(2)}}))},
        {kMonth + "RW-201607.tar", Tar({{h5, File(3)}})}},
       {Read(5, In(kMonth + "RW201607.tar.gz", h5), 2)}},
      {"RW-YYYYMM.tar.gz alone",
       {{kMonth + "RW-201607.tar.gz", Gzip(Tar({{h5, File(4)}}))}},
       {Read(5, In(kMonth + "RW-201607.tar.gz", h5), 4)}},
      {"inside the archive, the first of the hour's names in archive order",
       {{kTar, Tar({{h5_45, File(1)}, {h5, File(2)}})}},
       {Read(5, In(kTar, h5_45), 1)}},
      {"a .gz member before a plain one",
       {{kTar, Tar({{h5_45gz, Gzip(File(1))}, {h5, File(2)}})}},
       {Read(5, In(kTar, h5_45gz), 1)}},
      {"a name stored twice: the first",
       {{kTar, Tar({{h5, File(1)}, {h5, File(2)}})}},
       {Read(5, In(kTar, h5), 1)}},
      {"a member is known by the last element of its stored name",
       {{kTar, Tar({{"2016/07/" + h5, File(1)}})}},
       {Read(5, In(kTar, h5), 1)}},
      {"the day's archive before a direct member after it",
       {{kTar, Tar({{day, Tar({{h5, File(1)}})}, {h5, File(2)}})}},
       {Read(5, In(kTar, In(day, h5)), 1)}},
      {"a direct member before the day's archive after it",
       {{kTar, Tar({{h5, File(2)}, {day, Tar({{h5, File(1)}})}})}},
       {Read(5, In(kTar, h5), 2)}},
      {"a day's archive without the hour is walked past",
       {{kTar, Tar({{day, Tar({{Name(3), File(3)}})}, {h5, File(2)}})}},
       {Read(3, In(kTar, In(day, Name(3))), 3), Read(5, In(kTar, h5), 2)}},
      {"names of another month, of no hour or of another form are passed",
       {{kTar, Tar({{"raa01-rw_10000-1606010550-dwd---bin", File(1)},
                    {Name(5, "40"), File(2)},
                    {Name(5) + ".bz2", File(3)},
                    {h5, File(4)}})}},
       {Read(5, In(kTar, h5), 4)}},
  };
  for (const auto& c : kCases) {
    Clear();
    for (const auto& [joined, bytes] : c.files) Put(joined, bytes);
    ExpectEveryWay(c.expected, c.what);
  }
}

// The hours a month's archive holds in the forms below, each file's seed
// its period hour + 1000: hour 5 under its second name, and hours of both
// days.
const struct {
  int hour;
  const char* minute;
} kHeld[] = {{0, "50"}, {5, "45"}, {23, "50"}, {31, "45"}, {47, "50"}};

// The members of kHeld, plain or gzipped, in hour order or reversed.
std::vector<TarMember> Members(bool gz, bool reversed, int first = 0,
                               int end = 48) {
  std::vector<TarMember> members;
  for (const auto& h : kHeld) {
    if (h.hour < first || h.hour >= end) continue;
    const std::string file = File(1000 + h.hour);
    members.push_back({Name(h.hour, h.minute, gz), gz ? Gzip(file) : file});
  }
  if (reversed) std::reverse(members.begin(), members.end());
  return members;
}

TEST_F(ArchiveLookupTest, EveryFormOfAMonthsArchiveFindsEveryHour) {
  // Each form once with the members in hour order, which a search forward
  // finds, and once reversed, which the lookup indexes or folds in ahead.
  auto daily = [](bool gz_archives, bool gz_members, bool reversed) {
    const std::string tail = gz_archives ? ".tar.gz" : ".tar";
    std::vector<TarMember> days;
    for (int d : {1, 2}) {
      std::string tar =
          Tar(Members(gz_members, reversed, (d - 1) * 24, d * 24));
      days.push_back({"RW2016070" + std::to_string(d) + tail,
                      gz_archives ? Gzip(tar) : tar});
    }
    if (reversed) std::reverse(days.begin(), days.end());
    return Tar(days);
  };
  const struct {
    const char* what;
    const char* file;
    std::function<std::string(bool reversed)> archive;
    bool gz_members;
    const char* days;  // the daily archives' ending, or null
  } kForms[] = {
      {"a tar of plain members", "RW201607.tar",
       [](bool r) { return Tar(Members(false, r)); }, false, nullptr},
      {"a tar of .gz members", "RW201607.tar",
       [](bool r) { return Tar(Members(true, r)); }, true, nullptr},
      {"a gzipped tar of plain members", "RW201607.tar.gz",
       [](bool r) { return Gzip(Tar(Members(false, r))); }, false, nullptr},
      {"a gzipped tar of .gz members", "RW201607.tar.gz",
       [](bool r) { return Gzip(Tar(Members(true, r))); }, true, nullptr},
      {"a tar of daily tars of .gz members", "RW201607.tar",
       [&](bool r) { return daily(false, true, r); }, true, ".tar"},
      {"a tar of daily gzipped tars of plain members", "RW201607.tar",
       [&](bool r) { return daily(true, false, r); }, false, ".tar.gz"},
      {"a gzipped tar of daily gzipped tars of .gz members", "RW201607.tar.gz",
       [&](bool r) { return Gzip(daily(true, true, r)); }, true, ".tar.gz"},
  };
  for (const auto& form : kForms) {
    const std::string archive = kMonth + form.file;
    std::vector<std::string> expected;
    for (const auto& h : kHeld) {
      std::string member = Name(h.hour, h.minute, form.gz_members);
      if (form.days != nullptr) {
        member = In("RW2016070" + std::to_string(1 + h.hour / 24) + form.days,
                    member);
      }
      expected.push_back(Read(h.hour, In(archive, member), 1000 + h.hour));
    }
    for (bool reversed : {false, true}) {
      Clear();
      Put(archive, form.archive(reversed));
      ExpectEveryWay(expected, std::string(form.what) +
                                   (reversed ? ", reversed" : ", in order"));
    }
  }
}

TEST_F(ArchiveLookupTest, DamageOfAMemberIsHeldForItsHour) {
  // Hour 23's member damaged among sound ones: it names its member and
  // raises at its turn, the hours before and after it read. Reversed, the
  // later hours' members come before it and hour 0's after it: read ahead,
  // its damage waits for its hour; indexed, it is read at its hour.
  const std::string file = File(1023);
  std::string bad_crc = Gzip(file), bad_size = Gzip(file);
  bad_crc[bad_crc.size() - 8] ^= 1;
  bad_size[bad_size.size() - 4] ^= 1;
  std::string bad_block = Gzip(file);
  bad_block[10] = 0x07;  // a last block of the reserved type
  const std::string gz = Gzip(file);
  const struct {
    const char* what;
    bool gz_name;
    std::string bytes;
    int code;
  } kDamage[] = {
      {"a gzip member's CRC", true, bad_crc, 23},
      {"a gzip member's length", true, bad_size, 23},
      {"invalid deflate data", true, bad_block, 23},
      {"a gzip member cut short", true, gz.substr(0, gz.size() - 4), 100},
      {"a gzip member of a file cut short", true, Gzip(file.substr(0, 5000)),
       100},
      {"a gzip member past the limit", true,
       Gzip(file + std::string(64u << 20, '\0'), 1), 23},
      {"a .gz member that is no gzip", true, file, 23},
      {"an empty .gz member", true, "", 100},
      {"a plain member cut short", false, file.substr(0, 1000), 100},
      {"a plain member without its header's end", false, "RW03095010", 100},
  };
  for (const auto& d : kDamage) {
    const std::string damaged = Name(23, "50", d.gz_name);
    for (bool gz_members : {false, true}) {
      std::vector<std::string> expected;
      for (const auto& h : kHeld) {
        if (h.hour == 23) {
          expected.push_back(ReadRaises(23, In(kTar, damaged), d.code));
        } else {
          expected.push_back(Read(h.hour,
                                  In(kTar, Name(h.hour, h.minute, gz_members)),
                                  1000 + h.hour));
        }
      }
      for (bool reversed : {false, true}) {
        std::vector<TarMember> members = Members(gz_members, reversed);
        for (TarMember& m : members) {
          if (m.name == Name(23, "50", gz_members)) m = {damaged, d.bytes};
        }
        Clear();
        Put(kTar, Tar(members));
        ExpectEveryWay(expected, std::string(d.what) +
                                     (gz_members ? ", .gz members" : "") +
                                     (reversed ? ", reversed" : ""));
      }
    }
  }
}

// The offset of member `i`'s header in Tar(members).
std::size_t HeaderOffset(const std::vector<TarMember>& members, int i) {
  return Tar({members.begin(), members.begin() + i}).size() - 1024;
}

TEST_F(ArchiveLookupTest, DamageOfTheArchiveEndsTheSearchThatReachesIt) {
  // Every hour of the period as a .gz member, in hour order, or all but
  // hour 40, whose search reaches the archive's end. The hours before the
  // damage read; the first whose search reaches it raises there (a member
  // whose header is whole names its line first).
  auto members = [](int missing) {
    std::vector<TarMember> list;
    for (int hour = 0; hour < 48; ++hour) {
      if (hour != missing)
        list.push_back({Name(hour, "50", true), Gzip(File(1000 + hour), 1)});
    }
    return list;
  };
  const std::vector<TarMember> all = members(-1);
  const std::string tar = Tar(all), tar40 = Tar(members(40));
  const std::size_t at23 = HeaderOffset(all, 23);
  std::string bad_header = tar;
  bad_header[at23 + 3] ^= 0x20;  // a name byte: the checksum fails
  const std::string gz = Gzip(tar, 1), gz40 = Gzip(tar40, 1);
  std::string bad_crc = gz, bad_crc40 = gz40;
  bad_crc[bad_crc.size() - 8] ^= 1;
  bad_crc40[bad_crc40.size() - 8] ^= 1;
  // The archive of daily archives, day 2's gzipped whose CRC fails.
  std::vector<TarMember> day1(all.begin(), all.begin() + 24);
  std::vector<TarMember> day2 = members(40);
  day2.erase(day2.begin(), day2.begin() + 24);
  std::string day2_gz = Gzip(Tar(day2), 1);
  day2_gz[day2_gz.size() - 8] ^= 1;
  const std::string daily =
      Tar({{"RW20160701.tar", Tar(day1)}, {"RW20160702.tar.gz", day2_gz}});
  const std::string line23 = In(kTar, Name(23, "50", true));
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    int read_before;   // the hours before it that read
    std::string last;  // what the first search that reaches it gives
  } kCases[] = {
      {"a header whose checksum fails", "RW201607.tar", bad_header, 23,
       FindRaises(23, 23)},
      {"an archive cut in a header", "RW201607.tar", tar.substr(0, at23 + 100),
       23, FindRaises(23, 100)},
      {"an archive cut in a member", "RW201607.tar",
       tar.substr(0, at23 + 512 + 100), 23, ReadRaises(23, line23, 100)},
      {"a gzipped archive whose tar is cut in a member", "RW201607.tar.gz",
       Gzip(tar.substr(0, at23 + 512 + 100), 1), 23,
       ReadRaises(23, In(kMonth + "RW201607.tar.gz", Name(23, "50", true)),
                  100)},
      {"a gzipped archive cut short, past every member", "RW201607.tar.gz",
       gz.substr(0, gz.size() - 4), 48, ""},
      {"a gzipped archive whose CRC fails, past every member",
       "RW201607.tar.gz", bad_crc, 48, ""},
      {"a gzipped archive cut short, an hour missing", "RW201607.tar.gz",
       gz40.substr(0, gz40.size() - 4), 40, FindRaises(40, 100)},
      {"a gzipped archive whose CRC fails, an hour missing", "RW201607.tar.gz",
       bad_crc40, 40, FindRaises(40, 23)},
      {"a day's gzipped archive whose CRC fails, an hour missing",
       "RW201607.tar", daily, 40, FindRaises(40, 23)},
      {"an archive that is neither gzip nor tar", "RW201607.tar",
       std::string(2048, 'x'), 0, FindRaises(0, 23)},
      {"an archive too short to be either", "RW201607.tar", "RW", 0,
       FindRaises(0, 100)},
  };
  for (const auto& c : kCases) {
    const std::string archive = kMonth + c.file;
    const bool days = c.bytes == daily;
    std::vector<std::string> expected;
    for (int hour = 0; hour < c.read_before; ++hour) {
      std::string member = Name(hour, "50", true);
      if (days)
        member = In(hour < 24 ? "RW20160701.tar" : "RW20160702.tar.gz", member);
      expected.push_back(Read(hour, In(archive, member), 1000 + hour));
    }
    if (!c.last.empty()) expected.push_back(c.last);
    Clear();
    Put(archive, c.bytes);
    ExpectEveryWay(expected, c.what, false);
  }
}

TEST_F(ArchiveLookupTest, WhatIsHandedOffReadsAsItWouldHere) {
  // Which hours are handed off, and how: a .gz file by its path, a gzip
  // member within the limit as its bytes, a member of an indexed archive
  // by its place; the rest is read where it is found. Read apart, each
  // gives the cells, or the raise, that reading it here gives.
  const std::string h5 = Name(5), h5_gz = Name(5, "50", true);
  const std::string gz = Gzip(File(5));
  const std::string cut = Tar({{h5_gz, gz}}).substr(0, 512 + gz.size() / 2);
  enum class How { kHere, kPath, kBytes, kMark };
  const struct {
    const char* what;
    std::string joined, bytes;
    std::size_t limit;
    int hour;
    How how;
    int code;
  } kCases[] = {
      {"a .gz file", kMonth + h5_gz, gz, 0, 5, How::kPath, 0},
      {"a gzip member within the limit", kTar, Tar({{h5_gz, gz}}), gz.size(), 5,
       How::kBytes, 0},
      {"a gzip member past the limit", kTar, Tar({{h5_gz, gz}}), gz.size() - 1,
       5, How::kHere, 0},
      {"a gzip member cut by the archive's end", kTar, cut, gz.size(), 5,
       How::kBytes, 100},
      {"a plain member", kTar, Tar({{h5, File(5)}}), 4u << 20, 5, How::kHere,
       0},
      {"a member of an indexed archive", kTar,
       Tar({{h5_gz, gz}, {Name(0), File(0)}}), 0, 0, How::kMark, 0},
  };
  for (const auto& c : kCases) {
    Clear();
    Put(c.joined, c.bytes);
    ArchiveLookup lookup(Pfad(), DayOf(48));
    ASSERT_TRUE(lookup.Find(DayOf(c.hour), c.hour).has_value()) << c.what;
    ArchiveLookup::HandOff handed;
    const std::uint8_t* cells = nullptr;
    int code =
        IoCodeOf([&] { cells = lookup.ReadCellsOrHandOff(c.limit, &handed); });
    How how = !handed.handed         ? How::kHere
              : !handed.path.empty() ? How::kPath
              : handed.mark          ? How::kMark
                                     : How::kBytes;
    EXPECT_EQ(how, c.how) << c.what;
    std::vector<std::uint8_t> words(kCellSectionBytes);
    if (handed.handed) {
      EXPECT_EQ(code, 0) << c.what;
      code =
          IoCodeOf([&] { ArchiveLookup::ReadHandedOff(handed, words.data()); });
      cells = words.data();
    }
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(SeedOf(cells), c.hour) << c.what;
    }
  }
}

// The name of step `step` of the period (two days of StepsADay(product)
// steps) of `product`, as a member holds it: its first plain name, with ".gz"
// where `gz`.
std::string StepName(Product product, int step, bool gz = false) {
  const int steps = StepsADay(product);
  const double day = DayOf(step, steps);
  return StepFileNames(product, "", StepNameStem(product, day), step % steps)
             .front() +
         (gz ? ".gz" : "");
}

// The steps of `product` held in the tests below, each file's seed its step
// + 1000: the first and last of each day, and some between.
std::vector<int> HeldSteps(Product product) {
  const int steps = StepsADay(product);
  return {0, 7, steps - 1, steps + steps / 2 - 1, 2 * steps - 1};
}

// The members of the held steps of `product` from `first` up to `end`,
// plain or gzipped, in step order or reversed.
std::vector<TarMember> StepMembers(Product product, bool gz, bool reversed,
                                   int first, int end) {
  std::vector<TarMember> members;
  for (int step : HeldSteps(product)) {
    if (step < first || step >= end) continue;
    const std::string file = File(1000 + step);
    members.push_back({StepName(product, step, gz), gz ? Gzip(file) : file});
  }
  if (reversed) std::reverse(members.begin(), members.end());
  return members;
}

TEST_F(ArchiveLookupTest, EachProductFindsItsStepsInItsOwnFormsAndPlaces) {
  // Each product's steps in the forms the weather service publishes them
  // in, and as .gz files; the line and the cells tell what was read. Where
  // `day_of` is set, the step's archive is its day's, or its day's member
  // of the month's, named so.
  using Files = std::vector<std::pair<std::string, std::string>>;
  const int yw = StepsADay(Product::kYw);
  auto day_tars = [](Product product, const char* name_of_day1,
                     const char* name_of_day2, bool gz_members, bool reversed) {
    const int steps = StepsADay(product);
    Files days;
    days.push_back({name_of_day1, Gzip(Tar(StepMembers(product, gz_members,
                                                       reversed, 0, steps)))});
    days.push_back(
        {name_of_day2, Gzip(Tar(StepMembers(product, gz_members, reversed,
                                            steps, 2 * steps)))});
    return days;
  };
  const struct {
    Product product;
    const char* what;
    std::function<Files(bool reversed)> files;
    // The line of a held step, without the root.
    std::function<std::string(int step)> line;
  } kCases[] = {
      {Product::kRadklimRw, "the month's gzipped tar of plain members",
       [](bool r) {
         return Files{
             {kMonth + "RW2017.002_201607.tar.gz",
              Gzip(Tar(StepMembers(Product::kRadklimRw, false, r, 0, 48)))}};
       },
       [](int step) {
         return In(kMonth + "RW2017.002_201607.tar.gz",
                   StepName(Product::kRadklimRw, step));
       }},
      {Product::kRadklimRw, "the year's gzipped tar of .gz members",
       [](bool r) {
         return Files{
             {"2016\\RW2017.002_201607.tar.gz",
              Gzip(Tar(StepMembers(Product::kRadklimRw, true, r, 0, 48)))}};
       },
       [](int step) {
         return In("2016\\RW2017.002_201607.tar.gz",
                   StepName(Product::kRadklimRw, step, true));
       }},
      {Product::kRadklimRw, ".gz files in the month's folder",
       [](bool) {
         Files files;
         for (int step : HeldSteps(Product::kRadklimRw))
           files.push_back({kMonth + StepName(Product::kRadklimRw, step, true),
                            Gzip(File(1000 + step))});
         return files;
       },
       [](int step) {
         return kMonth + StepName(Product::kRadklimRw, step, true);
       }},
      {Product::kYw, "a day's tar in the month's folder, a day's .tar.gz there",
       [](bool r) {
         return Files{
             {kMonth + "YW-160701.tar",
              Tar(StepMembers(Product::kYw, false, r, 0, 288))},
             {kMonth + "YW-160702.tar.gz",
              Gzip(Tar(StepMembers(Product::kYw, true, r, 288, 576)))}};
       },
       [yw](int step) {
         return step < yw
                    ? In(kMonth + "YW-160701.tar", StepName(Product::kYw, step))
                    : In(kMonth + "YW-160702.tar.gz",
                         StepName(Product::kYw, step, true));
       }},
      {Product::kYw, "the days' archives in the year's folder and the root",
       [](bool r) {
         return Files{{"2016\\YW-160701.tar.gz",
                       Gzip(Tar(StepMembers(Product::kYw, false, r, 0, 288)))},
                      {"YW-160702.tar",
                       Tar(StepMembers(Product::kYw, false, r, 288, 576))}};
       },
       [yw](int step) {
         return In(step < yw ? "2016\\YW-160701.tar.gz" : "YW-160702.tar",
                   StepName(Product::kYw, step));
       }},
      {Product::kYw, ".gz files in the month's folder and in the root",
       [yw](bool) {
         Files files;
         for (int step : HeldSteps(Product::kYw))
           files.push_back(
               {(step < yw ? kMonth : "") + StepName(Product::kYw, step, true),
                Gzip(File(1000 + step))});
         return files;
       },
       [yw](int step) {
         return (step < yw ? kMonth : "") + StepName(Product::kYw, step, true);
       }},
      {Product::kRadklimYw, "the month's tar of daily gzipped tars",
       [&](bool r) {
         return Files{{kMonth + "YW2017.002_201607.tar",
                       Tar({{"YW2017.002_20160701.tar.gz",
                             Gzip(Tar(StepMembers(Product::kRadklimYw, false, r,
                                                  0, 288)))},
                            {"YW2017.002_20160702.tar.gz",
                             Gzip(Tar(StepMembers(Product::kRadklimYw, true, r,
                                                  288, 576)))}})}};
       },
       [yw](int step) {
         return In(kMonth + "YW2017.002_201607.tar",
                   step < yw ? In("YW2017.002_20160701.tar.gz",
                                  StepName(Product::kRadklimYw, step))
                             : In("YW2017.002_20160702.tar.gz",
                                  StepName(Product::kRadklimYw, step, true)));
       }},
      {Product::kRadklimYw, "the month's tar in the root",
       [&](bool r) {
         Files days =
             day_tars(Product::kRadklimYw, "YW2017.002_20160701.tar.gz",
                      "YW2017.002_20160702.tar.gz", false, r);
         if (r) std::reverse(days.begin(), days.end());
         std::vector<TarMember> members;
         for (auto& [name, bytes] : days) members.push_back({name, bytes});
         return Files{{"YW2017.002_201607.tar", Tar(members)}};
       },
       [yw](int step) {
         return In("YW2017.002_201607.tar",
                   In(step < yw ? "YW2017.002_20160701.tar.gz"
                                : "YW2017.002_20160702.tar.gz",
                      StepName(Product::kRadklimYw, step)));
       }},
  };
  for (const auto& c : kCases) {
    product_ = c.product;
    std::vector<std::string> expected;
    for (int step : HeldSteps(c.product))
      expected.push_back(Read(step, c.line(step), 1000 + step));
    for (bool reversed : {false, true}) {
      Clear();
      for (const auto& [joined, bytes] : c.files(reversed)) Put(joined, bytes);
      ExpectEveryWay(expected, std::string(ProductName(c.product)) + ": " +
                                   c.what +
                                   (reversed ? ", reversed" : ", in order"));
    }
  }
}

TEST_F(ArchiveLookupTest, AProductLooksOnlyUnderItsOwnNames) {
  // The names of the other products, of other steps and the other products'
  // archives are passed; what is left is found where its product's order
  // has it.
  const int hour5 = 5;
  const struct {
    Product product;
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  } kCases[] = {
      {Product::kRadklimRw,
       "the hourly RW's archive and names, minute 45",
       {{kTar, Tar({{Name(hour5), File(1)}})},
        {kMonth + Name(6, "50", true), Gzip(File(2))},
        {kMonth + "RW2017.002_201607.tar.gz",
         Gzip(Tar({{Name(hour5), File(3)},
                   {"raa01-rw2017.002_10000-1607010545-dwd---bin", File(4)},
                   {StepName(Product::kRadklimRw, 7), File(5)}}))}},
       {Read(7,
             In(kMonth + "RW2017.002_201607.tar.gz",
                StepName(Product::kRadklimRw, 7)),
             5)}},
      {Product::kRw,
       "the reprocessed RW's archive and names",
       {{kMonth + "RW2017.002_201607.tar.gz",
         Gzip(Tar({{Name(hour5), File(3)}}))},
        {kMonth + StepName(Product::kRadklimRw, 6, true), Gzip(File(4))},
        {kTar, Tar({{StepName(Product::kRadklimRw, 7), File(5)},
                    {Name(8), File(6)}})}},
       {Read(8, In(kTar, Name(8)), 6)}},
      {Product::kYw,
       "the reprocessed YW's names, a step of no five minutes, another "
       "day's step in a day's archive",
       {{kMonth + "YW-160701.tar",
         Tar({{StepName(Product::kRadklimYw, 3), File(1)},
              {"raa01-yw_10000-1607010003-dwd---bin", File(2)},
              {StepName(Product::kYw, 288 + 4), File(3)},
              {StepName(Product::kYw, 4), File(4)}})},
        {kMonth + "YW2017.002_201607.tar",
         Tar({{"YW2017.002_20160701.tar.gz",
               Gzip(Tar({{StepName(Product::kYw, 9), File(5)}}))}})}},
       {Read(4, In(kMonth + "YW-160701.tar", StepName(Product::kYw, 4)), 4)}},
      {Product::kRadklimYw,
       "the YW's day archive, the hourly RW's month",
       {{kMonth + "YW-160701.tar",
         Tar({{StepName(Product::kRadklimYw, 3), File(1)}})},
        {kTar, Tar({{StepName(Product::kRadklimYw, 4), File(2)}})},
        {kMonth + "YW2017.002_201607.tar",
         Tar({{"YW2017.002_20160701.tar.gz",
               Gzip(Tar({{StepName(Product::kYw, 5), File(3)},
                         {StepName(Product::kRadklimYw, 6), File(4)}}))},
              {StepName(Product::kRadklimYw, 8), File(5)}})}},
       {Read(6,
             In(kMonth + "YW2017.002_201607.tar",
                In("YW2017.002_20160701.tar.gz",
                   StepName(Product::kRadklimYw, 6))),
             4),
        Read(8,
             In(kMonth + "YW2017.002_201607.tar",
                StepName(Product::kRadklimYw, 8)),
             5)}},
  };
  for (const auto& c : kCases) {
    product_ = c.product;
    Clear();
    for (const auto& [joined, bytes] : c.files) Put(joined, bytes);
    ExpectEveryWay(c.expected,
                   std::string(ProductName(c.product)) + ": " + c.what);
  }
}

TEST_F(ArchiveLookupTest, DamageOfADaysArchiveIsThatDaysAlone) {
  // The YW's days stand in archives of their own: day 1's, cut inside its
  // member of step 3, fails every step of day 1 looked for past it, and day
  // 2 is read.
  product_ = Product::kYw;
  Put(kMonth + "YW-160701.tar",
      Tar({{StepName(Product::kYw, 3), File(3)}}).substr(0, 1512));
  Put(kMonth + "YW-160702.tar.gz",
      Gzip(Tar({{StepName(Product::kYw, 300), File(300)}})));
  const std::vector<std::string> expected = {
      FindRaises(0, io::kEndOfFile), FindRaises(7, io::kEndOfFile),
      Read(300, In(kMonth + "YW-160702.tar.gz", StepName(Product::kYw, 300)),
           300)};
  for (const Mode& mode : kModes) {
    EXPECT_EQ(Lines(Walk(mode, expected, true, {0, 7, 300})), Lines(expected))
        << mode.what;
  }
}

}  // namespace
