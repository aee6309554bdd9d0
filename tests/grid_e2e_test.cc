// The built rwmaxima over files of either grid, the 900 x 900 composite and
// the extended grid of the reprocessed products (1,100 rows of 900): the
// batch run's result on the grid its first file's header gives, against the
// maxima computed here from the cell words; a file of another grid, precision
// or interval in the middle of a run; the dialogue, which reads 900 x 900
// cells after any header; and where GDAL places the results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/archive_files.h"
#include "tests/climate_files.h"
#include "tests/test_util.h"

namespace {

// The cells of the extended grid drawn from a real RW file, shifted where
// they lie there, with words of every kind around them and a few of `seed`'s
// own, so that every file differs.
ExtendedCells Extended(int seed) {
  static const RwCells real =
      RwCells::FromFile(ReadFile(std::string(RWMAXIMA_TEST_DATA) +
                                 "/raa01-rw_10000-1408030950-dwd---bin"));
  ExtendedCells cells = ExtendedCells::Around(real);
  for (int i = 0; i < 4000; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 1100 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  cells.Set(1, 1100, static_cast<std::uint16_t>(seed * 100));  // first read out
  cells.Set(900, 1, static_cast<std::uint16_t>(0x1000 + seed));  // last
  return cells;
}

// A 900 x 900 RW file of the first 900 rows of `cells`.
std::string RwFile(const ExtendedCells& cells,
                   const std::string& header = RwCells::kHeader) {
  std::string bytes = cells.Bytes(header);
  return bytes.substr(0, header.size() + 2 * 810000);
}

// The ESRI ASCII raster of the maxima of `files` (each columns x rows words),
// computed from the words on their own terms: a word with any of bits 13 to
// 15 set offers nothing, any other its low 12 bits; rows from the northern.
std::string BruteForceRaster(const std::vector<const ExtendedCells*>& files,
                             int rows, const std::string& west,
                             const std::string& south) {
  std::string raster = "NCOLS 900\r\nNROWS " + std::to_string(rows) +
                       "\r\nXLLCORNER " + west + "\r\nYLLCORNER " + south +
                       "\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n";
  for (int y = rows; y >= 1; --y) {
    for (int x = 1; x <= 900; ++x) {
      int best = 0;
      for (const ExtendedCells* file : files) {
        std::uint16_t w = file->Get(x, y);
        if ((w >> 13) == 0 && (w & 0xFFF) > best) best = w & 0xFFF;
      }
      raster += std::to_string(best) + " ";
    }
  }
  return raster;
}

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
  return std::system("command -v gdalinfo >/dev/null 2>&1") == 0;
}

// The four numbers of the lower-left and upper-right corners that
// `gdalinfo -json` gives for the raster `path`, in kilometres.
std::vector<double> Corners(const std::string& path) {
  std::string json =
      Output("gdalinfo --config GDAL_PAM_ENABLED NO -json '" + path + "' 2>&1");
  std::vector<double> corners;
  for (const char* key : {"\"lowerLeft\"", "\"upperRight\""}) {
    std::size_t at = json.find(key, json.find("\"cornerCoordinates\""));
    if (at == std::string::npos) return {};
    at = json.find('[', at) + 1;
    char* end = nullptr;
    corners.push_back(std::strtod(json.c_str() + at, &end));
    corners.push_back(std::strtod(json.c_str() + json.find(',', at) + 1, &end));
  }
  return corners;
}

class GridTest : public ProgramTest {
 protected:
  ProgramRun Batch(std::vector<std::string> args) const {
    MakeDirs(dir_ / "out");
    ProgramOptions options = Options("");
    args.insert(args.end(), {"2016-07-01", "2016-07-02", "arch/", "out"});
    options.args = std::move(args);
    return RunRwmaxima(options);
  }
  std::string Hour(int hour) const {
    return "arch/" + HourName(2016, 7, 1, hour, 50);
  }
  std::string Extended(int hour, const ExtendedCells& cells) const {
    return ReprocessedFile(Reprocessed::kRw, 2016, 7, 1, hour, 50, cells);
  }
  std::string Result() const {
    return ReadFile(dir_ / "out/Maxima_20160701_20160702.asc");
  }
  bool OutEmpty() const { return std::filesystem::is_empty(dir_.Path("out")); }
};

TEST_F(GridTest, TheResultIsOnTheGridOfTheFilesHeaders) {
  // Seven hours, so that files are read ahead, mapped in groups of three and
  // read, and with products read whole: every way gives the maxima of the
  // cells on the files' own grid.
  std::vector<ExtendedCells> cells;
  for (int i = 0; i < 7; ++i) cells.push_back(::Extended(i + 1));
  std::vector<const ExtendedCells*> all;
  for (const ExtendedCells& c : cells) all.push_back(&c);
  const std::vector<int> hours = {0, 1, 2, 3, 7, 8, 23};
  // A header longer than a read's chunk: an unknown token holding 5,000
  // digits, passed over.
  std::string long_header =
      ReprocessedHeader(Reprocessed::kRw, 2016, 7, 1, 23, 50);
  long_header.insert(long_header.find("MF"), "QQ" + std::string(5000, '7'));
  const struct {
    const char* what;
    bool extended;
    std::vector<std::string> options;
  } kCases[] = {
      {"1100 x 900", true, {}},
      {"1100 x 900 with products", true, {"-d", "1,3"}},
      {"900 x 900", false, {}},
      {"900 x 900 with products", false, {"-d", "1,3"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "arch");
    std::filesystem::remove_all(dir_ / "out");
    for (std::size_t i = 0; i < hours.size(); ++i) {
      const bool last = i + 1 == hours.size();
      dir_.Put(Hour(hours[i]), c.extended
                                   ? (last ? cells[i].Bytes(long_header)
                                           : Extended(hours[i], cells[i]))
                                   : RwFile(cells[i]));
    }
    ProgramRun run = Batch(c.options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string expected =
        c.extended ? BruteForceRaster(all, 1100, "-443,4622", "-4758,645")
                   : BruteForceRaster(all, 900, "-523,4622", "-4658,645");
    EXPECT_TRUE(Result() == expected) << "result file differs";
  }
}

TEST_F(GridTest, AFileOfAnotherGridPrecisionOrIntervalEndsTheRun) {
  // Hours 0 and 5 agree; hour 3 differs, as a plain file, a .gz file, a
  // member of the month's archive or a gzipped member of a daily archive in
  // it. The report names hour 3 as its line does, as a damaged file, and
  // nothing is written.
  const ExtendedCells a = ::Extended(1), b = ::Extended(2), c = ::Extended(3);
  const std::string yw_header =
      ReprocessedHeader(Reprocessed::kYw, 2016, 7, 1, 3, 50);
  const struct {
    const char* what;
    std::string first, middle, last;
  } kCases[] = {
      {"900 x 900 among 1100 x 900", Extended(0, a), RwFile(b), Extended(5, c)},
      {"1100 x 900 among 900 x 900", RwFile(a), Extended(3, b), RwFile(c)},
      {"the precision and interval of YW", Extended(0, a), b.Bytes(yw_header),
       Extended(5, c)},
  };
  const std::string h3 = HourName(2016, 7, 1, 3, 50);
  const std::string m3 = h3.substr(h3.rfind('\\') + 1);
  const std::string month = "2016\\07\\RW201607.tar";
  const struct {
    const char* form;
    std::function<void(const std::string& bytes)> put;
    std::string named;  // below the root
  } kForms[] = {
      {"plain", [&](const std::string& bytes) { dir_.Put(Hour(3), bytes); },
       h3},
      {".gz",
       [&](const std::string& bytes) {
         dir_.Put(Hour(3) + ".gz", Gzip(bytes));
       },
       h3 + ".gz"},
      {"member",
       [&](const std::string& bytes) {
         dir_.Put("arch/" + month, Tar({{m3, bytes}}));
       },
       month + "\\" + m3},
      {"gzipped member of a daily archive",
       [&](const std::string& bytes) {
         dir_.Put("arch/" + month,
                  Tar({{"RW20160701.tar.gz",
                        Gzip(Tar({{m3 + ".gz", Gzip(bytes)}}))}}));
       },
       month + "\\RW20160701.tar.gz\\" + m3 + ".gz"},
  };
  for (const auto& k : kCases) {
    for (const auto& form : kForms) {
      for (bool products : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + ", " + form.form +
                     (products ? ", with products" : ""));
        std::filesystem::remove_all(dir_ / "arch");
        std::filesystem::remove_all(dir_ / "out");
        dir_.Put(Hour(0), k.first);
        form.put(k.middle);
        dir_.Put(Hour(5), k.last);
        ProgramRun run = Batch(products ? std::vector<std::string>{"-d", "1,3"}
                                        : std::vector<std::string>{});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "rwmaxima: arch/" + form.named + ": E/A-Fehler 23\r\n");
        EXPECT_TRUE(OutEmpty());
      }
    }
  }
}

TEST_F(GridTest, PackedHoursOfTheExtendedGridGiveTheMaximaOfTheirCells) {
  // Hours as a .gz file, members of the month's archive and of a daily
  // archive in it, beside a plain file: the same maxima as the cells give.
  const ExtendedCells a = ::Extended(1), b = ::Extended(2), c = ::Extended(3),
                      d = ::Extended(4);
  auto member = [](int hour) {
    std::string name = HourName(2016, 7, 1, hour, 50);
    return name.substr(name.rfind('\\') + 1);
  };
  dir_.Put(Hour(0), Extended(0, a));
  dir_.Put(Hour(1) + ".gz", Gzip(Extended(1, b)));
  dir_.Put("arch/2016/07/RW201607.tar",
           Tar({{member(2), Extended(2, c)},
                {"RW20160701.tar.gz",
                 Gzip(Tar({{member(4) + ".gz", Gzip(Extended(4, d))}}))}}));
  const std::string expected =
      BruteForceRaster({&a, &b, &c, &d}, 1100, "-443,4622", "-4758,645");
  for (bool products : {false, true}) {
    SCOPED_TRACE(products ? "with products" : "maxima alone");
    std::filesystem::remove_all(dir_ / "out");
    ProgramRun run = Batch(products ? std::vector<std::string>{"-d", "1,3"}
                                    : std::vector<std::string>{});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Stunden gelesen: 4, fehlend: 20, Ergebnisse: " +
                           std::string(products ? "2" : "1") + "\r\n");
    EXPECT_TRUE(Result() == expected) << "result file differs";
  }
}

