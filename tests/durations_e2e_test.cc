// The built rwmaxima's durations given in minutes and hours, and its sums in
// millimetres (--mm): an ASCII result's cells with the unit's decimals, a
// GeoTIFF's integers with the scale GDAL applies, a NetCDF file's with its
// scale_factor; and the products of 5-minute steps, each duration, the day
// and time of its maximum and the valid steps, against a computation cell by
// cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/climate_files.h"
#include "tests/test_util.h"

namespace {

// What the shell command `command` prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool Have(const std::string& tools) {
  std::string command = "{ ";
  std::istringstream names(tools);
  for (std::string name; names >> name;)
    command += "command -v " + name + " && ";
  return std::system((command + "true; } >/dev/null 2>&1").c_str()) == 0;
}

// GDAL's tools without statistics files beside what they read.
std::string Gdal(const std::string& tool, const std::string& arguments) {
  return Output(tool + " --config GDAL_PAM_ENABLED NO " + arguments + " 2>&1");
}

// An ASCII raster's six header lines and its cells, the words after them.
struct AsciiRaster {
  std::string header;
  std::vector<std::string> cells;
};

AsciiRaster SplitRaster(const std::string& file) {
  AsciiRaster raster;
  std::size_t at = 0;
  for (int line = 0; line < 6 && at != std::string::npos; ++line) {
    at = file.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return raster;
  raster.header = file.substr(0, at);
  std::istringstream words(file.substr(at));
  for (std::string word; words >> word;) raster.cells.push_back(word);
  return raster;
}

// An integer cell as --mm writes it with one decimal after `mark`; a value
// below 0 (no data) as it is.
std::string Millimetres(const std::string& tenths, char mark) {
  const long value = std::stol(tenths);
  if (value < 0) return tenths;
  return std::to_string(value / 10) + mark + std::to_string(value % 10);
}

// The lines of a run into the folder `from` as a run into `to` prints
// them: each "Ausgabe Maxima: " line's folder, before '/' or, on Windows,
// '\\'.
std::string Renamed(std::string lines, const std::string& from,
                    const std::string& to) {
  for (const char* separator : {"/", "\\"}) {
    const std::string before = ": " + from + separator;
    const std::string after = ": " + to + separator;
    for (std::size_t at; (at = lines.find(before)) != std::string::npos;)
      lines.replace(at, before.size(), after);
  }
  return lines;
}

std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HourlyTest : public ProgramTest {
 protected:
  void SetUp() override {
    // Dense cells of every kind, and an hour missing between them.
    const struct {
      int d, hour;
      unsigned seed;
    } kHours[] = {{1, 0, 11}, {1, 1, 12}, {1, 2, 13}, {1, 4, 14}, {1, 5, 15}};
    for (const auto& h : kHours) {
      dir_.Put("arch/" + HourName(2016, 8, h.d, h.hour, 50),
               RwCells::Random(h.seed).Bytes());
    }
  }

  // A run over 1 August 2016 with `args`, its results in `out`.
  ProgramRun Batch(std::vector<std::string> args,
                   const std::string& out) const {
    MakeDirs(dir_ / out);
    ProgramOptions options = Options("");
    options.args = std::move(args);
    options.args.insert(options.args.end(),
                        {"2016-08-01", "2016-08-02", "arch", out});
    return RunRwmaxima(options);
  }
};

const std::string kStem = "Maxima_20160801_20160802";
// Every product of a run; its sums, the rest, and each file's name.
const std::vector<std::string> kProducts = {
    "-v", "-d", "1,3", "--hour-of-max", "--exceed", "3h:12.5", "--valid-hours"};
const std::vector<std::string> kSums = {kStem, kStem + "_3h"};
const std::vector<std::string> kCounts = {
    kStem + "_1h_Zeit", kStem + "_3h_Zeit", kStem + "_3h_12.5mm",
    kStem + "_Stunden"};

TEST_F(HourlyTest, MillimetresInAsciiAreTheTenthsWithTheHeadersMark) {
  // The integers' run, and the same with --mm: the sums' cells in
  // millimetres after the corners' mark, the counts and hours as they were.
  const struct {
    std::vector<std::string> options;
    char mark;
  } kCases[] = {
      {{}, ','},
      {{"--decimal-point"}, '.'},
      {{"--nodata"}, ','},
      {{"--nodata", "--decimal-point"}, '.'},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = kProducts;
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::filesystem::remove_all(dir_ / "int");
    std::filesystem::remove_all(dir_ / "mm");
    ProgramRun integers = Batch(args, "int");
    args.push_back("--mm");
    ProgramRun mm = Batch(args, "mm");
    std::string shown = c.options.empty() ? "" : c.options[0];
    ASSERT_EQ(integers.exit_code, 0) << integers.err;
    ASSERT_EQ(mm.exit_code, 0) << shown << mm.err;
    EXPECT_EQ(mm.err, "");
    EXPECT_EQ(mm.out, Renamed(integers.out, "int", "mm")) << shown;
    EXPECT_EQ(Entries(dir_ / "mm"), Entries(dir_ / "int")) << shown;
    EXPECT_EQ(Entries(dir_ / "mm").size(), 12u) << shown;
    for (const std::string& stem : kSums) {
      const std::string file = stem + ".asc";
      AsciiRaster tenths = SplitRaster(ReadFile(dir_ / ("int/" + file)));
      ASSERT_EQ(tenths.cells.size(), 810000u) << file;
      std::string expected = tenths.header;
      for (const std::string& cell : tenths.cells)
        expected += Millimetres(cell, c.mark) + " ";
      EXPECT_TRUE(ReadFile(dir_ / ("mm/" + file)) == expected)
          << file << " " << shown;
    }
    for (const std::string& stem : kCounts) {
      EXPECT_TRUE(ReadFile(dir_ / ("mm/" + stem + ".asc")) ==
                  ReadFile(dir_ / ("int/" + stem + ".asc")))
          << stem << " " << shown << ": not as without --mm";
    }
    if (c.mark == ',') {
      // Values of every size; a cell without a complete window is 0,0, or
      // with --nodata the NODATA value as it is.
      const std::string text = ReadFile(dir_ / ("mm/" + kStem + "_3h.asc"));
      EXPECT_NE(text.find(",9 "), std::string::npos);
      EXPECT_NE(ReadFile(dir_ / ("mm/" + kStem + ".asc")).find(" 409,5 "),
                std::string::npos);
      EXPECT_NE(text.find(c.options.empty() ? " 0,0 " : " -1 "),
                std::string::npos)
          << shown;
    }
  }
}

TEST_F(HourlyTest, MillimetresInAGeoTiffAreItsIntegersWithGdalsScale) {
  std::vector<std::string> args = kProducts;
  args.push_back("--format=tif");
  ProgramRun ascii = Batch(kProducts, "asc");
  ProgramRun integers = Batch(args, "int");
  args.push_back("--mm");
  ProgramRun mm = Batch(args, "mm");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(integers.exit_code, 0) << integers.err;
  ASSERT_EQ(mm.exit_code, 0) << mm.err;
  EXPECT_EQ(Entries(dir_ / "mm"), Entries(dir_ / "int"));
  // The counts and hours are as without --mm.
  for (const std::string& stem : kCounts) {
    EXPECT_TRUE(ReadFile(dir_ / ("mm/" + stem + ".tif")) ==
                ReadFile(dir_ / ("int/" + stem + ".tif")))
        << stem;
  }
  if (!Have("gdalinfo gdal_translate")) GTEST_SKIP() << "no GDAL";
  for (const std::string& stem : kSums) {
    const std::string tiff = dir_.Path("mm/" + stem + ".tif");
    const std::string info = Gdal("gdalinfo", "'" + tiff + "'");
    EXPECT_NE(info.find("  Offset: 0,   Scale:0.1\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("  Unit Type: mm\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Type=Int16"), std::string::npos) << info;
    // GDAL's integers are the ASCII result's, and scaled its millimetres.
    const std::vector<std::string> tenths =
        SplitRaster(ReadFile(dir_ / ("asc/" + stem + ".asc"))).cells;
    ASSERT_EQ(tenths.size(), 810000u);
    const std::string back = dir_.Path("back.asc");
    Gdal("gdal_translate", "-q -of AAIGrid '" + tiff + "' '" + back + "'");
    EXPECT_TRUE(SplitRaster(ReadFile(back)).cells == tenths) << stem;
    Gdal("gdal_translate",
         "-q -unscale -ot Float64 -of AAIGrid '" + tiff + "' '" + back + "'");
    const std::vector<std::string> unscaled = SplitRaster(ReadFile(back)).cells;
    ASSERT_EQ(unscaled.size(), 810000u) << stem;
    long wrong = 0;
    for (std::size_t i = 0; i < tenths.size(); ++i) {
      const double millimetres = std::stod(unscaled[i]);
      if (std::fabs(millimetres * 10 - std::stol(tenths[i])) > 1e-6) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << stem << ": cells GDAL scales otherwise";
  }
  for (const std::string& stem : kCounts) {
    const std::string info =
        Gdal("gdalinfo", "'" + dir_.Path("mm/" + stem + ".tif") + "'");
    EXPECT_EQ(info.find("Scale:"), std::string::npos) << stem;
  }
}

TEST_F(HourlyTest, MillimetresInNetcdfAreItsScaledIntegersAsAlways) {
  // A NetCDF file's sums are integers with scale_factor and units "mm"
  // whichever way: CF readers give millimetres of them.
  std::vector<std::string> args = kProducts;
  args.push_back("--format=nc");
  ProgramRun integers = Batch(args, "int");
  args.push_back("--mm");
  ProgramRun mm = Batch(args, "mm");
  ASSERT_EQ(integers.exit_code, 0) << integers.err;
  ASSERT_EQ(mm.exit_code, 0) << mm.err;
  const std::vector<std::string> names = Entries(dir_ / "int");
  EXPECT_EQ(Entries(dir_ / "mm"), names);
  EXPECT_EQ(names.size(), 6u);
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFile(dir_ / ("mm/" + name)) ==
                ReadFile(dir_ / ("int/" + name)))
        << name;
  }
  if (!Have("ncdump")) GTEST_SKIP() << "no ncdump";
  const struct {
    std::string stem, variable;
  } kSumVariables[] = {{kStem, "Maxima"}, {kStem + "_3h", "Maxima_3h"}};
  for (const auto& v : kSumVariables) {
    const std::string header =
        Output("ncdump -h '" + dir_.Path("mm/" + v.stem + ".nc") + "'");
    EXPECT_NE(header.find("\t\t" + v.variable + ":units = \"mm\" ;"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("\t\t" + v.variable + ":scale_factor = 0.1 ;"),
              std::string::npos)
        << header;
  }
}

TEST_F(HourlyTest, DurationsInMinutesAreTheHoursTheyMake) {
  // However a duration is written, the run and its files are the same.
  const std::vector<std::string> kHours = {
      "-v", "-d", "1,2,3", "--hour-of-max", "--exceed=2:5", "--valid-hours"};
  ProgramRun hours = Batch(kHours, "hours");
  ASSERT_EQ(hours.exit_code, 0) << hours.err;
  const std::vector<std::string> kForms[] = {
      {"-v", "-d", "60min,120min,3h", "--hour-of-max", "--exceed=120min:5",
       "--valid-hours"},
      {"-v", "--durations=180min,2h,1h,60min", "--hour-of-max", "--exceed=2h:5",
       "--valid-hours"},
  };
  const std::vector<std::string> names = Entries(dir_ / "hours");
  EXPECT_EQ(names.size(), 16u);
  for (const auto& form : kForms) {
    std::filesystem::remove_all(dir_ / "minutes");
    ProgramRun minutes = Batch(form, "minutes");
    ASSERT_EQ(minutes.exit_code, 0) << form[2] << minutes.err;
    EXPECT_EQ(minutes.out, Renamed(hours.out, "hours", "minutes")) << form[2];
    EXPECT_EQ(Entries(dir_ / "minutes"), names) << form[2];
    for (const std::string& name : names) {
      EXPECT_TRUE(ReadFile(dir_ / ("minutes/" + name)) ==
                  ReadFile(dir_ / ("hours/" + name)))
          << name << " of " << form[2];
    }
  }
}

// Two days of 5-minute YW files on the extended grid with steps missing
// and flagged words, and the products that the program should find in them,
// computed here from the words on their own terms.
class FiveMinuteDays {
 public:
  static constexpr int kSteps = 2 * 288;
  static constexpr int kCells = ExtendedCells::kColumns * ExtendedCells::kRows;

  // The steps found: the first day's first hour but two of its steps, three
  // steps around its noon, its last half hour and the next day's first
  // (windows across midnight), and the period's last step.
  FiveMinuteDays() {
    for (int s = 0; s < 12; ++s) {
      if (s != 4 && s != 7) steps_.push_back(s);
    }
    for (int s : {143, 144, 145}) steps_.push_back(s);
    for (int s = 282; s < 294; ++s) steps_.push_back(s);
    steps_.push_back(kSteps - 1);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      RwCells rw = RwCells::Random(100 + static_cast<unsigned>(i));
      cells_.push_back(ExtendedCells::Around(rw));
    }
  }

  // The day (1 or 2 August 2016) and the hour and minute of step `s`.
  static int Day(int s) { return 1 + s / 288; }
  static int Minute(int s) { return s % 288 * 5; }

  // Writes each step's file under `folder` as the weather service names it.
  void Put(const ScopedTempDir& dir, const std::string& folder) const {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const int day = Day(steps_[i]), minute = Minute(steps_[i]);
      char name[64];
      std::snprintf(name, sizeof name,
                    "raa01-yw_10000-1608%02d%02d%02d-dwd---bin", day,
                    minute / 60, minute % 60);
      dir.Put(folder + "/" + name,
              ReprocessedFile(Reprocessed::kYw, 2016, 8, day, minute / 60,
                              minute % 60, cells_[i]));
    }
  }

  // Per cell (in the grid's order, row y = 1 first) over complete windows
  // of `k` steps: the largest sum and the step ending the first window that
  // reaches it (-1 both where there is no complete window).
  struct Cell {
    long best = -1;
    int end = -1;
  };
  std::vector<Cell> Windows(int k) const {
    // The windows whose every step was found, by the index of each step's
    // file.
    std::vector<int> file_of(kSteps, -1);
    for (std::size_t i = 0; i < steps_.size(); ++i)
      file_of[steps_[i]] = static_cast<int>(i);
    std::vector<int> ends;
    for (int end = k - 1; end < kSteps; ++end) {
      bool found = true;
      for (int s = end - k + 1; s <= end; ++s) found = found && file_of[s] >= 0;
      if (found) ends.push_back(end);
    }
    std::vector<Cell> result(kCells);
    for (int c = 0; c < kCells; ++c) {
      for (int end : ends) {
        long sum = 0;
        for (int s = end - k + 1; s <= end && sum >= 0; ++s) {
          const std::uint16_t word = cells_[file_of[s]].Get(
              c % ExtendedCells::kColumns + 1, c / ExtendedCells::kColumns + 1);
          sum = (word & 0xE000) != 0 ? -1 : sum + (word & 0x0FFF);
        }
        if (sum > result[c].best) result[c] = {sum, end};
      }
    }
    return result;
  }
  // Per cell the steps with an accepted word.
  std::vector<int> ValidSteps() const {
    std::vector<int> valid(kCells, 0);
    for (const ExtendedCells& cells : cells_) {
      for (int c = 0; c < kCells; ++c) {
        const std::uint16_t word = cells.Get(c % ExtendedCells::kColumns + 1,
                                             c / ExtendedCells::kColumns + 1);
        if ((word & 0xE000) == 0) ++valid[c];
      }
    }
    return valid;
  }

  // The cells of an ASCII result of `values` (grid order), rows from the
  // north, as the program writes them after the header.
  static std::vector<std::string> Rows(const std::vector<long>& values) {
    std::vector<std::string> cells;
    cells.reserve(kCells);
    for (int y = ExtendedCells::kRows; y >= 1; --y) {
      for (int x = 1; x <= ExtendedCells::kColumns; ++x)
        cells.push_back(std::to_string(values[ExtendedCells::Index(x, y)]));
    }
    return cells;
  }

  std::size_t found() const { return steps_.size(); }

 private:
  std::vector<int> steps_;
  std::vector<ExtendedCells> cells_;
};

TEST_F(ProgramTest, FiveMinuteStepsAgainstAComputationCellByCell) {
  const FiveMinuteDays days;
  days.Put(dir_, "arch/2016/08");
  MakeDirs(dir_ / "out");
  ProgramOptions options = Options("");
  options.args = {
      "--product=yw",  "-d",       "5min,15min,1h,90min", "--hour-of-max",
      "--valid-hours", "--nodata", "2016-08-01",          "2016-08-03",
      "arch",          "out"};
  ProgramRun run = RunRwmaxima(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(", Ergebnisse: 13\r\n"), std::string::npos) << run.out;
  const std::string stem = "out/Maxima_20160801_20160803";
  const struct {
    int k;
    const char* name;
    const char* times;  // the name of its day and time
  } kDurations[] = {{1, "", "_5min"},
                    {3, "_15min", "_15min"},
                    {12, "_1h", "_1h"},
                    {18, "_90min", "_90min"}};
  for (const auto& d : kDurations) {
    std::vector<long> sums, dates, times;
    for (const FiveMinuteDays::Cell& c : days.Windows(d.k)) {
      sums.push_back(c.best);
      dates.push_back(c.end < 0 ? -1 : 20160800 + FiveMinuteDays::Day(c.end));
      const int minute = FiveMinuteDays::Minute(c.end);
      times.push_back(c.end < 0 ? -1 : minute / 60 * 100 + minute % 60);
    }
    // The single steps' maxima named by the period alone, as the files'
    // own.
    const struct {
      std::string name;
      const std::vector<long>& values;
    } kFiles[] = {{d.name, sums},
                  {d.times + std::string("_Tag"), dates},
                  {d.times + std::string("_Uhrzeit"), times}};
    for (const auto& f : kFiles) {
      const std::string name = stem + f.name + ".asc";
      AsciiRaster raster = SplitRaster(ReadFile(dir_ / name));
      EXPECT_EQ(raster.header.substr(0, 23), "NCOLS 900\r\nNROWS 1100\r\n")
          << name;
      EXPECT_TRUE(raster.cells == FiveMinuteDays::Rows(f.values)) << name;
    }
  }
  std::vector<long> valid;
  for (int v : days.ValidSteps()) valid.push_back(v > 0 ? v : -1);
  EXPECT_TRUE(SplitRaster(ReadFile(dir_ / (stem + "_Schritte.asc"))).cells ==
              FiveMinuteDays::Rows(valid));
  EXPECT_EQ(Entries(dir_ / "out").size(), 26u);
}

// The day and the time of the maxima of 5-minute data as GDAL reads them
// from each format: the ASCII result's cells.
TEST_F(ProgramTest, FiveMinuteDaysAndTimesAreTheSameInEveryFormat) {
  const FiveMinuteDays days;
  days.Put(dir_, "arch/2016/08");
  for (const char* format : {"asc", "tif", "nc"}) {
    MakeDirs(dir_ / format);
    ProgramOptions options = Options("");
    options.args = {"--product=yw",
                    std::string("--format=") + format,
                    "-d",
                    "15min",
                    "--hour-of-max",
                    "--nodata",
                    "2016-08-01",
                    "2016-08-03",
                    "arch",
                    format};
    ProgramRun run = RunRwmaxima(options);
    ASSERT_EQ(run.exit_code, 0) << format << ": " << run.err;
  }
  if (!Have("gdal_translate")) GTEST_SKIP() << "no GDAL";
  for (const char* suffix : {"_15min_Tag", "_15min_Uhrzeit"}) {
    const std::string stem = std::string("Maxima_20160801_20160803") + suffix;
    const std::vector<std::string> cells =
        SplitRaster(ReadFile(dir_ / ("asc/" + stem + ".asc"))).cells;
    ASSERT_EQ(cells.size(), 990000u) << stem;
    for (const char* format : {"tif", "nc"}) {
      SCOPED_TRACE(std::string(format) + ": " + stem);
      const std::string back = dir_.Path("back.asc");
      std::filesystem::remove(back);
      Gdal("gdal_translate",
           "-q -of AAIGrid '" +
               dir_.Path(std::string(format) + "/" + stem + "." + format) +
               "' '" + back + "'");
      EXPECT_TRUE(SplitRaster(ReadFile(back)).cells == cells);
    }
  }
}

// Millimetres of 5-minute data have two decimals: the hundredths of the
// files' unit.
TEST_F(ProgramTest, FiveMinuteMillimetresHaveTwoDecimals) {
  const FiveMinuteDays days;
  days.Put(dir_, "arch/2016/08");
  for (bool mm : {false, true}) {
    const std::string out = mm ? "mm" : "int";
    MakeDirs(dir_ / out);
    ProgramOptions options = Options("");
    options.args = {"--product=yw", "-d",         "15min", "--nodata",
                    "2016-08-01",   "2016-08-03", "arch",  out};
    if (mm) options.args.push_back("--mm");
    ProgramRun run = RunRwmaxima(options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  const std::string name = "Maxima_20160801_20160803_15min.asc";
  AsciiRaster hundredths = SplitRaster(ReadFile(dir_ / ("int/" + name)));
  ASSERT_EQ(hundredths.cells.size(), 990000u);
  std::string expected = hundredths.header;
  for (const std::string& cell : hundredths.cells) {
    const long value = std::stol(cell);
    char text[32];
    if (value < 0) {
      std::snprintf(text, sizeof text, "%ld ", value);
    } else {
      std::snprintf(text, sizeof text, "%ld,%02ld ", value / 100, value % 100);
    }
    expected += text;
  }
  EXPECT_TRUE(ReadFile(dir_ / ("mm/" + name)) == expected);
}

}  // namespace
