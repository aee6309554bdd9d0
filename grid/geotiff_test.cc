/*
 * Checks the GeoTIFF writers by decoding what they produce. A small reader parses the header and
 * the first directory into fields by tag, and rebuilds a band's cells by inflating its tiles and
 * undoing the differencing. Layers are generated from plain functions of x and y, so the expected
 * value of each cell can be computed again for comparison. The tests cover the tags, the choice of
 * cell width, several bands, the error codes, and the agreement of a file written band by band
 * with one written at once.
 */
#include "grid/geotiff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/test_files.h"

namespace {

// The fields of a TIFF's first IFD, read as a reader that knows nothing of
// the writer would: tag, type, count and the value's bytes.
struct Field {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  // The value itself, whether it lay inside the directory entry or elsewhere in the file, still in
  // the file's byte order.
  std::string bytes;
};

// Reads one value at any byte offset. Copying with memcpy avoids a misaligned access, as entries
// and tile cells need not lie on the value's natural boundary. The bytes are taken in the host's
// order, so this suits little-endian hosts, and the caller must keep offset plus size within the
// string.
template <typename Value>
Value At(const std::string& bytes, std::size_t offset) {
  Value value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Parses the directory once in the constructor and keeps the whole file, because Band goes back to
// it for the tiles. Get and the accessors built on it throw std::out_of_range for an absent tag,
// so a tag that may be missing is asked for with Has first.
class TiffReader {
 public:
  explicit TiffReader(std::string file) : file_(std::move(file)) {
    EXPECT_EQ(file_.substr(0, 4), std::string("II\x2A\x00", 4));
    std::uint32_t ifd = At<std::uint32_t>(file_, 4);
    std::uint16_t n = At<std::uint16_t>(file_, ifd);
    // Bytes per value for each field type the writer uses. A type not listed makes at() throw,
    // which fails the test instead of reading a value of the wrong length.
    static const std::map<std::uint16_t, std::size_t> kSizes = {
        {2, 1}, {3, 2}, {4, 4}, {12, 8}};
    for (std::uint16_t i = 0; i < n; ++i) {
      // The directory starts with a 2-byte entry count, then come entries of 12 bytes: with the
      // directory at 8, entry 1 is at 8 + 2 + 12 = 22.
      std::size_t entry = ifd + 2 + 12 * std::size_t{i};
      std::uint16_t tag = At<std::uint16_t>(file_, entry);
      Field f;
      f.type = At<std::uint16_t>(file_, entry + 2);
      f.count = At<std::uint32_t>(file_, entry + 4);
      std::size_t size = kSizes.at(f.type) * f.count;
      // A value of up to 4 bytes sits in the entry's last four bytes; a longer one has its offset
      // there. BitsPerSample of two bands is 4 bytes and inline, while that of three bands is 6
      // bytes and stored elsewhere.
      std::size_t at =
          size <= 4 ? entry + 8 : At<std::uint32_t>(file_, entry + 8);
      if (size > 4) {
        EXPECT_EQ(at % 2, 0u) << "tag " << tag << " not word-aligned";
      }
      f.bytes = file_.substr(at, size);
      // Kept in file order beside the map, which sorts its keys and would hide tags that are out
      // of order or repeated.
      tags_.push_back(tag);
      fields_[tag] = f;
    }
    // The 4 bytes right behind the last entry; 0 means that no further image follows.
    next_ifd_ = At<std::uint32_t>(file_, ifd + 2 + 12 * std::size_t{n});
  }

  const std::vector<std::uint16_t>& tags() const { return tags_; }
  std::uint32_t next_ifd() const { return next_ifd_; }
  bool Has(std::uint16_t tag) const { return fields_.count(tag) > 0; }
  const Field& Get(std::uint16_t tag) const { return fields_.at(tag); }

  // The values of a SHORT or LONG field.
  std::vector<std::uint32_t> Numbers(std::uint16_t tag) const {
    // The type is not checked here: whatever is not SHORT is read as 4-byte values.
    const Field& f = Get(tag);
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < f.count; ++i) {
      values.push_back(f.type == 3 ? At<std::uint16_t>(f.bytes, 2 * i)
                                   : At<std::uint32_t>(f.bytes, 4 * i));
    }
    return values;
  }
  std::vector<double> Doubles(std::uint16_t tag) const {
    const Field& f = Get(tag);
    EXPECT_EQ(f.type, 12) << tag;
    std::vector<double> values;
    for (std::uint32_t i = 0; i < f.count; ++i)
      values.push_back(At<double>(f.bytes, 8 * i));
    return values;
  }
  // The count of an ASCII field includes its closing NUL, which is checked and then left off the
  // result.
  std::string Ascii(std::uint16_t tag) const {
    const Field& f = Get(tag);
    EXPECT_EQ(f.type, 2) << tag;
    EXPECT_EQ(f.bytes.back(), '\0') << tag;
    return f.bytes.substr(0, f.bytes.size() - 1);
  }

  // Band `band`'s cells, top row first, from its inflated tiles with the
  // differences along their rows summed again.
  std::vector<std::int64_t> Band(int band) const {
    const int columns = static_cast<int>(Numbers(256)[0]);
    const int rows = static_cast<int>(Numbers(257)[0]);
    const int bits = static_cast<int>(Numbers(258)[0]);
    const int tile = static_cast<int>(Numbers(322)[0]);
    // Rounded up, so that a cut tile counts: 300 columns give (300 + 255) / 256 = 2 tiles across,
    // and 270 rows give 2 down.
    const int across = (columns + tile - 1) / tile;
    const int down = (rows + tile - 1) / tile;
    std::vector<std::uint32_t> offsets = Numbers(324), counts = Numbers(325);
    EXPECT_EQ(offsets.size(),
              static_cast<std::size_t>(across * down) * Numbers(277)[0]);
    std::vector<std::int64_t> cells(static_cast<std::size_t>(columns) * rows);
    const std::size_t word = bits / 8;
    for (int t = 0; t < across * down; ++t) {
      // Tiles are listed band after band, and row by row within a band. With 2 x 2 tiles, band 1
      // starts at index 4.
      const std::size_t i = static_cast<std::size_t>(band) * across * down + t;
      std::string raw(std::size_t(tile) * tile * word, '\0');
      // Passed to uncompress as the room available and returned as the bytes produced. Checking it
      // afterwards catches a stream that is valid but holds less than a full tile.
      uLongf size = raw.size();
      EXPECT_EQ(
          uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                     reinterpret_cast<const Bytef*>(file_.data()) + offsets[i],
                     counts[i]),
          Z_OK);
      EXPECT_EQ(size, raw.size());
      for (int r = 0; r < tile; ++r) {
        // The predictor starts afresh in each row of a tile, so the sum does too.
        std::int64_t sum = 0;
        for (int c = 0; c < tile; ++c) {
          std::size_t at = (std::size_t(r) * tile + c) * word;
          std::int64_t d = bits == 16   ? At<std::int16_t>(raw, at)
                           : bits == 32 ? At<std::int32_t>(raw, at)
                                        : At<std::int64_t>(raw, at);
          // Differences are stored modulo the word's range, so the sum has to be cut to the same
          // width. In 16 bits, going from 270 to -32768 is -33038, stored as 32498; adding that to
          // 270 gives 32768, which the cast turns back into -32768.
          sum = bits == 16   ? static_cast<std::int16_t>(sum + d)
                : bits == 32 ? static_cast<std::int32_t>(sum + d)
                             : sum + d;
          int x = (t % across) * tile + c, y = (t / across) * tile + r;
          if (x < columns && y < rows) {
            cells[std::size_t(y) * columns + x] = sum;
          } else {
            // The writer differences the padding along with the cells, so the first padding cell
            // of a row cancels the last real value and the sum must return to 0.
            EXPECT_EQ(sum, 0) << "padding of tile " << t;
          }
        }
      }
    }
    return cells;
  }