// The items of an ESRI ASCII raster's body, its rows from the northern.
std::vector<std::string> Items(const std::string& raster) {
  std::vector<std::string> items;
  std::size_t at = raster.find("NODATA_VALUE");
  at = raster.find('\n', at) + 1;
  for (std::size_t end; (end = raster.find(' ', at)) != std::string::npos;
       at = end + 1) {
    items.push_back(raster.substr(at, end - at));
  }
  return items;
}

TEST_F(GridTest, ProductsOnTheExtendedGridAreThoseOfTheSameCells) {
  // The same hours as 900 x 900 files and on the extended grid, whose
  // columns 1 to 820 and rows 101 to 1,000 are the 900 x 900 grid's columns
  // 81 to 900 and all its rows: every product of the two runs agrees there,
  // and the extended result has all 1,100 rows. The hours as plain files,
  // and packed in the month's archive alone, whose walks fold the products.
  const std::vector<int> hours = {0, 1, 2, 3, 5, 9};
  const std::vector<std::string> stems = {
      "Maxima_20160701_20160702", "Maxima_20160701_20160702_3h",
      "Maxima_20160701_20160702_3h_Zeit", "Maxima_20160701_20160702_Stunden"};
  // The items of each product's result.
  auto products = [&](bool extended, bool packed) {
    std::filesystem::remove_all(dir_ / "arch");
    std::filesystem::remove_all(dir_ / "out");
    std::vector<TarMember> members;
    for (int hour : hours) {
      const RwCells rw = RwCells::Random(static_cast<unsigned>(hour) + 3);
      const std::string bytes =
          extended ? Extended(hour, ExtendedCells::Around(rw)) : rw.Bytes();
      const std::string name = HourName(2016, 7, 1, hour, 50);
      if (packed) {
        members.push_back({name.substr(name.rfind('\\') + 1), bytes});
      } else {
        dir_.Put(Hour(hour), bytes);
      }
    }
    if (packed) dir_.Put("arch/2016/07/RW201607.tar", Tar(members));
    std::vector<std::vector<std::string>> results;
    ProgramRun run = Batch({"-d", "1,3", "--hour-of-max", "--valid-hours"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& stem : stems) {
      const std::string raster = ReadFile(dir_ / ("out/" + stem + ".asc"));
      EXPECT_EQ(raster.substr(0, raster.find("CELLSIZE")),
                extended ? "NCOLS 900\r\nNROWS 1100\r\n"
                           "XLLCORNER -443,4622\r\nYLLCORNER -4758,645\r\n"
                         : "NCOLS 900\r\nNROWS 900\r\n"
                           "XLLCORNER -523,4622\r\nYLLCORNER -4658,645\r\n")
          << stem;
      results.push_back(Items(raster));
      EXPECT_EQ(results.back().size(), extended ? 990000u : 810000u) << stem;
    }
    return results;
  };
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    const auto rw = products(false, packed), ext = products(true, packed);
    for (std::size_t i = 0; i < stems.size(); ++i) {
      if (rw[i].size() != 810000 || ext[i].size() != 990000) continue;
      int differing = 0;
      for (int y = 1; y <= 900; ++y) {
        for (int x = 81; x <= 900; ++x) {
          const std::size_t at_rw = (900u - y) * 900 + (x - 1);
          const std::size_t at_ext = (1000u - y) * 900 + (x - 81);
          if (rw[i][at_rw] != ext[i][at_ext]) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << stems[i];
    }
  }
}

TEST_F(GridTest, TheDialogueReads900By900CellsAfterAnyHeader) {
  // The extended file's first 1,620,000 bytes of cells, as 900 rows of 900.
  const ExtendedCells a = ::Extended(1), b = ::Extended(2);
  dir_.Put(Hour(0), Extended(0, a));
  dir_.Put(Hour(4), RwFile(b));
  ExpectedGrid expected;
  for (const ExtendedCells* file : {&a, &b}) {
    RwCells rw;
    for (int y = 1; y <= 900; ++y) {
      for (int x = 1; x <= 900; ++x) rw.Set(x, y, file->Get(x, y));
    }
    expected.Offer(rw);
  }
  MakeDirs(dir_ / "out");
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch/", "out/"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch/", 2016, 7, 1, {{0, 50}, {4, 50}}) +
                "Ausgabe Maxima: out/Maxima_20160701_20160702.asc\r\n");
  EXPECT_TRUE(Result() == expected.RasterFile()) << "result file differs";
}

