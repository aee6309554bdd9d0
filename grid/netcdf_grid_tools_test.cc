// The NetCDF writer's files read back by the tools users read them with:
// netCDF's own ncdump and nccopy (Debian's netcdf-bin) and GDAL (gdal-bin).
// A test whose tool is missing is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "grid/ascii_grid.h"
#include "grid/netcdf_grid.h"
#include "run/program_data.h"
#include "tests/test_files.h"

namespace {

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What `command` writes to standard output; fails the test where it ends
// with another status than 0.
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

const RasterProduct kMaxima{"Maxima", "largest hourly precipitation", "mm",
                            0.1};

// The grid of three columns and two rows, the lower-left corner at
// (-1.5 km, 2.25 km); row y holds 10 y + x - 11 (layer l adds 100 l): the
// first cell of the south row, -1, is the nodata value.
Raster SmallRaster(int layers) {
  Raster raster{{3, 2, "-1.5", "2.25"}, {}, {}, kMaxima};
  for (int l = 0; l < layers; ++l) {
    raster.layers.push_back({"",
                             [l](int y, std::int32_t* values) {
                               for (int x = 0; x < 3; ++x)
                                 values[x] = 100 * l + 10 * y + x - 11;
                             },
                             {},
                             EncodeDay(2016, 7 + l, 1),
                             EncodeDay(2016, 8 + l, 1)});
  }
  return raster;
}

const char kHeader[] =
    "variables:\n"
    "\tdouble x(x) ;\n"
    "\t\tx:standard_name = \"projection_x_coordinate\" ;\n"
    "\t\tx:long_name = \"x coordinate of projection\" ;\n"
    "\t\tx:units = \"km\" ;\n"
    "\tdouble y(y) ;\n"
    "\t\ty:standard_name = \"projection_y_coordinate\" ;\n"
    "\t\ty:long_name = \"y coordinate of projection\" ;\n"
    "\t\ty:units = \"km\" ;\n";
const char kGridMapping[] =
    "\tint polar_stereographic ;\n"
    "\t\tpolar_stereographic:grid_mapping_name = \"polar_stereographic\" ;\n"
    "\t\tpolar_stereographic:straight_vertical_longitude_from_pole = 10. ;\n"
    "\t\tpolar_stereographic:latitude_of_projection_origin = 90. ;\n"
    "\t\tpolar_stereographic:standard_parallel = 60. ;\n"
    "\t\tpolar_stereographic:false_easting = 0. ;\n"
    "\t\tpolar_stereographic:false_northing = 0. ;\n"
    "\t\tpolar_stereographic:earth_radius = 6370040. ;\n";
const std::string kProductAttributes =
    "\t\tMaxima:long_name = \"largest hourly precipitation\" ;\n"
    "\t\tMaxima:units = \"mm\" ;\n"
    "\t\tMaxima:scale_factor = 0.1 ;\n"
    "\t\tMaxima:_FillValue = -1 ;\n"
    "\t\tMaxima:grid_mapping = \"polar_stereographic\" ;\n"
    "\n"
    "// global attributes:\n"
    "\t\t:Conventions = \"CF-1.8\" ;\n"
    "\t\t:time_coverage_start = \"2016-07-01\" ;\n";
// The same for a product that starts in 2147.
std::string StartingIn2147(std::string attributes) {
  return attributes.replace(attributes.find("2016-07-01"), 10, "2147-12-31");
}

// ncdump shows the whole file as written, cells north first; nccopy, which
// writes what netCDF's own library makes of the file, gives the same
// bytes.
TEST(NetcdfToolsTest, NcdumpShowsTheFileNetcdfItselfWrites) {
  if (!HaveTool("ncdump") || !HaveTool("nccopy"))
    GTEST_SKIP() << "needs ncdump and nccopy (netcdf-bin)";
  static const struct {
    int layers;  // 0: one of wide rows
    std::string cdl;
  } kCases[] = {
      {1, std::string("netcdf r {\n"
                      "dimensions:\n"
                      "\ty = 2 ;\n"
                      "\tx = 3 ;\n") +
              kHeader + kGridMapping + "\tint Maxima(y, x) ;\n" +
              kProductAttributes +
              "\t\t:time_coverage_end = \"2016-08-01\" ;\n"
              "data:\n"
              "\n"
              " x = -1, 0, 1 ;\n"
              "\n"
              " y = 3.75, 2.75 ;\n"
              "\n"
              " polar_stereographic = _ ;\n"
              "\n"
              " Maxima =\n"
              "  9, 10, 11,\n"
              "  _, 0, 1 ;\n"
              "}\n"},
      {2, std::string("netcdf r {\n"
                      "dimensions:\n"
                      "\ttime = 2 ;\n"
                      "\ty = 2 ;\n"
                      "\tx = 3 ;\n"
                      "\tnv = 2 ;\n") +
              kHeader +
              "\tdouble time(time) ;\n"
              "\t\ttime:standard_name = \"time\" ;\n"
              "\t\ttime:units = \"days since 1970-01-01 00:00:00\" ;\n"
              "\t\ttime:calendar = \"proleptic_gregorian\" ;\n"
              "\t\ttime:bounds = \"time_bnds\" ;\n"
              "\tdouble time_bnds(time, nv) ;\n" +
              kGridMapping + "\tint Maxima(time, y, x) ;\n" +
              kProductAttributes +
              "\t\t:time_coverage_end = \"2016-09-01\" ;\n"
              "data:\n"
              "\n"
              " x = -1, 0, 1 ;\n"
              "\n"
              " y = 3.75, 2.75 ;\n"
              "\n"
              " time = 16983, 17014 ;\n"
              "\n"
              " time_bnds =\n"
              "  16983, 17014,\n"
              "  17014, 17045 ;\n"
              "\n"
              " polar_stereographic = _ ;\n"
              "\n"
              " Maxima =\n"
              "  9, 10, 11,\n"
              "  _, 0, 1,\n"
              "  109, 110, 111,\n"
              "  99, 100, 101 ;\n"
              "}\n"},
      {0, std::string("netcdf r {\n"
                      "dimensions:\n"
                      "\ty = 2 ;\n"
                      "\tx = 3 ;\n") +
              kHeader + kGridMapping + "\tdouble Maxima(y, x) ;\n" +
              kProductAttributes.substr(
                  0, kProductAttributes.find("\t\tMaxima:_")) +
              "\t\tMaxima:_FillValue = -1. ;\n" +
              StartingIn2147(kProductAttributes.substr(
                  kProductAttributes.find("\t\tMaxima:grid"))) +
              "\t\t:time_coverage_end = \"2148-01-02\" ;\n"
              "data:\n"
              "\n"
              " x = -1, 0, 1 ;\n"
              "\n"
              " y = 3.75, 2.75 ;\n"
              "\n"
              " polar_stereographic = _ ;\n"
              "\n"
              " Maxima =\n"
              "  2147123123, 2148010100, 9999123123,\n"
              "  _, 2148010100, 9999123123 ;\n"
              "}\n"},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    Raster raster = SmallRaster(c.layers);
    if (c.layers == 0) {
      // The hours of the last day of 2147 and the first of 2148, past 32
      // bits, and the nodata value.
      raster.layers.push_back({"",
                               {},
                               [](int y, std::int64_t* values) {
                                 values[0] = y == 1 ? -1 : 2147123123;
                                 values[1] = 2148010100;
                                 values[2] = 9999123123;
                               },
                               EncodeDay(2147, 12, 31),
                               EncodeDay(2148, 1, 2)});
    }
    WriteNetcdfFile(dir / "r.nc", raster);
    std::string cdl = Output("ncdump " + Quoted(dir / "r.nc"));
    EXPECT_EQ(cdl, c.cdl) << c.layers << " layers";
    Output("nccopy -k classic " + Quoted(dir / "r.nc") + " " +
           Quoted(dir / "own.nc"));
    EXPECT_TRUE(ReadFile(dir / "r.nc") == ReadFile(dir / "own.nc"))
        << c.layers << " layers: the bytes differ from nccopy's";
  }
}

// The numbers of an ESRI ASCII raster's body (after its six header lines).
std::vector<long> Cells(const std::string& raster) {
  std::string text = raster;
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 6; ++i) std::getline(in, line);
  std::vector<long> cells;
  for (long v; in >> v;) cells.push_back(v);
  return cells;
}

