// The built rwmaxima run on archives packed as the DWD publishes them: hourly
// .gz files and month archives (tar, gzipped tar, of plain or gzipped
// members, or of daily archives), made here from synthetic RW files. Each
// form prints the members it read and gives the result of the same hours
// unpacked; damage ends the run at its hour without a result.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/archive_files.h"
#include "tests/test_util.h"

namespace {

// Cells of one test file: a few chosen words over a no-data field.
RwCells Pattern(int seed) {
  RwCells cells(0x29C4);
  for (int i = 0; i < 500; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 900 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  cells.Set(1, 900, static_cast<std::uint16_t>(seed * 100));
  cells.Set(900, 1, static_cast<std::uint16_t>(0x1000 + seed));
  return cells;
}

// The file name of an hour, as a member of an archive holds it.
std::string Member(int d, int hour, int minute, bool gz = false) {
  std::string name = HourName(2016, 7, d, hour, minute);
  return name.substr(name.rfind('\\') + 1) + (gz ? ".gz" : "");
}

// One hour of the period 1 to 3 July 2016 that a tree holds.
struct Hour {
  int d, hour, minute;
};
const Hour kHours[] = {{1, 0, 50}, {1, 5, 45}, {1, 23, 50}, {2, 7, 45}};
int HourIndex(const Hour& h) { return (h.d - 1) * 24 + h.hour; }

// The console lines of the 48 hours: those in `lines` (without line end)
// as given there, every other hour its "Fehler in: " line.
std::string ScanLines(const std::string& Pfad,
                      const std::map<int, std::string>& lines) {
  std::string scan;
  for (int i = 0; i < 48; ++i) {
    auto line = lines.find(i);
    scan += line != lines.end()
                ? line->second + "\r\n"
                : "Fehler in: " + Pfad +
                      HourName(2016, 7, i / 24 + 1, i % 24, 45) + "\r\n";
  }
  return scan;
}

const char kResult[] = "Maxima_20160701_20160703.asc";
const std::string kEnded = "EInOutError: Versuch hinter dem Dateiende zu lesen";
const std::string kDamaged = "EInOutError: E/A-Fehler 23";

class PackedTest : public ProgramTest {
 protected:
  // Runs the period 1 to 3 July 2016 on the root "arch/".
  ProgramRun RunPeriod() {
    std::filesystem::remove(dir_ / kResult);
    return Run(Answers(2016, 7, 1, 2016, 7, 3, "arch/", ""));
  }
  std::string Transcript(const std::string& scan) const {
    return DialogueTranscript("01.07.2016", "03.07.2016", 2) + scan;
  }
};

TEST_F(PackedTest, EveryFormGivesTheResultOfTheUnpackedTree) {
  // The unpacked tree first: its result is the one every form must give.
  ExpectedGrid expected;
  std::map<int, std::string> plain_lines;
  for (const Hour& h : kHours) {
    RwCells cells = Pattern(HourIndex(h));
    expected.Offer(cells);
    dir_.Put("arch/" + HourName(2016, 7, h.d, h.hour, h.minute), cells.Bytes());
    plain_lines[HourIndex(h)] =
        "arch/" + HourName(2016, 7, h.d, h.hour, h.minute);
  }
  ProgramRun plain = RunPeriod();
  ASSERT_EQ(plain.exit_code, 0);
  ASSERT_EQ(AfterBanner(plain.out),
            Transcript(ScanLines("arch/", plain_lines) +
                       "Ausgabe Maxima: " + kResult + "\r\n"));
  const std::string unpacked = ReadFile(dir_ / kResult);
  ASSERT_TRUE(unpacked == expected.RasterFile());
  std::filesystem::remove_all(dir_ / "arch");

  auto file = [](const Hour& h) { return Pattern(HourIndex(h)).Bytes(); };
  auto members = [&](int d, bool gz) {
    std::vector<TarMember> list;
    for (const Hour& h : kHours) {
      if (d != 0 && h.d != d) continue;
      list.push_back({"2016/07/" + Member(h.d, h.hour, h.minute, gz),
                      gz ? Gzip(file(h)) : file(h)});
    }
    return list;
  };
  // Where each form puts its file, and the member line of an hour.
  const struct Form {
    const char* what;
    std::function<void(const ScopedTempDir&)> make;
    std::function<std::string(const Hour&)> line;
  } kForms[] = {
      {"hourly .gz files",
       [&](const ScopedTempDir& dir) {
         for (const Hour& h : kHours) {
           dir.Put("arch/" + HourName(2016, 7, h.d, h.hour, h.minute) + ".gz",
                   Gzip(file(h)));
         }
       },
       [](const Hour& h) {
         return "arch/" + HourName(2016, 7, h.d, h.hour, h.minute) + ".gz";
       }},
      {"hourly .gz files of several members each",
       [&](const ScopedTempDir& dir) {
         for (const Hour& h : kHours) {
           std::string bytes = file(h);
           dir.Put("arch/" + HourName(2016, 7, h.d, h.hour, h.minute) + ".gz",
                   Gzip(bytes.substr(0, 100)) + Gzip("") +
                       Gzip(bytes.substr(100, 700000)) +
                       Gzip(bytes.substr(700100), 1));
         }
       },
       [](const Hour& h) {
         return "arch/" + HourName(2016, 7, h.d, h.hour, h.minute) + ".gz";
       }},
      {"a flat folder of .gz files, as the weather service's recent hours",
       [&](const ScopedTempDir& dir) {
         for (const Hour& h : kHours) {
           dir.Put("arch/" + Member(h.d, h.hour, h.minute, true),
                   Gzip(file(h)));
         }
       },
       [](const Hour& h) {
         return "arch/" + Member(h.d, h.hour, h.minute, true);
       }},
      {"a flat folder of plain files",
       [&](const ScopedTempDir& dir) {
         for (const Hour& h : kHours)
           dir.Put("arch/" + Member(h.d, h.hour, h.minute), file(h));
       },
       [](const Hour& h) { return "arch/" + Member(h.d, h.hour, h.minute); }},
      {"a month tar of plain files",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/2016/07/RW201607.tar", Tar(members(0, false)));
       },
       [](const Hour& h) {
         return "arch/2016\\07\\RW201607.tar\\" + Member(h.d, h.hour, h.minute);
       }},
      {"a month tar in no hour order",
       [&](const ScopedTempDir& dir) {
         std::vector<TarMember> list = members(0, false);
         std::swap(list[0], list[3]);
         std::swap(list[1], list[2]);
         dir.Put("arch/2016/07/RW201607.tar", Tar(list));
       },
       [](const Hour& h) {
         return "arch/2016\\07\\RW201607.tar\\" + Member(h.d, h.hour, h.minute);
       }},
      {"a month tar of daily tars in no order",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/2016/07/RW201607.tar",
                 Tar({{"RW20160702.tar", Tar(members(2, true))},
                      {"RW20160701.tar", Tar(members(1, false))}}));
       },
       [](const Hour& h) {
         return "arch/2016\\07\\RW201607.tar\\RW2016070" + std::to_string(h.d) +
                ".tar\\" + Member(h.d, h.hour, h.minute, h.d == 2);
       }},
      {"a gzipped month tar of plain files, in the year's folder",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/2016/RW201607.tar.gz", Gzip(Tar(members(0, false))));
       },
       [](const Hour& h) {
         return "arch/2016\\RW201607.tar.gz\\" + Member(h.d, h.hour, h.minute);
       }},
      {"a gzipped month tar of .gz files, at the root, the older name",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/RW-201607.tar.gz", Gzip(Tar(members(0, true))));
       },
       [](const Hour& h) {
         return "arch/RW-201607.tar.gz\\" + Member(h.d, h.hour, h.minute, true);
       }},
      {"a month tar of daily gzipped tars of .gz files",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/2016/07/RW201607.tar",
                 Tar({{"RW20160701.tar.gz", Gzip(Tar(members(1, true)))},
                      {"RW20160702.tar", Tar(members(2, true))}}));
       },
       [](const Hour& h) {
         return "arch/2016\\07\\RW201607.tar\\RW2016070" + std::to_string(h.d) +
                (h.d == 1 ? ".tar.gz\\" : ".tar\\") +
                Member(h.d, h.hour, h.minute, true);
       }},
  };
  for (const Form& form : kForms) {
    form.make(dir_);
    std::map<int, std::string> lines;
    for (const Hour& h : kHours) lines[HourIndex(h)] = form.line(h);
    ProgramRun run = RunPeriod();
    EXPECT_EQ(run.exit_code, 0) << form.what;
    EXPECT_EQ(AfterBanner(run.out),
              Transcript(ScanLines("arch/", lines) +
                         "Ausgabe Maxima: " + kResult + "\r\n"))
        << form.what;
    EXPECT_TRUE(ReadFile(dir_ / kResult) == unpacked) << form.what;
    std::filesystem::remove_all(dir_ / "arch");
  }
}

