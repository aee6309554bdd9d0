// The built rwmaxima run with --product on small archives of each product:
// the steps of each day looked for under the product's own names, plain,
// .gz and in the product's archives, each step's line, and the maxima
// against those computed here from the cells of the files that the
// product's names give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/archive_files.h"
#include "tests/climate_files.h"
#include "tests/test_util.h"

namespace {

// Cells of one test file: a few chosen words over a no-data field, different
// for every seed.
RwCells Pattern(int seed) {
  RwCells cells(0x29C4);
  for (int i = 0; i < 400; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 900 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  cells.Set(1, 900, static_cast<std::uint16_t>(seed * 10));
  cells.Set(900, 1, static_cast<std::uint16_t>(0x1000 + seed));
  return cells;
}

// How a product names its files: the prefix before YYMMDDhhmm, and its step.
struct Naming {
  const char* option;  // --product's value
  const char* prefix;
  int step_minutes;
};

int StepsADay(const Naming& naming) { return 1440 / naming.step_minutes; }

// The cell words of one step's file, rows of 900 from the southern.
using Words = std::vector<std::uint16_t>;

// The reprocessed products' files lie on the extended grid (1,100 rows of
// 900), the others on the 900 x 900 one.
bool OnExtendedGrid(const Naming& naming) {
  return std::string_view(naming.prefix).find("2017.002") !=
         std::string_view::npos;
}

// The cells of step `step` on the extended grid: Pattern's where the 900 x
// 900 grid lies in it, words of every kind around them.
ExtendedCells Extended(int step) {
  ExtendedCells cells = ExtendedCells::Around(Pattern(step));
  cells.Set(1, 1100, static_cast<std::uint16_t>(step * 10 + 7));
  cells.Set(900, 1, static_cast<std::uint16_t>(0x1000 + step));
  return cells;
}

// The words of step `step`'s file of `naming`.
Words StepWords(const Naming& naming, int step) {
  Words words;
  if (OnExtendedGrid(naming)) {
    const ExtendedCells cells = Extended(step);
    for (int y = 1; y <= ExtendedCells::kRows; ++y) {
      for (int x = 1; x <= ExtendedCells::kColumns; ++x)
        words.push_back(cells.Get(x, y));
    }
    return words;
  }
  const RwCells cells = Pattern(step);
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) words.push_back(cells.Get(x, y));
  }
  return words;
}

// The whole file of step `step` of `naming`, its header's time the step's.
std::string StepBytes(const Naming& naming, int step) {
  if (!OnExtendedGrid(naming)) return Pattern(step).Bytes();
  const int of_day = step % StepsADay(naming);
  const int minute = naming.step_minutes == 60 ? of_day * 60 + 50 : of_day * 5;
  return ReprocessedFile(
      naming.step_minutes == 60 ? Reprocessed::kRw : Reprocessed::kYw, 2016, 7,
      1 + step / StepsADay(naming), minute / 60, minute % 60, Extended(step));
}

// The ESRI ASCII raster of `files` on their grid, computed from the words on
// their own terms: a word with any of bits 13 to 15 set offers nothing, any
// other its low 12 bits. Per cell the largest value, or where `count` the
// number of files with a value; rows from the northern.
std::string BruteForceRaster(const std::vector<Words>& files, bool count) {
  const int rows =
      files.empty() ? 900 : static_cast<int>(files.front().size() / 900);
  std::string raster = "NCOLS 900\r\nNROWS " + std::to_string(rows) +
                       (rows == 900 ? "\r\nXLLCORNER -523,4622\r\nYLLCORNER "
                                      "-4658,645\r\n"
                                    : "\r\nXLLCORNER -443,4622\r\nYLLCORNER "
                                      "-4758,645\r\n") +
                       "CELLSIZE 1\r\nNODATA_VALUE -1\r\n";
  for (int y = rows; y >= 1; --y) {
    for (int x = 1; x <= 900; ++x) {
      int shown = 0;
      for (const Words& file : files) {
        const std::uint16_t w = file[(y - 1) * 900 + (x - 1)];
        if ((w >> 13) != 0) continue;
        shown = count ? shown + 1 : std::max(shown, w & 0xFFF);
      }
      raster += std::to_string(shown) + " ";
    }
  }
  return raster;
}
const Naming kRw = {"rw", "raa01-rw_10000-", 60};
const Naming kRadklimRw = {"radklim-rw", "raa01-rw2017.002_10000-", 60};
const Naming kYw = {"yw", "raa01-yw_10000-", 5};
const Naming kRadklimYw = {"radklim-yw", "raa01-yw2017.002_10000-", 5};