TEST_F(GridTest, GdalPlacesTheResultsOfEitherGrid) {
  if (!HaveGdal()) GTEST_SKIP() << "GDAL's tools are not installed";
  // Lower-left and upper-right corners in kilometres (gdalinfo -json gives
  // three decimals).
  const struct {
    const char* what;
    bool extended;
    std::vector<double> corners;
  } kGrids[] = {
      {"900 x 900", false, {-523.4622, -4658.645, 376.5378, -3758.645}},
      {"1100 x 900", true, {-443.4622, -4758.645, 456.5378, -3658.645}},
  };
  for (const auto& g : kGrids) {
    std::filesystem::remove_all(dir_ / "arch");
    const ExtendedCells cells = ::Extended(1);
    dir_.Put(Hour(2), g.extended ? Extended(2, cells) : RwFile(cells));
    for (const char* format : {"asc", "tif", "nc"}) {
      SCOPED_TRACE(std::string(g.what) + ", " + format);
      std::filesystem::remove_all(dir_ / "out");
      ProgramRun run = Batch({"--format", format});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      std::vector<double> corners = Corners(
          dir_.Path(std::string("out/Maxima_20160701_20160702.") + format));
      ASSERT_EQ(corners.size(), 4u);
      for (int i = 0; i < 4; ++i) {
        // GDAL gives metres where the projection's unit is the metre.
        double km =
            std::fabs(corners[i]) > 100000 ? corners[i] / 1000 : corners[i];
        EXPECT_NEAR(km, g.corners[i], 1e-3) << "corner value " << i;
      }
    }
  }
}

}  // namespace

