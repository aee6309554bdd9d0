/*
 * Turns calendar dates into day-count values and back, and renders those values as text. Encoding
 * and decoding both count days from 1 January of year 1 and shift by the same constant, so they
 * invert each other over whole valid days. Text with a pattern goes through FormatMoment, which
 * splits the value once and lets Format walk the pattern. Composite conversions recurse into
 * Format with a fixed pattern, and conversions it has no case for go to strftime.
 */
#include "base/calendar.h"

#include <cmath>
#include <ctime>

#include "base/errors.h"

namespace {

// The extra 1 absorbs the one-based day of the month: 1 January of year 1 encodes as 0 + 0 + 1 -
// 693594 = -693593.
constexpr int kDaysBeforeYear1 = 693594;  // from 1 January 1 to day 0, plus 1

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month indexes the table unchecked, so callers must have ensured 1 to 12.
int MonthLength(int year, int month) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30,
                                 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

int DaysBeforeMonth(int year, int month) {
  int days = 0;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return days;
}

struct Moment {
  CalendarDate date;
  int hour, minute, second;
  int weekday;  // 0 = Sunday
  int yearday;  // 0 = 1 January
};

// Rounding down keeps the time running forward from midnight before day 0 too: -0.25 is 18:00 on
// day -1.
Moment SplitMoment(double value) {
  double day = std::floor(value);
  // Most times have no exact binary fraction, so truncating could show one second too few.
  long long ms = std::llround((value - day) * 86400000.0);
  // A fraction just below 1 can round up to a full day; the cap keeps 23:59:59 on this date
  // instead of giving hour 24.
  if (ms >= 86400000) ms = 86399999;
  Moment m;
  m.date = DecodeDay(day);
  m.hour = static_cast<int>(ms / 3600000);
  m.minute = static_cast<int>(ms / 60000 % 60);
  m.second = static_cast<int>(ms / 1000 % 60);
  long long n = static_cast<long long>(day);
  // The remainder takes the sign of its dividend in C++, so 7 is added and reduced again. Day -10
  // gives -4, then 3, a Wednesday.
  m.weekday = static_cast<int>(((n + 6) % 7 + 7) % 7);  // day 0 was a Saturday
  m.yearday = DaysBeforeMonth(m.date.year, m.date.month) + m.date.day - 1;
  return m;
}

// The width is a minimum; longer numbers are never cut.
void AppendNumber(std::string* out, int value, int width, bool pad) {
  std::string digits = std::to_string(value);
  if (pad && digits.size() < static_cast<std::size_t>(width)) {
    out->append(width - digits.size(), '0');
  }
  out->append(digits);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Leaves tm_isdst and any zone members alone, so what mktime found there survives the second call.
void SetFields(struct tm* tm, const Moment& m) {
  tm->tm_year = m.date.year - 1900;
  tm->tm_mon = m.date.month - 1;
  tm->tm_mday = m.date.day;
  tm->tm_hour = m.hour;
  tm->tm_min = m.minute;
  tm->tm_sec = m.second;
  tm->tm_wday = m.weekday;
  tm->tm_yday = m.yearday;
}

// Conversions this formatter does not know go to the C library, with the
// local time zone of the moment (whether daylight saving time applies, and
// where the library keeps them, the zone's abbreviation and offset) as the
// library's mktime finds it. mktime may move the fields of a moment that the
// clock skipped, so they are set again afterwards.
void AppendByLibrary(std::string* out, std::string_view conversion,
                     const Moment& m) {
  struct tm tm {};
  SetFields(&tm, m);
  tm.tm_isdst = -1;
  std::mktime(&tm);
  SetFields(&tm, m);
  char buffer[256];
  // strftime needs a terminated string, which a view into the pattern is not.
  std::string format(conversion);
  // A result that does not fit the buffer gives 0, and then nothing is appended.
  std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  out->append(buffer, n);
}

void Format(std::string* out, std::string_view pattern, const Moment& m,
            std::string_view am, std::string_view pm, bool pad_day_month,
            const platform::DateNames* names) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A lone % at the very end is copied as text.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out->push_back(pattern[i]);
      continue;
    }
    // Remembers the % so that the library gets the conversion with its flags, width and modifiers.
    // The cases handled here use only the '-' flag and skip the rest.
    std::size_t start = i++;
    bool pad = true;
    while (i < pattern.size() && std::string_view("-_0^#").find(pattern[i]) !=
                                     std::string_view::npos) {
      if (pattern[i] == '-') pad = false;
      ++i;
    }
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    while (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) ++i;
    // A conversion that ends before its letter, such as "%-", writes nothing.
    if (i == pattern.size()) break;
    // Hours 0 and 12 both show as 12; 14 shows as 2.
    int hour12 = m.hour % 12 == 0 ? 12 : m.hour % 12;
    switch (pattern[i]) {
      // Day and month have two digits whatever the pattern asks, unless
      // they follow its padding.
      case 'd':
        AppendNumber(out, m.date.day, 2, pad_day_month || pad);
        break;
      case 'e':
        // Without pad_day_month this gives "3", with no leading space as strftime would write.
        AppendNumber(out, m.date.day, 2, pad_day_month);
        break;
      case 'm':
        AppendNumber(out, m.date.month, 2, pad_day_month || pad);
        break;
      case 'Y':
      case 'y':
        // Both letters give the full year, so year 5 becomes "0005" even for %y.
        AppendNumber(out, m.date.year, 4, true);
        break;
      case 'H':
        AppendNumber(out, m.hour, 2, pad);
        break;
      case 'k':
        AppendNumber(out, m.hour, 2, false);
        break;
      case 'I':
        AppendNumber(out, hour12, 2, pad);
        break;
      case 'l':
        AppendNumber(out, hour12, 2, false);
        break;
      case 'M':
        AppendNumber(out, m.minute, 2, true);
        break;
      case 'S':
        AppendNumber(out, m.second, 2, true);
        break;
      case 'a':
      case 'A':
      case 'b':
      case 'B':
        if (names == nullptr) {
          AppendByLibrary(out, pattern.substr(start, i + 1 - start), m);
        } else if (pattern[i] == 'a' || pattern[i] == 'A') {
          out->append(
              (pattern[i] == 'a' ? names->short_days : names->days)[m.weekday]);
        } else {
          out->append((pattern[i] == 'b' ? names->short_months
                                         : names->months)[m.date.month - 1]);
        }
        break;
      case 'p':
        out->append(m.hour < 12 ? am : pm);
        break;
      case 'P':
        out->append(Lower(m.hour < 12 ? am : pm));
        break;
      case 'r':
        // The fixed patterns hold only simple conversions, so the recursion is one level deep.
        // Flags on the outer conversion are not passed on.
        Format(out, "%I:%M:%S %p", m, am, pm, pad_day_month, names);
        break;
      case 'T':
        Format(out, "%H:%M:%S", m, am, pm, pad_day_month, names);
        break;
      case 'R':
        Format(out, "%H:%M", m, am, pm, pad_day_month, names);
        break;
      case 'D':
        Format(out, "%m/%d/%Y", m, am, pm, pad_day_month, names);
        break;
      case 'F':
        Format(out, "%Y-%m-%d", m, am, pm, pad_day_month, names);
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 't':
        out->push_back('\t');
        break;
      case '%':
        out->push_back('%');
        break;
      default:
        AppendByLibrary(out, pattern.substr(start, i + 1 - start), m);
        break;
    }
  }
}

}  // namespace