// The name of period step `step` (from 00 UTC of 1 July 2016) of `naming`,
// an hour's with `minute` (50 or 45), a 5-minute step's with its own.
std::string StepFile(const Naming& naming, int step, int minute = 50) {
  const int day = 1 + step / StepsADay(naming);
  const int of_day = step % StepsADay(naming);
  const int hhmm = naming.step_minutes == 60
                       ? of_day * 100 + minute
                       : of_day / 12 * 100 + of_day % 12 * 5;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "1607%02d%04d", day, hhmm);
  return std::string(naming.prefix) + stamp + "-dwd---bin";
}

// The month's folder below the root, as the program joins it.
const std::string kMonth = "2016\\07\\";

// One file of a tree: where it lies below the root, and the steps it holds
// with the console line of each (without the root).
struct Placed {
  std::string joined;
  std::string bytes;
  std::map<int, std::string> lines;
};

// A step's file in the month's folder, plain or as .gz.
Placed Plain(const Naming& naming, int step, int minute = 50) {
  const std::string name = kMonth + StepFile(naming, step, minute);
  return {name, StepBytes(naming, step), {{step, name}}};
}
Placed Gzipped(const Naming& naming, int step) {
  const std::string name = kMonth + StepFile(naming, step) + ".gz";
  return {name, Gzip(StepBytes(naming, step)), {{step, name}}};
}

// An archive's members: steps, each plain or as .gz.
struct Held {
  int step;
  bool gz;
};
std::vector<TarMember> Members(const Naming& naming,
                               const std::vector<Held>& held) {
  std::vector<TarMember> members;
  for (const Held& h : held) {
    const std::string bytes = StepBytes(naming, h.step);
    members.push_back({StepFile(naming, h.step) + (h.gz ? ".gz" : ""),
                       h.gz ? Gzip(bytes) : bytes});
  }
  return members;
}
// The lines of the members `held` of the archive named `archive`.
std::map<int, std::string> MemberLines(const Naming& naming,
                                       const std::string& archive,
                                       const std::vector<Held>& held) {
  std::map<int, std::string> lines;
  for (const Held& h : held)
    lines[h.step] =
        archive + "\\" + StepFile(naming, h.step) + (h.gz ? ".gz" : "");
  return lines;
}
// The archive `joined` of the members `held`: a tar, gzipped where
// `gzipped`.
Placed Archive(const Naming& naming, const std::string& joined, bool gzipped,
               const std::vector<Held>& held) {
  const std::string tar = Tar(Members(naming, held));
  return {joined, gzipped ? Gzip(tar) : tar, MemberLines(naming, joined, held)};
}
// A month tar of daily gzipped tars, each day's name with its members.
Placed MonthOfDays(
    const Naming& naming, const std::string& joined,
    const std::vector<std::pair<std::string, std::vector<Held>>>& days) {
  std::vector<TarMember> members;
  std::map<int, std::string> lines;
  for (const auto& [name, held] : days) {
    members.push_back({name, Gzip(Tar(Members(naming, held)))});
    lines.merge(MemberLines(naming, joined + "\\" + name, held));
  }
  return {joined, Tar(members), lines};
}

class ProductTest : public ProgramTest {
 protected:
  ProgramRun Batch(std::vector<std::string> args) const {
    ProgramOptions options = Options("");
    options.args = std::move(args);
    return RunRwmaxima(options);
  }
};

