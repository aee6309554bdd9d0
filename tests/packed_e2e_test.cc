// The built rwmaxima run on archives packed as the DWD publishes them: hourly
// .gz files and month archives (tar, gzipped tar, of plain or gzipped
// members, or of daily archives), made here from synthetic RW files. Each
// form prints the members it read and gives the result of the same hours
// unpacked; damage ends the run at its hour without a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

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
      {"a month tar of plain files",
       [&](const ScopedTempDir& dir) {
         dir.Put("arch/2016/07/RW201607.tar", Tar(members(0, false)));
       },
       [](const Hour& h) {
         return "arch/2016\\07\\RW201607.tar\\" + Member(h.d, h.hour, h.minute);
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

TEST_F(PackedTest, HoursMissingFromAMonthArchive) {
  // The archive misses most hours and holds members of no hour and of other
  // months; its last members lie after the period, and damage after them is
  // never reached.
  RwCells a = Pattern(1), b = Pattern(2);
  std::string tar = Tar({{"README", "no hour"},
                         {Member(1, 3, 50), a.Bytes()},
                         {"raa01-rw_10000-1606301250-dwd---bin", b.Bytes()},
                         {Member(1, 3, 45), b.Bytes()},
                         {Member(2, 22, 45), b.Bytes()},
                         {Member(3, 0, 50), b.Bytes()}});
  dir_.Put("arch/2016/07/RW201607.tar",
           tar.substr(0, tar.size() - 1024) + std::string(4096, 'x'));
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

TEST_F(PackedTest, DamageEndsTheRunAtItsHour) {
  // Hour 1 is a plain file; hour 5 (or 2 and 5) lie packed. The report
  // stands right after the line of the member that fails, or, where the
  // damage is met before a member is found, in place of the line of the
  // hour whose lookup met it.
  const std::string rw = Pattern(1).Bytes();
  const std::string gz = Gzip(rw);
  auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  const std::string h5 = HourName(2016, 7, 1, 5, 50) + ".gz";
  const std::string month = "2016\\07\\RW201607.tar";
  const std::string m5 = Member(1, 5, 50), m2 = Member(1, 2, 50);
  const std::string tar = Tar({{m5, rw}});
  const std::string two = Tar({{m2, rw}, {m5, rw}});
  const std::size_t second_header = 512 + (rw.size() + 511) / 512 * 512;
  // A gzipped archive whose first gzip member holds the first header.
  auto split_gzip = [&](const std::string& rest) {
    return Gzip(tar.substr(0, 512)) + rest;
  };
  const std::string rest_gz = Gzip(tar.substr(512));
  const struct {
    const char* what;
    std::string name, bytes;
    int at;             // the hour of the report
    std::string line;   // that hour's line before it, if any
    std::string line2;  // hour 2's line, if it was found
    std::string report;
  } kCases[] = {
      {".gz cut", h5, gz.substr(0, gz.size() / 2), 5, h5, "", kEnded},
      {".gz empty", h5, "", 5, h5, "", kEnded},
      {".gz CRC wrong", h5, changed(gz, gz.size() - 7), 5, h5, "", kDamaged},
      {".gz length wrong", h5, changed(gz, gz.size() - 2), 5, h5, "", kDamaged},
      {".gz header wrong", h5, changed(gz, 3), 5, h5, "", kDamaged},
      {".gz not gzip", h5, rw, 5, h5, "", kDamaged},
      {".gz of a file cut in its cells", h5, Gzip(rw.substr(0, rw.size() - 1)),
       5, h5, "", kEnded},
      {".gz of a file without a byte 3", h5, Gzip(std::string(10000, 'R')), 5,
       h5, "", kEnded},
      {".gz inflating past 64 MiB", h5,
       Gzip(rw + std::string(64u << 20, '\0'), 9), 5, h5, "", kDamaged},
      {".gz with a damaged second member", h5, gz + changed(Gzip("more"), 0), 5,
       h5, "", kDamaged},
      {"month archive neither gzip nor tar", month, std::string(2048, 'R'), 0,
       "", "", kDamaged},
      {"month archive shorter than a header", month, "RW", 0, "", "", kEnded},
      {"month archive empty", month, "", 0, "", "", kEnded},
      {"first header's checksum wrong", month, changed(tar, 10), 0, "", "",
       kDamaged},
      {"second header's checksum wrong", month,
       changed(two, second_header + 10), 3, "", month + "\\" + m2, kDamaged},
      {"archive cut in a header", month, tar.substr(0, 300), 0, "", "", kEnded},
      {"archive cut in the member", month, tar.substr(0, 100000), 5,
       month + "\\" + m5, "", kEnded},
      {"archive cut after a member", month, two.substr(0, second_header + 5), 3,
       "", month + "\\" + m2, kEnded},
      {"gzipped archive cut", month + ".gz",
       split_gzip(rest_gz.substr(0, rest_gz.size() / 2)), 5,
       month + ".gz\\" + m5, "", kEnded},
      {"gzipped archive damaged in the member", month + ".gz",
       split_gzip(changed(rest_gz, 0)), 5, month + ".gz\\" + m5, "", kDamaged},
      {".gz member not gzip", month, Tar({{m5 + ".gz", rw}}), 5,
       month + "\\" + m5 + ".gz", "", kDamaged},
      {".gz member with a CRC wrong", month,
       Tar({{m5 + ".gz", changed(gz, gz.size() - 6)}}), 5,
       month + "\\" + m5 + ".gz", "", kDamaged},
      {".gz member cut by its archive", month,
       Tar({{m5 + ".gz", gz}}).substr(0, 512 + gz.size() / 2), 5,
       month + "\\" + m5 + ".gz", "", kEnded},
  };
  for (const auto& c : kCases) {
    dir_.Put("arch/" + HourName(2016, 7, 1, 1, 50), rw);
    dir_.Put("arch/" + c.name, c.bytes);
    ProgramRun run = RunPeriod();
    std::map<int, std::string> lines = {
        {1, "arch/" + HourName(2016, 7, 1, 1, 50)}};
    if (!c.line2.empty()) lines[2] = "arch/" + c.line2;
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

}  // namespace

namespace {

TEST_F(PackedTest, WindowsStillTestsAtMostTwoNamesAnHour) {
  if (!ForWindows()) GTEST_SKIP() << "counts the existence tests of Windows";
  // Wine's trace of the file calls names every existence test
  // (GetFileAttributesW). The .gz names and the month's archive are found
  // from listings, so an hour tests only its two plain names.
  const std::string rw = Pattern(1).Bytes();
  dir_.Put("arch/" + HourName(2016, 7, 1, 2, 50) + ".gz", Gzip(rw));
  dir_.Put("arch/2016/RW201607.tar.gz",
           Gzip(Tar({{Member(1, 4, 45), rw}, {Member(2, 9, 50), rw}})));
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 3, "arch\\", ""),
                       {"WINEDEBUG=trace+file"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("arch\\2016\\RW201607.tar.gz\\" + Member(2, 9, 50)),
            std::string::npos);
  int tests = 0;
  const std::string call = "GetFileAttributesW L\"arch\\\\";
  for (std::size_t at = run.err.find(call); at != std::string::npos;
       at = run.err.find(call, at + 1)) {
    ++tests;
  }
  EXPECT_EQ(tests, 2 * 48);
}

}  // namespace