TEST_F(PackedTest, LookupOrder) {
  // Hour 0 of 1 July in several forms at once, each with other cells: the
  // line and the result tell which was read.
  const std::string h50 = HourName(2016, 7, 1, 0, 50),
                    h45 = HourName(2016, 7, 1, 0, 45);
  // The same names directly in the root, as the weather service's folder of
  // recent hours holds them.
  const std::string root50 = Member(1, 0, 50), root45 = Member(1, 0, 45);
  auto tar_of = [](int seed, int minute = 50, bool gz = false) {
    std::string bytes = Pattern(seed).Bytes();
    return Tar({{Member(1, 0, minute, gz), gz ? Gzip(bytes) : bytes}});
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string line;
    int seed;  // of the cells read
  } kCases[] = {
      {"plain minute 45 before .gz minute 50",
       {{h45, Pattern(1).Bytes()}, {h50 + ".gz", Gzip(Pattern(2).Bytes())}},
       h45,
       1},
      {".gz minute 50 before .gz minute 45",
       {{h45 + ".gz", Gzip(Pattern(1).Bytes())},
        {h50 + ".gz", Gzip(Pattern(2).Bytes())}},
       h50 + ".gz",
       2},
      {".gz minute 45 in the month's folder before a file in the root",
       {{h45 + ".gz", Gzip(Pattern(1).Bytes())}, {root50, Pattern(2).Bytes()}},
       h45 + ".gz",
       1},
      {"in the root, plain minute 50 before minute 45 before .gz",
       {{root45, Pattern(1).Bytes()},
        {root50, Pattern(2).Bytes()},
        {root50 + ".gz", Gzip(Pattern(3).Bytes())}},
       root50,
       2},
      {"in the root, plain minute 45 before .gz minute 50",
       {{root45, Pattern(1).Bytes()},
        {root50 + ".gz", Gzip(Pattern(2).Bytes())}},
       root45,
       1},
      {"in the root, .gz minute 50 before minute 45 before the month's archive",
       {{root45 + ".gz", Gzip(Pattern(1).Bytes())},
        {root50 + ".gz", Gzip(Pattern(2).Bytes())},
        {"2016\\07\\RW201607.tar", tar_of(3)}},
       root50 + ".gz",
       2},
      {"in the root, .gz minute 45 before the root's month archive",
       {{root45 + ".gz", Gzip(Pattern(1).Bytes())},
        {"RW201607.tar", tar_of(2)}},
       root45 + ".gz",
       1},
      {".gz minute 45 before the month's archive",
       {{h45 + ".gz", Gzip(Pattern(1).Bytes())},
        {"2016\\07\\RW201607.tar", tar_of(2)}},
       h45 + ".gz",
       1},
      {"the month's folder before the year's, the year's before the root",
       {{"RW201607.tar", tar_of(1)},
        {"2016\\RW201607.tar", tar_of(2)},
        {"2016\\07\\RW-201607.tar.gz", Gzip(tar_of(3))}},
       "2016\\07\\RW-201607.tar.gz\\" + Member(1, 0, 50),
       3},
      {"in a folder, .tar before .tar.gz before the older names",
       {{"2016\\RW-201607.tar", tar_of(1)},
        {"2016\\RW201607.tar.gz", Gzip(tar_of(2))},
        {"2016\\RW201607.tar", tar_of(3)}},
       "2016\\RW201607.tar\\" + Member(1, 0, 50),
       3},
      {"the first of the hour's members in the archive",
       {{"RW201607.tar",
         Tar({{"a/" + Member(1, 0, 45, true), Gzip(Pattern(1).Bytes())},
              {"b/" + Member(1, 0, 50), Pattern(2).Bytes()}})}},
       "RW201607.tar\\" + Member(1, 0, 45, true),
       1},
      {"names match whole, case and all",
       {{"RW201607.tar",
         Tar({{Member(1, 0, 50) + "x", Pattern(1).Bytes()},
              {"RAA01" + Member(1, 0, 50).substr(5), Pattern(2).Bytes()},
              {Member(1, 0, 45), Pattern(3).Bytes()}})},
        {"rw201607.tar", tar_of(4)}},
       "RW201607.tar\\" + Member(1, 0, 45),
       3},
  };
  for (const auto& c : kCases) {
    for (const auto& [name, bytes] : c.files) dir_.Put("arch/" + name, bytes);
    ProgramRun run = RunPeriod();
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(AfterBanner(run.out),
              Transcript(ScanLines("arch/", {{0, "arch/" + c.line}}) +
                         "Ausgabe Maxima: " + kResult + "\r\n"))
        << c.what;
    ExpectedGrid expected;
    expected.Offer(Pattern(c.seed));
    EXPECT_TRUE(ReadFile(dir_ / kResult) == expected.RasterFile()) << c.what;
    std::filesystem::remove_all(dir_ / "arch");
  }
}

