// The built rwmaxima run on small archives of synthetic RW files: what each
// hour prints, the result file against maxima computed here from the cell
// words, and the failures of damaged archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/test_util.h"

namespace {

// Cells of one test file: a few chosen words, the rest no-data.
RwCells Pattern(int seed) {
  RwCells cells(0x29C4);
  for (int i = 0; i < 2000; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 900 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  cells.Set(1, 900,
            static_cast<std::uint16_t>(seed * 100));  // first item written
  cells.Set(
      900, 1,
      static_cast<std::uint16_t>(0x1000 + seed));  // bit 12 set, last item
  cells.Set(5, 5, 3);                              // a byte 3 in the cells
  cells.Set(6, 5, 0x0FFF);
  cells.Set(7, 5, 0x2FFF);
  return cells;
}

class ArchiveTest : public ProgramTest {};

TEST_F(ArchiveTest, ScanAcrossAMonthEnd) {
  ExpectedGrid expected;
  RwCells a = Pattern(1), b = Pattern(2), c = Pattern(3), d = Pattern(4),
          e = Pattern(5), f = Pattern(6), g = Pattern(7);
  // Only the minute-50 file of hour 2 is read: its minute-45 twin would
  // raise cell [3, 3] to 4000.
  d.Set(3, 3, 4000);
  dir_.Put("arch/" + HourName(2016, 6, 30, 0, 50), a.Bytes());
  dir_.Put("arch/" + HourName(2016, 6, 30, 1, 45), b.Bytes());
  dir_.Put("arch/" + HourName(2016, 6, 30, 2, 50), c.Bytes());
  dir_.Put("arch/" + HourName(2016, 6, 30, 2, 45), d.Bytes());
  MakeDirs(dir_.Path("arch/" +
                     HourName(2016, 6, 30, 3, 50)));  // a directory: not a file
  dir_.Put("arch/" + HourName(2016, 6, 30, 3, 45), e.Bytes());
  ASSERT_EQ(
      ::symlink("nowhere",
                dir_.Path("arch/" + HourName(2016, 6, 30, 4, 50)).c_str()),
      0);
  dir_.Put("arch/" + HourName(2016, 6, 30, 4, 45), f.Bytes());
  dir_.Put("arch/" + HourName(2016, 7, 1, 23, 50),
           g.Bytes("\x03", std::string(999, '\x03')));
  for (const RwCells* cells : {&a, &b, &c, &e, &f, &g}) expected.Offer(*cells);

  MakeDirs(dir_ / "out");
  ProgramRun run = Run(Answers(2016, 6, 30, 2016, 7, 2, "arch/", "out/"));

  std::string scan = DayLines("arch/", 2016, 6, 30,
                              {{0, 50}, {1, 45}, {2, 50}, {3, 45}, {4, 45}}) +
                     DayLines("arch/", 2016, 7, 1, {{23, 50}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("30.06.2016", "02.07.2016", 2) + scan +
                "Ausgabe Maxima: out/Maxima_20160630_20160702.asc\r\n");
  std::string raster = ReadFile(dir_ / "out/Maxima_20160630_20160702.asc");
  EXPECT_TRUE(raster == expected.RasterFile()) << "result file differs";
}

TEST_F(ArchiveTest, ThreeFilesFoldedTogetherEachKeepTheirLastCells) {
  // Files fold three at a time: each of a three differs from the other two
  // in the last cells, so a fold that took one of them twice, or lost the
  // tail of one, shows. Hours 0 to 5 have headers too long for the workers
  // that read ahead, so the first three are mapped and the next three read;
  // hours 6 to 8 are read ahead.
  ExpectedGrid expected;
  std::string long_header = std::string(600000, 'R') + '\x03';
  for (int hour = 0; hour < 9; ++hour) {
    RwCells cells = Pattern(hour);
    for (int i = 0; i < 3; ++i) {
      cells.Set(900 - i, 900,
                static_cast<std::uint16_t>(i == hour % 3 ? 3000 + hour : i));
    }
    cells.Set(900 - hour, 899, static_cast<std::uint16_t>(4000 + hour));
    dir_.Put("arch/" + HourName(2016, 7, 1, hour, 50),
             hour < 6 ? cells.Bytes(long_header) : cells.Bytes());
    expected.Offer(cells);
  }
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch/", 2016, 7, 1,
                         {{0, 50},
                          {1, 50},
                          {2, 50},
                          {3, 50},
                          {4, 50},
                          {5, 50},
                          {6, 50},
                          {7, 50},
                          {8, 50}}) +
                "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
  EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
}

TEST_F(ArchiveTest, DamagedFilesEndTheRunWithoutAResult) {
  std::string full = Pattern(1).Bytes();
  static const struct {
    const char* what;
    std::string bytes;
    std::string report;
  } kCases[] = {
      {"one byte short", full.substr(0, full.size() - 1),
       "EInOutError: Versuch hinter dem Dateiende zu lesen"},
      {"cut inside the header", full.substr(0, 50),
       "EInOutError: Versuch hinter dem Dateiende zu lesen"},
      {"no byte 3", std::string(5000, 'R'),
       "EInOutError: Versuch hinter dem Dateiende zu lesen"},
      {"empty", "", "EInOutError: Versuch hinter dem Dateiende zu lesen"},
  };
  for (const auto& c : kCases) {
    dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), full);
    dir_.Put("arch/" + HourName(2016, 7, 1, 1, 50), c.bytes);
    // An older result of the same name stays as it was.
    WriteFile(dir_ / "Maxima_20160701_20160703.asc", "older result");
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 3, "arch/", ""));
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "03.07.2016", 2) + "arch/" +
                  HourName(2016, 7, 1, 0, 50) + "\r\n" + "arch/" +
                  HourName(2016, 7, 1, 1, 50) + "\r\n" + c.report + "\r\n")
        << c.what;
    EXPECT_EQ(ReadFile(dir_ / "Maxima_20160701_20160703.asc"), "older result")
        << c.what;
  }
}