 private:
  std::string file_;
  std::vector<std::uint16_t> tags_;
  std::map<std::uint16_t, Field> fields_;
  std::uint32_t next_ifd_ = 0;
};

// A grid smaller than the radar's and not square, so that a writer that
// takes 900 for granted, or mixes up columns and rows, shows it, and whose
// tiles at the right and lower edges are cut.
constexpr GridShape kSmallGrid{300, 270, "-523.4622", "-4658.645"};

// A layer whose cell [x, y] holds value(x, y).
RasterLayer LayerOf(std::int64_t (*value)(int x, int y), bool wide) {
  // Sets exactly one of the two row functions, since ReadCells takes rows whenever it is set and
  // falls back to wide_rows. The lambdas capture by copy because they outlive this call. Their x
  // runs from 1 while the buffer is indexed from 0.
  RasterLayer layer;
  const int columns = kSmallGrid.columns;
  if (wide) {
    layer.wide_rows = [=](int y, std::int64_t* values) {
      for (int x = 1; x <= columns; ++x) values[x - 1] = value(x, y);
    };
  } else {
    // This path cuts values to 32 bits, so a function that exceeds them needs wide.
    layer.rows = [=](int y, std::int32_t* values) {
      for (int x = 1; x <= columns; ++x)
        values[x - 1] = static_cast<std::int32_t>(value(x, y));
    };
  }
  return layer;
}

