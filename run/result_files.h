// The results of a batch run, replaced all or none: each is written under
// its name with ".tmp" added, and only once every one is complete do they
// take their names. An earlier run's file of a result's name is set aside
// under its name with ".old" added until the new set stands, then removed;
// a failure on the way puts every earlier file back and removes the new
// ones. An interrupt (Ctrl+C; on Linux also SIGTERM and SIGHUP) leaves the
// earlier set or the new one under the results' names, never a part of
// each, and never a cut file.
#ifndef RWMAXIMA_RUN_RESULT_FILES_H_
#define RWMAXIMA_RUN_RESULT_FILES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/worker_pool.h"
#include "grid/ascii_grid.h"
#include "grid/raster.h"
#include "run/options.h"

/// The files of the result `stem` (its name without an ending) in `format`,
/// in the order they are written: the raster (".asc") and its projection
/// (".prj"); the GeoTIFF (".tif") or the NetCDF file (".nc"), which holds
/// its projection.
std::vector<std::string> ResultFileNames(const std::string& stem,
                                         ResultFormat format);

class ResultFiles {
 public:
  /// The names (joined form) the run will give its results, in the order it
  /// writes them: rasters (".asc", ".tif", ".nc") and projections.
  explicit ResultFiles(std::vector<std::string> names);

  /// The first name the run would write or set aside that is longer than
  /// the system takes (platform::kNameLimit): a result, its temporary name,
  /// the name an earlier file of it is set aside as (also that of the
  /// statistics GIS programs keep beside an earlier raster, NAME.asc.aux.xml
  /// or NAME.tif.aux.xml or NAME.nc.aux.xml, where there is one). Empty where
  /// every name fits.
  std::string NameOverLimit() const;

  /// Raises EInOutError for the first of those names whose file cannot
  /// be replaced now (a directory; on Windows a file that another program
  /// holds without sharing its deletion, after a moment's wait for it).
  void CheckReplaceable() const;

  /// Writes the files of the result `stem` in `format` (ResultFileNames,
  /// among the names given) under their temporary names: `raster`, of one
  /// layer in ASCII; a GeoTIFF's tiles deflated on `pool`'s compute lane.
  /// Raises the I/O error of a failed write, its file removed.
  void Result(const std::string& stem, const ::Raster& raster,
              ResultFormat format, WorkerPool* pool = nullptr);

  /// Writes the result `name` (one of the names given), a raster on
  /// `shape`, under its temporary name. Raises the I/O error of a failed
  /// write, its file removed.
  void Raster(const std::string& name, const RowSource& rows,
              const RasterFormat& format, const GridShape& shape = kRwGrid);
  void WideRaster(const std::string& name, const WideRowSource& rows,
                  const RasterFormat& format, const GridShape& shape = kRwGrid);
  /// The temporary name of the result `name` (one of the names given), for
  /// a file written from outside, in steps; Written(name) once it is
  /// created.
  std::string TemporaryName(const std::string& name);
  /// The result `name` is under its temporary name: counted, and removed by
  /// Discard unless put in place. Its file must be closed by then.
  void Written(const std::string& name);

  /// Writes the projection file `name` under its temporary name.
  void Projection(const std::string& name);

  /// Every result written under its own name, each earlier file of those
  /// names, and its statistics file, gone; or, where a step fails (a
  /// rename refused for a sharing violation is tried for about five seconds
  /// first), every earlier file back under its name, nothing of the new set
  /// left, and EInOutError for the file concerned (the result's name).
  void PutInPlace();

  /// Removes what was written and not put in place.
  void Discard();

  /// How many rasters were written.
  int rasters() const { return rasters_; }

 private:
  // A name of the set: a result with its temporary name, or the statistics
  // file beside a raster, which has none (nothing new replaces it).
  struct Entry {
    std::string name, temporary, aside;
    bool written = false;  // under its temporary name
    bool moved = false;    // the earlier file, under its aside name
    bool placed = false;   // the new file, under its name
  };

  Entry& Find(const std::string& name);
  // Puts every earlier file back and removes the new ones.
  void Undo();

  std::vector<Entry> entries_;
  int rasters_ = 0;
};

#endif  // RWMAXIMA_RUN_RESULT_FILES_H_
