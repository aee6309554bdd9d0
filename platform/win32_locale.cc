// The clock and the user locale's date and time settings of the Windows
// layer, turned into the patterns and names of the date texts.
#include <windows.h>

#include <iterator>
#include <string>

#include "platform/platform_win32.h"

namespace platform {

namespace {

// Reads the user's date and time settings from Windows and turns them into strftime-like patterns
// and UTF-8 names. LocaleFormatsOf gathers one locale's settings through LocaleInfo and passes the
// raw pictures to DatePattern, TimePattern and DateNamesOf. ReadLocaleFormats keeps the result in
// g_formats, and LocaleFormats hands out a reference to it, so the reading has to come first;
// until then callers see a default-constructed value. Now stands apart and reads the clock at each
// call.
DateTimeFormats g_formats;

std::wstring LocaleInfo(const std::wstring& locale_name, LCTYPE type) {
  const wchar_t* locale =
      locale_name.empty() ? LOCALE_NAME_USER_DEFAULT : locale_name.c_str();
  wchar_t text[128];
  int n = ::GetLocaleInfoEx(locale, type, text,
                            win32::ConversionLength(std::size(text)));
  // The count includes the closing null, hence n - 1. A failed call, also one whose text does not
  // fit the buffer, returns 0 and becomes an empty string, which callers take as "no such
  // setting".
  return n > 0 ? std::wstring(text, static_cast<std::size_t>(n - 1))
               : std::wstring();
}

// A literal piece of a pattern: '%' stands for itself only when doubled.
void AppendLiteral(std::string* pattern, std::wstring_view text) {
  for (char c : win32::Utf8(text)) {
    // Checking byte by byte is sound in UTF-8: every byte of a multi-byte character is above 0x7F
    // and can't be mistaken for '%'.
    if (c == '%') pattern->push_back('%');
    pattern->push_back(c);
  }
}

}  // namespace

namespace win32 {

// Runs of one letter become one field: "d. MMMM yyyy" gives "%-d. %B %Y", and "dd/MM/yy" gives
// "%d/%m/%Y".
std::string DatePattern(std::wstring_view picture) {
  std::string pattern;
  std::size_t i = 0;
  while (i < picture.size()) {
    wchar_t c = picture[i];
    if (c == L'\'') {
      // Quoted text stands for itself; two quotes are one quote.
      std::wstring literal;
      ++i;
      while (i < picture.size()) {
        if (picture[i] == L'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == L'\'') {
            literal.push_back(L'\'');
            i += 2;
            continue;
          }
          // Steps past the closing quote. Without one, the literal runs to the picture's end.
          ++i;
          break;
        }
        literal.push_back(picture[i++]);
      }
      if (literal.empty()) literal = L"'";  // '' outside quotes
      AppendLiteral(&pattern, literal);
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    i += run;
    switch (c) {
      case L'd':
        pattern += run == 1 ? "%-d" : run == 2 ? "%d" : run == 3 ? "%a" : "%A";
        break;
      case L'M':
        pattern += run == 1 ? "%-m" : run == 2 ? "%m" : run == 3 ? "%b" : "%B";
        break;
      case L'y':
        // The year is written in full whatever the run's length, so "yy" also gives four digits.
        pattern += "%Y";
        break;
      case L'g':
        break;  // the era: the Gregorian calendar's is never shown
      default:
        AppendLiteral(&pattern, std::wstring(run, c));
        break;
    }
  }
  return pattern;
}

// Separator ":" with "1" for both leading zero and clock gives "%H:%M:%S"; with "0" for all three
// settings it gives "%-I:%M:%S %p". An empty clock setting counts as 24 hours, an empty leading
// zero as none.
std::string TimePattern(std::wstring_view separator,
                        std::wstring_view leading_zero, std::wstring_view clock,
                        std::wstring_view mark_position) {
  bool zero = leading_zero == L"1";
  bool twelve = clock == L"0";
  std::string pattern = twelve ? (zero ? "%I" : "%-I") : (zero ? "%H" : "%-H");
  std::string sep;
  AppendLiteral(&sep, separator);
  pattern += sep + "%M" + sep + "%S";
  if (!twelve) return pattern;
  return mark_position == L"1" ? "%p " + pattern : pattern + " %p";
}

DateNames DateNamesOf(const std::wstring& locale_name, bool genitive) {
  // Windows counts the days from Monday (LOCALE_SDAYNAME1); the names here
  // start on Sunday.
  static constexpr LCTYPE kDays[] = {
      LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2, LOCALE_SDAYNAME3,
      LOCALE_SDAYNAME4, LOCALE_SDAYNAME5, LOCALE_SDAYNAME6};
  static constexpr LCTYPE kShortDays[] = {
      LOCALE_SABBREVDAYNAME7, LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2,
      LOCALE_SABBREVDAYNAME3, LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5,
      LOCALE_SABBREVDAYNAME6};
  static constexpr LCTYPE kMonths[] = {
      LOCALE_SMONTHNAME1,  LOCALE_SMONTHNAME2,  LOCALE_SMONTHNAME3,
      LOCALE_SMONTHNAME4,  LOCALE_SMONTHNAME5,  LOCALE_SMONTHNAME6,
      LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,  LOCALE_SMONTHNAME9,
      LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};
  static constexpr LCTYPE kShortMonths[] = {
      LOCALE_SABBREVMONTHNAME1,  LOCALE_SABBREVMONTHNAME2,
      LOCALE_SABBREVMONTHNAME3,  LOCALE_SABBREVMONTHNAME4,
      LOCALE_SABBREVMONTHNAME5,  LOCALE_SABBREVMONTHNAME6,
      LOCALE_SABBREVMONTHNAME7,  LOCALE_SABBREVMONTHNAME8,
      LOCALE_SABBREVMONTHNAME9,  LOCALE_SABBREVMONTHNAME10,
      LOCALE_SABBREVMONTHNAME11, LOCALE_SABBREVMONTHNAME12};
  // A month name in its genitive form where the locale has one.
  auto month = [&](LCTYPE type) {
    std::wstring name;
    if (genitive)
      name = LocaleInfo(locale_name, type | LOCALE_RETURN_GENITIVE_NAMES);
    // An empty genitive answer falls back to the plain name, so a month is not left blank for lack
    // of that form.
    return Utf8(name.empty() ? LocaleInfo(locale_name, type) : name);
  };
  DateNames names;
  for (std::size_t i = 0; i < 7; ++i) {
    names.days[i] = Utf8(LocaleInfo(locale_name, kDays[i]));
    names.short_days[i] = Utf8(LocaleInfo(locale_name, kShortDays[i]));
  }
  for (std::size_t i = 0; i < 12; ++i) {
    names.months[i] = month(kMonths[i]);
    names.short_months[i] = month(kShortMonths[i]);
  }
  return names;
}

// Tells whether a day number stands in the picture, which decides the month names' case: "d" and
// "dd" are numbers, "ddd" and longer are weekday names.
bool ShowsDayNumber(std::wstring_view picture) {
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size();) {
    if (picture[i] == L'\'') {
      // A doubled quote flips the flag twice and so leaves it as it was.
      quoted = !quoted;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == picture[i]) ++run;
    if (!quoted && picture[i] == L'd' && run <= 2) return true;
    i += run;
  }
  return false;
}

DateTimeFormats LocaleFormatsOf(const std::wstring& locale_name) {
  DateTimeFormats formats;
  formats.pad_day_month = false;
  std::wstring picture = LocaleInfo(locale_name, LOCALE_SSHORTDATE);
  // An unreadable picture keeps the default date pattern, and the month names are then read
  // without the genitive.
  if (!picture.empty()) formats.date = DatePattern(picture);
  formats.names = DateNamesOf(locale_name, ShowsDayNumber(picture));
  std::wstring separator = LocaleInfo(locale_name, LOCALE_STIME);
  // Without a separator the time pattern and both day-half marks keep their defaults together, so
  // they can't come from different sources.
  if (separator.empty()) return formats;
  formats.time = TimePattern(separator, LocaleInfo(locale_name, LOCALE_ITLZERO),
                             LocaleInfo(locale_name, LOCALE_ITIME),
                             LocaleInfo(locale_name, LOCALE_ITIMEMARKPOSN));
  formats.am = Utf8(LocaleInfo(locale_name, LOCALE_S1159));
  formats.pm = Utf8(LocaleInfo(locale_name, LOCALE_S2359));
  return formats;
}

// Assigns into the same object, so references already handed out by LocaleFormats show the new
// values.
void ReadLocaleFormats() { g_formats = LocaleFormatsOf(L""); }

}  // namespace win32

// ---- Clock and locale ---------------------------------------------------

LocalMoment Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  // All fields come from one reading of the clock, so they agree even when a second or a day turns
  // over.
  return LocalMoment{t.wYear,   t.wMonth,  t.wDay,         t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds};
}

const DateTimeFormats& LocaleFormats() { return g_formats; }

}  // namespace platform