// Leaves the format at its defaults; a test that needs another NODATA value sets it afterwards.
Raster SmallRaster(std::vector<RasterLayer> layers) {
  Raster raster;
  raster.shape = kSmallGrid;
  raster.layers = std::move(layers);
  return raster;
}

TEST(GeoTiffBytes, TagsInOrderWithTheGridsCornerAndCrs) {
  Raster raster = SmallRaster({LayerOf(
      [](int x, int y) -> std::int64_t { return (x * 7 + y) % 4096; }, false)});
  TiffReader tiff(GeoTiffBytes(raster));
  // Readers may look tags up by a binary search: strictly ascending.
  const std::vector<std::uint16_t> kTags = {
      256, 257, 258, 259,   262,   277,   284,   317,   322,  323,
      324, 325, 339, 33550, 33922, 34735, 34736, 34737, 42113};
  // ExtraSamples (338) is absent because there is one band, and the GDAL metadata (42112) because
  // the layer has no name.
  EXPECT_EQ(tiff.tags(), kTags);
  EXPECT_EQ(tiff.next_ifd(), 0u);
  static const struct {
    std::uint16_t tag;
    std::vector<std::uint32_t> values;
  } kNumbers[] = {
      {256, {300}},  // columns
      {257, {270}},  // rows
      {258, {16}},  {259, {8}},   {262, {1}},   {277, {1}}, {284, {1}},
      {317, {2}},   {322, {256}}, {323, {256}}, {339, {2}},
  };
  for (const auto& c : kNumbers)
    EXPECT_EQ(tiff.Numbers(c.tag), c.values) << c.tag;
  EXPECT_EQ(tiff.Numbers(324).size(), 4u);  // 2 x 2 tiles
  EXPECT_EQ(tiff.Doubles(33550), (std::vector<double>{1, 1, 0}));
  // The upper-left corner: the lower-left one and 270 rows of 1 km above it.
  EXPECT_EQ(tiff.Doubles(33922),
            (std::vector<double>{0, 0, 0, -523.4622, -4658.645 + 270, 0}));
  EXPECT_EQ(tiff.Ascii(42113), "-1");

  // The keys as gdal_translate writes them from an ASCII result with its
  // .prj: GDAL reads other forms too, but shows another CRS for some.
  const std::vector<std::uint32_t> kKeys = {
      1,    1,     0,  20,    1024, 0,     1, 1,     1025, 0,     1,   1,
      1026, 34737, 28, 0,     2048, 0,     1, 32767, 2049, 34737, 102, 28,
      2050, 0,     1,  32767, 2054, 0,     1, 9102,  2056, 0,     1,   32767,
      2057, 34736, 1,  5,     2058, 34736, 1, 6,     2061, 34736, 1,   7,
      3072, 0,     1,  32767, 3074, 0,     1, 32767, 3075, 0,     1,   15,
      3076, 0,     1,  9036,  3081, 34736, 1, 0,     3082, 34736, 1,   3,
      3083, 34736, 1,  4,     3092, 34736, 1, 2,     3095, 34736, 1,   1};
  // The first four numbers are the directory's header, with 20 as the count of keys; each further
  // four are one key. Where the second number is a tag, the fourth is an index into that tag's
  // values: the geographic citation starts at character 28, right behind the 28 characters of the
  // projected one.
  EXPECT_EQ(tiff.Numbers(34735), kKeys);
  EXPECT_EQ(tiff.Doubles(34736),
            (std::vector<double>{60, 10, 1, 0, 0, 6370040, 6370040, 0}));
  EXPECT_EQ(tiff.Ascii(34737),
            "RADOLAN_Polar_Stereographic|GCS Name = GCS_RADOLAN_Sphere|"
            "Datum = D_RADOLAN_Sphere|Ellipsoid = RADOLAN_Sphere|"
            "Primem = Greenwich||");
  EXPECT_FALSE(tiff.Has(42112)) << "a description for a nameless layer";
}

