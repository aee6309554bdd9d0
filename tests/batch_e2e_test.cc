// The built rwmaxima run from the command line: its results against maxima
// computed here from the cell words of small archives, and what it prints
// and leaves behind when it succeeds, fails, is called wrongly or is
// interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive_files.h"
#include "tests/test_util.h"

namespace {

// The projection file that the program writes beside each result.
std::string ShippedProjection() {
  return ReadFile(std::string(RWMAXIMA_TEST_DATA) +
                  "/../../../../share/radolan-rw.prj");
}

// A line of the program's own text on standard error: UTF-8 from the Linux
// program, the OEM code page (437 in the tests' locale) from the Windows
// one.
std::string ErrorText(std::string utf8) {
  if (!ForWindows()) return utf8 + "\r\n";
  static const std::pair<std::string, std::string> kOem[] = {
      {"ä", "\x84"}, {"ö", "\x94"}, {"ü", "\x81"}};
  for (const auto& [from, to] : kOem) {
    for (std::size_t at; (at = utf8.find(from)) != std::string::npos;) {
      utf8.replace(at, from.size(), to);
    }
  }
  return utf8 + "\r\n";
}

// The first `n` lines of `text`.
std::string FirstLines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// The separator the program adds to a directory given without one.
std::string Separator() { return ForWindows() ? "\\" : "/"; }

// Cells of one test file: dry, rain, flagged and bit-12 words spread over
// the grid, different for every seed.
RwCells Pattern(int seed) {
  RwCells cells;
  for (int i = 0; i < 3000; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 900 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  cells.Set(1, 900, static_cast<std::uint16_t>(seed * 100));
  cells.Set(900, 1, static_cast<std::uint16_t>(0x1000 + seed));
  cells.Set(2, 2, 0x2000);  // flagged everywhere: no value at all
  return cells;
}

// Every cell but [2, 2] flagged in one file, so that a result with --nodata
// has cells with a value and cells without.
RwCells MostlyFlagged(int seed) {
  RwCells cells(0x29C4);
  for (int i = 0; i < 500; ++i) {
    cells.Set((i * 13 + seed) % 900 + 1, (i * 17) % 900 + 1,
              static_cast<std::uint16_t>(i * 3 % 4096));
  }
  cells.Set(3, 3, 0);  // valid and dry
  cells.Set(2, 2, 0x2000);
  return cells;
}

class BatchTest : public ProgramTest {
 protected:
  ProgramRun Batch(std::vector<std::string> args) const {
    ProgramOptions options = Options("");
    options.args = std::move(args);
    return RunRwmaxima(options);
  }
  // Puts the file of one hour below "arch/" and offers it to `grids`.
  void PutHour(int y, int m, int d, int hour, const RwCells& cells,
               std::vector<ExpectedGrid*> grids) {
    dir_.Put("arch/" + HourName(y, m, d, hour, 50), cells.Bytes());
    for (ExpectedGrid* grid : grids) grid->Offer(cells);
  }
  // The names of the directory's entries.
  std::vector<std::string> Entries(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchTest, OneHourResultIsTheDialoguesByteForByte) {
  ExpectedGrid expected;
  PutHour(2016, 6, 30, 0, Pattern(1), {&expected});
  PutHour(2016, 6, 30, 23, Pattern(2), {&expected});
  PutHour(2016, 7, 1, 5, Pattern(3), {&expected});
  MakeDirs(dir_ / "dialogue");
  MakeDirs(dir_ / "batch");
  ProgramRun dialogue =
      Run(Answers(2016, 6, 30, 2016, 7, 2, "arch/", "dialogue/"));
  ASSERT_EQ(dialogue.exit_code, 0) << dialogue.out;
  // The directories without their separator: the program adds it.
  ProgramRun batch = Batch({"2016-06-30", "2016-07-02", "arch", "batch"});
  EXPECT_EQ(batch.exit_code, 0);
  EXPECT_EQ(batch.out, "Stunden gelesen: 3, fehlend: 45, Ergebnisse: 1\r\n");
  EXPECT_EQ(batch.err, "");
  std::string raster = ReadFile(dir_ / "batch/Maxima_20160630_20160702.asc");
  EXPECT_TRUE(raster ==
              ReadFile(dir_ / "dialogue/Maxima_20160630_20160702.asc"))
      << "the batch result differs from the dialogue's";
  EXPECT_TRUE(raster == expected.RasterFile()) << "result file differs";
  EXPECT_EQ(ReadFile(dir_ / "batch/Maxima_20160630_20160702.prj"),
            ShippedProjection());
  EXPECT_EQ(Entries("batch"),
            (std::vector<std::string>{"Maxima_20160630_20160702.asc",
                                      "Maxima_20160630_20160702.prj"}));
  // The dialogue writes no projection file.
  EXPECT_EQ(Entries("dialogue"),
            std::vector<std::string>{"Maxima_20160630_20160702.asc"});
}

TEST_F(BatchTest, VerbosePrintsTheHourlyLinesAndEachResult) {
  PutHour(2016, 7, 1, 3, Pattern(1), {});
  ProgramRun run =
      Batch({"--verbose", "2016-07-01", "2016-07-02", "arch/", "."});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, DayLines("arch/", 2016, 7, 1, {{3, 50}}) +
                         "Ausgabe Maxima: ." + Separator() +
                         "Maxima_20160701_20160702.asc\r\n"
                         "Stunden gelesen: 1, fehlend: 23, Ergebnisse: 1\r\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(BatchTest, NodataAndDecimalPoint) {
  ExpectedGrid plain, told(-1);
  PutHour(2016, 7, 1, 1, MostlyFlagged(1), {&plain, &told});
  PutHour(2016, 7, 1, 2, MostlyFlagged(2), {&plain, &told});
  static const struct {
    std::vector<std::string> options;
    bool nodata, decimal_point;
  } kCases[] = {
      {{"--nodata"}, true, false},
      {{"--decimal-point"}, false, true},
      {{"--nodata", "--decimal-point"}, true, true},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<std::string> args = c.options;
    for (const char* operand : {"2016-07-01", "2016-07-02", "arch/", "out/"}) {
      args.push_back(operand);
    }
    ProgramRun run = Batch(args);
    EXPECT_EQ(run.exit_code, 0) << c.options[0];
    std::string expected =
        (c.nodata ? told : plain).RasterFile(c.decimal_point);
    EXPECT_TRUE(ReadFile(dir_ / "out/Maxima_20160701_20160702.asc") == expected)
        << "result file differs with " << c.options[0];
  }
  ASSERT_EQ(told.at(2, 2), -1);  // the case is there: no value ever
  ASSERT_EQ(told.at(3, 3), 0);   // and a dry cell
}

TEST_F(BatchTest, SplitGivesOneResultPerMonthSeasonOrYear) {
  ExpectedGrid june, july, whole, december, january, winter, february, march;
  PutHour(2016, 6, 29, 0, Pattern(1), {&june, &whole});
  PutHour(2016, 6, 30, 23, Pattern(2), {&june, &whole});
  PutHour(2016, 7, 1, 0, Pattern(3), {&july, &whole});
  PutHour(2015, 12, 31, 12, Pattern(4), {&december, &winter});
  PutHour(2016, 1, 1, 0, Pattern(5), {&january, &winter});
  PutHour(2016, 2, 29, 23, Pattern(6), {&february});
  PutHour(2016, 3, 1, 0, Pattern(7), {&march});
  static const struct {
    std::vector<std::string> args;
    std::map<std::string, const ExpectedGrid*> results;
    int read;
  } kCases[] = {
      {{"--split", "month", "2016-06-29", "2016-07-02"},
       {{"Maxima_20160629_20160701", &june},
        {"Maxima_20160701_20160702", &july}},
       3},
      {{"--split=year", "2016-06-29", "2016-07-02"},
       {{"Maxima_20160629_20160702", &whole}},
       3},
      {{"--split=year", "2015-12-31", "2016-01-02"},
       {{"Maxima_20151231_20160101", &december},
        {"Maxima_20160101_20160102", &january}},
       2},
      // December belongs to the winter of the year after it.
      {{"--split=season", "2015-12-31", "2016-01-02"},
       {{"Maxima_20151231_20160102", &winter}},
       2},
      {{"--split=season", "2016-06-29", "2016-07-02"},
       {{"Maxima_20160629_20160702", &whole}},
       3},
      {{"--split=season", "2016-02-29", "2016-03-02"},
       {{"Maxima_20160229_20160301", &february},
        {"Maxima_20160301_20160302", &march}},
       2},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<std::string> args = c.args;
    args.push_back("arch/");
    args.push_back("out/");
    ProgramRun run = Batch(args);
    std::string shown = c.args[0] + " " + c.args[1];
    EXPECT_EQ(run.exit_code, 0) << shown;
    std::vector<std::string> names;
    for (const auto& [stem, grid] : c.results) {
      names.push_back(stem + ".asc");
      names.push_back(stem + ".prj");
      EXPECT_TRUE(ReadFile(dir_ / ("out/" + stem + ".asc")) ==
                  grid->RasterFile())
          << stem << " differs, " << shown;
    }
    EXPECT_EQ(Entries("out"), names) << shown;
    int hours = 24 * (c.read == 3 ? 3 : 2);
    EXPECT_EQ(run.out, "Stunden gelesen: " + std::to_string(c.read) +
                           ", fehlend: " + std::to_string(hours - c.read) +
                           ", Ergebnisse: " + std::to_string(c.results.size()) +
                           "\r\n")
        << shown;
  }
}

TEST_F(BatchTest, UsageErrorsAreOneLineAndExitStatus2) {
  MakeDirs(dir_ / "arch");
  MakeDirs(dir_ / "out");
  const std::string help = "; mehr mit 'rwmaxima --help'";
  auto kExceed = [](const std::string& value) {
    return "ungültige Schwelle '" + value +
           "' (DAUER:MM wie 6:35, 1h:12.5 oder 30min:20; bis 72h, mm "
           "über 0 auf Zehntel genau)";
  };
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {{"--frobnicate", "2016-07-01", "2016-07-02", "arch"},
       "unbekannte Option '--frobnicate'"},
      {{"--d", "6", "2016-07-01", "2016-07-02", "arch"},
       "mehrdeutige Option '--d' (möglich: '--durations', "
       "'--decimal-point')"},
      {{"2016-07-01", "2016-07-02"}, "fehlender Operand ARCHIV"},
      {{"2016-02-30", "2016-07-02", "arch"},
       "ungültiges Datum '2016-02-30' (erwartet JJJJ-MM-TT)"},
      {{"2016-07-02", "2016-07-01", "arch"},
       "das Ende 2016-07-01 liegt nicht nach dem Beginn 2016-07-02"},
      {{"2016-07-01", "2016-07-01", "arch"},
       "das Ende 2016-07-01 liegt nicht nach dem Beginn 2016-07-01"},
      {{"-d", "0", "2016-07-01", "2016-07-02", "arch"},
       "ungültige Dauern '0' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"--durations=73", "2016-07-01", "2016-07-02", "arch"},
       "ungültige Dauern '73' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"--durations=x", "2016-07-01", "2016-07-02", "arch"},
       "ungültige Dauern 'x' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      // The hourly files take whole hours.
      {{"-d", "1,5min", "2016-07-01", "2016-07-02", "arch"},
       "ungültige Dauer '5min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"--exceed=30min:12.5", "2016-07-01", "2016-07-02", "arch"},
       "ungültige Dauer '30min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"--format=png", "2016-07-01", "2016-07-02", "arch"},
       "ungültiges Format 'png' (asc, tif oder nc)"},
      {{"--format", "TIF", "2016-07-01", "2016-07-02", "arch"},
       "ungültiges Format 'TIF' (asc, tif oder nc)"},
      {{"--exceed", "6", "2016-07-01", "2016-07-02", "arch"}, kExceed("6")},
      {{"--exceed=6h:", "2016-07-01", "2016-07-02", "arch"}, kExceed("6h:")},
      {{"--exceed", "6:35mm", "2016-07-01", "2016-07-02", "arch"},
       kExceed("6:35mm")},
      {{"--exceed", "6:0", "2016-07-01", "2016-07-02", "arch"}, kExceed("6:0")},
      {{"--exceed", "6:-35", "2016-07-01", "2016-07-02", "arch"},
       kExceed("6:-35")},
      {{"--exceed", "1:12.25", "2016-07-01", "2016-07-02", "arch"},
       kExceed("1:12.25")},
      {{"--exceed", "73h:35", "2016-07-01", "2016-07-02", "arch"},
       kExceed("73h:35")},
      {{"--exceed", "1:25", "--exceed"}, "Option --exceed erwartet einen Wert"},
      {{"2016-07-01", "2016-07-02", "missing"},
       "Archiv-Ordner 'missing" + Separator() + "' nicht gefunden"},
      {{"2016-07-01", "2016-07-02", "arch", "out/missing/"},
       "Ergebnis-Ordner 'out/missing/' nicht gefunden"},
  };
  for (const auto& c : kCases) {
    ProgramRun run = Batch(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.error;
    EXPECT_EQ(run.err, ErrorText("rwmaxima: " + c.error + help));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"arch", "out"}));
  EXPECT_TRUE(Entries("out").empty());
}

TEST_F(BatchTest, HelpAndVersionOnStandardOutput) {
  ProgramRun version = Batch({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "rwmaxima 1.0.0\r\n");
  ProgramRun help = Batch({"--help", "--bogus"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(FirstLines(help.out, 1),
            "Aufruf: rwmaxima [OPTION]... START ENDE ARCHIV "
            "[ERGEBNISORDNER]\r\n");
  EXPECT_NE(help.out.find("  -d, --durations=LISTE"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST_F(BatchTest, NoHourFoundWritesNothingAndExitsWith3) {
  // An empty or wrong archive path never passes for a dry period, and never
  // replaces good results with zeros: with earlier results and without.
  MakeDirs(dir_ / "empty");
  MakeDirs(dir_ / "out");
  dir_.Put("out/Maxima_20160701_20160703.asc", "an earlier run's result");
  dir_.Put("out/Maxima_20160701_20160703.prj", "its projection");
  for (std::string out : {"out", "."}) {
    SCOPED_TRACE(out);
    std::vector<std::string> before = Entries(out);
    ProgramRun run =
        Batch({"--split=month", "2016-07-01", "2016-07-03", "empty", out});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "Stunden gelesen: 0, fehlend: 48, Ergebnisse: 0\r\n");
    EXPECT_EQ(run.err, ErrorText("rwmaxima: 2016-07: keine Stunde gefunden") +
                           ErrorText("rwmaxima: keine einzige Stunde gefunden "
                                     "(ist das Archiv richtig?); nichts "
                                     "geschrieben"));
    EXPECT_EQ(Entries(out), before);
  }
  EXPECT_EQ(ReadFile(dir_ / "out/Maxima_20160701_20160703.asc"),
            "an earlier run's result");
  EXPECT_EQ(ReadFile(dir_ / "out/Maxima_20160701_20160703.prj"),
            "its projection");
}

TEST_F(BatchTest, ASegmentWithoutAnHourIsSaidAndCounted) {
  // Hours only in July 2016: each year or month without one is said on
  // standard error as its scan ends, and its results, all dry, are written
  // beside the others and counted in the summary. Where no segment had an
  // hour, nothing is written.
  ExpectedGrid july;
  PutHour(2016, 7, 1, 0, Pattern(1), {&july});
  PutHour(2016, 7, 31, 23, Pattern(2), {&july});
  const std::string none = "keine Stunde gefunden";
  const std::string no_archive =
      "rwmaxima: keine einzige Stunde gefunden (ist das Archiv richtig?); "
      "nichts geschrieben";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err;       // lines
    std::string summary;                // after "Ergebnisse: "
    std::vector<std::string> dry, wet;  // results, without ".asc"
  } kCases[] = {
      {{"--split=year", "2015-12-01", "2017-02-01"},
       0,
       {"rwmaxima: 2015: " + none, "rwmaxima: 2017: " + none},
       "3, davon ohne Stunde: 2",
       {"Maxima_20151201_20160101", "Maxima_20170101_20170201"},
       {"Maxima_20160101_20170101"}},
      {{"--split=month", "-d", "1,2", "2016-06-30", "2016-08-02"},
       0,
       {"rwmaxima: 2016-06: " + none, "rwmaxima: 2016-08: " + none},
       "6, davon ohne Stunde: 4",
       {"Maxima_20160630_20160701", "Maxima_20160630_20160701_2h",
        "Maxima_20160801_20160802", "Maxima_20160801_20160802_2h"},
       {"Maxima_20160701_20160801", "Maxima_20160701_20160801_2h"}},
      {{"--split=month", "2016-07-01", "2016-08-01"},
       0,
       {},
       "1",
       {},
       {"Maxima_20160701_20160801"}},
      {{"2016-08-01", "2016-08-03"},
       3,
       {"rwmaxima: 2016-08-01 bis 2016-08-03: " + none, no_archive},
       "0",
       {},
       {}},
      {{"--split=season", "2015-11-30", "2016-08-01"},
       0,
       {"rwmaxima: 2015-SON: " + none, "rwmaxima: 2016-DJF: " + none,
        "rwmaxima: 2016-MAM: " + none},
       "4, davon ohne Stunde: 3",
       {"Maxima_20151130_20151201", "Maxima_20151201_20160301",
        "Maxima_20160301_20160601"},
       {"Maxima_20160601_20160801"}},
      {{"--split=year", "2017-01-01", "2017-01-02"},
       3,
       {"rwmaxima: 2017: " + none, no_archive},
       "0",
       {},
       {}},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<std::string> args = c.args;
    args.push_back("arch/");
    args.push_back("out/");
    ProgramRun run = Batch(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << shown;
    std::string err;
    for (const std::string& line : c.err) err += ErrorText(line);
    EXPECT_EQ(run.err, err) << shown;
    const std::string summary = "Ergebnisse: " + c.summary + "\r\n";
    ASSERT_GE(run.out.size(), summary.size()) << shown;
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary)
        << shown;
    std::vector<std::string> names;
    for (const auto* list : {&c.dry, &c.wet}) {
      for (const std::string& stem : *list) {
        names.push_back(stem + ".asc");
        names.push_back(stem + ".prj");
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Entries("out"), names) << shown;
    for (const std::string& stem : c.dry) {
      if (stem.ends_with("h")) continue;
      EXPECT_TRUE(ReadFile(dir_ / ("out/" + stem + ".asc")) ==
                  ExpectedGrid().RasterFile())
          << stem << ", " << shown;
    }
    for (const std::string& stem : c.wet) {
      if (stem.ends_with("h")) continue;
      EXPECT_TRUE(ReadFile(dir_ / ("out/" + stem + ".asc")) ==
                  july.RasterFile())
          << stem << ", " << shown;
    }
  }
}

TEST_F(BatchTest, ASeriesHoldsTheSegmentsWithoutAnHour) {
  // Each segment without an hour is said as its scan ends; its dry layer
  // is in the series file, which the summary does not count as without an
  // hour, since the other segments' layers are in it too.
  PutHour(2016, 7, 1, 0, Pattern(1), {});
  for (std::string format : {"tif", "nc"}) {
    SCOPED_TRACE(format);
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    ProgramRun run = Batch({"--split=month", "-d", "1,2", "--format=" + format,
                            "2016-06-30", "2016-08-02", "arch", "out"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              ErrorText("rwmaxima: 2016-06: keine Stunde gefunden") +
                  ErrorText("rwmaxima: 2016-08: keine Stunde gefunden"));
    EXPECT_EQ(run.out, "Stunden gelesen: 1, fehlend: 791, Ergebnisse: 2\r\n");
    EXPECT_EQ(Entries("out"), (std::vector<std::string>{
                                  "Maxima_20160630_20160802." + format,
                                  "Maxima_20160630_20160802_2h." + format}));
  }
}

TEST_F(BatchTest, AFailureLeavesNoSeriesFileAndKeepsTheEarlierOne) {
  // June's layers are in the series files when the scan reaches the cut
  // file of 1 July: the files go, and the earlier ones of their names stay.
  PutHour(2016, 6, 30, 0, Pattern(1), {});
  std::string cut = Pattern(2).Bytes();
  dir_.Put("arch/" + HourName(2016, 7, 1, 2, 50),
           cut.substr(0, cut.size() - 1));
  for (std::string format : {"tif", "nc"}) {
    SCOPED_TRACE(format);
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    const std::string earlier = "Maxima_20160630_20160702." + format;
    dir_.Put("out/" + earlier, "an earlier run's result");
    ProgramRun run = Batch({"--split=month", "-d", "1,2", "--format=" + format,
                            "2016-06-30", "2016-07-02", "arch", "out"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, ErrorText("rwmaxima: arch" + Separator() +
                                 HourName(2016, 7, 1, 2, 50) +
                                 ": Versuch hinter dem Dateiende zu lesen"));
    EXPECT_EQ(Entries("out"), std::vector<std::string>{earlier});
    EXPECT_EQ(ReadFile(dir_ / ("out/" + earlier)), "an earlier run's result");
  }
}

TEST_F(BatchTest, AFailureLeavesNoProductAndKeepsTheEarlierFiles) {
  // The first month is complete before the scan reaches the cut file of 1
  // July: its result goes all the same.
  PutHour(2016, 6, 30, 0, Pattern(1), {});
  std::string cut = Pattern(2).Bytes();
  dir_.Put("arch/" + HourName(2016, 7, 1, 2, 50),
           cut.substr(0, cut.size() - 1));
  MakeDirs(dir_ / "out");
  dir_.Put("out/Maxima_20160701_20160702.asc", "an earlier run's result");
  dir_.Put("out/Maxima_20160701_20160702.prj", "its projection");
  ProgramRun run =
      Batch({"--split=month", "-v", "2016-06-30", "2016-07-02", "arch", "out"});
  EXPECT_EQ(run.exit_code, 1);
  std::string Pfad = "arch" + Separator();
  EXPECT_EQ(run.err,
            ErrorText("rwmaxima: " + Pfad + HourName(2016, 7, 1, 2, 50) +
                      ": Versuch hinter dem Dateiende zu lesen"));
  EXPECT_EQ(run.out, DayLines(Pfad, 2016, 6, 30, {{0, 50}}) +
                         "Ausgabe Maxima: out" + Separator() +
                         "Maxima_20160630_20160701.asc\r\n" +
                         FirstLines(DayLines(Pfad, 2016, 7, 1, {{2, 50}}), 3));
  EXPECT_EQ(Entries("out"),
            (std::vector<std::string>{"Maxima_20160701_20160702.asc",
                                      "Maxima_20160701_20160702.prj"}));
  EXPECT_EQ(ReadFile(dir_ / "out/Maxima_20160701_20160702.asc"),
            "an earlier run's result");
  EXPECT_EQ(ReadFile(dir_ / "out/Maxima_20160701_20160702.prj"),
            "its projection");
}

TEST_F(BatchTest, AClosedPipeOnStandardOutputEndsTheRunQuietly) {
  // rwmaxima -v ... | head: once the reader has gone, the run ends as a
  // program that a closed pipe ends (SIGPIPE on Linux, exit status 1 on
  // Windows), with no report line and no result, the earlier ones kept.
  // The hourly lines meet the closed pipe during the scan; without them the
  // run looks at the pipe before its results take their names.
  PutHour(2016, 6, 30, 0, Pattern(1), {});
  PutHour(2016, 7, 1, 5, Pattern(2), {});
  static const struct {
    std::vector<std::string> options;
    bool lines;  // hourly lines on standard output
  } kCases[] = {
      {{"-v"}, true},
      {{}, false},
      {{"--split=month", "-d", "1,6", "--valid-hours"}, false},
      {{"-q", "--verbose", "--hour-of-max"}, true},
  };
  MakeDirs(dir_ / "out");
  const std::string earlier = "out/Maxima_20160630_20160702.asc";
  dir_.Put(earlier, "an earlier run's result");
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.options;
    for (const char* word : {"2016-06-30", "2016-07-02", "arch", "out"})
      args.push_back(word);
    ProgramOptions options = Options("");
    options.args = args;
    options.stdout_reader_gone = true;
    ProgramRun run = RunRwmaxima(options);
    std::string shown = c.options.empty() ? "(none)" : c.options[0];
    EXPECT_EQ(run.exit_code, ForWindows() ? 1 : -SIGPIPE) << shown;
    EXPECT_EQ(run.err, "") << shown;
    if (ForWindows() && !c.lines) {
      // Wine's write of no bytes into a pipe from outside Wine succeeds, so
      // the look finds nothing and the summary line is the first to meet
      // the closed pipe, after the results; Windows' own pipe:
      // WindowsTest.APipeWithoutItsReaderEndsABatchRunQuietly.
      for (const std::string& name : Entries("out")) {
        std::filesystem::remove(dir_ / ("out/" + name));
      }
      dir_.Put(earlier, "an earlier run's result");
      continue;
    }
    EXPECT_EQ(Entries("out"),
              (std::vector<std::string>{"Maxima_20160630_20160702.asc"}))
        << shown;
    EXPECT_EQ(ReadFile(dir_ / earlier), "an earlier run's result") << shown;
  }
}

TEST_F(BatchTest, AFailureIsReportedWithTheFileThatFailed) {
  // Hour 1 is a plain file, hour 5 damaged in one form or another: the report
  // names what failed as the hour's line names it (the file; the archive's
  // path, "\\", the member) or the archive whose own bytes are damaged. With
  // products every hour reaches them in its turn, without them the packed
  // hours are folded on the workers: both report the same.
  const std::string rw = Pattern(1).Bytes();
  const std::string gz = Gzip(rw);
  auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  auto member = [](int hour) {
    std::string name = HourName(2016, 7, 1, hour, 50);
    return name.substr(name.rfind('\\') + 1);
  };
  const std::string h5 = HourName(2016, 7, 1, 5, 50), m5 = member(5);
  const std::string month = "2016\\07\\RW201607.tar";
  const std::string daily = month + "\\RW20160701.tar.gz";
  const std::string ended = "Versuch hinter dem Dateiende zu lesen";
  const std::string damaged = "E/A-Fehler 23";
  const struct {
    const char* what;
    std::string file, bytes;  // below the root
    std::string named;        // by the report, below the root
    std::string message;
  } kCases[] = {
      {"plain file cut", h5, rw.substr(0, 5000), h5, ended},
      {".gz file cut", h5 + ".gz", gz.substr(0, gz.size() / 2), h5 + ".gz",
       ended},
      {".gz file in the root with a CRC wrong", m5 + ".gz",
       changed(gz, gz.size() - 7), m5 + ".gz", damaged},
      {"member cut in its cells", month, Tar({{m5, rw.substr(0, 1000)}}),
       month + "\\" + m5, ended},
      {"archive header's checksum wrong", month, changed(Tar({{m5, rw}}), 10),
       month, damaged},
      {".gz member of a daily archive with a CRC wrong", month,
       Tar({{"RW20160701.tar.gz",
             Gzip(Tar({{m5 + ".gz", changed(gz, gz.size() - 6)}}))}}),
       daily + "\\" + m5 + ".gz", damaged},
      {"daily archive whose gzip stream is damaged", month,
       Tar({{"RW20160701.tar.gz", changed(Gzip(Tar({{m5 + ".gz", gz}})), 3)}}),
       daily, damaged},
  };
  for (const auto& c : kCases) {
    for (bool products : {false, true}) {
      std::filesystem::remove_all(dir_ / "arch");
      std::filesystem::remove_all(dir_ / "out");
      MakeDirs(dir_ / "out");
      dir_.Put("arch/" + HourName(2016, 7, 1, 1, 50), rw);
      dir_.Put("arch/" + c.file, c.bytes);
      std::vector<std::string> args = {"2016-07-01", "2016-07-02", "arch/",
                                       "out"};
      if (products) args.insert(args.begin(), {"-d", "1,3"});
      ProgramRun run = Batch(args);
      const std::string what =
          std::string(c.what) + (products ? ", with products" : "");
      EXPECT_EQ(run.exit_code, 1) << what;
      EXPECT_EQ(run.err,
                ErrorText("rwmaxima: arch/" + c.named + ": " + c.message))
          << what;
      EXPECT_TRUE(Entries("out").empty()) << what;
    }
  }
}

TEST_F(BatchTest, AResultReplacesAnEarlierOne) {
  PutHour(2016, 7, 1, 0, Pattern(1), {});
  dir_.Put("Maxima_20160701_20160702.asc", "an earlier run's result");
  ProgramRun run = Batch({"2016-07-01", "2016-07-02", "arch"});
  EXPECT_EQ(run.exit_code, 0);
  ExpectedGrid expected;
  expected.Offer(Pattern(1));
  EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"Maxima_20160701_20160702.asc",
                                      "Maxima_20160701_20160702.prj", "arch"}));
}

// The four files of `-d 1,3` over 1 July 2016 in "out/", each holding the
// text "earlier " and its name, as an earlier run left them.
class EarlierResultsTest : public BatchTest {
 protected:
  static constexpr const char* kStem = "Maxima_20160701_20160702";
  void SetUp() override {
    PutHour(2016, 7, 1, 0, Pattern(1), {});
    MakeDirs(dir_ / "out");
    for (const std::string& name : Names()) {
      dir_.Put("out/" + name, "earlier " + name);
    }
  }
  static std::vector<std::string> Names() {
    std::string stem = kStem;
    return {stem + ".asc", stem + ".prj", stem + "_3h.asc", stem + "_3h.prj"};
  }
  // The name as the program joins it below "out".
  static std::string Joined(const std::string& name) {
    return "out" + Separator() + name;
  }
  void ExpectEarlierFilesKept() const {
    for (const std::string& name : Names()) {
      if (std::filesystem::is_directory(dir_ / ("out/" + name))) continue;
      EXPECT_EQ(ReadFile(dir_ / ("out/" + name)), "earlier " + name) << name;
    }
  }
  ProgramRun Products() const {
    return Batch(
        {"-v", "-d", "1,3", "2016-07-01", "2016-07-02", "arch", "out"});
  }
};

TEST_F(EarlierResultsTest, ATargetThatCannotBeReplacedEndsTheRunBeforeTheScan) {
  // Nothing is read: no hourly line, no summary, no temporary file.
  static const struct {
    std::string directory;  // made in "out"
  } kCases[] = {
      {std::string(kStem) + "_3h.asc"},
      {std::string(kStem) + "_3h.prj.tmp"},
      {std::string(kStem) + ".asc.old"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.directory);
    std::filesystem::remove_all(dir_ / ("out/" + c.directory));
    MakeDirs(dir_ / ("out/" + c.directory));
    std::vector<std::string> before = Entries("out");
    ProgramRun run = Products();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, ErrorText("rwmaxima: " + Joined(c.directory) +
                                 ": Dateizugriff verweigert"));
    EXPECT_EQ(Entries("out"), before);
    ExpectEarlierFilesKept();
    std::filesystem::remove_all(dir_ / ("out/" + c.directory));
    if (c.directory.ends_with("_3h.asc")) {
      dir_.Put("out/" + c.directory, "earlier " + c.directory);
    }
  }
}

TEST_F(EarlierResultsTest, AFolderThatIsNotWritableEndsTheRunBeforeTheScan) {
  if (ForWindows()) GTEST_SKIP() << "Linux permissions";
  ::chmod((dir_ / "out").c_str(), 0555);
  ProgramOptions options = Options("");
  options.args = {"-d", "1,3", "2016-07-01", "2016-07-02", "arch", "out"};
  options.as_nobody = true;
  ::chmod(dir_.path().c_str(), 0777);
  ::chmod((dir_ / "arch").c_str(), 0755);
  // A copy that nobody can run, wherever the build lies.
  std::filesystem::copy_file(RWMAXIMA_EXE, dir_ / "rwmaxima");
  ::chmod((dir_ / "rwmaxima").c_str(), 0755);
  options.executable = dir_ / "rwmaxima";
  ProgramRun run = RunRwmaxima(options);
  ::chmod((dir_ / "out").c_str(), 0755);
  if (run.exit_code == 125 || run.exit_code == 127)
    GTEST_SKIP() << "nobody cannot be become or cannot reach " << dir_.path();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            ErrorText("rwmaxima: " + Joined(std::string(kStem) + ".asc") +
                      ": Dateizugriff verweigert"));
  EXPECT_EQ(Entries("out"), Names());
  ExpectEarlierFilesKept();
}

TEST_F(EarlierResultsTest, AReplacedRasterTakesItsStatisticsWithIt) {
  // GIS programs keep a raster's statistics beside it as NAME.asc.aux.xml;
  // they are stale once the raster is replaced, and kept with it where the
  // run fails.
  const std::string statistics = std::string(kStem) + "_3h.asc.aux.xml";
  dir_.Put("out/" + statistics, "statistics of the earlier cells");
  std::string cut = Pattern(2).Bytes();
  dir_.Put("arch/" + HourName(2016, 7, 1, 1, 50), cut.substr(0, 100));
  ProgramRun failed = Products();
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(ReadFile(dir_ / ("out/" + statistics)),
            "statistics of the earlier cells");
  ExpectEarlierFilesKept();

  std::filesystem::remove(dir_.Path("arch/" + HourName(2016, 7, 1, 1, 50)));
  ProgramRun run = Products();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Entries("out"), Names());
  ExpectedGrid expected;
  expected.Offer(Pattern(1));
  EXPECT_TRUE(ReadFile(dir_ / ("out/" + std::string(kStem) + ".asc")) ==
              expected.RasterFile());
}

TEST_F(EarlierResultsTest, AFailedReplacementPutsTheEarlierFilesBack) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs";
  // Hour 1 is a FIFO: once the scan opens it, long after the check of the
  // earlier files, the 3-hour raster's name becomes a directory, which no
  // file can replace. The 1-hour pair has taken its names by then; it goes
  // again, and every earlier file is back.
  const std::string fifo = dir_.Path("arch/" + HourName(2016, 7, 1, 1, 50));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string blocked = dir_ / ("out/" + std::string(kStem) + "_3h.asc");
  std::atomic<bool> run_over{false}, opened{false};
  std::thread writer([&] {
    ::signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    // A writer's open that does not block succeeds only once a reader has
    // the FIFO open.
    while (!run_over &&
           (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    opened = true;
    std::filesystem::remove(blocked);
    std::filesystem::create_directory(blocked);
    ::fcntl(fd, F_SETFL, 0);
    std::string bytes = Pattern(2).Bytes();
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  ProgramRun run =
      Batch({"-d", "1,3", "2016-07-01", "2016-07-02", "arch", "out"});
  run_over = true;
  writer.join();
  ASSERT_TRUE(opened) << "the scan never opened the FIFO";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            ErrorText("rwmaxima: " + Joined(std::string(kStem) + "_3h.asc") +
                      ": Dateizugriff verweigert"));
  EXPECT_EQ(Entries("out"), Names());
  ExpectEarlierFilesKept();
}

TEST_F(EarlierResultsTest, ANameOverTheLimitIsAUsageErrorBeforeTheScan) {
  // The limit counts the name as joined; the results fit, but not every
  // temporary or set-aside name does. `length` is that of the folder's
  // name with its separator.
  const std::string statistics = std::string(kStem) + ".asc.aux.xml";
  static const struct {
    std::size_t length;
    bool with_statistics;  // an earlier NAME.asc.aux.xml to set aside
    std::string name;      // the one named, after the folder
  } kCases[] = {
      // Maxima_20160701_20160702.asc fits in 259, its .tmp does not.
      {229, false, std::string(kStem) + ".asc.tmp"},
      // The 1-hour names fit, the 3-hour result's temporary does not.
      {225, false, std::string(kStem) + "_3h.asc.tmp"},
      // Every result name fits; the earlier statistics set aside do not.
      {220, true, std::string(kStem) + ".asc.aux.xml.old"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string folder(c.length - 1, 'f');
    std::filesystem::remove_all(dir_ / folder);
    MakeDirs(dir_ / folder);
    if (c.with_statistics) dir_.Put(folder + "/" + statistics, "statistics");
    ProgramRun run =
        Batch({"-v", "-d", "1,3", "2016-07-01", "2016-07-02", "arch", folder});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, ErrorText("rwmaxima: Dateiname '" + folder +
                                 Separator() + c.name +
                                 "' ist länger als 259 Zeichen; mehr mit "
                                 "'rwmaxima --help'"));
    EXPECT_EQ(Entries(folder).size(), c.with_statistics ? 1u : 0u);
  }
}

// An archive of a few hours whose cells are computed from their hour: a
// background that every cell shares, and special cells with large values,
// flagged words and bit 12 set, of which one never holds a value.
class ProductArchive {
 public:
  static constexpr int kSpecial = 40;

  explicit ProductArchive(std::vector<int> hours) : hours_(std::move(hours)) {
    for (int i = 0; i < kSpecial; ++i) {
      special_.push_back(RwCells::Index(1 + 23 * i, 900 - 19 * i));
    }
  }
  // The word of special cell `i` (kSpecial: the background) at hour `h`.
  static std::uint16_t Word(int i, int h) {
    if (i == kSpecial) return static_cast<std::uint16_t>(h % 3);
    int v = i % 5 == 0 ? 4095 : (i * 37 + h * 11) % 4096;
    std::uint16_t w = static_cast<std::uint16_t>(v);
    if (i % 3 == 1) w |= 0x1000;
    // Every fifth cell (4095 in each hour) has complete windows of any
    // length, whose sums pass 16 bits.
    if ((i % 5 != 0 && (i + h) % 7 == 0) || i == 4) w |= 0x2000;
    return w;
  }
  // Writes each hour's file below "arch/", hours counted from 00 UTC of
  // `first`.
  void Put(const ScopedTempDir& dir, int y, int m, int d) const {
    for (int h : hours_) {
      RwCells cells(Word(kSpecial, h));
      for (int i = 0; i < kSpecial; ++i) {
        cells.Set(special_[i] % 900 + 1, special_[i] / 900 + 1, Word(i, h));
      }
      // Hours past the day run into the next days (at most into July 2016
      // from June, as the tests use).
      int day = d + h / 24, month = m;
      int length = m == 6 ? 30 : 31;
      if (day > length) day -= length, ++month;
      dir.Put("arch/" + HourName(y, month, day, h % 24, 50), cells.Bytes());
    }
  }

  // What a cell gives for the hours `first` to `end` - 1 of the period.
  struct Cell {
    std::map<int, std::pair<std::int32_t, int>> best;  // k: sum, end hour
    std::int32_t valid = 0;
    int index = 0;  // the special cell's, or kSpecial
  };
  Cell Compute(int i, int first, int end, const std::vector<int>& ks) const {
    std::vector<int> values;  // -1: no value
    for (int h = first; h < end; ++h) {
      bool found = std::find(hours_.begin(), hours_.end(), h) != hours_.end();
      std::uint16_t w = Word(i, h);
      values.push_back(found && (w & 0xE000) == 0 ? w & 0x0FFF : -1);
    }
    Cell cell;
    cell.index = i;
    for (int v : values) cell.valid += v >= 0;
    for (int k : ks) {
      std::pair<std::int32_t, int> best = {-1, -1};
      for (int e = k - 1; e < static_cast<int>(values.size()); ++e) {
        std::int32_t sum = 0;
        bool complete = true;
        for (int h = e - k + 1; h <= e; ++h) {
          complete = complete && values[h] >= 0;
          sum += values[h];
        }
        if (complete && sum > best.first) best = {sum, e};
      }
      cell.best[k] = best;
    }
    return cell;
  }

  // The episodes of special cell `i` (kSpecial: the background) in the
  // hours `first` to `end` - 1: runs of window ends, each window of `k`
  // hours complete and its sum at least `tenths`; -1 where no window is
  // complete.
  std::int32_t Episodes(int i, int first, int end, int k,
                        std::int32_t tenths) const {
    std::int32_t episodes = -1;
    bool before = false;
    for (int e = first + k - 1; e < end; ++e) {
      std::int32_t sum = 0;
      bool complete = true;
      for (int h = e - k + 1; h <= e; ++h) {
        bool found = std::find(hours_.begin(), hours_.end(), h) != hours_.end();
        std::uint16_t w = Word(i, h);
        complete = complete && found && (w & 0xE000) == 0;
        sum += w & 0x0FFF;
      }
      if (complete) episodes = std::max(episodes, 0);
      bool now = complete && sum >= tenths;
      episodes += now && !before;
      before = now;
    }
    return episodes;
  }

  // The raster in which every cell shows what `show` makes of its Cell.
  std::string Raster(int first, int end, const std::vector<int>& ks,
                     const std::function<std::int64_t(const Cell&)>& show,
                     bool decimal_point) const {
    std::map<int, std::int64_t> shown;
    for (int i = 0; i < kSpecial; ++i) {
      shown[special_[i]] = show(Compute(i, first, end, ks));
    }
    std::string background =
        std::to_string(show(Compute(kSpecial, first, end, ks))) + " ";
    std::string file = ExpectedGrid().RasterFile(decimal_point).substr(0, 93);
    for (int y = 900; y >= 1; --y) {
      for (int x = 1; x <= 900; ++x) {
        auto it = shown.find(RwCells::Index(x, y));
        file +=
            it == shown.end() ? background : std::to_string(it->second) + " ";
      }
    }
    return file;
  }

 private:
  std::vector<int> hours_;
  std::vector<int> special_;
};

// YYYYMMDDHH of hour `h` after 00 UTC of 30 June 2016.
std::int64_t StampFrom30June(int h) {
  int day = 30 + h / 24, month = 6;
  if (day > 30) day -= 30, month = 7;
  return ((2016 * 100 + month) * 100 + day) * 100LL + h % 24;
}

TEST_F(BatchTest, ProductsAgainstAComputationCellByCell) {
  // Hours 2 to 28 cross the month's end at hour 24, hours 29 and 30 are
  // missing, then a few more; the period's first and last hours are gone.
  std::vector<int> hours;
  for (int h = 2; h < 34; ++h) {
    if (h != 29 && h != 30) hours.push_back(h);
  }
  for (int h = 40; h < 46; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  const std::vector<int> ks = {1, 2, 3, 5, 24};
  for (bool nodata : {false, true}) {
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<std::string> args = {"--durations=24,1,5,3,2", "--hour-of-max",
                                     "--valid-hours"};
    if (nodata) args.push_back("--nodata");
    for (const char* operand : {"2016-06-30", "2016-07-02", "arch", "out"}) {
      args.push_back(operand);
    }
    ProgramRun run = Batch(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Stunden gelesen: 36, fehlend: 12, Ergebnisse: 11\r\n");
    std::int64_t none = nodata ? -1 : 0;
    const std::string stem = "out/Maxima_20160630_20160702";
    for (int k : ks) {
      std::string name = k == 1 ? stem : stem + "_" + std::to_string(k) + "h";
      EXPECT_TRUE(ReadFile(dir_ / (name + ".asc")) ==
                  archive.Raster(
                      0, 48, ks,
                      [&](const ProductArchive::Cell& c) {
                        std::int32_t sum = c.best.at(k).first;
                        return sum >= 0 ? sum : none;
                      },
                      false))
          << name << (nodata ? " with --nodata" : "");
      name = stem + "_" + std::to_string(k) + "h_Zeit";
      EXPECT_TRUE(ReadFile(dir_ / (name + ".asc")) ==
                  archive.Raster(
                      0, 48, ks,
                      [&](const ProductArchive::Cell& c) {
                        int end = c.best.at(k).second;
                        return end >= 0 ? StampFrom30June(end) : none;
                      },
                      false))
          << name << (nodata ? " with --nodata" : "");
      EXPECT_EQ(ReadFile(dir_ / (name + ".prj")), ShippedProjection());
    }
    EXPECT_TRUE(ReadFile(dir_ / (stem + "_Stunden.asc")) ==
                archive.Raster(
                    0, 48, ks,
                    [&](const ProductArchive::Cell& c) {
                      return c.valid > 0 ? c.valid : none;
                    },
                    false))
        << "valid hours" << (nodata ? " with --nodata" : "");
    EXPECT_EQ(Entries("out").size(), 22u);
  }
}

TEST_F(BatchTest, ExceedanceCountsAgainstAComputationCellByCell) {
  // The hours of the test above: the month's end at hour 24, hours 29 and
  // 30 missing inside episodes, the period's first and last hours gone. The
  // background's 1-hour values run 0, 1, 2 (every 3-hour window sums to 3),
  // the special cells' reach 409.5 mm, some flagged inside episodes.
  std::vector<int> hours;
  for (int h = 2; h < 34; ++h) {
    if (h != 29 && h != 30) hours.push_back(h);
  }
  for (int h = 40; h < 46; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  const struct {
    const char* option;
    int k;
    std::int32_t tenths;
    const char* name;  // after the stem
  } kThresholds[] = {
      {"1:0.2", 1, 2, "_1h_0.2mm"},
      {"1h:200", 1, 2000, "_1h_200mm"},
      {"3:0,3", 3, 3, "_3h_0.3mm"},
      {"3:0.4", 3, 4, "_3h_0.4mm"},
      {"3h:600.0", 3, 6000, "_3h_600mm"},
      {"6:1200.5", 6, 12005, "_6h_1200.5mm"},
      {"24:1", 24, 10, "_24h_1mm"},
  };
  const struct {
    std::vector<std::string> options;
    std::vector<std::pair<int, int>> segments;  // first and end hour
    std::vector<std::string> stems;
  } kRuns[] = {
      {{"-d", "1,3"}, {{0, 48}}, {"out/Maxima_20160630_20160702"}},
      {{"-d", "1,3", "--nodata"}, {{0, 48}}, {"out/Maxima_20160630_20160702"}},
      // No window reaches over the month's end.
      {{"--split=month"},
       {{0, 24}, {24, 48}},
       {"out/Maxima_20160630_20160701", "out/Maxima_20160701_20160702"}},
  };
  for (const auto& r : kRuns) {
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<std::string> args = r.options;
    for (const auto& t : kThresholds) {
      args.push_back("--exceed");
      args.push_back(t.option);
    }
    for (const char* operand : {"2016-06-30", "2016-07-02", "arch", "out"})
      args.push_back(operand);
    ProgramRun run = Batch(args);
    std::string shown = r.options.back();
    ASSERT_EQ(run.exit_code, 0) << shown << run.err;
    const bool nodata = shown == "--nodata";
    std::vector<std::string> files;
    for (std::size_t s = 0; s < r.segments.size(); ++s) {
      const auto [first, end] = r.segments[s];
      for (const auto& t : kThresholds) {
        std::string name = r.stems[s] + t.name;
        files.push_back(name.substr(4) + ".asc");
        files.push_back(name.substr(4) + ".prj");
        EXPECT_TRUE(ReadFile(dir_ / (name + ".asc")) ==
                    archive.Raster(
                        first, end, {},
                        [&](const ProductArchive::Cell& c) -> std::int64_t {
                          std::int32_t e = archive.Episodes(c.index, first, end,
                                                            t.k, t.tenths);
                          return e >= 0 ? e : nodata ? -1 : 0;
                        },
                        false))
            << name << " of " << shown;
        EXPECT_EQ(ReadFile(dir_ / (name + ".prj")), ShippedProjection());
      }
      // The sums of a duration -d does not name are not written.
      files.push_back(r.stems[s].substr(4) + ".asc");
      files.push_back(r.stems[s].substr(4) + ".prj");
      if (r.options[0] == "-d") {
        files.push_back(r.stems[s].substr(4) + "_3h.asc");
        files.push_back(r.stems[s].substr(4) + "_3h.prj");
      }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Entries("out"), files) << shown;
    const std::size_t results = files.size() / 2;
    EXPECT_EQ(run.out, "Stunden gelesen: 36, fehlend: 12, Ergebnisse: " +
                           std::to_string(results) + "\r\n")
        << shown;
  }
  // Where the computation counts episodes at all.
  std::int32_t many = 0;
  for (int i = 0; i <= ProductArchive::kSpecial; ++i) {
    many = std::max(many, archive.Episodes(i, 0, 48, 1, 2000));
  }
  EXPECT_GE(many, 2);
  EXPECT_EQ(archive.Episodes(ProductArchive::kSpecial, 0, 48, 3, 3), 3);
  EXPECT_EQ(archive.Episodes(ProductArchive::kSpecial, 0, 48, 3, 4), 0);
}

TEST_F(BatchTest, HourOfMaxAndValidHoursEachWithoutDurations) {
  // Either option alone, with the 1-hour maxima only: its own result beside
  // the maxima, as the computation gives them.
  std::vector<int> hours;
  for (int h = 2; h < 34; ++h) {
    if (h != 29 && h != 30) hours.push_back(h);
  }
  for (int h = 40; h < 46; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  const std::string stem = "Maxima_20160630_20160702";
  auto maximum = [](const ProductArchive::Cell& c) -> std::int64_t {
    return std::max(c.best.at(1).first, 0);
  };
  auto hour_of_max = [](const ProductArchive::Cell& c) -> std::int64_t {
    int end = c.best.at(1).second;
    return end >= 0 ? StampFrom30June(end) : 0;
  };
  auto valid = [](const ProductArchive::Cell& c) -> std::int64_t {
    return c.valid;
  };
  const struct {
    const char* option;
    std::string product;  // its file's name after the stem
    std::function<std::int64_t(const ProductArchive::Cell&)> show;
  } kCases[] = {
      {"--hour-of-max", "_1h_Zeit", hour_of_max},
      {"--valid-hours", "_Stunden", valid},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    ProgramRun run =
        Batch({c.option, "2016-06-30", "2016-07-02", "arch", "out"});
    EXPECT_EQ(run.exit_code, 0) << c.option;
    EXPECT_EQ(run.out, "Stunden gelesen: 36, fehlend: 12, Ergebnisse: 2\r\n")
        << c.option;
    EXPECT_EQ(run.err, "") << c.option;
    EXPECT_EQ(Entries("out"),
              (std::vector<std::string>{stem + ".asc", stem + ".prj",
                                        stem + c.product + ".asc",
                                        stem + c.product + ".prj"}))
        << c.option;
    EXPECT_TRUE(ReadFile(dir_ / ("out/" + stem + ".asc")) ==
                archive.Raster(0, 48, {1}, maximum, false))
        << "the maxima with " << c.option;
    EXPECT_TRUE(ReadFile(dir_ / ("out/" + stem + c.product + ".asc")) ==
                archive.Raster(0, 48, {1}, c.show, false))
        << c.product << " with " << c.option;
  }
}

TEST_F(BatchTest, WindowsNeverCrossASplit) {
  std::vector<int> hours;
  for (int h = 18; h < 30; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  ProgramRun run =
      Batch({"--split=month", "-d", "3,6", "--hour-of-max", "--decimal-point",
             "2016-06-30", "2016-07-02", "arch/"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<int> ks = {3, 6};
  static const struct {
    const char* stem;
    int first, end;
  } kSegments[] = {
      {"Maxima_20160630_20160701", 0, 24},
      {"Maxima_20160701_20160702", 24, 48},
  };
  for (const auto& segment : kSegments) {
    for (int k : ks) {
      std::string name =
          std::string(segment.stem) + "_" + std::to_string(k) + "h";
      EXPECT_TRUE(ReadFile(dir_ / (name + ".asc")) ==
                  archive.Raster(
                      segment.first, segment.end, ks,
                      [&](const ProductArchive::Cell& c) {
                        return std::max(c.best.at(k).first, 0);
                      },
                      true))
          << name;
      EXPECT_TRUE(ReadFile(dir_ / (name + "_Zeit.asc")) ==
                  archive.Raster(
                      segment.first, segment.end, ks,
                      [&](const ProductArchive::Cell& c) {
                        int end = c.best.at(k).second;
                        return end >= 0 ? StampFrom30June(segment.first + end)
                                        : 0;
                      },
                      true))
          << name << "_Zeit";
    }
  }
  // Four products of each month, each with its projection; no 1-hour result
  // was asked for.
  EXPECT_EQ(Entries(".").size(), 17u);
}

// A result written into a FIFO blocks its writer until the test reads it:
// the signal comes while the program is writing, whatever the machine's
// speed.
class InterruptTest : public BatchTest {
 protected:
  // Runs the program with `args` (none: the dialogue with `input`) and,
  // once it has written `result` (a FIFO made here) in part, sends it
  // `signal_number`. Returns the run.
  ProgramRun InterruptWhileWriting(const std::string& result, int signal_number,
                                   std::vector<std::string> args,
                                   const std::string& input = "") {
    std::string fifo = dir_ / result;
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ProgramOptions options = Options(input);
    options.args = std::move(args);
    options.on_first_output = [fifo, signal_number](pid_t pid) {
      // Opened at once; the program's open for writing then finds a reader.
      int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      char buffer[4096];
      bool signalled = false;
      for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // A guard against a program that never writes, not a timing.
        if (::poll(&p, 1, 120000) <= 0) {
          ADD_FAILURE() << "the result was never written";
          break;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;  // the writer is gone
        if (!signalled) {
          ::kill(pid, signal_number);
          signalled = true;
        }
      }
      ::close(fd);
    };
    return RunRwmaxima(options);
  }
};

TEST_F(InterruptTest, TheDialoguesResultGoesWithTheProcess) {
  if (ForWindows())
    GTEST_SKIP() << "Linux signals; Ctrl+C under Wine elsewhere";
  PutHour(2016, 7, 1, 0, Pattern(1), {});
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ProgramRun run =
        InterruptWhileWriting("Maxima_20160701_20160702.asc", signal_number, {},
                              Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
    EXPECT_EQ(run.exit_code, -signal_number);
    EXPECT_FALSE(PathExists(dir_ / "Maxima_20160701_20160702.asc"))
        << "signal " << signal_number;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(InterruptTest, ABatchLeavesNoProductAndKeepsTheEarlierFiles) {
  if (ForWindows()) GTEST_SKIP() << "Linux signals";
  PutHour(2016, 6, 30, 0, Pattern(1), {});
  dir_.Put("Maxima_20160701_20160702.asc", "an earlier run's result");
  // June's result is complete when July's is being written; both go.
  ProgramRun run = InterruptWhileWriting(
      "Maxima_20160701_20160702.asc.tmp", SIGTERM,
      {"-v", "--split=month", "2016-06-30", "2016-07-02", "arch"});
  EXPECT_EQ(run.exit_code, -SIGTERM);
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"Maxima_20160701_20160702.asc", "arch"}));
  EXPECT_EQ(ReadFile(dir_ / "Maxima_20160701_20160702.asc"),
            "an earlier run's result");
}

TEST_F(InterruptTest, ABatchOfGeoTiffsLeavesNoProductAndKeepsTheEarlierFiles) {
  if (ForWindows()) GTEST_SKIP() << "Linux signals";
  // Random cells, which deflate cannot pack into a pipe's buffer: the
  // program is still writing when the signal comes.
  PutHour(2016, 6, 30, 0, RwCells::Random(1), {});
  PutHour(2016, 7, 1, 0, RwCells::Random(2), {});
  // One series file of both months.
  dir_.Put("Maxima_20160630_20160702.tif", "an earlier run's result");
  ProgramRun run =
      InterruptWhileWriting("Maxima_20160630_20160702.tif.tmp", SIGTERM,
                            {"-v", "--format=tif", "--split=month",
                             "2016-06-30", "2016-07-02", "arch"});
  EXPECT_EQ(run.exit_code, -SIGTERM);
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"Maxima_20160630_20160702.tif", "arch"}));
  EXPECT_EQ(ReadFile(dir_ / "Maxima_20160630_20160702.tif"),
            "an earlier run's result");
}

TEST_F(BatchTest, ProductsOfPackedHoursEqualThoseOfTheUnpackedTree) {
  // The products take every hour in its turn: packed hours, inflated ahead
  // on the workers, wait for theirs. More hours in the month's archive than
  // may wait at once.
  std::vector<int> hours;
  for (int h = 18; h < 64; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  const std::vector<std::string> args = {
      "-d",         "3,6",        "--hour-of-max", "--valid-hours",
      "2016-06-30", "2016-07-03", "arch/"};
  auto with_out = [&](const std::string& out) {
    std::vector<std::string> all = args;
    all.push_back(out);
    return all;
  };
  MakeDirs(dir_ / "unpacked");
  MakeDirs(dir_ / "packed");
  ProgramRun unpacked = Batch(with_out("unpacked"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  // 30 June as .gz files; July in a gzipped tar of .gz members.
  std::vector<TarMember> members;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir_ / "arch")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    std::string bytes = ReadFile(entry.path());
    std::filesystem::remove(entry.path());
    if (entry.path().parent_path().filename() == "06") {
      dir_.Put("arch/2016/06/" + name + ".gz", Gzip(bytes));
    } else {
      members.push_back({name + ".gz", Gzip(bytes)});
    }
  }
  std::sort(
      members.begin(), members.end(),
      [](const TarMember& a, const TarMember& b) { return a.name < b.name; });
  dir_.Put("arch/2016/RW201607.tar.gz", Gzip(Tar(members)));
  ProgramRun packed = Batch(with_out("packed"));
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  std::vector<std::string> files = Entries("unpacked");
  EXPECT_EQ(Entries("packed"), files);
  EXPECT_EQ(files.size(), 10u);
  for (const std::string& file : files) {
    EXPECT_TRUE(ReadFile(dir_ / ("packed/" + file)) ==
                ReadFile(dir_ / ("unpacked/" + file)))
        << file;
  }
}

TEST_F(BatchTest, ProductsOfAFlatFolderEqualThoseOfTheUnpackedTree) {
  // The weather service's folder of recent hours as downloaded: every hour's
  // file directly in the root, here 30 June gzipped and July plain, read in
  // the hours' turn as from the month folders.
  std::vector<int> hours;
  for (int h = 18; h < 64; ++h) hours.push_back(h);
  ProductArchive archive(hours);
  archive.Put(dir_, 2016, 6, 30);
  auto args = [](const std::string& out) {
    return std::vector<std::string>{
        "-d", "3,6", "--valid-hours", "2016-06-30", "2016-07-03", "arch/", out};
  };
  MakeDirs(dir_ / "unpacked");
  MakeDirs(dir_ / "flat");
  ProgramRun unpacked = Batch(args("unpacked"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  std::vector<std::pair<std::string, std::string>> flat;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir_ / "arch")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    std::string bytes = ReadFile(entry.path());
    if (entry.path().parent_path().filename() == "06") {
      flat.emplace_back(name + ".gz", Gzip(bytes));
    } else {
      flat.emplace_back(name, bytes);
    }
  }
  std::filesystem::remove_all(dir_ / "arch");
  for (const auto& [name, bytes] : flat) dir_.Put("arch/" + name, bytes);
  ProgramRun run = Batch(args("flat"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, unpacked.out);
  std::vector<std::string> files = Entries("unpacked");
  EXPECT_EQ(Entries("flat"), files);
  EXPECT_EQ(files.size(), 6u);
  for (const std::string& file : files) {
    EXPECT_TRUE(ReadFile(dir_ / ("flat/" + file)) ==
                ReadFile(dir_ / ("unpacked/" + file)))
        << file;
  }
}

}  // namespace

namespace {

// An hour's file as a month archive holds it.
struct HourFile {
  int day;
  std::string name;
  std::string bytes;
};

// The files below "arch/" of `dir`, taken out of it, in hour order.
std::vector<HourFile> TakeHourFiles(const ScopedTempDir& dir) {
  std::vector<HourFile> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir / "arch")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    files.push_back(
        {std::stoi(name.substr(19, 2)), name, ReadFile(entry.path().string())});
  }
  std::filesystem::remove_all(dir / "arch");
  std::sort(
      files.begin(), files.end(),
      [](const HourFile& a, const HourFile& b) { return a.name < b.name; });
  return files;
}

enum class Order { kInOrder, kReversed, kShuffled };

// `items` in `order`; the shuffle is fixed (a seeded Fisher-Yates).
template <typename T>
std::vector<T> Ordered(std::vector<T> items, Order order) {
  if (order == Order::kReversed) std::reverse(items.begin(), items.end());
  if (order == Order::kShuffled) {
    std::uint32_t x = 20160701;
    for (std::size_t i = items.size(); i > 1; --i) {
      x = x * 1103515245u + 12345u;
      std::swap(items[i - 1], items[(x >> 8) % i]);
    }
  }
  return items;
}

// Tar members of `files`, each gzipped with a ".gz" name where `gz`.
std::vector<TarMember> Members(const std::vector<HourFile>& files, bool gz) {
  std::vector<TarMember> members;
  for (const HourFile& f : files) {
    members.push_back({"2016/07/" + f.name + (gz ? ".gz" : ""),
                       gz ? Gzip(f.bytes) : f.bytes});
  }
  return members;
}

// A tar of daily gzipped tars of the days of `files`: the days in the order
// of their first file, each day's files in their order.
std::string DailyTars(const std::vector<HourFile>& files) {
  std::vector<std::pair<int, std::vector<HourFile>>> days;
  for (const HourFile& f : files) {
    auto day = std::find_if(days.begin(), days.end(),
                            [&](const auto& d) { return d.first == f.day; });
    if (day == days.end()) day = days.insert(days.end(), {f.day, {}});
    day->second.push_back(f);
  }
  std::vector<TarMember> members;
  for (const auto& [day, list] : days) {
    char name[32];
    std::snprintf(name, sizeof name, "RW201607%02d.tar.gz", day);
    members.push_back({name, Gzip(Tar(Members(list, true)))});
  }
  return Tar(members);
}

}  // namespace

TEST_F(BatchTest, ProductsReadAMonthArchiveInAnyMemberOrder) {
  // Every hour present reaches the products in its turn, whatever order the
  // archive holds its members in (a tar of a folder lists them as the folder
  // does); hours 5, 17 and 30 are missing.
  std::vector<int> hours;
  for (int h = 0; h < 48; ++h) {
    if (h != 5 && h != 17 && h != 30) hours.push_back(h);
  }
  ProductArchive(hours).Put(dir_, 2016, 7, 1);
  const std::vector<std::string> args = {
      "-d",         "1,3",        "--hour-of-max", "--valid-hours",
      "2016-07-01", "2016-07-03", "arch/"};
  auto run_into = [&](const std::string& out) {
    MakeDirs(dir_ / out);
    std::vector<std::string> all = args;
    all.push_back(out);
    return Batch(all);
  };
  const ProgramRun unpacked = run_into("unpacked");
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  ASSERT_EQ(unpacked.out, "Stunden gelesen: 45, fehlend: 3, Ergebnisse: 5\r\n");
  const std::vector<std::string> results = Entries("unpacked");
  ASSERT_EQ(results.size(), 10u);
  const std::vector<HourFile> files = TakeHourFiles(dir_);
  ASSERT_EQ(files.size(), hours.size());

  // Later members of hours already found, which must be passed over: hour 8
  // under its minute-45 name, hour 20 under its own.
  auto with_seconds = [&](std::vector<HourFile> ordered) {
    const std::string other = Pattern(99).Bytes();
    for (const std::string stamp : {"0108", "0120"}) {
      auto it = std::find_if(
          ordered.begin(), ordered.end(),
          [&](const HourFile& f) { return f.name.substr(19, 4) == stamp; });
      HourFile second = *it;
      second.bytes = other;
      if (stamp == "0108") second.name.replace(23, 2, "45");
      ordered.insert(it + 1, second);
    }
    return ordered;
  };
  const struct Form {
    const char* what;
    const char* path;
    std::function<std::string(const std::vector<HourFile>&)> make;
  } kForms[] = {
      {"a tar of plain members", "arch/2016/07/RW201607.tar",
       [](const std::vector<HourFile>& f) { return Tar(Members(f, false)); }},
      {"a gzipped tar of .gz members", "arch/2016/RW201607.tar.gz",
       [](const std::vector<HourFile>& f) {
         return Gzip(Tar(Members(f, true)));
       }},
      {"a gzipped tar of plain members", "arch/RW-201607.tar.gz",
       [](const std::vector<HourFile>& f) {
         return Gzip(Tar(Members(f, false)), 1);
       }},
      {"a tar of daily gzipped tars", "arch/2016/07/RW-201607.tar",
       [](const std::vector<HourFile>& f) { return DailyTars(f); }},
      {"a gzipped tar of daily gzipped tars", "arch/2016/RW-201607.tar.gz",
       [](const std::vector<HourFile>& f) { return Gzip(DailyTars(f)); }},
  };
  int n = 0;
  for (const Form& form : kForms) {
    for (Order order : {Order::kInOrder, Order::kReversed, Order::kShuffled}) {
      std::string what = std::string(form.what) + ", order " +
                         std::to_string(static_cast<int>(order));
      dir_.Put(form.path, form.make(with_seconds(Ordered(files, order))));
      std::string out = "packed" + std::to_string(n++);
      ProgramRun packed = run_into(out);
      EXPECT_EQ(packed.exit_code, 0) << what << ": " << packed.err;
      EXPECT_EQ(packed.out, unpacked.out) << what;
      EXPECT_EQ(packed.err, unpacked.err) << what;
      ASSERT_EQ(Entries(out), results) << what;
      for (const std::string& file : results) {
        EXPECT_TRUE(ReadFile(dir_ / (out + "/" + file)) ==
                    ReadFile(dir_ / ("unpacked/" + file)))
            << what << ": " << file;
      }
      std::filesystem::remove_all(dir_ / "arch");
    }
  }
}

TEST_F(BatchTest, DamageInAnArchiveOutOfOrderEndsTheRunAtItsHour) {
  // Hours stand before the damage, in either order; the run ends at the
  // first hour after them, as the forward search in order ends there, and
  // the walk of August's archive (also out of order) stops with it. Damage
  // inside a day's archive is that day's hours' alone.
  std::vector<int> july_hours, august_hours;
  for (int h = 0; h < 48; ++h) july_hours.push_back(h);
  for (int h = 0; h < 10; ++h) august_hours.push_back(h);
  ProductArchive(july_hours).Put(dir_, 2016, 7, 1);
  const std::vector<HourFile> july = TakeHourFiles(dir_);
  ProductArchive(august_hours).Put(dir_, 2016, 8, 1);
  const std::vector<HourFile> august = TakeHourFiles(dir_);
  auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<HourFile>(july.begin() + from, july.begin() + to);
  };
  const std::vector<HourFile> before = part(0, 6), after = part(6, 48);
  // A gzip stream whose first block is of a type that does not exist.
  auto damaged_gzip = [](const std::string& bytes) {
    std::string gz = Gzip(bytes);
    gz[10] |= 0x06;
    return gz;
  };
  // A tar without its end blocks, to be continued.
  auto open_tar = [](const std::vector<TarMember>& members) {
    std::string tar = Tar(members);
    return tar.substr(0, tar.size() - 1024);
  };
  const struct Damage {
    const char* what;
    const char* path;
    const char* named;  // by the report
    int found;          // hours read before the report
    bool as_in_order;   // exactly as the same damage in hour order
    std::function<std::string(Order)> make;
  } kDamages[] = {
      {"a tar whose seventh header fails its checksum",
       "arch/2016/07/RW201607.tar", "arch/2016\\07\\RW201607.tar", 6, true,
       [&](Order order) {
         std::string head = open_tar(Members(Ordered(before, order), false));
         std::string tar = Tar(Members(after, false));
         tar[0] ^= 0x20;
         return head + tar;
       }},
      {"a gzipped tar whose stream is damaged after six members",
       "arch/2016/RW201607.tar.gz", "arch/2016\\RW201607.tar.gz", 6, true,
       [&](Order order) {
         return Gzip(open_tar(Members(Ordered(before, order), true))) +
                damaged_gzip(Tar(Members(after, true)));
       }},
      // In order, inflating the piece that holds the stream's end meets it
      // earlier; out of order, the walk met it, and the members are read
      // from their marks only as far as they go.
      {"a gzipped tar whose CRC is wrong, read past its end by 3 July",
       "arch/2016/RW201607.tar.gz", "arch/2016\\RW201607.tar.gz", 48, false,
       [&](Order order) {
         std::string gz = Gzip(Tar(Members(Ordered(july, order), true)));
         gz[gz.size() - 7] ^= 0x55;
         return gz;
       }},
      {"a tar of daily archives, the second damaged after three members",
       "arch/2016/07/RW201607.tar",
       "arch/2016\\07\\RW201607.tar\\RW20160702.tar.gz", 27, true,
       [&](Order order) {
         std::string day2 = Gzip(open_tar(Members(part(24, 27), true))) +
                            damaged_gzip(Tar(Members(part(27, 48), true)));
         std::vector<TarMember> days = {
             {"RW20160701.tar.gz",
              Gzip(Tar(Members(Ordered(part(0, 24), order), true)))},
             {"RW20160702.tar.gz", day2}};
         return Tar(Ordered(days, order));
       }},
  };
  for (const Damage& damage : kDamages) {
    std::vector<ProgramRun> runs;
    for (Order order : {Order::kInOrder, Order::kReversed}) {
      std::filesystem::remove_all(dir_ / "arch");
      dir_.Put(damage.path, damage.make(order));
      dir_.Put("arch/2016/08/RW201608.tar",
               Tar(Members(Ordered(august, Order::kReversed), false)));
      std::filesystem::remove_all(dir_ / "out");
      MakeDirs(dir_ / "out");
      runs.push_back(Batch({"-v", "-d", "1,3", "--hour-of-max", "--valid-hours",
                            "2016-07-01", "2016-08-03", "arch/", "out"}));
      EXPECT_TRUE(Entries("out").empty()) << damage.what;
    }
    const ProgramRun& in_order = runs[0];
    const ProgramRun& reversed = runs[1];
    EXPECT_EQ(reversed.exit_code, 1) << damage.what;
    EXPECT_EQ(FirstLines(reversed.out, damage.found), reversed.out)
        << damage.what;
    EXPECT_NE(reversed.out.find(july[damage.found - 1].name), std::string::npos)
        << damage.what;
    EXPECT_EQ(reversed.err, ErrorText(std::string("rwmaxima: ") + damage.named +
                                      ": E/A-Fehler 23"))
        << damage.what;
    if (damage.as_in_order) {
      EXPECT_EQ(reversed.out, in_order.out) << damage.what;
      EXPECT_EQ(reversed.err, in_order.err) << damage.what;
      EXPECT_EQ(in_order.exit_code, 1) << damage.what;
    }
  }
}

TEST_F(BatchTest, ProductsOverMonthStreamsEqualThoseOfTheUnpackedHours) {
  // 30 June to 2 August, each month one stream of its own that one walk
  // inflates: the months' products are folded apart and merged. Windows of
  // up to 72 hours cross both months' ends, the background's values (the
  // hour modulo 3) tie in every window across them, and hours are missing
  // at a month's start and at the period's end.
  std::vector<int> june_hours, july_hours;
  for (int h = 12; h < 30; ++h) {
    if (h != 24) june_hours.push_back(h);  // from 30 June; 1 July 00 missing
  }
  for (int h = 0; h < 95; ++h) {
    if (h != 5) july_hours.push_back(h);  // from 30 July
  }
  ProductArchive(june_hours).Put(dir_, 2016, 6, 30);
  ProductArchive(july_hours).Put(dir_, 2016, 7, 30);
  const std::vector<HourFile> files = TakeHourFiles(dir_);
  auto put_unpacked = [&] {
    for (const HourFile& f : files) {
      dir_.Put("arch/" + HourName(2016, std::stoi(f.name.substr(17, 2)), f.day,
                                  std::stoi(f.name.substr(21, 2)), 50),
               f.bytes);
    }
  };
  // The files of month `m`, and the name of a month's or a day's archive.
  auto of_month = [&](int m) {
    std::vector<HourFile> month;
    for (const HourFile& f : files) {
      if (std::stoi(f.name.substr(17, 2)) == m) month.push_back(f);
    }
    return month;
  };
  auto named = [](const char* form, int m, int d = 0) {
    char name[32];
    std::snprintf(name, sizeof name, form, m, d);
    return std::string(name);
  };
  const struct Form {
    const char* what;
    std::function<void(int m)> put;
  } kForms[] = {
      {"gzipped tars of plain members",
       [&](int m) {
         dir_.Put("arch/2016/" + named("RW2016%02d.tar.gz", m),
                  Gzip(Tar(Members(of_month(m), false))));
       }},
      {"tars of daily gzipped tars",
       [&](int m) {
         std::map<int, std::vector<HourFile>> days;
         for (const HourFile& f : of_month(m)) days[f.day].push_back(f);
         std::vector<TarMember> members;
         for (const auto& [d, list] : days) {
           members.push_back({named("RW2016%02d%02d.tar.gz", m, d),
                              Gzip(Tar(Members(list, true)))});
         }
         dir_.Put("arch/2016/" + named("%02d/RW2016%02d.tar", m, m),
                  Tar(members));
       }},
  };
  auto run = [&](const std::string& out, bool verbose,
                 const char* exceed = nullptr) {
    std::filesystem::remove_all(dir_ / out);
    MakeDirs(dir_ / out);
    std::vector<std::string> args = {
        "-d",         "1,3,24,72",  "--hour-of-max", "--valid-hours",
        "2016-06-30", "2016-08-03", "arch/",         out};
    if (verbose) args.insert(args.begin(), "-v");
    if (exceed != nullptr) args.insert(args.begin(), exceed);
    return Batch(args);
  };
  put_unpacked();
  const ProgramRun unpacked = run("unpacked", false);
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const std::vector<std::string> results = Entries("unpacked");
  ASSERT_EQ(results.size(), 18u);
  for (const Form& form : kForms) {
    std::filesystem::remove_all(dir_ / "arch");
    for (int m : {6, 7, 8}) form.put(m);
    const ProgramRun packed = run("packed", false);
    EXPECT_EQ(packed.exit_code, 0) << form.what << "\n" << packed.err;
    EXPECT_EQ(packed.out, unpacked.out) << form.what;
    EXPECT_EQ(Entries("packed"), results) << form.what;
    for (const std::string& file : results) {
      EXPECT_TRUE(ReadFile(dir_ / ("packed/" + file)) ==
                  ReadFile(dir_ / ("unpacked/" + file)))
          << form.what << ": " << file;
    }
  }

  // A threshold's episodes over the months' seams, counted once: the same
  // as over the unpacked hours.
  std::filesystem::remove_all(dir_ / "arch");
  put_unpacked();
  const ProgramRun unpacked_episodes = run("unpacked", false, "--exceed=3:0.5");
  ASSERT_EQ(unpacked_episodes.exit_code, 0) << unpacked_episodes.err;
  std::filesystem::remove_all(dir_ / "arch");
  for (int m : {6, 7, 8}) kForms[0].put(m);
  const ProgramRun packed_episodes = run("packed", false, "--exceed=3:0.5");
  EXPECT_EQ(packed_episodes.exit_code, 0) << packed_episodes.err;
  EXPECT_EQ(Entries("packed"), Entries("unpacked"));
  for (const std::string& file : Entries("unpacked")) {
    EXPECT_TRUE(ReadFile(dir_ / ("packed/" + file)) ==
                ReadFile(dir_ / ("unpacked/" + file)))
        << "with a threshold: " << file;
  }

  // August's stream damaged after its first ten members, while the scan is
  // still in July: the run ends at 1 August 10:00, every line before it
  // printed and none after.
  std::filesystem::remove_all(dir_ / "arch");
  for (int m : {6, 7, 8}) kForms[0].put(m);
  const ProgramRun whole = run("packed", true);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  const std::vector<HourFile> august = of_month(8);
  const std::vector<HourFile> first(august.begin(), august.begin() + 10),
      rest(august.begin() + 10, august.end());
  std::string tar = Tar(Members(first, false));
  std::string damaged = Gzip(Tar(Members(rest, false)));
  damaged[10] |= 0x06;  // a first block of a type that does not exist
  dir_.Put("arch/2016/RW201608.tar.gz",
           Gzip(tar.substr(0, tar.size() - 1024)) + damaged);
  const ProgramRun failed = run("packed", true);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, FirstLines(whole.out, 24 + 31 * 24 + 10));
  EXPECT_EQ(failed.err,
            ErrorText("rwmaxima: arch/2016\\RW201608.tar.gz: E/A-Fehler 23"));
  EXPECT_TRUE(Entries("packed").empty());
}