TEST_F(ProductTest, EachProductReadsItsOwnStepsPlainGzippedAndPacked) {
  // Two days of each product; the steps not held are missing. A file under
  // another product's name (or an hour's minute 45, which only the hourly
  // RW has) is no step's and is not read.
  const struct {
    const Naming* naming;
    std::vector<Placed> files;   // the steps read
    std::vector<Placed> others;  // files no step of the product reads
  } kCases[] = {
      {&kRw,
       {Plain(kRw, 0), Plain(kRw, 1, 45), Gzipped(kRw, 2),
        Archive(kRw, kMonth + "RW201607.tar", false,
                {{30, false}, {31, true}})},
       {Plain(kYw, 3), Plain(kRadklimRw, 4)}},
      {&kRadklimRw,
       {Plain(kRadklimRw, 0), Gzipped(kRadklimRw, 5), Plain(kRadklimRw, 47),
        Archive(kRadklimRw, "2016\\RW2017.002_201607.tar.gz", true,
                {{9, false}, {30, true}})},
       {Plain(kRw, 12), Plain(kRadklimRw, 13, 45),
        Archive(kRw, kMonth + "RW201607.tar", false, {{14, false}})}},
      {&kYw,
       {Plain(kYw, 0), Gzipped(kYw, 13), Plain(kYw, 287), Plain(kYw, 289),
        Archive(kYw, kMonth + "YW-160701.tar", false,
                {{100, false}, {101, true}}),
        Archive(kYw, "YW-160702.tar.gz", true, {{293, false}, {488, true}})},
       {Plain(kRadklimYw, 50), Plain(kRw, 2)}},
      {&kRadklimYw,
       {Plain(kRadklimYw, 3), Gzipped(kRadklimYw, 4),
        MonthOfDays(
            kRadklimYw, "2016\\YW2017.002_201607.tar",
            {{"YW2017.002_20160701.tar.gz", {{200, false}, {201, true}}},
             {"YW2017.002_20160702.tar.gz", {{288, true}, {575, false}}}})},
       {Plain(kYw, 10),
        Archive(kYw, kMonth + "YW-160701.tar", false, {{11, false}})}},
      // Every step in the month's archive: the month's walk folds the
      // products itself.
      {&kRadklimYw,
       {MonthOfDays(kRadklimYw, kMonth + "YW2017.002_201607.tar",
                    {{"YW2017.002_20160701.tar.gz", {{0, true}, {287, false}}},
                     {"YW2017.002_20160702.tar.gz", {{300, false}}}})},
       {}},
      {&kRadklimRw,
       {Archive(kRadklimRw, "RW2017.002_201607.tar.gz", true,
                {{3, true}, {4, false}, {40, false}})},
       {}},
  };
  const std::string Pfad = "arch" + std::string(ForWindows() ? "\\" : "/");
  for (const auto& c : kCases) {
    const Naming& naming = *c.naming;
    std::filesystem::remove_all(dir_ / "arch");
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    std::vector<Words> read;  // the words of every step read
    std::map<int, std::string> lines;
    for (const Placed& file : c.files) {
      dir_.Put("arch/" + file.joined, file.bytes);
      for (const auto& [step, line] : file.lines) {
        lines[step] = line;
        read.push_back(StepWords(naming, step));
      }
    }
    for (const Placed& file : c.others)
      dir_.Put("arch/" + file.joined, file.bytes);
    // Each step's line: its file, or "Fehler in: " and its last plain name.
    std::string scan;
    const int last_minute = &naming == &kRw ? 45 : 50;
    const int steps = 2 * StepsADay(naming);
    for (int step = 0; step < steps; ++step) {
      auto line = lines.find(step);
      scan += line != lines.end()
                  ? Pfad + line->second + "\r\n"
                  : "Fehler in: " + Pfad + kMonth +
                        StepFile(naming, step, last_minute) + "\r\n";
    }
    ProgramRun run =
        Batch({std::string("--product=") + naming.option, "--verbose",
               "2016-07-01", "2016-07-03", "arch", "out"});
    EXPECT_EQ(run.exit_code, 0) << naming.option << ": " << run.err;
    EXPECT_EQ(run.out,
              scan + "Ausgabe Maxima: out" + (ForWindows() ? "\\" : "/") +
                  "Maxima_20160701_20160703.asc\r\n" +
                  // The YW's lines count steps of five minutes.
                  (naming.step_minutes == 60 ? "Stunden" : "Schritte") +
                  " gelesen: " + std::to_string(lines.size()) + ", fehlend: " +
                  std::to_string(steps - lines.size()) + ", Ergebnisse: 1\r\n")
        << naming.option;
    EXPECT_EQ(run.err, "") << naming.option;
    const std::string result =
        ReadFile(dir_ / "out/Maxima_20160701_20160703.asc");
    EXPECT_TRUE(result == BruteForceRaster(read, false))
        << naming.option << ": the result differs";
    // The products take every step in its turn.
    ProgramRun products =
        Batch({std::string("--product=") + naming.option, "--valid-hours",
               "2016-07-01", "2016-07-03", "arch", "out"});
    EXPECT_EQ(products.exit_code, 0) << naming.option << ": " << products.err;
    EXPECT_TRUE(ReadFile(dir_ / "out/Maxima_20160701_20160703.asc") == result)
        << naming.option << ": the result with products differs";
    // Named for hours where the steps are hours.
    const std::string valid =
        naming.step_minutes == 60 ? "_Stunden" : "_Schritte";
    EXPECT_TRUE(ReadFile(dir_ / ("out/Maxima_20160701_20160703" + valid +
                                 ".asc")) == BruteForceRaster(read, true))
        << naming.option << ": the valid steps differ";
    if (&naming == &kRw) {
      // The hourly RW is what a run without --product reads.
      ProgramRun plain =
          Batch({"--verbose", "2016-07-01", "2016-07-03", "arch", "out"});
      EXPECT_EQ(plain.out, run.out);
      EXPECT_TRUE(ReadFile(dir_ / "out/Maxima_20160701_20160703.asc") ==
                  result);
    }
  }
}

