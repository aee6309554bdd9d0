/*
 * Turns rows of integers into the text of an ESRI ASCII raster and writes it through one buffer.
 * WriteMaximaFile passes the grid's rows to WriteRasterFile; that and WriteWideRasterFile wrap a
 * row source and a formatter for WriteRows, which creates the file, appends the header and formats
 * each row straight into the buffer. BufferedFile sends the buffer on when the next row might not
 * fit, and removes the partial file when a write or the close fails. The buffer is shared by the
 * whole process, so only one raster can be written at a time.
 */
#include "grid/ascii_grid.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/calendar.h"
#include "base/console.h"
#include "base/errors.h"
#include "platform/platform.h"

namespace {

// The body goes to the system in loads of this size.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
char g_write_buffer[kWriteBufferSize];

// The item of every value a cell can hold after decoding (0 to 4095): up to
// four digits and the blank in the low bytes of a 64-bit word (first
// character lowest), its length in the top byte. An item is then written
// with one 8-byte store.
struct ItemTable {
  std::array<std::uint64_t, 4096> items{};
  ItemTable() {
    // 7 becomes the bytes 37 20 with length 2, the word 0x0200000000002037; 4095 takes five bytes
    // with its blank, so the text stays clear of the length in byte 7.
    for (int v = 0; v < 4096; ++v) {
      char text[8] = {};
      char* end = std::to_chars(text, text + 4, v).ptr;
      *end++ = ' ';
      std::uint64_t item = static_cast<std::uint64_t>(end - text) << 56;
      for (int i = 0; i < end - text; ++i) {
        item |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]))
                << (8 * i);
      }
      items[v] = item;
    }
  }
};
// Filled during static initialization, so no static object of another source file may format rows
// in its constructor.
const ItemTable kItems;

class BufferedFile {
 public:
  BufferedFile(platform::OutputFile* file, std::string_view name)
      : file_(file), name_(name) {}

  // Gives room for one whole row, kMaxRowBytes = 900 * 12 + 8 = 10808 bytes, flushing first once
  // more than 251336 are filled. What is written there counts only after Commit.
  char* Reserve() {
    if (fill_ + kMaxRowBytes > kWriteBufferSize) Flush();
    return g_write_buffer + fill_;
  }
  void Commit(std::size_t n) { fill_ += n; }
  // Takes at most kMaxRowBytes, since Reserve promises no more.
  void Append(std::string_view bytes) {
    std::memcpy(Reserve(), bytes.data(), bytes.size());
    Commit(bytes.size());
  }
  void Flush() {
    std::size_t n = fill_;
    fill_ = 0;
    if (n > 0 && !file_->Write(g_write_buffer, n)) Fail();
  }
  // IoCheck comes last because it raises the error: the removal and the end of the interrupt's
  // hold on the name must be done by then.
  void Fail() {
    // A raster cut short must not stay under the result's name.
    file_->Remove();
    platform::DropAtInterrupt(name_);
    IoCheck();
  }

 private:
  platform::OutputFile* file_;
  // A view: the caller's name must outlive this object.
  std::string_view name_;
  std::size_t fill_ = 0;
};

}  // namespace

// Month and day are padded but the year is not, and the order of the two dates is not checked.
std::string ResultFileName(std::string_view ZielPfad, double datumZeitstart,
                           double datumZeitende) {
  CalendarDate start = DecodeDay(datumZeitstart);
  CalendarDate end = DecodeDay(datumZeitende);
  std::string A_Jahr = YearText(datumZeitstart);
  std::string A_Monat = TwoDigitText(start.month);
  std::string A_Tag = TwoDigitText(start.day);
  std::string E_Jahr = YearText(datumZeitende);
  std::string E_Monat = TwoDigitText(end.month);
  std::string E_Tag = TwoDigitText(end.day);
  std::string NameDatei(ZielPfad);
  NameDatei += "Maxima_" + A_Jahr + A_Monat + A_Tag + "_" + E_Jahr + E_Monat +
               E_Tag + ".asc";
  return NameDatei;
}

namespace {

// The cast turns negative values into large ones, so one comparison keeps both ends of the table.
// Eight bytes are stored but p moves on by 2 to 5; the next item overwrites the rest, and after
// the last item the 8 spare bytes of kMaxRowBytes take it.
char* AppendItem(char* p, std::int32_t value) {
  if (static_cast<std::uint32_t>(value) < 4096) {
    std::uint64_t item = kItems.items[value];
    std::memcpy(p, &item, 8);
    return p + (item >> 56);
  }
  p = std::to_chars(p, p + 11, value).ptr;
  *p++ = ' ';
  return p;
}

}  // namespace

std::size_t FormatRow(const std::int32_t* row, char* out, int columns) {
  // The first character sits in the lowest byte, which the store puts first only on a
  // little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  constexpr int kRun = 8;  // dry areas give long runs of zeros
  char* p = out;
  int x = 0;
  for (; x + kRun <= columns; x += kRun) {
    std::int32_t any = 0;
    // The OR is zero only if all eight cells are; a negative value sets bits too.
    for (int i = 0; i < kRun; ++i) any |= row[x + i];
    if (any == 0) {
      std::memcpy(p, "0 0 0 0 0 0 0 0 ", 2 * kRun);
      p += 2 * kRun;
      continue;
    }
    for (int i = 0; i < kRun; ++i) p = AppendItem(p, row[x + i]);
  }
  // The cells left over from the runs of eight: four of 900.
  for (; x < columns; ++x) p = AppendItem(p, row[x]);
  return static_cast<std::size_t>(p - out);
}

