// A result as a NetCDF file that GDAL, xarray, R and QGIS place on the map
// without a .prj: the classic format (CDF-1), following the CF conventions
// 1.8, written by the program itself.
//
// The file holds the dimensions y and x (and time, for a series of more
// than one layer), the coordinate variables x and y of the cell centres in
// kilometres, the grid mapping variable `polar_stereographic` (the sphere
// of radius 6,370,040 m, true at 60 degrees north, straight vertical
// longitude 10 degrees east), and last the product's one variable. Its
// rows run from north to south, as the ASCII raster's do, with y falling,
// so that GDAL and xarray show north up. Big-endian throughout, as the
// format has it. Since the product's variable comes last, its offset stays
// small and its size has no limit of its own: CDF-1's 32-bit offsets
// suffice for any size of file, also past 2 GiB.
#ifndef RWMAXIMA_GRID_NETCDF_GRID_H_
#define RWMAXIMA_GRID_NETCDF_GRID_H_

#include <memory>
#include <string_view>

#include "grid/ascii_grid.h"
#include "grid/raster.h"

/// Creates (or truncates) the file `NameDatei` and writes the layers of
/// `raster` to it as the variable `raster.product.name`, on the grid
/// `raster.shape`, with its nodata value as _FillValue and its product's
/// long_name, units and scale_factor. The period of all layers, from the
/// first's first day to the last's end day, is given as the global
/// attributes time_coverage_start and time_coverage_end (YYYY-MM-DD). One
/// layer gives a variable (y, x); more give (time, y, x), with the CF time
/// of each layer's first day and its time_bnds. The variable is an int, or,
/// where a layer of wide rows holds a value past 32 bits, a double (the
/// classic format has no 64-bit integers; a double holds every value of ten
/// digits exactly). Raises the I/O error of the failing step as
/// WriteRasterFile does, a partial file removed.
void WriteNetcdfFile(
    std::string_view NameDatei, const Raster& raster,
    InterruptRemoves interrupt = InterruptRemoves::kWhileWriting);

/// The same file written a layer at a time, for a series of more layers
/// than are held at once: the layers' cells go to the file as they are
/// added, so only the header's figures are kept. Raises the I/O errors
/// WriteNetcdfFile does, a partial file removed; a series destroyed before
/// it is closed leaves its file as far as it was written.
class NetcdfSeries {
 public:
  /// Creates (or truncates) the file `NameDatei` and writes what comes
  /// before the cells of `raster`, whose layers give the times and the
  /// period (their cells are not read); with `wide` the cells are doubles.
  NetcdfSeries(std::string_view NameDatei, const Raster& raster, bool wide);
  ~NetcdfSeries();
  NetcdfSeries(const NetcdfSeries&) = delete;
  NetcdfSeries& operator=(const NetcdfSeries&) = delete;

  /// Writes the cells of the next layer, of the grid's shape.
  void Add(const RasterLayer& layer);
  /// Closes the file, every layer added.
  void Close(InterruptRemoves interrupt = InterruptRemoves::kWhileWriting);

 private:
  struct File;
  std::unique_ptr<File> file_;
  GridShape shape_;
  bool wide_;
};

#endif  // RWMAXIMA_GRID_NETCDF_GRID_H_