TEST_F(PackedTest, FilesAreFoundAsTheFileSystemFindsTheirNames) {
  // Windows finds names whatever their case, Linux byte for byte: a .gz file
  // or a month archive named in another case is read on Windows, its line
  // the name as the lookup joins it, and missing on Linux. A member's name
  // matches byte for byte on both.
  const std::string h50 = HourName(2016, 7, 1, 0, 50);
  auto upper = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    return name;
  };
  const std::string tar = Tar({{Member(1, 0, 50), Pattern(1).Bytes()}});
  const struct {
    const char* what;
    std::string file;  // below the root
    std::string bytes;
    std::string line;  // on Windows
  } kCases[] = {
      {".gz file in upper case", upper(h50 + ".gz"), Gzip(Pattern(1).Bytes()),
       h50 + ".gz"},
      {"file in the root in upper case", upper(Member(1, 0, 50)),
       Pattern(1).Bytes(), Member(1, 0, 50)},
      {".gz file in the root in mixed case",
       "Raa01" + Member(1, 0, 50, true).substr(5), Gzip(Pattern(1).Bytes()),
       Member(1, 0, 50, true)},
      {"month archive in lower case", "2016\\07\\rw201607.tar", tar,
       "2016\\07\\RW201607.tar\\" + Member(1, 0, 50)},
      {"year's archive in mixed case", "2016\\Rw201607.Tar.Gz", Gzip(tar),
       "2016\\RW201607.tar.gz\\" + Member(1, 0, 50)},
      {"root's archive of the older name", "rw-201607.TAR", tar,
       "RW-201607.tar\\" + Member(1, 0, 50)},
  };
  for (const auto& c : kCases) {
    dir_.Put("arch/" + c.file, c.bytes);
    ProgramRun run = RunPeriod();
    EXPECT_EQ(run.exit_code, 0) << c.what;
    std::map<int, std::string> lines;
    ExpectedGrid expected;
    if (ForWindows()) {
      lines[0] = "arch/" + c.line;
      expected.Offer(Pattern(1));
    }
    EXPECT_EQ(AfterBanner(run.out),
              Transcript(ScanLines("arch/", lines) +
                         "Ausgabe Maxima: " + kResult + "\r\n"))
        << c.what;
    EXPECT_TRUE(ReadFile(dir_ / kResult) == expected.RasterFile()) << c.what;
    std::filesystem::remove_all(dir_ / "arch");
  }
  // A member in another case is no member of the hour, on Windows too.
  dir_.Put("arch/2016/07/RW201607.tar",
           Tar({{upper(Member(1, 0, 50)), Pattern(1).Bytes()}}));
  ProgramRun run = RunPeriod();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            Transcript(ScanLines("arch/", {}) + "Ausgabe Maxima: " + kResult +
                       "\r\n"));
  EXPECT_TRUE(ReadFile(dir_ / kResult) == ExpectedGrid().RasterFile());
}

