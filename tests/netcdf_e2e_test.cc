// The built rwmaxima writing its results as NetCDF files (--format=nc): each
// holds the cells of the same run's ASCII result, shows the header CF
// readers look for, is read by GDAL with the ASCII result's corners,
// NODATA and CRS, and is byte for byte the file netCDF's own library
// writes of it, on every system.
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

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// GDAL's tools without statistics files beside what they read.
std::string Gdal(const std::string& tool, const std::string& arguments) {
  return Output(tool + " --config GDAL_PAM_ENABLED NO " + arguments + " 2>&1");
}

// The cells of an ESRI ASCII raster: the numbers after its six header
// lines.
std::vector<long long> AsciiCells(const std::string& raster) {
  std::istringstream in(raster);
  std::string line;
  for (int i = 0; i < 6; ++i) std::getline(in, line);
  std::vector<long long> cells;
  for (long long v; in >> v;) cells.push_back(v);
  return cells;
}

// The cells of layer `layer` of `layers` that a NetCDF result ends with:
// 810,000 big-endian ints each.
std::vector<long long> NetcdfCells(const std::string& file, int layer = 0,
                                   int layers = 1) {
  std::vector<long long> cells;
  const std::size_t size = 810000u * 4;
  if (file.size() < size * layers) return cells;
  const std::size_t begin = file.size() - size * (layers - layer);
  for (std::size_t at = begin; at < begin + size; at += 4) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | static_cast<unsigned char>(file[at + i]);
    cells.push_back(static_cast<std::int32_t>(v));
  }
  return cells;
}

// The first JSON member `key` of gdalinfo -json's output, its blanks left
// out: from its name to the end of its value.
std::string Member(const std::string& json, const std::string& key) {
  std::string flat;
  for (char c : json) {
    if (c != ' ' && c != '\n') flat += c;
  }
  std::size_t at = flat.find("\"" + key + "\":");
  if (at == std::string::npos) return "(no " + key + ")";
  std::size_t open = at + key.size() + 3;
  if (flat[open] != '[' && flat[open] != '{')
    return flat.substr(at, flat.find_first_of(",}", open) - at);
  int depth = 0;
  for (std::size_t i = open; i < flat.size(); ++i) {
    if (flat[i] == '[' || flat[i] == '{') ++depth;
    if (flat[i] == ']' || flat[i] == '}') --depth;
    if (depth == 0) return flat.substr(at, i + 1 - at);
  }
  return flat.substr(at);
}

class NetcdfTest : public ProgramTest {
 protected:
  void SetUp() override {
    // Dense cells of every kind in hours on both sides of a month's end.
    const struct {
      int m, d, hour;
      unsigned seed;
    } kHours[] = {{7, 31, 21, 11},
                  {7, 31, 23, 12},
                  {8, 1, 0, 13},
                  {8, 1, 1, 14},
                  {8, 1, 2, 15}};
    for (const auto& h : kHours) {
      dir_.Put("arch/" + HourName(2016, h.m, h.d, h.hour, 50),
               RwCells::Random(h.seed).Bytes());
    }
  }