// The first JSON member `key` of gdalinfo -json's output: from its name to
// the end of its value.
std::string Member(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "(no " + key + ")";
  std::size_t open = at + key.size() + 3;
  if (json[open] != '[' && json[open] != '{') {
    return json.substr(at, json.find_first_of(",\n}", open) - at);
  }
  int depth = 0;
  for (std::size_t i = open; i < json.size(); ++i) {
    if (json[i] == '[' || json[i] == '{') ++depth;
    if (json[i] == ']' || json[i] == '}') --depth;
    if (depth == 0) return json.substr(at, i + 1 - at);
  }
  return json.substr(at);
}

// GDAL reads a product's file as it reads the ASCII raster of the same
// cells with its .prj beside it: the same cells from the north-west corner
// on, the same nodata value, corners and CRS.
TEST(NetcdfToolsTest, GdalReadsTheAsciiResultsCellsCornersAndCrs) {
  if (!HaveTool("gdalinfo") || !HaveTool("gdal_translate") ||
      !HaveTool("gdalsrsinfo"))
    GTEST_SKIP() << "needs gdalinfo, gdal_translate and gdalsrsinfo (gdal-bin)";
  ScopedTempDir dir;
  // Every cell different near the corners, nodata and large values
  // between.
  RowSource rows = [](int y, std::int32_t* values) {
    for (int x = 1; x <= kRwGrid.columns; ++x) {
      int v = (x * 7 + y * 13) % 5000 - 1;
      values[x - 1] = v;
    }
  };
  WriteRasterFile(dir / "r.asc", rows);
  WriteFile(dir / "r.prj", std::string(kProjection));
  WriteNetcdfFile(
      dir / "r.nc",
      {kRwGrid,
       {},
       {{"", rows, {}, EncodeDay(2016, 7, 1), EncodeDay(2016, 8, 1)}},
       kMaxima});
  const std::string gdal = " --config GDAL_PAM_ENABLED NO ";
  const std::string nc = Quoted("NETCDF:" + (dir / "r.nc") + ":Maxima");
  const std::string asc = Quoted(dir / "r.asc");

  Output("gdal_translate -q" + gdal + "-of AAIGrid " + nc + " " +
         Quoted(dir / "back.asc"));
  std::vector<long> expected = Cells(ReadFile(dir / "r.asc"));
  std::vector<long> cells = Cells(ReadFile(dir / "back.asc"));
  ASSERT_EQ(expected.size(), 810000u);
  EXPECT_TRUE(cells == expected) << "the cells differ";

  std::string asc_info = Output("gdalinfo -json" + gdal + asc);
  std::string nc_info = Output("gdalinfo -json" + gdal + nc);
  for (const char* key :
       {"size", "cornerCoordinates", "wgs84Extent", "noDataValue"}) {
    EXPECT_EQ(Member(nc_info, key), Member(asc_info, key));
  }
  EXPECT_NE(nc_info.find("\"scale\":0.1"), std::string::npos);
  EXPECT_NE(nc_info.find("\"unit\":\"mm\""), std::string::npos);

  std::string asc_crs = Output("gdalsrsinfo -o proj4 " + Quoted(dir / "r.prj"));
  EXPECT_EQ(Output("gdalsrsinfo -o proj4 " + nc), asc_crs);
  EXPECT_NE(asc_crs.find("+proj=stere +lat_0=90 +lat_ts=60 +lon_0=10"),
            std::string::npos);
}

}  // namespace