TEST_F(PackedTest, HoursMissingFromAMonthArchive) {
  // The archive misses most hours and holds members of no hour, of another
  // month and of a day after the period, and an hour twice: the first is
  // read.
  RwCells a = Pattern(1), b = Pattern(2);
  std::string tar = Tar({{"README", "no hour"},
                         {Member(1, 3, 50), a.Bytes()},
                         {"raa01-rw_10000-1606301250-dwd---bin", b.Bytes()},
                         {Member(1, 3, 45), b.Bytes()},
                         {Member(2, 22, 45), b.Bytes()},
                         {Member(3, 0, 50), b.Bytes()}});
  dir_.Put("arch/2016/07/RW201607.tar", tar);
  ProgramRun run = RunPeriod();
  EXPECT_EQ(run.exit_code, 0);
  const std::string archive = "arch/2016\\07\\RW201607.tar\\";
  EXPECT_EQ(AfterBanner(run.out),
            Transcript(ScanLines("arch/", {{3, archive + Member(1, 3, 50)},
                                           {46, archive + Member(2, 22, 45)}}) +
                       "Ausgabe Maxima: " + kResult + "\r\n"));
  ExpectedGrid expected;
  expected.Offer(a);
  expected.Offer(b);
  EXPECT_TRUE(ReadFile(dir_ / kResult) == expected.RasterFile());
}

TEST_F(PackedTest, AMemberMetBeforeItsHourCountsOnlyWhereTheHourHasNoFile) {
  // Hour 0's search meets the members of hours 5, 7 and 9 first; hour 5 has
  // a plain file, hour 7 a file in the root, each read in its turn instead,
  // hour 9 only its member.
  RwCells a = Pattern(1), b = Pattern(2), c = Pattern(3), d = Pattern(4);
  c.Set(450, 450, 4000);  // would show, were it read
  dir_.Put("arch/" + HourName(2016, 7, 1, 5, 45), a.Bytes());
  dir_.Put("arch/" + Member(1, 7, 45), d.Bytes());
  dir_.Put("arch/2016/07/RW201607.tar", Tar({{Member(1, 9, 50), b.Bytes()},
                                             {Member(1, 5, 50), c.Bytes()},
                                             {Member(1, 7, 50), c.Bytes()},
                                             {Member(1, 0, 50), b.Bytes()}}));
  ProgramRun run = RunPeriod();
  EXPECT_EQ(run.exit_code, 0);
  const std::string archive = "arch/2016\\07\\RW201607.tar\\";
  EXPECT_EQ(
      AfterBanner(run.out),
      Transcript(ScanLines("arch/", {{0, archive + Member(1, 0, 50)},
                                     {5, "arch/" + HourName(2016, 7, 1, 5, 45)},
                                     {7, "arch/" + Member(1, 7, 45)},
                                     {9, archive + Member(1, 9, 50)}}) +
                 "Ausgabe Maxima: " + kResult + "\r\n"));
  ExpectedGrid expected;
  expected.Offer(a);
  expected.Offer(b);
  expected.Offer(d);
  EXPECT_TRUE(ReadFile(dir_ / kResult) == expected.RasterFile());
}

TEST_F(PackedTest,
       AMemberMetBeforeItsHourCountsNeitherBesideAGzFileNorPastTheEnd) {
  // Hour 0's search meets a member of hour 9, which has a .gz file of its
  // own that is read in its turn instead, and a member of 3 July, the day
  // after the period, which no hour reads. Each of the two holds a cell far
  // above the others, which would show in the result were it read.
  RwCells a = Pattern(1), b = Pattern(2), beside = Pattern(3),
          after = Pattern(4);
  beside.Set(450, 450, 4000);
  after.Set(451, 451, 4001);
  dir_.Put("arch/" + HourName(2016, 7, 1, 9, 50) + ".gz", Gzip(b.Bytes()));
  dir_.Put("arch/2016/07/RW201607.tar", Tar({{Member(1, 9, 50), beside.Bytes()},
                                             {Member(3, 0, 50), after.Bytes()},
                                             {Member(1, 0, 50), a.Bytes()}}));
  ProgramRun run = RunPeriod();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(
      AfterBanner(run.out),
      Transcript(
          ScanLines("arch/",
                    {{0, "arch/2016\\07\\RW201607.tar\\" + Member(1, 0, 50)},
                     {9, "arch/" + HourName(2016, 7, 1, 9, 50) + ".gz"}}) +
          "Ausgabe Maxima: " + kResult + "\r\n"));
  ExpectedGrid expected;
  expected.Offer(a);
  expected.Offer(b);
  ASSERT_LT(expected.at(450, 450), 4000);
  ASSERT_LT(expected.at(451, 451), 4001);
  EXPECT_TRUE(ReadFile(dir_ / kResult) == expected.RasterFile());
}

TEST_F(PackedTest, DamagePastTheMembersThePeriodNeedsIsNotRead) {
  // One day: every hour but 5 has its plain file, hour 5 is the archive's
  // first member; what follows it is never read.
  const std::string rw = Pattern(1).Bytes();
  std::map<int, std::string> lines;
  for (int hour = 0; hour < 24; ++hour) {
    if (hour == 5) continue;
    dir_.Put("arch/" + HourName(2016, 7, 1, hour, 50), rw);
    lines[hour] = "arch/" + HourName(2016, 7, 1, hour, 50);
  }
  std::string tar = Tar({{Member(1, 5, 50), rw}});
  dir_.Put("arch/2016/07/RW201607.tar",
           tar.substr(0, tar.size() - 1024) + std::string(1024, 'x'));
  lines[5] = "arch/2016\\07\\RW201607.tar\\" + Member(1, 5, 50);
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
  EXPECT_EQ(run.exit_code, 0);
  std::string scan = ScanLines("arch/", lines);
  scan.resize(scan.find("Fehler in: "));  // the first day only
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) + scan +
                "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
}

