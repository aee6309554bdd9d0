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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/ascii_grid.h"
#include "grid/grid_shape.h"

/// What the product's variable is called and what its cells mean.
struct NetcdfProduct {
  std::string name;       // the variable's name: letters, digits and '_'
  std::string long_name;  // what a reader shows for it
  std::string units;      // "mm", "h", ...
  /// What a stored integer is multiplied by to give `units` (0.1 for cells
  /// in tenths of a millimetre); 0 writes no scale_factor.
  double scale_factor = 0;
};

/// One layer of the product: its cells, and the period they cover, from
/// its first day up to (not including) `end_day`, both date values of whole
/// days. The cells come from `rows` where it is set, else from `wide_rows`
/// (an hour as YYYYMMDDHH after the year 2147); each gives the `columns`
/// values of row y, from 1 (south) to the grid's `rows` (north).
struct NetcdfLayer {
  double first_day;
  double end_day;
  RowSource rows = {};
  WideRowSource wide_rows = {};
};

/// Creates (or truncates) the file `NameDatei` and writes the product's
/// layers on the grid `shape` to it, `nodata` as the variable's _FillValue.
/// The period of all layers, from the first's first day to the last's end
/// day, is given as the global attributes time_coverage_start and
/// time_coverage_end (YYYY-MM-DD). One layer gives a variable (y, x); more
/// give (time, y, x), with the CF time of each layer's first day and its
/// time_bnds. The variable is an int, or a double where a layer has wide
/// rows only (the classic format has no 64-bit integers; a double holds
/// every value of ten digits exactly). Raises the I/O error of the failing step
/// as WriteRasterFile does, a partial file removed.
void WriteNetcdfFile(
    std::string_view NameDatei, const GridShape& shape, std::int32_t nodata,
    const NetcdfProduct& product, const std::vector<NetcdfLayer>& layers,
    InterruptRemoves interrupt = InterruptRemoves::kWhileWriting);

#endif  // RWMAXIMA_GRID_NETCDF_GRID_H_