bool IsValidDay(int year, int month, int day) {
  // The month test must come before MonthLength, which relies on it.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= MonthLength(year, month);
}

double EncodeDay(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (!IsValidDay(year, month, day)) {
    RaiseInvalidDate();
  }
  // Counts completed years and their leap days. For 3 May 2016: 2015 * 365 + 503 - 20 + 5 + 121 +
  // 3 - 693594 = 42493.
  int i = year - 1;
  return i * 365 + i / 4 - i / 100 + i / 400 + DaysBeforeMonth(year, month) +
         day - kDaysBeforeYear1;
}

std::int32_t DayCount(double start, double end) {
  return static_cast<std::int32_t>(std::trunc(end) - std::trunc(start));
}

double NextDay(double date) { return date + 1; }

// Peels off whole 400-year, 100-year, 4-year and single-year blocks, then months. The date must
// not lie before year 1, as the divisions assume a count of at least 0.
CalendarDate DecodeDay(double date) {
  // Days since 1 January of year 1.
  long long d = static_cast<long long>(std::floor(date)) + kDaysBeforeYear1 - 1;
  long long n400 = d / 146097;
  d %= 146097;
  long long n100 = d / 36524;
  // The last day of a 400-year block divides to 4 although it belongs to the fourth century.
  if (n100 == 4) n100 = 3;
  d -= n100 * 36524;
  long long n4 = d / 1461;
  d %= 1461;
  long long n1 = d / 365;
  // The same holds for the last day of a leap year. For 31 December 2016 the remainder is 1460,
  // which gives 4; capped to 3, it leaves day 365 of 2016 instead of day 0 of 2017.
  if (n1 == 4) n1 = 3;
  d -= n1 * 365;
  CalendarDate result;
  result.year = static_cast<int>(400 * n400 + 100 * n100 + 4 * n4 + n1 + 1);
  result.month = 1;
  while (d >= MonthLength(result.year, result.month)) {
    d -= MonthLength(result.year, result.month);
    ++result.month;
  }
  result.day = static_cast<int>(d) + 1;
  return result;
}

double MomentValue(const platform::LocalMoment& moment) {
  double day = EncodeDay(static_cast<std::uint16_t>(moment.year),
                         static_cast<std::uint16_t>(moment.month),
                         static_cast<std::uint16_t>(moment.day));
  // Summing whole milliseconds first leaves the rounding to the final division and addition. Near
  // day 2958465 a double still resolves about 0.04 ms, so SplitMoment recovers the millisecond.
  long long ms =
      ((moment.hour * 60LL + moment.minute) * 60 + moment.second) * 1000 +
      moment.millisecond;
  return day + static_cast<double>(ms) / 86400000.0;
}

std::string YearText(double date) {
  return std::to_string(DecodeDay(date).year);
}

std::string TwoDigitText(int n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

std::string ShortYearText(double date) {
  std::string year = YearText(date);
  // The length test is needed for one-digit years, where substr would throw for a start beyond the
  // end.
  return year.size() > 2 ? year.substr(2, 2) : std::string();
}

std::string DateText(double date) {
  const platform::DateTimeFormats& f = platform::LocaleFormats();
  // The names are optional; a null pointer makes Format ask the C library for them.
  return FormatMoment(f.date, date, f.am, f.pm, f.pad_day_month,
                      f.names ? &*f.names : nullptr);
}

std::string TimeText(double date) {
  const platform::DateTimeFormats& f = platform::LocaleFormats();
  return FormatMoment(f.time, date, f.am, f.pm);
}

std::string FormatMoment(std::string_view pattern, double date,
                         std::string_view am, std::string_view pm,
                         bool pad_day_month, const platform::DateNames* names) {
  std::string out;
  Format(&out, pattern, SplitMoment(date), am, pm, pad_day_month, names);
  return out;
}