TEST_F(PackedTest, DamageEndsTheRunAtItsHour) {
  // Hour 1 is a plain file, the others lie packed or nowhere. Damage of a
  // member's own data is its hour's: the report stands right after that
  // hour's line, also for a member read before its turn. Damage of an archive
  // itself stands where the first search that reaches it would put its line.
  const std::string rw = Pattern(1).Bytes();
  const std::string gz = Gzip(rw);
  auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  const std::string h5 = HourName(2016, 7, 1, 5, 50) + ".gz";
  const std::string month = "2016\\07\\RW201607.tar";
  const std::string m0 = Member(1, 0, 50), m2 = Member(1, 2, 50),
                    m5 = Member(1, 5, 50);
  const std::string tar0 = Tar({{m0, rw}}), tar5 = Tar({{m5, rw}});
  const std::string two = Tar({{m0, rw}, {m2, rw}});
  const std::size_t second_header = 512 + (rw.size() + 511) / 512 * 512;
  // A gzipped archive whose first gzip member holds the first header.
  const std::string head_gz = Gzip(tar0.substr(0, 512)),
                    rest_gz = Gzip(tar0.substr(512));
  const std::map<int, std::string> none;
  const std::map<int, std::string> first = {{0, month + "\\" + m0}};
  const struct {
    const char* what;
    std::string name, bytes;
    std::map<int, std::string> found;  // hours found before the report
    int at;                            // the hour of the report
    std::string line;                  // that hour's line before it, if any
    std::string report;
  } kCases[] = {
      {".gz cut", h5, gz.substr(0, gz.size() / 2), none, 5, h5, kEnded},
      {".gz empty", h5, "", none, 5, h5, kEnded},
      {".gz CRC wrong", h5, changed(gz, gz.size() - 7), none, 5, h5, kDamaged},
      {".gz length wrong", h5, changed(gz, gz.size() - 2), none, 5, h5,
       kDamaged},
      {".gz header wrong", h5, changed(gz, 3), none, 5, h5, kDamaged},
      {".gz not gzip", h5, rw, none, 5, h5, kDamaged},
      {".gz of a file cut in its cells", h5, Gzip(rw.substr(0, rw.size() - 1)),
       none, 5, h5, kEnded},
      {".gz of a file without a byte 3", h5, Gzip(std::string(10000, 'R')),
       none, 5, h5, kEnded},
      {".gz inflating past 64 MiB", h5,
       Gzip(rw + std::string(64u << 20, '\0'), 9), none, 5, h5, kDamaged},
      {".gz with a damaged second member", h5, gz + changed(Gzip("more"), 0),
       none, 5, h5, kDamaged},
      {"plain file in the root cut in its cells", m5, rw.substr(0, 1000), none,
       5, m5, kEnded},
      {".gz in the root with a CRC wrong", m5 + ".gz",
       changed(gz, gz.size() - 7), none, 5, m5 + ".gz", kDamaged},
      {"month archive neither gzip nor tar", month, std::string(2048, 'R'),
       none, 0, "", kDamaged},
      {"month archive shorter than a header", month, "RW", none, 0, "", kEnded},
      {"month archive empty", month, "", none, 0, "", kEnded},
      {"first header's checksum wrong", month, changed(tar0, 10), none, 0, "",
       kDamaged},
      {"second header's checksum wrong", month,
       changed(two, second_header + 10), first, 2, "", kDamaged},
      {"archive cut in a header", month, tar0.substr(0, 300), none, 0, "",
       kEnded},
      {"archive cut in its hour's member", month, tar0.substr(0, 100000), none,
       0, month + "\\" + m0, kEnded},
      {"archive cut in a later hour's member", month, tar5.substr(0, 100000),
       none, 0, "", kEnded},
      {"archive cut after a member", month, two.substr(0, second_header + 5),
       first, 2, "", kEnded},
      {"gzipped archive cut", month + ".gz",
       head_gz + rest_gz.substr(0, rest_gz.size() / 2), none, 0,
       month + ".gz\\" + m0, kEnded},
      {"gzipped archive damaged in the member", month + ".gz",
       head_gz + changed(rest_gz, 0), none, 0, month + ".gz\\" + m0, kDamaged},
      {".gz member cut by its archive", month,
       Tar({{m0 + ".gz", gz}}).substr(0, 512 + gz.size() / 2), none, 0,
       month + "\\" + m0 + ".gz", kEnded},
      {".gz member not gzip", month, Tar({{m5 + ".gz", rw}}), none, 5,
       month + "\\" + m5 + ".gz", kDamaged},
      {".gz member with a CRC wrong", month,
       Tar({{m5 + ".gz", changed(gz, gz.size() - 6)}}), none, 5,
       month + "\\" + m5 + ".gz", kDamaged},
      {"member cut in its cells", month, Tar({{m5, rw.substr(0, 1000)}}), none,
       5, month + "\\" + m5, kEnded},
  };
  for (const auto& c : kCases) {
    dir_.Put("arch/" + HourName(2016, 7, 1, 1, 50), rw);
    dir_.Put("arch/" + c.name, c.bytes);
    ProgramRun run = RunPeriod();
    std::map<int, std::string> lines = {
        {1, "arch/" + HourName(2016, 7, 1, 1, 50)}};
    for (const auto& [hour, line] : c.found) lines[hour] = "arch/" + line;
    std::string scan = ScanLines("arch/", lines);
    // The lines of the hours before the report's, then its own, if any.
    std::size_t end = 0;
    for (int hour = 0; hour < c.at; ++hour) end = scan.find('\n', end) + 1;
    scan.resize(end);
    if (!c.line.empty()) scan += "arch/" + c.line + "\r\n";
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out), Transcript(scan + c.report + "\r\n"))
        << c.what;
    EXPECT_FALSE(PathExists(dir_ / kResult)) << c.what;
    std::filesystem::remove_all(dir_ / "arch");
  }
}