  ProgramRun Batch(std::vector<std::string> args, const std::string& out) {
    MakeDirs(dir_ / out);
    ProgramOptions options = Options("");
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

// Every product of a run, and the name of its
// variable.
const std::vector<std::string> kProducts = {
    "-v",      "-d",       "1,3",   "--hour-of-max", "--exceed",
    "3h:12.5", "--exceed", "1:400", "--valid-hours", "--nodata"};
const struct {
  std::string stem, variable;
} kResults[] = {
    {"Maxima_20160731_20160802", "Maxima"},
    {"Maxima_20160731_20160802_1h_400mm", "Episoden_1h_400mm"},
    {"Maxima_20160731_20160802_1h_Zeit", "Maxima_1h_Zeit"},
    {"Maxima_20160731_20160802_3h", "Maxima_3h"},
    {"Maxima_20160731_20160802_3h_12.5mm", "Episoden_3h_12_5mm"},
    {"Maxima_20160731_20160802_3h_Zeit", "Maxima_3h_Zeit"},
    {"Maxima_20160731_20160802_Stunden", "Stunden"},
};

TEST_F(NetcdfTest, EveryProductHoldsTheAsciiResultsCells) {
  std::vector<std::string> nc_args = kProducts;
  nc_args.push_back("--format=nc");
  ProgramRun ascii = Batch(kProducts, "asc");
  ProgramRun nc = Batch(nc_args, "nc");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(nc.exit_code, 0) << nc.err;
  // The same lines, each result's named as a .nc in its folder.
  std::string lines = ascii.out;
  for (std::size_t at; (at = lines.find(".asc\r\n")) != std::string::npos;)
    lines.replace(at, 4, ".nc");
  const std::string kAsc = "Ausgabe Maxima: asc";
  for (std::size_t at; (at = lines.find(kAsc)) != std::string::npos;)
    lines.replace(at, kAsc.size(), "Ausgabe Maxima: nc");
  EXPECT_EQ(nc.out, lines);
  EXPECT_NE(nc.out.find("Ergebnisse: 7\r\n"), std::string::npos) << nc.out;
  EXPECT_EQ(nc.err, "");
  std::vector<std::string> files;
  for (const auto& r : kResults) files.push_back(r.stem + ".nc");
  EXPECT_EQ(Entries("nc"), files) << "a file besides the NetCDF files";

  for (const auto& r : kResults) {
    std::vector<long long> cells =
        AsciiCells(ReadFile(dir_ / ("asc/" + r.stem + ".asc")));
    ASSERT_EQ(cells.size(), 810000u) << r.stem;
    EXPECT_TRUE(NetcdfCells(ReadFile(dir_ / ("nc/" + r.stem + ".nc"))) == cells)
        << r.stem << ": other cells";
  }
  // Hours with a value and without in every product.
  std::vector<long long> hours =
      AsciiCells(ReadFile(dir_ / ("asc/" + kResults[2].stem + ".asc")));
  EXPECT_EQ(*std::min_element(hours.begin(), hours.end()), -1);
  EXPECT_EQ(*std::max_element(hours.begin(), hours.end()), 2016080102);

  if (!Have("nccopy")) GTEST_SKIP() << "needs nccopy (netcdf-bin)";
  // netCDF's own library writes the same bytes of each: the file is the
  // same on every system the program is built for.
  for (const auto& r : kResults) {
    const std::string file = dir_.Path("nc/" + r.stem + ".nc");
    const std::string copy = dir_.Path("copy.nc");
    Output("nccopy -k classic " + Quoted(file) + " " + Quoted(copy));
    EXPECT_TRUE(ReadFile(file) == ReadFile(copy))
        << r.stem << ": other bytes than netCDF's";
  }
}

// What ncdump shows of a product's variable: the unit, the scale of tenths
// of a millimetre, the _FillValue of the ASCII result's NODATA_VALUE and
// the period.
TEST_F(NetcdfTest, NcdumpShowsEachProductsUnitAndPeriod) {
  if (!Have("ncdump")) GTEST_SKIP() << "needs ncdump (netcdf-bin)";
  std::vector<std::string> args = kProducts;
  args.push_back("--format=nc");
  ProgramRun run = Batch(args, "nc");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string kGrid =
      "netcdf Maxima_20160731_20160802_3h {\n"
      "dimensions:\n"
      "\ty = 900 ;\n"
      "\tx = 900 ;\n"
      "variables:\n"
      "\tdouble x(x) ;\n"
      "\t\tx:standard_name = \"projection_x_coordinate\" ;\n"
      "\t\tx:long_name = \"x coordinate of projection\" ;\n"
      "\t\tx:units = \"km\" ;\n"
      "\tdouble y(y) ;\n"
      "\t\ty:standard_name = \"projection_y_coordinate\" ;\n"
      "\t\ty:long_name = \"y coordinate of projection\" ;\n"
      "\t\ty:units = \"km\" ;\n"
      "\tint polar_stereographic ;\n"
      "\t\tpolar_stereographic:grid_mapping_name = \"polar_stereographic\" ;\n"
      "\t\tpolar_stereographic:straight_vertical_longitude_from_pole = 10. ;\n"
      "\t\tpolar_stereographic:latitude_of_projection_origin = 90. ;\n"
      "\t\tpolar_stereographic:standard_parallel = 60. ;\n"
      "\t\tpolar_stereographic:false_easting = 0. ;\n"
      "\t\tpolar_stereographic:false_northing = 0. ;\n"
      "\t\tpolar_stereographic:earth_radius = 6370040. ;\n"
      "\tint Maxima_3h(y, x) ;\n"
      "\t\tMaxima_3h:long_name = \"largest 3-hour precipitation\" ;\n"
      "\t\tMaxima_3h:units = \"mm\" ;\n"
      "\t\tMaxima_3h:scale_factor = 0.1 ;\n"
      "\t\tMaxima_3h:_FillValue = -1 ;\n"
      "\t\tMaxima_3h:grid_mapping = \"polar_stereographic\" ;\n"
      "\n"
      "// global attributes:\n"
      "\t\t:Conventions = \"CF-1.8\" ;\n"
      "\t\t:time_coverage_start = \"2016-07-31\" ;\n"
      "\t\t:time_coverage_end = \"2016-08-02\" ;\n"
      "}\n";
  EXPECT_EQ(Output("ncdump -h " +
                   Quoted(dir_.Path("nc/Maxima_20160731_20160802_3h.nc"))),
            kGrid);
  // The variable's lines of each product.
  static const struct {
    std::string stem, lines;
  } kVariables[] = {
      {"Maxima_20160731_20160802",
       "\tint Maxima(y, x) ;\n"
       "\t\tMaxima:long_name = \"largest 1-hour precipitation\" ;\n"
       "\t\tMaxima:units = \"mm\" ;\n"
       "\t\tMaxima:scale_factor = 0.1 ;\n"
       "\t\tMaxima:_FillValue = -1 ;\n"
       "\t\tMaxima:grid_mapping = \"polar_stereographic\" ;\n"
       "\n"
       "// global attributes:\n"
       "\t\t:Conventions = \"CF-1.8\" ;\n"
       "\t\t:time_coverage_start = \"2016-07-31\" ;\n"
       "\t\t:time_coverage_end = \"2016-08-02\" ;\n"
       "}\n"},
      {"Maxima_20160731_20160802_1h_Zeit",
       "\tint Maxima_1h_Zeit(y, x) ;\n"
       "\t\tMaxima_1h_Zeit:long_name = \"UTC hour ending the first window of "
       "the largest 1-hour precipitation\" ;\n"
       "\t\tMaxima_1h_Zeit:units = \"YYYYMMDDHH\" ;\n"
       "\t\tMaxima_1h_Zeit:_FillValue = -1 ;\n"
       "\t\tMaxima_1h_Zeit:grid_mapping = \"polar_stereographic\" ;\n"
       "\n"},
      {"Maxima_20160731_20160802_3h_12.5mm",
       "\tint Episoden_3h_12_5mm(y, x) ;\n"
       "\t\tEpisoden_3h_12_5mm:long_name = \"episodes of the 3-hour "
       "precipitation reaching 12.5 mm\" ;\n"
       "\t\tEpisoden_3h_12_5mm:units = \"1\" ;\n"
       "\t\tEpisoden_3h_12_5mm:_FillValue = -1 ;\n"
       "\t\tEpisoden_3h_12_5mm:grid_mapping = \"polar_stereographic\" ;\n"
       "\n"},
      {"Maxima_20160731_20160802_Stunden",
       "\tint Stunden(y, x) ;\n"
       "\t\tStunden:long_name = \"hours with a valid value\" ;\n"
       "\t\tStunden:units = \"h\" ;\n"
       "\t\tStunden:_FillValue = -1 ;\n"
       "\t\tStunden:grid_mapping = \"polar_stereographic\" ;\n"
       "\n"},
  };
  for (const auto& v : kVariables) {
    std::string header =
        Output("ncdump -h " + Quoted(dir_.Path("nc/" + v.stem + ".nc")));
    std::size_t at = header.find("\tint polar_stereographic ;\n");
    ASSERT_NE(at, std::string::npos) << header;
    at = header.find('\t', header.find("earth_radius", at));
    EXPECT_EQ(header.substr(at, v.lines.size()), v.lines) << v.stem;
  }
}

// GDAL places each product where it places the ASCII result with its .prj,
// and reads its cells.
TEST_F(NetcdfTest, GdalReadsTheAsciiResultsCellsCornersAndCrs) {
  if (!Have("gdalinfo gdal_translate gdalsrsinfo"))
    GTEST_SKIP() << "GDAL's tools are not installed";
  std::vector<std::string> args = {"-d", "1,3", "--exceed=6:0.5",
                                   "--valid-hours", "--nodata"};
  ProgramRun ascii = Batch(args, "asc");
  args.push_back("--format=nc");
  ProgramRun nc = Batch(args, "nc");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(nc.exit_code, 0) << nc.err;
  const std::string stem = "Maxima_20160731_20160802";
  const std::string proj4 = Gdal(
      "gdalsrsinfo", "-o proj4 " + Quoted(dir_.Path("asc/" + stem + ".prj")));
  EXPECT_NE(proj4.find("+proj=stere +lat_0=90 +lat_ts=60 +lon_0=10"),
            std::string::npos)
      << proj4;
  for (const auto& [suffix, variable] :
       std::vector<std::pair<std::string, std::string>>{
           {"", "Maxima"},
           {"_3h", "Maxima_3h"},
           {"_6h_0.5mm", "Episoden_6h_0_5mm"},
           {"_Stunden", "Stunden"}}) {
    const std::string asc = Quoted(dir_.Path("asc/" + stem + suffix + ".asc"));
    const std::string var = Quoted(
        "NETCDF:" + dir_.Path("nc/" + stem + suffix + ".nc") + ":" + variable);
    const std::string back = dir_.Path("back.asc");
    Gdal("gdal_translate", "-q -of AAIGrid " + var + " " + Quoted(back));
    std::vector<long long> cells = AsciiCells(ReadFile(back));
    EXPECT_EQ(cells.size(), 810000u) << variable;
    EXPECT_TRUE(cells == AsciiCells(ReadFile(
                             dir_.Path("asc/" + stem + suffix + ".asc"))))
        << variable << ": other cells";
    const std::string asc_info = Gdal("gdalinfo", "-json " + asc);
    const std::string nc_info = Gdal("gdalinfo", "-json " + var);
    for (const char* key :
         {"size", "cornerCoordinates", "wgs84Extent", "noDataValue"}) {
      EXPECT_EQ(Member(nc_info, key), Member(asc_info, key)) << variable;
    }
    EXPECT_EQ(Gdal("gdalsrsinfo", "-o proj4 " + var), proj4) << variable;
  }
}

// Split by month, each product is one file whose time steps are the months'
// ASCII results, each step's time its month's first day and its bounds the
// month's part of the period.
TEST_F(NetcdfTest, ASplitRunWritesEachProductAsOneSeries) {
  std::vector<std::string> args = kProducts;
  args.push_back("--split=month");
  ProgramRun ascii = Batch(args, "asc");
  args.push_back("--format=nc");
  ProgramRun nc = Batch(args, "nc");
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  ASSERT_EQ(nc.exit_code, 0) << nc.err;
  EXPECT_EQ(nc.err, "");
  std::vector<std::string> files;
  for (const auto& r : kResults) files.push_back(r.stem + ".nc");
  EXPECT_EQ(Entries("nc"), files);
  const std::string out =
      std::string("Ausgabe Maxima: nc") + (ForWindows() ? "\\" : "/");
  EXPECT_NE(nc.out.find(out + "Maxima_20160731_20160802_3h.nc\r\n" + out +
                        "Maxima_20160731_20160802_3h_Zeit.nc\r\n"),
            std::string::npos)
      << nc.out;
  EXPECT_NE(nc.out.find("Ergebnisse: 7\r\n"), std::string::npos) << nc.out;
  const char* kMonths[] = {"20160731_20160801", "20160801_20160802"};
  for (const auto& r : kResults) {
    const std::string file = ReadFile(dir_ / ("nc/" + r.stem + ".nc"));
    const std::string suffix = r.stem.substr(std::string("Maxima_").size() +
                                             std::string(kMonths[0]).size());
    for (int month = 0; month < 2; ++month) {
      std::vector<long long> cells = AsciiCells(
          ReadFile(dir_ / ("asc/Maxima_" + std::string(kMonths[month]) +
                           suffix + ".asc")));
      ASSERT_EQ(cells.size(), 810000u) << r.stem;
      EXPECT_TRUE(NetcdfCells(file, month, 2) == cells)
          << r.stem << ", month " << month << ": other cells";
    }
  }
  if (!Have("ncdump")) GTEST_SKIP() << "needs ncdump (netcdf-bin)";
  const std::string dump =
      Output("ncdump -v time,time_bnds " +
             Quoted(dir_.Path("nc/Maxima_20160731_20160802_3h.nc")));
  for (const char* line :
       {"\ttime = 2 ;\n", "\tint Maxima_3h(time, y, x) ;\n",
        "\t\ttime:units = \"days since 1970-01-01 00:00:00\" ;\n",
        "\t\ttime:bounds = \"time_bnds\" ;\n",
        "\tdouble time_bnds(time, nv) ;\n",
        "\t\t:time_coverage_start = \"2016-07-31\" ;\n",
        "\t\t:time_coverage_end = \"2016-08-02\" ;\n",
        " time = 17013, 17014 ;\n",
        " time_bnds =\n  17013, 17014,\n  17014, 17015 ;\n"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

TEST_F(NetcdfTest, AResultReplacesAnEarlierOneAndItsStatistics) {
  // GDAL keeps what it worked out about a raster in NAME.nc.aux.xml: stale
  // once the file is replaced. An ASCII result of the same name is another
  // result and stays.
  const std::string stem = "out/Maxima_20160801_20160802";
  dir_.Put(stem + ".nc", "an earlier run's result");
  dir_.Put(stem + ".nc.aux.xml", "statistics of the earlier cells");
  dir_.Put(stem + ".asc", "an earlier run's ASCII result");
  ProgramOptions options = Options("");
  options.args = {"--format=nc", "2016-08-01", "2016-08-02", "arch", "out"};
  ProgramRun run = RunRwmaxima(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Stunden gelesen: 3, fehlend: 21, Ergebnisse: 1\r\n");
  EXPECT_EQ(Entries("out"),
            (std::vector<std::string>{"Maxima_20160801_20160802.asc",
                                      "Maxima_20160801_20160802.nc"}));
  EXPECT_EQ(ReadFile(dir_ / (stem + ".nc")).substr(0, 4),
            std::string("CDF\x01", 4));
  EXPECT_EQ(ReadFile(dir_ / (stem + ".asc")), "an earlier run's ASCII result");
}

TEST_F(NetcdfTest, AFullDiskLeavesNoResultAndKeepsTheEarlierOne) {
  // A 1 MiB tmpfs in a mount namespace of its own, where an earlier result
  // stands and the 3.2 MB file of the new one cannot fit; the namespace's
  // shell then lists what is left in it (see
  // FaultTest.DiskFullWhileWritingTheResult for Wine's own wineserver).
  if (!TmpfsMountable("size=1m"))
    GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeDirs(dir_ / "small");
  const std::string name = "Maxima_20160801_20160802.nc";
  std::string program = "printf earlier >small/" + name + " && \"$0\" \"$@\"";
  if (ForWindows()) {
    std::string server_dir = "/tmp/" + ReadFile(WinePrefix() + "/wineserver");
    program = "mount -t tmpfs -o mode=0700 tmpfs " + server_dir + " && " +
              program + "; status=$?; \"" + kWineRun +
              "\" --server -k; (exit $status)";
  }
  ProgramOptions options = Options("");
  options.args = {"--format=nc", "2016-08-01", "2016-08-02", "arch", "small"};
  options.wrapper = WithTmpfs(
      "size=1m", "small",
      program + "; echo \"status $?\" >&2; ls -A small >&2; cat small/" + name +
          " >&2");
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "rwmaxima: small" + std::string(ForWindows() ? "\\" : "/") + name +
                ".tmp: E/A-Fehler 112\r\nstatus 1\n" + name + "\nearlier");
}

}  // namespace