TEST_F(GridTest, AMonthWithoutFilesLiesOnTheProductsGrid) {
  // The reprocessed RW of July alone, split by month: June, before any file
  // was read, is written dry on the grid the product's files are on, as July
  // is on its files' grid.
  dir_.Put("arch/2016\\07\\raa01-rw2017.002_10000-1607010050-dwd---bin",
           Extended(0, ::Extended(1)));
  for (const std::vector<std::string>& products :
       {std::vector<std::string>{}, std::vector<std::string>{"-d", "1,3"}}) {
    SCOPED_TRACE(products.empty() ? "maxima" : "with products");
    std::filesystem::remove_all(dir_ / "out");
    MakeDirs(dir_ / "out");
    ProgramOptions options = Options("");
    options.args = {"--product=radklim-rw", "--split=month"};
    options.args.insert(options.args.end(), products.begin(), products.end());
    options.args.insert(options.args.end(),
                        {"2016-06-01", "2016-08-01", "arch/", "out"});
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string extended =
        "NCOLS 900\r\nNROWS 1100\r\nXLLCORNER -443,4622\r\n";
    for (const char* name :
         {"Maxima_20160601_20160701.asc", "Maxima_20160701_20160801.asc"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFile(dir_ / (std::string("out/") + name))
                    .substr(0, extended.size()),
                extended);
    }
  }
}