TEST_F(PackedTest, GzipDamageIsMetWhereverASearchReadsPastIt) {
  // A month's gzip stream is checked to its end by the search that reads
  // past its last member, however that member is read (passed over, read
  // ahead, handed to a worker) and however much follows the tar's end (here
  // a megabyte of zero blocks, as a large blocking factor writes); so is the
  // stream of a day's archive. A member taken keeps the damage of its own
  // gzip data. The report stands where the first hour that reads past the
  // damage would print its line, or right after the line of the member.
  const std::string rw = Pattern(1).Bytes();
  const std::string gz = Gzip(rw);
  auto crc_broken = [](std::string bytes) {
    bytes[bytes.size() - 7] ^= 0x55;
    return bytes;
  };
  const std::string end_blocks(1u << 20, '\0');
  const std::string m0 = Member(1, 0, 50), m5 = Member(1, 5, 50);
  const std::string month = "2016\\07\\RW201607.tar";
  const std::string day = "RW20160701.tar.gz";
  const std::map<int, std::string> first = {{0, month + ".gz\\" + m0}};
  const struct {
    const char* what;
    std::string name, bytes;
    std::map<int, std::string> found;  // hours found before the report
    int at;                            // the hour of the report
    std::string line;                  // that hour's line before it, if any
  } kCases[] = {
      {"after the tar's end", month + ".gz",
       crc_broken(Gzip(Tar({{m0, rw}}) + end_blocks)), first, 1, ""},
      {"past a second name passed over", month + ".gz",
       crc_broken(
           Gzip(Tar({{m0, rw}, {Member(1, 0, 45), rw + rw}}) + end_blocks)),
       first, 1, ""},
      {"past a .gz member handed on and one read ahead",
       month + ".gz",
       crc_broken(Gzip(Tar({{m0 + ".gz", gz}, {m5 + ".gz", gz}}) + end_blocks)),
       {{0, month + ".gz\\" + m0 + ".gz"}, {5, month + ".gz\\" + m5 + ".gz"}},
       1,
       ""},
      {"a taken .gz member's own CRC", month + ".gz",
       Gzip(Tar({{m0, rw}, {m5 + ".gz", crc_broken(gz)}})), first, 5,
       month + ".gz\\" + m5 + ".gz"},
      {"a day's archive past its tar's end",
       month,
       Tar({{day, crc_broken(Gzip(Tar({{m0, rw}}) + end_blocks))}}),
       {{0, month + "\\" + day + "\\" + m0}},
       1,
       ""},
  };
  for (const auto& c : kCases) {
    dir_.Put("arch/" + c.name, c.bytes);
    ProgramRun run = RunPeriod();
    std::string scan = ScanLines("arch/", [&] {
      std::map<int, std::string> lines;
      for (const auto& [hour, line] : c.found) lines[hour] = "arch/" + line;
      return lines;
    }());
    std::size_t end = 0;
    for (int hour = 0; hour < c.at; ++hour) end = scan.find('\n', end) + 1;
    scan.resize(end);
    if (!c.line.empty()) scan += "arch/" + c.line + "\r\n";
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out), Transcript(scan + kDamaged + "\r\n"))
        << c.what;
    EXPECT_FALSE(PathExists(dir_ / kResult)) << c.what;
    // A batch run with products reads the same bytes and fails too.
    ProgramOptions batch = Options("");
    batch.args = {"-q", "-d", "1,3", "2016-07-01", "2016-07-03", "arch/", "."};
    ProgramRun products = RunRwmaxima(batch);
    EXPECT_EQ(products.exit_code, 1) << c.what << "\n" << products.err;
    std::filesystem::remove_all(dir_ / "arch");
  }
}

