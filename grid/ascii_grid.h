// The result file: the grid `Maxima` as an ESRI ASCII raster.
//
// Six header lines ended by CR LF (93 bytes on the 900 x 900 grid), then the
// cells in read-out order, rows y = NROWS down to 1 and x = 1 to NCOLS within
// a row, each as its decimal text followed by one blank. The body has no line
// break at all; the file's last byte is the blank after cell [NCOLS, 1].
#ifndef RWMAXIMA_GRID_ASCII_GRID_H_
#define RWMAXIMA_GRID_ASCII_GRID_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "grid/grid_shape.h"
#include "grid/maxima.h"

/// The six header lines; the corner coordinates are fixed texts with a comma.
inline constexpr std::string_view kRasterHeader =
    "NCOLS 900\r\n"
    "NROWS 900\r\n"
    "XLLCORNER -523,4622\r\n"
    "YLLCORNER -4658,645\r\n"
    "CELLSIZE 1\r\n"
    "NODATA_VALUE -1\r\n";

/// How a raster's header reads: the cell value that stands for no data, and
/// the corner lines with a decimal comma (as the result always had) or a
/// decimal point; and how its cells read: as the integers they are, or, with
/// `decimals` above 0, as those integers divided by 10 to that power, with
/// that many decimals after the same mark as the corners' (12,3 for 123 with
/// one), the value of no data as its integer.
struct RasterFormat {
  std::int32_t nodata = -1;
  bool decimal_point = false;
  int decimals = 0;
};

/// The six header lines of a raster on `shape` in `format`: its columns and
/// rows, and its lower-left corner with a decimal comma or point; the
/// defaults give kRasterHeader.
std::string RasterHeader(const RasterFormat& format,
                         const GridShape& shape = kRwGrid);

/// Gives the values of row y (1 to the grid's rows) of a raster, one for
/// each of its columns.
using RowSource = std::function<void(int y, std::int32_t* values)>;
/// The same for values past 32 bits, of at most ten digits and a sign (an
/// hour as YYYYMMDDHH).
using WideRowSource = std::function<void(int y, std::int64_t* values)>;

/// What an interrupt of the process does to a raster file: removes it while
/// it is being written only, or also once it is complete, until
/// platform::DropAtInterrupt (a file under a temporary name).
enum class InterruptRemoves { kWhileWriting, kUntilDropped };

/// Creates (or truncates) the file `NameDatei` and writes a raster on
/// `shape` to it: the header of `format`, then the rows of `rows` from y =
/// the grid's rows down to 1. Raises the I/O error of the failing step: code
/// 3 for a name over 259 characters (nothing created), the mapped code of a
/// failed creation, or of a failed write or close, after which the partial
/// file is removed.
void WriteRasterFile(
    std::string_view NameDatei, const RowSource& rows,
    const RasterFormat& format = {},
    InterruptRemoves interrupt = InterruptRemoves::kWhileWriting,
    const GridShape& shape = kRwGrid);
/// WriteRasterFile for values past 32 bits.
void WriteWideRasterFile(
    std::string_view NameDatei, const WideRowSource& rows,
    const RasterFormat& format = {},
    InterruptRemoves interrupt = InterruptRemoves::kWhileWriting,
    const GridShape& shape = kRwGrid);

/// `ZielPfad` + "Maxima_" + start date + "_" + end date + ".asc", each date as
/// year text, two-digit month and two-digit day. Nothing is inserted after
/// `ZielPfad`.
std::string ResultFileName(std::string_view ZielPfad, double datumZeitstart,
                           double datumZeitende);

/// The most columns a grid's row has (both known grids have 900).
constexpr int kMaxColumns = 900;
static_assert(kRwGrid.columns <= kMaxColumns &&
              kExtendedGrid.columns <= kMaxColumns);

/// The room FormatRow needs: at most 12 bytes an item (sign, ten digits and
/// the blank), and 8 more since items are stored 8 bytes at a time.
constexpr std::size_t kMaxRowBytes = kMaxColumns * 12 + 8;

/// Writes the items of the `columns` cells (at most kMaxColumns) of one grid
/// row to `out`, which has room for kMaxRowBytes; returns the number of bytes
/// written.
std::size_t FormatRow(const std::int32_t* row, char* out, int columns = 900);
/// FormatRow for cells in `format`'s decimals (above 0): each value of at
/// most ten digits as its integer part, the decimal mark and `decimals`
/// digits, a value below 0 as its integer.
std::size_t FormatDecimalRow(const std::int32_t* row, char* out,
                             const RasterFormat& format, int columns = 900);
/// FormatRow for values of at most ten digits and a sign.
std::size_t FormatWideRow(const std::int64_t* row, char* out,
                          int columns = 900);

/// Prints "Ausgabe Maxima: " and the file's name, then creates (or
/// truncates) the result file and writes the grid (900 x 900) to it. Raises the
/// I/O error of the failing step: code 3 for a name over 259 characters
/// (nothing created), the mapped code of a failed creation, or of a failed
/// write or close, after which the partial file is removed.
void WriteMaximaFile(std::string_view ZielPfad, double datumZeitstart,
                     double datumZeitende);

#endif  // RWMAXIMA_GRID_ASCII_GRID_H_
