#include "rw/radolan_header.h"

#include "base/errors.h"
#include "platform/io_codes.h"
#include "rw/rw_decode.h"

namespace {

constexpr std::size_t kOpeningChars = 17;    // product, DDhhmm, 10000, MMYY
constexpr std::size_t kTextLengthChars = 3;  // of MS and ST
// More digits than these would not fit the integers the values go to.
constexpr std::size_t kMaxDigits = 9;
constexpr std::size_t kMaxSizeDigits = 12;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the header's text token by token; every malformed part raises the
// data error for the file.
class TokenReader {
 public:
  TokenReader(std::string_view text, std::string_view DateiName)
      : text_(text), DateiName_(DateiName) {}

  [[noreturn]] void Malformed() const {
    RaiseIoError(io::kDataError, DateiName_);
  }

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void Skip(std::size_t n) { pos_ += n; }

  void SkipBlanks() {
    while (Peek() == ' ') ++pos_;
  }

  // A token's name: the capitals from here on.
  std::string_view Name() {
    std::size_t start = pos_;
    while (IsCapital(Peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Blanks, then 1 to `max_digits` digits: their number.
  std::int64_t Number(std::size_t max_digits = kMaxDigits) {
    SkipBlanks();
    std::size_t start = pos_;
    std::int64_t n = 0;
    for (; IsDigit(Peek()); ++pos_) {
      if (pos_ - start == max_digits) Malformed();
      n = n * 10 + (text_[pos_] - '0');
    }
    if (pos_ == start) Malformed();
    return n;
  }

  // Exactly `count` digits at the opening.
  int Digits(std::size_t count) {
    int n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!IsDigit(Peek())) Malformed();
      n = n * 10 + (text_[pos_++] - '0');
    }
    return n;
  }

  void Expect(char c) {
    if (Peek() != c) Malformed();
    ++pos_;
  }

  // PR's value: blanks, 'E', a sign, digits.
  int PowerOfTen() {
    SkipBlanks();
    Expect('E');
    char sign = Peek();
    if (sign != '-' && sign != '+') Malformed();
    ++pos_;
    if (!IsDigit(Peek())) Malformed();
    int power = static_cast<int>(Number());
    return sign == '-' ? -power : power;
  }

  // VR's value: digits and points, up to the next token.
  std::string Version() {
    std::size_t start = pos_;
    while (IsDigit(Peek()) || Peek() == '.') ++pos_;
    if (pos_ == start) Malformed();
    return std::string(text_.substr(start, pos_ - start));
  }

  // The text of MS or ST: three characters of length, then the text.
  std::string_view Text() {
    if (text_.size() - pos_ < kTextLengthChars) Malformed();
    std::string_view length = text_.substr(pos_, kTextLengthChars);
    std::size_t n = 0;
    bool digits = false;
    for (char c : length) {
      if (IsDigit(c)) {
        n = n * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
      } else if (c != ' ' || digits) {
        Malformed();
      }
    }
    if (!digits) Malformed();
    pos_ += kTextLengthChars;
    if (text_.size() - pos_ < n) Malformed();
    std::string_view text = text_.substr(pos_, n);
    pos_ += n;
    return text;
  }

  // The value of a token the program does not read: up to the next capital,
  // a part in < > passed over whole.
  void PassOver() {
    while (!AtEnd() && !IsCapital(Peek())) {
      if (text_[pos_] == '<') {
        std::size_t close = text_.find('>', pos_);
        if (close == std::string_view::npos) Malformed();
        pos_ = close;
      }
      ++pos_;
    }
  }

 private:
  std::string_view text_;
  std::string_view DateiName_;
  std::size_t pos_ = 0;
};

// Marks a token read; a second one is malformed.
void Once(bool& seen, const TokenReader& in) {
  if (seen) in.Malformed();
  seen = true;
}

}  // namespace

int RadolanHeader::IntervalMinutes() const {
  return interval_unit == 1 ? interval * 1440 : interval;
}

std::int64_t RadolanHeader::CellBytes() const {
  return static_cast<std::int64_t>(rows) * columns *
         static_cast<std::int64_t>(kWordBytes);
}

RadolanHeader ParseRadolanHeader(std::string_view text,
                                 std::string_view DateiName) {
  TokenReader in(text, DateiName);
  RadolanHeader header{};
  header.header_bytes = text.size() + 1;

  // The opening: product, time, location, month and year.
  if (text.size() < kOpeningChars || !IsCapital(text[0]) ||
      !IsCapital(text[1])) {
    in.Malformed();
  }
  header.product = std::string(text.substr(0, 2));
  in.Skip(2);
  header.day = in.Digits(2);
  header.hour = in.Digits(2);
  header.minute = in.Digits(2);
  in.Digits(5);  // the location
  header.month = in.Digits(2);
  header.two_digit_year = in.Digits(2);
  if (header.day < 1 || header.day > 31 || header.hour > 23 ||
      header.minute > 59 || header.month < 1 || header.month > 12) {
    in.Malformed();
  }

  bool by = false, pr = false, interval = false, unit = false, gp = false,
       vr = false, ms = false;
  for (in.SkipBlanks(); !in.AtEnd(); in.SkipBlanks()) {
    std::string_view name = in.Name();
    if (name.empty()) in.Malformed();  // a value where a name should be
    if (name == "BY") {
      Once(by, in);
      header.file_bytes = in.Number(kMaxSizeDigits);
    } else if (name == "PR") {
      Once(pr, in);
      header.precision_power = in.PowerOfTen();
    } else if (name == "INT") {
      Once(interval, in);
      header.interval = static_cast<int>(in.Number());
      if (header.interval == 0) in.Malformed();
    } else if (name == "U") {
      Once(unit, in);
      int u = in.Digits(1);
      if (u > 1) in.Malformed();
      header.interval_unit = u;
    } else if (name == "GP") {
      Once(gp, in);
      header.rows = static_cast<int>(in.Number());
      in.Expect('x');
      header.columns = static_cast<int>(in.Number());
      if (header.rows == 0 || header.columns == 0) in.Malformed();
    } else if (name == "VR") {
      Once(vr, in);
      header.version = in.Version();
    } else if (name == "MS") {
      Once(ms, in);
      header.message = std::string(in.Text());
    } else if (name == "ST") {
      in.Text();
    } else {
      in.PassOver();
    }
  }
  if (!by || !pr || !interval || !gp) in.Malformed();
  return header;
}

RadolanHeader ReadRadolanHeader(const std::uint8_t* bytes, std::size_t size,
                                std::string_view DateiName) {
  bool given = false;
  BytePiece cells = SkipHeader([&]() -> BytePiece {
    if (given) return {nullptr, 0};
    given = true;
    return {bytes, size};
  });
  if (cells.data == nullptr) RaiseIoError(io::kEndOfFile, DateiName);
  std::size_t text = size - cells.size - 1;  // before the end byte
  return ParseRadolanHeader(
      std::string_view(reinterpret_cast<const char*>(bytes), text), DateiName);
}

const GridShape* KnownGridOf(const RadolanHeader& header) {
  for (const GridShape* shape : {&kRwGrid, &kExtendedGrid}) {
    if (header.rows == shape->rows && header.columns == shape->columns) {
      return shape;
    }
  }
  return nullptr;
}
