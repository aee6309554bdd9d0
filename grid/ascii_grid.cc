#include "grid/ascii_grid.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "run/calendar.h"
#include "run/console.h"
#include "run/errors.h"

namespace {

constexpr std::size_t kNameLimit = 259;
// The body goes to the system in loads of this size.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

// The item of every value a cell can hold after decoding (0 to 4095): up to
// four digits and the blank, in an 8-byte slot whose last byte holds the
// length, so that an item is copied with one 8-byte store.
struct ItemTable {
  std::array<std::array<char, 8>, 4096> items{};
  ItemTable() {
    for (int v = 0; v < 4096; ++v) {
      char* p = items[v].data();
      char* end = std::to_chars(p, p + 4, v).ptr;
      *end++ = ' ';
      items[v][7] = static_cast<char>(end - p);
    }
  }
};
const ItemTable kItems;

class BufferedFile {
 public:
  explicit BufferedFile(platform::OutputFile* file)
      : file_(file), buffer_(new char[kWriteBufferSize + kMaxRowBytes]) {}

  char* Reserve() {
    if (fill_ + kMaxRowBytes > kWriteBufferSize) Flush();
    return buffer_.get() + fill_;
  }
  void Commit(std::size_t n) { fill_ += n; }
  void Append(std::string_view bytes) {
    std::memcpy(Reserve(), bytes.data(), bytes.size());
    Commit(bytes.size());
  }
  void Flush() {
    std::size_t n = fill_;
    fill_ = 0;
    if (n > 0 && !file_->Write(buffer_.get(), n)) Fail();
  }
  void Fail() {
    // A raster cut short must not stay under the result's name.
    file_->Remove();
    IoCheck();
  }

 private:
  platform::OutputFile* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t fill_ = 0;
};

}  // namespace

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

std::size_t FormatRow(const std::int32_t* row, char* out) {
  char* p = out;
  for (int x = 0; x < kCells; ++x) {
    std::int32_t value = row[x];
    if (static_cast<std::uint32_t>(value) < 4096) {
      const std::array<char, 8>& item = kItems.items[value];
      std::memcpy(p, item.data(), 8);
      p += item[7];
    } else {
      p = std::to_chars(p, p + 11, value).ptr;
      *p++ = ' ';
    }
  }
  return static_cast<std::size_t>(p - out);
}

void WriteMaximaFile(std::string_view ZielPfad, double datumZeitstart,
                     double datumZeitende) {
  std::string NameDatei =
      ResultFileName(ZielPfad, datumZeitstart, datumZeitende);
  WriteLine("Ausgabe Maxima: " + NameDatei);

  if (platform::NameLength(NameDatei) > kNameLimit) {
    platform::SetIoResult(3, NameDatei);
    IoCheck();
  }
  platform::OutputFile fi;
  if (!fi.Create(NameDatei)) IoCheck();

  BufferedFile out(&fi);
  out.Append(kRasterHeader);
  for (int y = kCells; y >= 1; --y) {
    out.Commit(FormatRow(Maxima.Row(y), out.Reserve()));
  }
  out.Flush();
  if (!fi.Close()) out.Fail();
}
