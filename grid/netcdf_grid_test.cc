#include "grid/netcdf_grid.h"

#include <gtest/gtest.h>

#include "base/calendar.h"
#include "tests/test_files.h"

namespace {

// Layer l's cell (x, y) holds l << 24 | y << 12 | x.
Raster Numbered(const GridShape& shape, int layers) {
  Raster raster{shape, {}, {}, {"Stunden", "hours with a value", "h"}};
  for (int l = 0; l < layers; ++l) {
    raster.layers.push_back({"",
                             [shape, l](int y, std::int32_t* values) {
                               for (int x = 1; x <= shape.columns; ++x)
                                 values[x - 1] = l << 24 | y << 12 | x;
                             },
                             {},
                             EncodeDay(2016, 1 + l, 1),
                             EncodeDay(2016, 2 + l, 1)});
  }
  return raster;
}

std::uint32_t BigEndianAt(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The product's cells end the file: a layer after the other, each from the
// north row down, west to east within a row, each cell four bytes,
// big-endian; the grid's shape, not the RW grid's, sets their number.
TEST(NetcdfGridTest, CellsEndTheFileNorthRowFirstBigEndian) {
  static const struct {
    GridShape shape;
    int layers;
  } kCases[] = {
      {{3, 2, "-1.5", "2.25"}, 1},
      {{5, 4, "-1", "2"}, 3},
      {kRwGrid, 1},
      {{1100, 900, "-543.4622", "-4808.645"}, 2},
  };
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    WriteNetcdfFile(dir / "r.nc", Numbered(c.shape, c.layers));
    std::string bytes = ReadFile(dir / "r.nc");
    const std::size_t cells =
        static_cast<std::size_t>(c.shape.columns) * c.shape.rows * c.layers;
    ASSERT_GT(bytes.size(), cells * 4) << c.shape.columns;
    std::size_t at = bytes.size() - cells * 4;
    bool in_order = true;
    for (int l = 0; l < c.layers && in_order; ++l) {
      for (int y = c.shape.rows; y >= 1 && in_order; --y) {
        for (int x = 1; x <= c.shape.columns; ++x, at += 4) {
          if (BigEndianAt(bytes, at) !=
              static_cast<std::uint32_t>(l << 24 | y << 12 | x)) {
            ADD_FAILURE() << c.shape.columns << " x " << c.shape.rows
                          << ": layer " << l << ", cell " << x << ", " << y;
            in_order = false;
            break;
          }
        }
      }
    }
    EXPECT_EQ(bytes.substr(0, 4), std::string("CDF\x01", 4));
  }
}

// Hours given as wide rows make the same file as the same values in 32
// bits while every one fits (all RW hours up to the year 2147); one past
// makes doubles of the cells.
TEST(NetcdfGridTest, WideRowsStayIntsWhereTheyFit) {
  ScopedTempDir dir;
  auto with = [&](std::int64_t last, bool wide) {
    Raster raster = Numbered(kRwGrid, 1);
    if (wide) {
      raster.layers[0].rows = nullptr;
      raster.layers[0].wide_rows = [last](int y, std::int64_t* values) {
        for (int x = 0; x < kRwGrid.columns; ++x) values[x] = 2016070100 + x;
        if (y == 1) values[kRwGrid.columns - 1] = last;
      };
    } else {
      raster.layers[0].rows = [last](int y, std::int32_t* values) {
        for (int x = 0; x < kRwGrid.columns; ++x) values[x] = 2016070100 + x;
        if (y == 1)
          values[kRwGrid.columns - 1] = static_cast<std::int32_t>(last);
      };
    }
    WriteNetcdfFile(dir / "r.nc", raster);
    return ReadFile(dir / "r.nc");
  };
  const std::string ints = with(2147123123, false);
  EXPECT_TRUE(with(2147123123, true) == ints);
  const std::string doubles = with(2148010100, true);
  // Four bytes more a cell, and four in the header for a double _FillValue.
  EXPECT_EQ(doubles.size(), ints.size() + 810000u * 4 + 4);
  // The last cell, 2148010100 as a big-endian double.
  EXPECT_EQ(doubles.substr(doubles.size() - 8),
            std::string("\x41\xe0\x01\x01\x0e\x80\x00\x00", 8));
}

// A file that cannot be made raises the error of its name, as the ASCII
// raster's does, and leaves nothing behind.
// Layers added one by one make the file of all layers written at once:
// the cells of one layer in memory are all a long series needs.
TEST(NetcdfGridTest, ASeriesAddedLayerByLayerIsTheWholeFile) {
  for (int layers : {1, 2, 5}) {
    ScopedTempDir dir;
    Raster raster = Numbered({7, 5, "-1", "2"}, layers);
    WriteNetcdfFile(dir / "whole.nc", raster);
    {
      Raster periods = raster;
      for (RasterLayer& layer : periods.layers) layer.rows = nullptr;
      NetcdfSeries series(dir / "series.nc", periods, false);
      for (const RasterLayer& layer : raster.layers) series.Add(layer);
      series.Close();
    }
    EXPECT_TRUE(ReadFile(dir / "series.nc") == ReadFile(dir / "whole.nc"))
        << layers << " layers";
  }
}

TEST(NetcdfGridTest, CreationFailures) {
  ScopedTempDir dir;
  MakeDirs(dir / "taken.nc");
  auto error_of = [&](const std::string& name) {
    return IoErrorOf([&] { WriteNetcdfFile(name, Numbered(kRwGrid, 1)); });
  };
  static const struct {
    std::string name;
    int code;
  } kCases[] = {
      {dir / "missing/r.nc", 3},
      {dir / "taken.nc", 5},
      {dir / (std::string(260 - dir.path().size() - 1, 'n')), 3},
      {dir / std::string("a\0b.nc", 6), 123},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(error_of(c.name), std::make_pair(c.code, c.name)) << c.name;
  }
  EXPECT_FALSE(PathExists(kCases[2].name));
  EXPECT_EQ(error_of(dir / (std::string(259 - dir.path().size() - 1, 'n'))),
            std::make_pair(0, std::string()));
}

}  // namespace
