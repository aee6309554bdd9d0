// The grids radar files come on: how many columns and rows, and where the
// lower-left corner of the lower-left cell lies in the polar stereographic
// plane (on the sphere of radius 6,370.04 km, true at 60 degrees north,
// straight vertical longitude 10 degrees east), in kilometres, with cells of
// 1 km. The corners are kept as the texts a result's header shows, with a
// decimal point, so that every writer gives the same figures.
#ifndef RWMAXIMA_GRID_GRID_SHAPE_H_
#define RWMAXIMA_GRID_GRID_SHAPE_H_

#include <string_view>

struct GridShape {
  int columns;
  int rows;
  std::string_view west_km;
  std::string_view south_km;
};

/// The 900 x 900 grid of the hourly RW composite.
inline constexpr GridShape kRwGrid{900, 900, "-523.4622", "-4658.645"};
/// The extended grid of the reprocessed RW and YW, 1,100 rows of 900: 80 km
/// east and 100 km south of kRwGrid, so that kRwGrid's columns 81 to 900 are
/// its columns 1 to 820 and kRwGrid's rows its rows 101 to 1,000.
inline constexpr GridShape kExtendedGrid{900, 1100, "-443.4622", "-4758.645"};

#endif  // RWMAXIMA_GRID_GRID_SHAPE_H_