std::string RasterHeader(const RasterFormat& format, const GridShape& shape) {
  // The corners as the grid keeps them, with a point; a comma where the
  // result always had one.
  auto corner = [&](std::string_view km) {
    std::string text(km);
    if (!format.decimal_point) {
      for (char& c : text) {
        if (c == '.') c = ',';
      }
    }
    return text;
  };
  return "NCOLS " + std::to_string(shape.columns) + "\r\nNROWS " +
         std::to_string(shape.rows) + "\r\nXLLCORNER " + corner(shape.west_km) +
         "\r\nYLLCORNER " + corner(shape.south_km) +
         "\r\nCELLSIZE 1\r\nNODATA_VALUE " + std::to_string(format.nodata) +
         "\r\n";
}

namespace {

// Writes a raster whose row y `format_row(y, out)` formats into `out`.
template <typename FormatRowAt>
void WriteRows(std::string_view NameDatei, FormatRowAt format_row,
               const RasterFormat& format, InterruptRemoves interrupt,
               const GridShape& shape) {
  // Checked before Create, so a name too long leaves nothing behind.
  CheckNameLimit(NameDatei);
  platform::OutputFile fi;
  if (!fi.Create(NameDatei)) IoCheck();
  // A raster cut short by an interrupt goes with it.
  platform::RemoveAtInterrupt(NameDatei);

  BufferedFile out(&fi, NameDatei);
  out.Append(RasterHeader(format, shape));
  // Reserve runs before the row is formatted and Commit after it, so a flush never splits a row.
  for (int y = shape.rows; y >= 1; --y)
    out.Commit(format_row(y, out.Reserve()));
  out.Flush();
  // An error may show only at the close, so it is handled like a failed write.
  if (!fi.Close()) out.Fail();
  if (interrupt == InterruptRemoves::kWhileWriting) {
    platform::DropAtInterrupt(NameDatei);
  }
}

}  // namespace

void WriteRasterFile(std::string_view NameDatei, const RowSource& rows,
                     const RasterFormat& format, InterruptRemoves interrupt,
                     const GridShape& shape) {
  // Reused for each row: the source must set every column, or a cell keeps the value of the row
  // before.
  std::int32_t values[kMaxColumns];
  WriteRows(
      NameDatei,
      [&](int y, char* out) {
        rows(y, values);
        return format.decimals > 0
                   ? FormatDecimalRow(values, out, format, shape.columns)
                   : FormatRow(values, out, shape.columns);
      },
      format, interrupt, shape);
}

std::size_t FormatDecimalRow(const std::int32_t* row, char* out,
                             const RasterFormat& format, int columns) {
  const char mark = format.decimal_point ? '.' : ',';
  std::int32_t unit = 1;
  // At most nine decimals, as 10 to the 9th is the last power that fits 32 bits.
  for (int i = 0; i < format.decimals; ++i) unit *= 10;
  char* p = out;
  for (int x = 0; x < columns; ++x) {
    const std::int32_t value = row[x];
    if (value < 0) {
      p = std::to_chars(p, p + 11, value).ptr;
    } else {
      p = std::to_chars(p, p + 10, value / unit).ptr;
      *p++ = mark;
      // The decimals with their leading zeros: 5 as 0,05 with two.
      std::int32_t rest = value % unit;
      // With two decimals 123456 leaves a rest of 56: digit 10 gives 5, digit 1 gives 6.
      for (std::int32_t digit = unit / 10; digit > 0; digit /= 10) {
        *p++ = static_cast<char>('0' + rest / digit);
        rest %= digit;
      }
    }
    *p++ = ' ';
  }
  return static_cast<std::size_t>(p - out);
}

// The format shapes only the header here; its decimals do not touch the cells.
void WriteWideRasterFile(std::string_view NameDatei, const WideRowSource& rows,
                         const RasterFormat& format, InterruptRemoves interrupt,
                         const GridShape& shape) {
  std::int64_t values[kMaxColumns];
  WriteRows(
      NameDatei,
      [&](int y, char* out) {
        rows(y, values);
        return FormatWideRow(values, out, shape.columns);
      },
      format, interrupt, shape);
}

std::size_t FormatWideRow(const std::int64_t* row, char* out, int columns) {
  char* p = out;
  for (int x = 0; x < columns; ++x) {
    // Eleven characters hold a sign and ten digits; a longer number does not fit.
    p = std::to_chars(p, p + 11, row[x]).ptr;
    *p++ = ' ';
  }
  return static_cast<std::size_t>(p - out);
}

void WriteMaximaFile(std::string_view ZielPfad, double datumZeitstart,
                     double datumZeitende) {
  std::string NameDatei =
      ResultFileName(ZielPfad, datumZeitstart, datumZeitende);
  // Printed before the file is created, so the line appears even when creation fails.
  WriteLine("Ausgabe Maxima: " + NameDatei);
  WriteRasterFile(NameDatei, [](int y, std::int32_t* values) {
    Maxima.RowValues(y, values);
  });
}