TEST_F(ProductTest, DamageEndsTheRunNamingWhatFailed) {
  // A plain step first, then a damaged one: the report names what failed
  // as the step's line names it, or the archive whose own bytes are
  // damaged; with products, where each step reaches them in its turn, the
  // same. No result is written.
  const std::string file = Pattern(1).Bytes();
  const std::string gz = Gzip(file);
  auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  const std::string ended = "Versuch hinter dem Dateiende zu lesen";
  const std::string damaged = "E/A-Fehler 23";
  const std::string yw_day = kMonth + "YW-160701.tar.gz";
  const std::string radklim_yw = kMonth + "YW2017.002_201607.tar";
  const std::string radklim_rw = "RW2017.002_201607.tar.gz";
  const struct {
    const Naming* naming;
    const char* what;
    std::string joined, bytes;  // below the root
    std::string named;          // by the report, below the root
    std::string message;
  } kCases[] = {
      {&kRadklimRw, ".gz file cut", kMonth + StepFile(kRadklimRw, 5) + ".gz",
       gz.substr(0, gz.size() / 2), kMonth + StepFile(kRadklimRw, 5) + ".gz",
       ended},
      {&kRadklimRw, "month archive's header checksum wrong", radklim_rw,
       Gzip(changed(Tar({{StepFile(kRadklimRw, 5), file}}), 10)), radklim_rw,
       damaged},
      {&kYw, "member of the day's archive cut in its cells", yw_day,
       Gzip(Tar({{StepFile(kYw, 5), file.substr(0, 1000)}})),
       yw_day + "\\" + StepFile(kYw, 5), ended},
      {&kYw, "day's archive whose gzip stream is damaged", yw_day,
       changed(Gzip(Tar({{StepFile(kYw, 5), file}})), 3), yw_day, damaged},
      {&kRadklimYw, ".gz member of a daily archive with a CRC wrong",
       radklim_yw,
       Tar({{"YW2017.002_20160701.tar.gz",
             Gzip(Tar({{StepFile(kRadklimYw, 5) + ".gz",
                        changed(gz, gz.size() - 6)}}))}}),
       radklim_yw + "\\YW2017.002_20160701.tar.gz\\" + StepFile(kRadklimYw, 5) +
           ".gz",
       damaged},
  };
  for (const auto& c : kCases) {
    for (bool products : {false, true}) {
      const std::string what = std::string(c.naming->option) + ": " + c.what +
                               (products ? ", with products" : "");
      std::filesystem::remove_all(dir_ / "arch");
      std::filesystem::remove_all(dir_ / "out");
      MakeDirs(dir_ / "out");
      dir_.Put("arch/" + kMonth + StepFile(*c.naming, 1), file);
      dir_.Put("arch/" + c.joined, c.bytes);
      std::vector<std::string> args = {
          std::string("--product=") + c.naming->option, "2016-07-01",
          "2016-07-02", "arch/", "out"};
      if (products) args.insert(args.begin(), "--valid-hours");
      ProgramRun run = Batch(args);
      EXPECT_EQ(run.exit_code, 1) << what;
      // The report's text is ASCII: the same bytes from either program.
      EXPECT_EQ(run.err,
                "rwmaxima: arch/" + c.named + ": " + c.message + "\r\n")
          << what;
      EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out")) << what;
    }
  }
}

}  // namespace

TEST_F(ProductTest, TheLinesOfARunWithoutFilesNameItsSteps) {
  // Hours for the RW kinds, steps of five minutes for YW: the segment's line,
  // the summary and the line of a run that found nothing.
  // (The lines hold no letter that a code page would change.)
  auto line = [](const char* text) { return std::string(text) + "\r\n"; };
  MakeDirs(dir_ / "empty");
  MakeDirs(dir_ / "out");
  const struct {
    const Naming* naming;
    std::string out, err;
  } kCases[] = {
      {&kRadklimRw, "Stunden gelesen: 0, fehlend: 48, Ergebnisse: 0\r\n",
       line("rwmaxima: 2016-07: keine Stunde gefunden") +
           line("rwmaxima: keine einzige Stunde gefunden (ist das Archiv "
                "richtig?); nichts geschrieben")},
      {&kYw, "Schritte gelesen: 0, fehlend: 576, Ergebnisse: 0\r\n",
       line("rwmaxima: 2016-07: kein Schritt gefunden") +
           line("rwmaxima: kein einziger Schritt gefunden (ist das "
                "Archiv richtig?); nichts geschrieben")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.naming->option);
    ProgramRun run =
        Batch({std::string("--product=") + c.naming->option, "--split=month",
               "2016-07-01", "2016-07-03", "empty", "out"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}