std::int64_t Small(int x, int y) { return (x * 31 + y * 17) % 4096; }
std::int64_t Int16Top(int x, int y) { return x == 5 && y == 6 ? 32767 : 0; }
std::int64_t Int16Bottom(int x, int y) { return x == 300 ? -32768 : y; }
// A single cell one past the 16-bit maximum, placed at the image's upper-left corner, as y = 270
// is the top row.
std::int64_t Past16(int x, int y) { return x == 1 && y == 270 ? 32768 : 1; }
std::int64_t Hours(int x, int y) { return 2016070100 + (x + y) % 24; }
// One cell, in the lower-right corner, exceeds the 32-bit maximum of 2147483647; the others stay
// below it.
std::int64_t Past32(int x, int y) {
  return x == 300 && y == 1 ? 2148010100 : 2147123123 - x * y;
}

// The width is chosen from the lowest and highest value together with NODATA, so the cases sit on
// both sides of each limit: 32767 stays in 16 bits, 32768 needs 32.
TEST(GeoTiffBytes, CellsInTheNarrowestWidthThatHoldsThemAll) {
  static const struct {
    const char* what;
    std::int64_t (*value)(int x, int y);
    bool wide;
    std::uint32_t bits;
  } kCases[] = {
      {"decoded values", Small, false, 16},
      {"the top of 16 bits", Int16Top, false, 16},
      {"the bottom of 16 bits", Int16Bottom, false, 16},
      {"one cell past 16 bits", Past16, false, 32},
      {"hours as YYYYMMDDHH", Hours, true, 32},
      {"an hour after 2147", Past32, true, 64},
  };
  for (const auto& c : kCases) {
    TiffReader tiff(GeoTiffBytes(SmallRaster({LayerOf(c.value, c.wide)})));
    EXPECT_EQ(tiff.Numbers(258), std::vector<std::uint32_t>{c.bits}) << c.what;
    std::vector<std::int64_t> cells = tiff.Band(0);
    // Mismatches are counted and checked once per case, so a broken layout gives one failure
    // instead of up to 81,000.
    int wrong = 0;
    for (int r = 0; r < kSmallGrid.rows; ++r) {
      for (int x = 1; x <= kSmallGrid.columns; ++x) {
        // Row 0 of the image is the grid's top row, y = rows.
        std::int64_t want = c.value(x, kSmallGrid.rows - r);
        wrong += cells[std::size_t(r) * kSmallGrid.columns + x - 1] != want;
      }
    }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// The first layer alone would fit 16 bits, but the second holds 32768, so both bands must be 32
// bits wide.
TEST(GeoTiffBytes, LayersAreBandsEachInTilesOfItsOwnWithItsName) {
  RasterLayer first = LayerOf(Small, false);
  // Holds the three characters that have to be escaped in the metadata's XML.
  first.name = "2016 & <2017>";
  RasterLayer second = LayerOf(Past16, false);
  second.name = "2017";
  Raster raster = SmallRaster({first, second});
  raster.format.nodata = -9;
  TiffReader tiff(GeoTiffBytes(raster));
  EXPECT_EQ(tiff.Numbers(277), std::vector<std::uint32_t>{2});
  EXPECT_EQ(tiff.Numbers(284), std::vector<std::uint32_t>{2});
  EXPECT_EQ(tiff.Numbers(258), (std::vector<std::uint32_t>{32, 32}));
  EXPECT_EQ(tiff.Numbers(339), (std::vector<std::uint32_t>{2, 2}));
  // One entry for each band past the first.
  EXPECT_EQ(tiff.Numbers(338), std::vector<std::uint32_t>{0});
  EXPECT_EQ(tiff.Numbers(324).size(), 8u);
  EXPECT_EQ(tiff.Ascii(42113), "-9");
  EXPECT_EQ(tiff.Ascii(42112),
            "<GDALMetadata>\n"
            "  <Item name=\"DESCRIPTION\" sample=\"0\" "
            "role=\"description\">2016 &amp; &lt;2017&gt;</Item>\n"
            "  <Item name=\"DESCRIPTION\" sample=\"1\" "
            "role=\"description\">2017</Item>\n"
            "</GDALMetadata>\n");
  // The first cell of the image is x = 1 in the top row, y = 270.
  EXPECT_EQ(tiff.Band(0)[0], Small(1, 270));
  EXPECT_EQ(tiff.Band(1)[0], 32768);
  EXPECT_EQ(tiff.Band(1)[1], 1);
}

TEST(WriteGeoTiffFile, WritesTheBytesOrRaisesTheFailedStepsCode) {
  ScopedTempDir dir;
  Raster raster = SmallRaster({LayerOf(Small, false)});
  const std::string name = dir.Path("result.tif");
  WriteGeoTiffFile(name, raster);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
  EXPECT_TRUE(ReadFile(name) == GeoTiffBytes(raster));

  EXPECT_EQ(
      IoCodeOf([&] { WriteGeoTiffFile(dir.Path("missing/r.tif"), raster); }),
      3);
  // Pads the name to 260 characters, one over the limit, with one character set aside for the
  // separator. The directory's own path must be shorter than that, as the subtraction is unsigned.
  const std::string long_name =
      dir.Path(std::string(260 - dir.path().size() - 1, 'x'));
  EXPECT_EQ(IoCodeOf([&] { WriteGeoTiffFile(long_name, raster); }), 3);
  EXPECT_FALSE(PathExists(long_name));
}

TEST(GeoTiffSeries, BandsAddedOneByOneAreTheFileOfAllLayersAtOnce) {
  // Each band's tiles as they come, the directory behind the last: the
  // same tags, bands and descriptions as the file of all layers written at
  // once, where that takes the series' width.
  static const struct {
    const char* what;
    // Must be the width GeoTiffBytes picks for these layers by itself, or the tags and tiles could
    // not match; this is asserted below.
    int bits;
    std::vector<std::int64_t (*)(int x, int y)> values;
    bool wide;
  } kCases[] = {
      {"decoded values", 16, {Small, Int16Top, Int16Bottom}, false},
      {"hours", 32, {Hours, Hours, Past16}, true},
      {"hours after 2147", 64, {Past32, Hours}, true},
      {"one band", 16, {Small}, false},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    Raster raster = SmallRaster({});
    // The series is built from a raster with the default format, so this has to equal the default
    // NODATA for the two files to agree in tag 42113.
    raster.format.nodata = -1;
    for (std::size_t band = 0; band < c.values.size(); ++band) {
      raster.layers.push_back(LayerOf(c.values[band], c.wide));
      raster.layers.back().name = "2016-0" + std::to_string(band + 1);
    }
    const std::string name = dir.Path("series.tif");
    {
      GeoTiffSeries series(name, SmallRaster({}), c.bits);
      for (const RasterLayer& layer : raster.layers) series.Add(layer);
      // Needed before the file is read: until then it has no directory, and the header's offset to
      // it is still 0.
      series.Close();
    }
    const std::string file = ReadFile(name);
    TiffReader streamed(file), whole(GeoTiffBytes(raster));
    ASSERT_EQ(whole.Numbers(258)[0], static_cast<std::uint32_t>(c.bits))
        << c.what;
    EXPECT_EQ(streamed.tags(), whole.tags()) << c.what;
    for (std::uint16_t tag : whole.tags()) {
      // Offsets differ because the series puts its directory behind the tiles and the other file
      // puts it in front. The tile sizes (325) are still compared, as the same cells deflate to
      // the same bytes.
      if (tag == 324) continue;  // the tiles' offsets
      EXPECT_EQ(streamed.Get(tag).bytes, whole.Get(tag).bytes)
          << c.what << ", tag " << tag;
    }
    for (std::size_t band = 0; band < c.values.size(); ++band) {
      EXPECT_TRUE(streamed.Band(static_cast<int>(band)) ==
                  whole.Band(static_cast<int>(band)))
          << c.what << ", band " << band;
    }
    // The tiles follow the header; the directory ends the file.
    std::vector<std::uint32_t> offsets = streamed.Numbers(324);
    // The first tile starts directly behind the 8-byte header.
    EXPECT_EQ(offsets.front(), 8u) << c.what;
    const std::uint32_t ifd = At<std::uint32_t>(file, 4);
    // Tiles may end at an odd offset, in which case a padding byte comes before the directory.
    EXPECT_EQ(ifd % 2, 0u) << c.what;
    EXPECT_GT(ifd, offsets.back()) << c.what;
    EXPECT_EQ(streamed.next_ifd(), 0u) << c.what;
  }
}

TEST(GeoTiffSeries, RaisesTheFailedStepsCode) {
  ScopedTempDir dir;
  EXPECT_EQ(IoCodeOf([&] {
              // The constructor creates the file, so the error arises there without any band being
              // added.
              GeoTiffSeries series(dir.Path("missing/r.tif"), SmallRaster({}),
                                   16);
            }),
            3);
  const std::string long_name =
      dir.Path(std::string(260 - dir.path().size() - 1, 'x'));
  EXPECT_EQ(
      IoCodeOf([&] { GeoTiffSeries series(long_name, SmallRaster({}), 16); }),
      3);
  // The name's length is checked before the file is created, so nothing may be left behind.
  EXPECT_FALSE(PathExists(long_name));
}

}  // namespace
