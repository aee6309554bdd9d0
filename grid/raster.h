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
};

struct Raster {
  GridShape shape = kRwGrid;
  /// The value of a cell without data, and how an ASCII header writes the
  /// corners.
  RasterFormat format;
  std::vector<RasterLayer> layers;
};

#endif  // RWMAXIMA_GRID_RASTER_H_
