// What a result file holds, whatever form it is written in: a grid of a
// shape, the value of a cell without data, and one or more layers of that
// grid's cells (a product of one period; of several periods in a series).
#ifndef RWMAXIMA_GRID_RASTER_H_
#define RWMAXIMA_GRID_RASTER_H_

#include <string>
#include <vector>

#include "grid/ascii_grid.h"
#include "grid/grid_shape.h"

/// One layer's cells, row by row: from `rows` where every value fits in 32
/// bits, else from `wide_rows` (an hour as YYYYMMDDHH after the year 2147).
/// `rows` is used where it is set.
struct RasterLayer {
  std::string name;  // what the layer shows; empty for the only one
  RowSource rows;
  WideRowSource wide_rows;
  /// The period the cells cover, from its first day up to (not including)
  /// `end_day`: date values of whole days.
  double first_day = 0;
  double end_day = 0;
};

/// What the cells of a result are, for the forms that say it.
struct RasterProduct {
  std::string name;       // letters, digits and '_': Maxima, Maxima_6h, ...
  std::string long_name;  // what a reader shows for it
  std::string units;      // "mm", "h", ...
  /// What a cell's integer is multiplied by to give `units` (0.1 for tenths
  /// of a millimetre); 0 where it is the value itself.
  double scale_factor = 0;
};

struct Raster {
  GridShape shape = kRwGrid;
  /// The value of a cell without data, and how an ASCII header writes the
  /// corners.
  RasterFormat format;
  std::vector<RasterLayer> layers;
  RasterProduct product;
};

#endif  // RWMAXIMA_GRID_RASTER_H_
