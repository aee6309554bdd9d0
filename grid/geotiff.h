// A result as a GeoTIFF: a classic little-endian TIFF whose layers are its
// bands, georeferenced by GeoKeys so that GIS programs place it without a
// projection file beside it.
//
// The cells are signed integers of 16 bits where every value of every layer
// fits, else of 32, else of 64 (an hour as YYYYMMDDHH after the year 2147),
// in tiles of kTileSize x kTileSize cells: a tile is what GDAL reads and
// caches at once, so a window (a map view, a cell's value) inflates only the
// tiles it touches, and the whole grid reads as fast as from strips. Each
// tile holds one band's cells (planar configuration 2 where there are
// several bands, so a band reads without the others), differenced along its
// rows (predictor 2: neighbouring cells differ little, and an hour of a
// storm's maximum or a count of valid hours that stays the same over wide
// areas becomes runs of zero bytes; without it the worked example's hours
// of the maximum take ten times the bytes) and deflated with zlib
// (compression 8).
// Cells of a tile past the grid's right or lower edge are 0.
//
// The tags are those gdal_translate writes for an ASCII result with its
// .prj: ModelPixelScale (1 km), ModelTiepoint at the grid's upper-left
// corner (the lower-left corner of the ASCII header plus its rows), raster
// space PixelIsArea, the polar stereographic projection on the sphere of
// radius 6,370,040 m (ProjCoordTrans 15, ProjNatOriginLat 60,
// StraightVertPoleLong 10, ProjLinearUnits 9036, kilometres), GDAL_NODATA
// (42113) as its decimal text, and, where layers have names, GDAL_METADATA
// (42112) with each band's description.
#ifndef RWMAXIMA_GRID_GEOTIFF_H_
#define RWMAXIMA_GRID_GEOTIFF_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/worker_pool.h"
#include "grid/ascii_grid.h"
#include "grid/raster.h"

/// The width and the height of a tile, in cells.
inline constexpr int kTileSize = 256;

/// The bytes of the GeoTIFF of `raster` (at least one layer), its tiles
/// deflated on `pool`'s compute lane where one is given, else here; the
/// same bytes either way.
std::string GeoTiffBytes(const Raster& raster, WorkerPool* pool = nullptr);

/// Creates (or truncates) the file `NameDatei` and writes the GeoTIFF of
/// `raster` to it. Raises the I/O error of the failing step as
/// WriteRasterFile does: code 3 for a name over 259 characters (nothing
/// created), the mapped code of a failed creation, or of a failed write or
/// close, after which the partial file is removed.
void WriteGeoTiffFile(
    std::string_view NameDatei, const Raster& raster,
    InterruptRemoves interrupt = InterruptRemoves::kWhileWriting,
    WorkerPool* pool = nullptr);

/// A GeoTIFF written a band at a time, for a series of more bands than are
/// held at once: each band's tiles go to the file as it is added, after the
/// header; the directory follows the last band's, and the header's offset
/// of it is set as the file is closed. Its bands have the one width given,
/// which must hold every value; the file stays below 4 GiB, as a classic
/// TIFF's offsets have it (past that, the error of a full disk). Raises the
/// I/O errors WriteGeoTiffFile does, a partial file removed; a series
/// destroyed before it is closed leaves its file as far as it was written.
class GeoTiffSeries {
 public:
  /// Creates (or truncates) the file `NameDatei` of the grid, NODATA and
  /// product of `raster` (its layers are not read), its cells of `bits`
  /// (16, 32 or 64), its tiles deflated on `pool`'s compute lane where one
  /// is given.
  GeoTiffSeries(std::string_view NameDatei, const Raster& raster, int bits,
                WorkerPool* pool = nullptr);
  ~GeoTiffSeries();
  GeoTiffSeries(const GeoTiffSeries&) = delete;
  GeoTiffSeries& operator=(const GeoTiffSeries&) = delete;

  /// Writes the next band: the cells of `layer`, described by its name.
  void Add(const RasterLayer& layer);
  /// Writes the directory and closes the file.
  void Close(InterruptRemoves interrupt = InterruptRemoves::kWhileWriting);

 private:
  struct File;
  void Put(std::string_view bytes);
  void Fail();  // removes the file and raises the pending failure

  std::unique_ptr<File> file_;
  Raster raster_;  // the bands so far, without their cells
  int bits_;
  WorkerPool* pool_;
};

#endif  // RWMAXIMA_GRID_GEOTIFF_H_