TEST_F(ArchiveTest, RootWithoutClosingSeparator) {
  dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), Pattern(1).Bytes());
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch", ""));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch", 2016, 7, 1) +
                "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
  EXPECT_EQ(ReadFile(dir_ / "Maxima_20160701_20160702.asc"),
            ExpectedGrid().RasterFile());
}

TEST_F(ArchiveTest, AnswersWithWindowsLineEnds) {
  // Every answer ends in CR LF, as from a batch file, and the paths are
  // typed with '\\': the CR belongs to no answer.
  RwCells cells = Pattern(1);
  dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), cells.Bytes());
  MakeDirs(dir_ / "out");
  ProgramRun run =
      Run("2016\r\n7\r\n1\r\n2016\r\n7\r\n2\r\narch\\\r\nout\\\r\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch\\", 2016, 7, 1, {{0, 50}}) +
                "Ausgabe Maxima: out\\Maxima_20160701_20160702.asc\r\n");
  ExpectedGrid expected;
  expected.Offer(cells);
  EXPECT_TRUE(ReadFile(dir_ / "out/Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
}

TEST_F(ArchiveTest, TooManyOpenFiles) {
  if (ForWindows()) {
    GTEST_SKIP() << "Linux only: under Wine the wineserver opens the files, "
                    "out of reach of a "
                    "descriptor limit of the program";
  }
  dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), Pattern(1).Bytes());
  ProgramOptions options = Options("2016\n7\n1\n2016\n7\n2\n");
  // Once the program runs, it may open no further descriptor.
  options.on_first_output = NoMoreDescriptors;
  options.late_input = "arch/\n\n";
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) + "arch/" +
                HourName(2016, 7, 1, 0, 50) + "\r\n" +
                "EInOutError: Zu viele ge\xC3\xB6"
                "ffnete Dateien\r\n")
      << run.err;
}

TEST_F(ArchiveTest, NamesOfTheLongestLength) {
  // The hourly names of 259 and 260 characters, as joined. Linux takes both
  // to the open, which refuses the longer one; Windows refuses it already in
  // the existence test (GetFileAttributesW without long-path support; Wine
  // would accept it, the program refuses it itself).
  RwCells cells = Pattern(1);
  ExpectedGrid read;
  read.Offer(cells);
  for (std::size_t length : {259u, 260u}) {
    const std::string hour = HourName(2016, 7, 1, 0, 50);
    const std::string arch(length - dir_.path().size() - 2 - hour.size(), 'r');
    const std::string root = dir_.path() + "/" + arch + "/", name = root + hour;
    ASSERT_EQ(name.size(), length);
    dir_.Put(arch + "/" + hour, cells.Bytes());
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, root, ""));
    std::string expected = DialogueTranscript("01.07.2016", "02.07.2016", 1);
    if (length == 259) {
      expected += DayLines(root, 2016, 7, 1, {{0, 50}}) +
                  "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n";
    } else if (ForWindows()) {
      expected += DayLines(root, 2016, 7, 1) +
                  "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n";
    } else {
      expected += name + "\r\n" +
                  OwnText("EInOutError: Ung\xC3\xBCltiger Dateiname - ") +
                  name + "\r\n";
    }
    EXPECT_EQ(AfterBanner(run.out), expected) << length;
    bool fails = length == 260 && !ForWindows();
    EXPECT_EQ(run.exit_code, fails ? 1 : 0) << length;
    std::string raster = ReadFile(dir_ / "Maxima_20160701_20160702.asc");
    if (!fails) {
      EXPECT_TRUE(raster ==
                  (length == 259 ? read : ExpectedGrid()).RasterFile())
          << length;
    }
    std::filesystem::remove(dir_ / "Maxima_20160701_20160702.asc");
  }
}