TEST_F(PackedTest, DamageInADaysArchiveIsThatDaysHours) {
  // A month tar of two days' archives, the second one damaged after its
  // first member: reading the first day's hours ahead passes into it, but
  // its damage is met by the first hour of the second day that looks for
  // its member; an hour of that day found before the damage prints its line.
  const std::string rw = Pattern(1).Bytes();
  const std::string month = "2016\\07\\RW201607.tar";
  const std::string day1 = "RW20160701.tar", day2 = "RW20160702.tar.gz";
  auto broken = [](std::string bytes) {
    bytes[bytes.size() / 2] ^= 0x55;
    bytes[bytes.size() / 2 + 1] ^= 0x55;
    return bytes;
  };
  const std::string m10 = Member(1, 0, 50), m20 = Member(2, 0, 50),
                    m23 = Member(2, 3, 50);
  const struct {
    const char* what;
    std::string day2_bytes;
    std::vector<TarMember> after;  // direct members after the day's archive
    std::map<int, std::string> found;
    int at;
  } kCases[] = {
      {"damaged in its first member",
       broken(Gzip(Tar({{m20, rw}}))),
       {},
       {},
       24},
      {"damaged after its first member",
       // Two gzip members: the first holds the tar's first member whole.
       Gzip(Tar({{m20, rw}}).substr(0, 512 + (rw.size() + 511) / 512 * 512)) +
           broken(Gzip(Tar({{m23, rw}}).substr(0, 1024))),
       {},
       {{24, month + "\\" + day2 + "\\" + m20}},
       25},
      {"a direct member of its day after it is not reached",
       broken(Gzip(Tar({{m20, rw}}))),
       {{m23, rw}},
       {},
       24},
  };
  for (const auto& c : kCases) {
    std::vector<TarMember> members = {{day1, Tar({{m10, rw}})},
                                      {day2, c.day2_bytes}};
    members.insert(members.end(), c.after.begin(), c.after.end());
    dir_.Put("arch/2016/07/RW201607.tar", Tar(members));
    ProgramRun run = RunPeriod();
    std::map<int, std::string> lines = {
        {0, "arch/" + month + "\\" + day1 + "\\" + m10}};
    for (const auto& [hour, line] : c.found) lines[hour] = "arch/" + line;
    std::string scan = ScanLines("arch/", lines);
    std::size_t end = 0;
    for (int hour = 0; hour < c.at; ++hour) end = scan.find('\n', end) + 1;
    scan.resize(end);
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out), Transcript(scan + kDamaged + "\r\n"))
        << c.what;
    std::filesystem::remove_all(dir_ / "arch");
  }
}

// Hours of 30 June to 2 August 2016, counted from hour 00 of 30 June.
struct LongHour {
  int m, d, hour;
  int Index() const {
    return (m == 6   ? 0
            : m == 7 ? 24 + (d - 1) * 24
                     : 24 + 31 * 24 + (d - 1) * 24) +
           hour;
  }
  std::string Name() const { return HourName(2016, m, d, hour, 50); }
  std::string File() const { return Name().substr(Name().rfind('\\') + 1); }
};
constexpr int kLongHours = 34 * 24;

TEST_F(PackedTest, SpansReadAheadOnWorkersMeetInHourOrder) {
  // A day of .gz files, a month in a gzipped tar of .gz members (more of
  // them than the workers hand on at once), an hour of it also a plain
  // file, which wins, and a month in a tar of .gz members: each is read
  // ahead on its own, and the scan takes them in hour order. Damage in any
  // of them, or in a plain file between them, ends the run at its hour.
  std::vector<LongHour> gz_files, july, august;
  for (int h = 0; h < 24; ++h) gz_files.push_back({6, 30, h});
  for (int d = 1; d <= 2; ++d)
    for (int h = 0; h < 24; ++h) july.push_back({7, d, h});
  july.push_back({7, 31, 23});
  for (int h = 0; h < 6; ++h) august.push_back({8, 1, h});
  const LongHour plain = {7, 1, 10}, plain_after = {8, 1, 6};
  auto cells = [](const LongHour& h) { return Pattern(h.Index()).Bytes(); };
  std::map<int, std::string> gzipped;  // made once: the cases share them
  auto gzip = [&](int index) -> const std::string& {
    std::string& gz = gzipped[index];
    if (gz.empty()) gz = Gzip(Pattern(index).Bytes());
    return gz;
  };
  auto gz_member_tar = [&](const std::vector<LongHour>& hours,
                           const LongHour* damaged) {
    std::vector<TarMember> list;
    for (const LongHour& h : hours) {
      std::string gz =
          Gzip(h.Index() == plain.Index() ? Pattern(9999).Bytes() : cells(h));
      if (damaged != nullptr && damaged->Index() == h.Index())
        gz[gz.size() - 6] ^= 0x55;
      list.push_back({h.File() + ".gz", gz});
    }
    return Tar(list);
  };
  auto make_tree = [&] {
    for (const LongHour& h : gz_files)
      dir_.Put("arch/" + h.Name() + ".gz", gzip(h.Index()));
    dir_.Put("arch/2016/RW201607.tar.gz", Gzip(gz_member_tar(july, nullptr)));
    dir_.Put("arch/" + plain.Name(), cells(plain));
    dir_.Put("arch/2016/08/RW201608.tar", gz_member_tar(august, nullptr));
    dir_.Put("arch/" + plain_after.Name(), cells(plain_after));
  };
  std::map<int, std::string> lines;
  ExpectedGrid expected;
  for (const LongHour& h : gz_files)
    lines[h.Index()] = "arch/" + h.Name() + ".gz";
  for (const LongHour& h : july)
    lines[h.Index()] = "arch/2016\\RW201607.tar.gz\\" + h.File() + ".gz";
  lines[plain.Index()] = "arch/" + plain.Name();
  for (const LongHour& h : august)
    lines[h.Index()] = "arch/2016\\08\\RW201608.tar\\" + h.File() + ".gz";
  lines[plain_after.Index()] = "arch/" + plain_after.Name();
  for (const auto& hours : {gz_files, july, august})
    for (const LongHour& h : hours) expected.Offer(Pattern(h.Index()));
  expected.Offer(Pattern(plain_after.Index()));
  std::string scan;
  std::vector<std::size_t> line_ends;
  for (int i = 0; i < kLongHours; ++i) {
    auto line = lines.find(i);
    LongHour h = {i < 24             ? 6
                  : i < 24 + 31 * 24 ? 7
                                     : 8,
                  i < 24             ? 30
                  : i < 24 + 31 * 24 ? (i - 24) / 24 + 1
                                     : (i - 24 - 31 * 24) / 24 + 1,
                  i % 24};
    scan += line != lines.end()
                ? line->second + "\r\n"
                : "Fehler in: arch/" + HourName(2016, h.m, h.d, h.hour, 45) +
                      "\r\n";
    line_ends.push_back(scan.size());
  }
  const std::string result = "Maxima_20160630_20160803.asc";
  auto run = [&] {
    std::filesystem::remove(dir_ / result);
    return Run(Answers(2016, 6, 30, 2016, 8, 3, "arch/", ""));
  };
  make_tree();
  ProgramRun whole = run();
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_EQ(AfterBanner(whole.out),
            DialogueTranscript("30.06.2016", "03.08.2016", 34) + scan +
                "Ausgabe Maxima: " + result + "\r\n");
  EXPECT_TRUE(ReadFile(dir_ / result) == expected.RasterFile());

  const LongHour gz_hour = gz_files[5], july_hour = july[30],
                 august_hour = august[3];
  const std::string gz_damaged = [&] {
    std::string gz = gzip(gz_hour.Index());
    gz[gz.size() - 6] ^= 0x55;
    return gz;
  }();
  const struct {
    const char* what;
    std::string name, bytes;
    LongHour at;
    std::string report;
  } kCases[] = {
      {"a .gz file's CRC", gz_hour.Name() + ".gz", gz_damaged, gz_hour,
       kDamaged},
      {"a plain file cut between spans", plain.Name(),
       cells(plain).substr(0, 5000), plain, kEnded},
      {"a member's CRC in a gzipped month", "2016/RW201607.tar.gz",
       Gzip(gz_member_tar(july, &july_hour)), july_hour, kDamaged},
      {"a member's CRC in the last month", "2016/08/RW201608.tar",
       gz_member_tar(august, &august_hour), august_hour, kDamaged},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(dir_ / "arch");
    make_tree();
    dir_.Put("arch/" + c.name, c.bytes);
    ProgramRun damaged = run();
    EXPECT_EQ(damaged.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(damaged.out),
              DialogueTranscript("30.06.2016", "03.08.2016", 34) +
                  scan.substr(0, line_ends[c.at.Index()]) + c.report + "\r\n")
        << c.what;
    EXPECT_FALSE(PathExists(dir_ / result)) << c.what;
  }
}

}  // namespace

