// Reads the text header of a RADOLAN file by its tokens' names: the product,
// its time, the file's size, the grid, the precision and the interval.
//
// The header is the text before the end byte that SkipHeader (rw/rw_decode.h)
// finds. It opens with 17 characters: the product's two capitals, the time
// as DDhhmm, the location (10000 for the composites) and MMYY. Tokens follow,
// each a name of capitals and a value, in any order:
//   BY   the file's size in bytes, header and end byte included (7 digits)
//   PR   the precision as a power of ten: " E-01" (0.1 mm), " E-02" (0.01)
//   INT  the interval, "  60" or "   5" (minutes; days where U is 1)
//   U    the interval's unit, one digit: 0 minutes, 1 days
//   GP   the grid as rows x columns: " 900x 900", "1100x 900"
//   VR   the version of a reprocessed product, "2017.002"
//   MS   a text: three characters of length, then that many characters of
//        anything (blanks and capitals too); ST has the same form
// and others (VS, SW, MF, QN, VV, ...) that the program passes over: a name
// of capitals, then a value up to the next capital, a part in < > whole.
// Two headers as the weather service writes them:
//   RW030950100000814BY1620130VS 3SW   2.13.1PR E-01INT  60GP 900x 900MS
//   58<...> YW131525100000620BY1980156VS 3SW   2.18.3PR E-02INT   5U0GP1100x
//   900
//     MF 00000000VR2017.002MS 61<...>
#ifndef RWMAXIMA_RW_RADOLAN_HEADER_H_
#define RWMAXIMA_RW_RADOLAN_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grid/grid_shape.h"

struct RadolanHeader {
  std::string product;  // "RW", "YW"
  int day, hour, minute, month;
  int two_digit_year;
  std::int64_t file_bytes;             // BY
  int precision_power;                 // PR: -1 for tenths
  int interval;                        // INT, in the unit of U
  std::optional<int> interval_unit;    // U, where present
  int rows, columns;                   // GP
  std::optional<std::string> version;  // VR, where present
  std::optional<std::string> message;  // MS's text, where present
  std::size_t header_bytes;            // the header with its end byte

  /// INT in minutes: days where U is 1.
  int IntervalMinutes() const;
  /// The bytes of the cells that follow the header, two a cell.
  std::int64_t CellBytes() const;
};

/// The header of the text `text` (what precedes the end byte) of the file
/// `DateiName`. Raises the data error (code 23) for `DateiName` where the
/// opening 17 characters are no product and time, a token that is needed
/// (BY, PR, INT, GP) is missing, a token the program reads is there twice or
/// its value is malformed, or a text runs past the header's end.
RadolanHeader ParseRadolanHeader(std::string_view text,
                                 std::string_view DateiName);

/// The header of the file `DateiName` whose first `size` bytes are at
/// `bytes`: found by SkipHeader, so that a file without the end byte raises
/// the end-of-file error (code 100) as the cells' reader does; then as
/// ParseRadolanHeader.
RadolanHeader ReadRadolanHeader(const std::uint8_t* bytes, std::size_t size,
                                std::string_view DateiName);

/// The grid a header's GP names, where it is one of grid_shape.h's; else
/// null.
const GridShape* KnownGridOf(const RadolanHeader& header);

#endif  // RWMAXIMA_RW_RADOLAN_HEADER_H_
