// The built rwmaxima writing its results as GeoTIFF files (--format=tif):
// each read back by GDAL gives the cells, the corners, the NODATA value and
// the CRS of the same run's ASCII result with its .prj, and every program
// built for another system writes the bytes the Linux one writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// What the shell command `command` prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool HaveGdal() {
  return std::system(
             "{ command -v gdalinfo && command -v gdal_translate && "
             "command -v gdalsrsinfo; } >/dev/null 2>&1") == 0;
}

// GDAL's tools without statistics files beside what they read.
std::string Gdal(const std::string& tool, const std::string& arguments) {
  return Output(tool + " --config GDAL_PAM_ENABLED NO " + arguments + " 2>&1");
}

// The cells of an ESRI ASCII raster: its words after NODATA_VALUE's.
std::vector<std::string> CellsOf(const std::string& raster) {
  std::istringstream words(raster);
  std::vector<std::string> cells;
  bool body = false;
  for (std::string word; words >> word;) {
    if (body) {
      cells.push_back(word);
    } else if (word == "NODATA_VALUE" || word == "NODATA_value") {
      words >> word;
      body = true;
    }
  }
  return cells;
}

// The values of `gdalinfo -json` that place a raster and say which cells
// hold no data: its size, its geotransform (the upper-left corner and the
// cell size) and each band's NODATA value, with the blanks left out.
std::string Placement(const std::string& json) {
  std::string flat;
  for (char c : json) {
    if (c != ' ' && c != '\n') flat += c;
  }
  std::string found;
  for (const char* key :
       {"\"size\":", "\"geoTransform\":", "\"noDataValue\":"}) {
    for (std::size_t at = flat.find(key); at != std::string::npos;
         at = flat.find(key, at + 1)) {
      std::size_t end = flat.find_first_of(key[2] == 'n' ? ",}" : "]", at);
      found += flat.substr(at, end - at + 1) + "\n";
    }
  }
  return found;
}

class GeoTiffTest : public ProgramTest {
 protected:
  void SetUp() override {
    // Dense cells of every kind in hours on both sides of a month's end.
    const struct {
      int m, d, hour;
      unsigned seed;
    } kHours[] = {{7, 31, 21, 1},
                  {7, 31, 23, 2},
                  {8, 1, 0, 3},
                  {8, 1, 1, 4},
                  {8, 1, 2, 5}};
    for (const auto& h : kHours) {
      dir_.Put("arch/" + HourName(2016, h.m, h.d, h.hour, 50),
               RwCells::Random(h.seed).Bytes());
    }
  }

  ProgramRun Batch(const std::string& program, std::vector<std::string> args,
                   const std::string& out) const {
    MakeDirs(dir_ / out);
    ProgramOptions options = Options("");
    options.executable = program;
    options.args = std::move(args);
    options.args.insert(options.args.end(),
                        {"2016-07-31", "2016-08-02", "arch", out});
    return RunRwmaxima(options);
  }