TEST_F(PackedTest, MemoryRefusedToTheLookAheadEndsTheRunAtItsHour) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: LD_PRELOAD";
  if (std::string(RWMAXIMA_FAIL_ALLOC_LIBRARY).empty()) {
    GTEST_SKIP() << "no allocation made to fail: under a sanitizer (whose "
                    "runtime must come first) or an emulator";
  }
  // The hours of 1 July lie only in a gzipped month archive of .gz members,
  // which the look-ahead walks on the compute lane; hour 5's member is
  // stored, not deflated, and so larger than an hour's cells. A walker reads
  // a .gz member whole before it hands it on: refused the buffer for hour
  // 5's (the only allocation that large on a thread other than the main
  // one, tests/fail_alloc.cc), the run ends at hour 5, after its line. A
  // walker refused the grid it folds the hours into (the first allocation of
  // an hour's cells' size on a worker, in the dialogue) ends the run before
  // the first hour's line.
  const std::string month = "2016\\07\\RW201607.tar.gz";
  std::vector<TarMember> members;
  std::size_t stored = 0;
  for (int hour = 0; hour < 24; ++hour) {
    const std::string gz = Gzip(Pattern(hour).Bytes(), hour == 5 ? 0 : 6);
    if (hour == 5) stored = gz.size();
    members.push_back({Member(1, hour, 50, true), gz});
  }
  const std::size_t cells = 900 * 900 * 2;
  ASSERT_GT(stored, cells);
  std::string lines;
  for (int hour = 0; hour <= 5; ++hour)
    lines += "arch/" + month + "\\" + Member(1, hour, 50, true) + "\r\n";
  const struct {
    const char* what;
    std::size_t refused;  // the allocations at least this large fail
    bool batch;
    std::string scan;  // the dialogue's lines before the report
  } kCases[] = {
      {"a member read whole, dialogue", stored, false, lines},
      {"a member read whole, batch run", stored, true, ""},
      {"the walker's grid, dialogue", cells, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "arch");
    std::filesystem::remove(dir_ / "Maxima_20160701_20160702.asc");
    dir_.Put("arch/" + month, Gzip(Tar(members)));
    ProgramOptions options =
        Options(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
    if (c.batch) {
      options.input.clear();
      options.args = {"-d", "1,3", "2016-07-01", "2016-07-02", "arch", "."};
    }
    options.env = {"LD_PRELOAD=" + std::string(RWMAXIMA_FAIL_ALLOC_LIBRARY),
                   "RWMAXIMA_FAIL_ALLOC=" + std::to_string(c.refused)};
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, 1);
    if (c.batch) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "rwmaxima: Zu wenig Arbeitsspeicher\r\n");
    } else {
      EXPECT_EQ(AfterBanner(run.out),
                DialogueTranscript("01.07.2016", "02.07.2016", 1) + c.scan +
                    "EOutOfMemory: Zu wenig Arbeitsspeicher\r\n");
    }
    EXPECT_FALSE(PathExists(dir_ / "Maxima_20160701_20160702.asc"));
  }
}