TEST_F(GridTest, MillimetresHaveTheDecimalsOfTheFilesPrecision) {
  // RW files whose header gives hundredths of a millimetre (PR E-02): --mm
  // writes two decimals, whatever the product names.
  std::string header = ReprocessedHeader(Reprocessed::kRw, 2016, 7, 1, 0, 50);
  header.replace(header.find("PR E-01"), 7, "PR E-02");
  dir_.Put(Hour(0), ::Extended(1).Bytes(header));
  dir_.Put(Hour(5), ::Extended(2).Bytes(header));
  ASSERT_EQ(Batch({}).exit_code, 0);
  const std::string units = Result();
  std::filesystem::remove_all(dir_ / "out");
  ProgramRun run = Batch({"--mm"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The header's six lines as they were, every item v as v / 100, a comma
  // and two digits.
  std::size_t cells = 0;
  for (int i = 0; i < 6; ++i) cells = units.find("\r\n", cells) + 2;
  std::string expected = units.substr(0, cells);
  for (const std::string& item : Items(units)) {
    const int v = std::stoi(item);
    char text[16];
    std::snprintf(text, sizeof text, "%d,%02d ", v / 100, v % 100);
    expected += v < 0 ? item + " " : text;
  }
  EXPECT_TRUE(Result() == expected) << Result().substr(0, 400);
}