TEST_F(ArchiveTest, PathsWithAnUmlaut) {
  // Typed in the input's encoding (UTF-8 bytes to Linux, code page 1252 to
  // Windows), shown as typed. The names on disk are UTF-8: Wine keeps them in
  // the charset of the Unix locale (C.UTF-8 here), Windows in UTF-16.
  RwCells cells = Pattern(1);
  MakeDirs(dir_ / "M\xC3\xA4rz/2016/07");
  MakeDirs(dir_ / "Ergebnisse f\xC3\xBCr Juli");
  WriteFile(dir_ / "M\xC3\xA4rz/2016/07/raa01-rw_10000-1607010050-dwd---bin",
            cells.Bytes());
  std::string Pfad = OwnText("M\xC3\xA4rz/"),
              ZielPfad = OwnText("Ergebnisse f\xC3\xBCr Juli/");
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, Pfad, ZielPfad));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines(Pfad, 2016, 7, 1, {{0, 50}}) + "Ausgabe Maxima: " +
                ZielPfad + "Maxima_20160701_20160702.asc\r\n");
  ExpectedGrid expected;
  expected.Offer(cells);
  EXPECT_TRUE(
      ReadFile(dir_ /
               "Ergebnisse f\xC3\xBCr Juli/Maxima_20160701_20160702.asc") ==
      expected.RasterFile());
}

TEST_F(ArchiveTest, RealFilesOfTheExampleArchive) {
  // The two files of the example archive, of 3 August 09:50 and 10 August
  // 20:50, from roots written in each notation of the platform.
  const std::string examples = std::string(RWMAXIMA_TEST_DATA) + "/../../..";
  const std::string archive = examples + "/archive/";
  ExpectedGrid expected;
  for (const char* hour : {"1408030950", "1408102050"}) {
    std::string file =
        archive + "2014/08/raa01-rw_10000-" + hour + "-dwd---bin";
    expected.Offer(RwCells::FromFile(ReadFile(file)));
  }
  int largest = 0;  // 421 (3 August, 09:50) against 386
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x)
      largest = std::max(largest, expected.at(x, y));
  }
  EXPECT_EQ(largest, 421);
  struct Case {
    std::string cwd, Pfad, ZielPfad;
  };
  std::vector<Case> cases = {{dir_.path(), archive, ""}};
  if (ForWindows()) {
    // Under Wine the drive Z: is the Unix root, and a name that starts
    // with a separator lies on the drive of the working directory.
    cases.push_back({dir_.path(), Backslashed(archive), ""});
    cases.push_back({dir_.path(), "Z:" + Backslashed(archive), ""});
    cases.push_back({dir_.path(), "z:" + archive, ""});
    cases.push_back(
        {examples, "archive\\", "Z:" + Backslashed(dir_.path()) + "\\"});
    cases.push_back({examples, "archive/", dir_.path() + "/"});
  }
  for (const Case& c : cases) {
    ProgramOptions options;
    options.cwd = c.cwd;
    options.input = Answers(2014, 8, 3, 2014, 8, 11, c.Pfad, c.ZielPfad);
    ProgramRun run = RunRwmaxima(options);
    std::string scan;
    for (int day = 3; day <= 10; ++day) {
      scan += DayLines(c.Pfad, 2014, 8, day,
                       day == 3    ? std::map<int, int>{{9, 50}}
                       : day == 10 ? std::map<int, int>{{20, 50}}
                                   : std::map<int, int>{});
    }
    EXPECT_EQ(run.exit_code, 0) << c.Pfad;
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("03.08.2014", "11.08.2014", 8) + scan +
                  "Ausgabe Maxima: " + c.ZielPfad +
                  "Maxima_20140803_20140811.asc\r\n")
        << c.Pfad;
    EXPECT_TRUE(ReadFile(dir_ / "Maxima_20140803_20140811.asc") ==
                expected.RasterFile())
        << c.Pfad;
    std::filesystem::remove(dir_ / "Maxima_20140803_20140811.asc");
  }
}

}  // namespace