  std::vector<std::string> Entries(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Every product of a run.
const std::vector<std::string> kProducts = {
    "-v",       "-d",      "1,3",           "--hour-of-max",
    "--exceed", "3h:12.5", "--valid-hours", "--nodata"};
const std::vector<std::string> kStems = {
    "Maxima_20160731_20160802",         "Maxima_20160731_20160802_1h_Zeit",
    "Maxima_20160731_20160802_3h",      "Maxima_20160731_20160802_3h_12.5mm",
    "Maxima_20160731_20160802_3h_Zeit", "Maxima_20160731_20160802_Stunden"};

TEST_F(GeoTiffTest, EveryProductReadByGdalIsTheAsciiResult) {
  std::vector<std::string> tif_args = kProducts;
  tif_args.push_back("--format=tif");
  ProgramRun ascii = Batch("", kProducts, "asc");
  ProgramRun tif = Batch("", tif_args, "tif");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(tif.exit_code, 0) << tif.err;
  // The same lines, each result's named as a .tif in its folder.
  std::string lines = ascii.out;
  for (std::size_t at; (at = lines.find(".asc\r\n")) != std::string::npos;)
    lines.replace(at, 4, ".tif");
  const std::string kAsc = "Ausgabe Maxima: asc";
  for (std::size_t at; (at = lines.find(kAsc)) != std::string::npos;)
    lines.replace(at, kAsc.size(), "Ausgabe Maxima: tif");
  EXPECT_EQ(tif.out, lines);
  EXPECT_NE(tif.out.find("Ergebnisse: 6\r\n"), std::string::npos) << tif.out;
  EXPECT_EQ(tif.err, "");
  std::vector<std::string> files;
  for (const std::string& stem : kStems) files.push_back(stem + ".tif");
  EXPECT_EQ(Entries("tif"), files) << "a file besides the GeoTIFFs";

  if (std::string(RWMAXIMA_EXE) != RWMAXIMA_NATIVE_EXE) {
    // The program of another system or processor: the Linux one's bytes.
    ProgramRun native = Batch(RWMAXIMA_NATIVE_EXE, tif_args, "native");
    ASSERT_EQ(native.exit_code, 0) << native.err;
    for (const std::string& file : files) {
      EXPECT_TRUE(ReadFile(dir_ / ("tif/" + file)) ==
                  ReadFile(dir_ / ("native/" + file)))
          << file << " differs from the Linux program's";
    }
  }

  if (!HaveGdal()) GTEST_SKIP() << "GDAL's tools are not installed";
  const std::string proj4 = Gdal(
      "gdalsrsinfo", "-o proj4 '" + dir_.Path("asc/" + kStems[0]) + ".prj'");
  EXPECT_NE(proj4.find("+proj=stere +lat_0=90 +lat_ts=60 +lon_0=10"),
            std::string::npos)
      << proj4;
  for (const std::string& stem : kStems) {
    const std::string asc = dir_.Path("asc/" + stem + ".asc");
    const std::string tiff = dir_.Path("tif/" + stem + ".tif");
    const std::string back = dir_.Path("back.asc");
    Gdal("gdal_translate", "-q -of AAIGrid '" + tiff + "' '" + back + "'");
    std::vector<std::string> cells = CellsOf(ReadFile(back));
    EXPECT_EQ(cells.size(), 810000u) << stem;
    EXPECT_TRUE(cells == CellsOf(ReadFile(asc))) << stem << ": other cells";
    const std::string placed =
        Placement(Gdal("gdalinfo", "-json '" + tiff + "'"));
    EXPECT_EQ(placed, Placement(Gdal("gdalinfo", "-json '" + asc + "'")))
        << stem;
    EXPECT_NE(placed.find("\"noDataValue\":-1.0"), std::string::npos) << placed;
    EXPECT_EQ(Gdal("gdalsrsinfo", "-o proj4 '" + tiff + "'"), proj4) << stem;
  }
  // Cells of 16 bits where they fit, the hours of 32.
  EXPECT_NE(Gdal("gdalinfo", "'" + dir_.Path("tif/" + kStems[2]) + ".tif'")
                .find("Type=Int16"),
            std::string::npos);
  EXPECT_NE(Gdal("gdalinfo", "'" + dir_.Path("tif/" + kStems[1]) + ".tif'")
                .find("Type=Int32"),
            std::string::npos);
}

// Split by month, each product is one GeoTIFF whose bands are the months'
// ASCII results, each band described by its month.
TEST_F(GeoTiffTest, ASplitRunWritesEachProductAsOneFileOfBands) {
  std::vector<std::string> args = kProducts;
  args.push_back("--split=month");
  ProgramRun ascii = Batch("", args, "asc");
  args.push_back("--format=tif");
  ProgramRun tif = Batch("", args, "tif");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(tif.exit_code, 0) << tif.err;
  EXPECT_EQ(tif.err, "");
  std::vector<std::string> files;
  for (const std::string& stem : kStems) files.push_back(stem + ".tif");
  EXPECT_EQ(Entries("tif"), files);
  EXPECT_NE(tif.out.find("Ergebnisse: 6\r\n"), std::string::npos) << tif.out;
  if (std::string(RWMAXIMA_EXE) != RWMAXIMA_NATIVE_EXE) {
    // The program of another system or processor: the Linux one's bytes.
    ProgramRun native = Batch(RWMAXIMA_NATIVE_EXE, args, "native");
    ASSERT_EQ(native.exit_code, 0) << native.err;
    for (const std::string& file : files) {
      EXPECT_TRUE(ReadFile(dir_ / ("tif/" + file)) ==
                  ReadFile(dir_ / ("native/" + file)))
          << file << " differs from the Linux program's";
    }
  }

  if (!HaveGdal()) GTEST_SKIP() << "GDAL's tools are not installed";
  const char* kMonths[] = {"20160731_20160801", "20160801_20160802"};
  for (const std::string& stem : kStems) {
    const std::string tiff = dir_.Path("tif/" + stem + ".tif");
    const std::string info = Gdal("gdalinfo", "'" + tiff + "'");
    EXPECT_NE(info.find("Band 1 Block=256x256"), std::string::npos) << info;
    EXPECT_NE(info.find("  Description = 2016-07\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("  Description = 2016-08\n"), std::string::npos)
        << info;
    EXPECT_EQ(info.find("Band 3 "), std::string::npos) << info;
    const std::string suffix = stem.substr(std::string("Maxima_").size() +
                                           std::string(kMonths[0]).size());
    for (int band = 1; band <= 2; ++band) {
      const std::string asc = dir_.Path(
          "asc/Maxima_" + std::string(kMonths[band - 1]) + suffix + ".asc");
      const std::string back = dir_.Path("back.asc");
      Gdal("gdal_translate", "-q -b " + std::to_string(band) +
                                 " -of AAIGrid '" + tiff + "' '" + back + "'");
      std::vector<std::string> cells = CellsOf(ReadFile(back));
      EXPECT_EQ(cells.size(), 810000u) << stem << " band " << band;
      EXPECT_TRUE(cells == CellsOf(ReadFile(asc)))
          << stem << " band " << band << ": other cells";
    }
  }
}

TEST_F(GeoTiffTest, AResultReplacesAnEarlierOneAndItsStatistics) {
  // GDAL keeps what it worked out about a raster in NAME.tif.aux.xml: stale
  // once the raster is replaced. An ASCII result of the same name is
  // another result and stays.
  const std::string stem = "out/Maxima_20160801_20160802";
  dir_.Put(stem + ".tif", "an earlier run's result");
  dir_.Put(stem + ".tif.aux.xml", "statistics of the earlier cells");
  dir_.Put(stem + ".asc", "an earlier run's ASCII result");
  ProgramOptions options = Options("");
  options.args = {"--format=tif", "2016-08-01", "2016-08-02", "arch", "out"};
  ProgramRun run = RunRwmaxima(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Stunden gelesen: 3, fehlend: 21, Ergebnisse: 1\r\n");
  EXPECT_EQ(Entries("out"),
            (std::vector<std::string>{"Maxima_20160801_20160802.asc",
                                      "Maxima_20160801_20160802.tif"}));
  EXPECT_EQ(ReadFile(dir_ / (stem + ".tif")).substr(0, 4),
            std::string("II\x2A\x00", 4));
  EXPECT_EQ(ReadFile(dir_ / (stem + ".asc")), "an earlier run's ASCII result");
}

TEST_F(GeoTiffTest, AFullDiskLeavesNoResultAndKeepsTheEarlierOne) {
  // A tmpfs of 256 KiB in a mount namespace of its own, where an earlier
  // result stands and the new one, of random cells that deflate cannot
  // pack, does not fit; the namespace's shell then lists what is left in it
  // (see FaultTest.DiskFullWhileWritingTheResult for Wine's own wineserver).
  if (!TmpfsMountable("size=256k"))
    GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeDirs(dir_ / "small");
  const std::string name = "Maxima_20160801_20160802.tif";
  std::string program = "printf earlier >small/" + name + " && \"$0\" \"$@\"";
  if (ForWindows()) {
    std::string server_dir = "/tmp/" + ReadFile(WinePrefix() + "/wineserver");
    program = "mount -t tmpfs -o mode=0700 tmpfs " + server_dir + " && " +
              program + "; status=$?; \"" + kWineRun +
              "\" --server -k; (exit $status)";
  }
  ProgramOptions options = Options("");
  options.args = {"--format=tif", "2016-08-01", "2016-08-02", "arch", "small"};
  options.wrapper = WithTmpfs(
      "size=256k", "small",
      program + "; echo \"status $?\" >&2; ls -A small >&2; cat small/" + name +
          " >&2");
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "rwmaxima: small" + std::string(ForWindows() ? "\\" : "/") + name +
                ".tmp: E/A-Fehler 112\r\nstatus 1\n" + name + "\nearlier");
}

}  // namespace
