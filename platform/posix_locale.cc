// The locale of the POSIX layer: its encoding, into which the program's own
// texts are converted (the answers pass as bytes), its date and time
// settings, and the clock.
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/platform_posix.h"

namespace platform {

namespace {

// How the program's own texts reach the locale's encoding.
enum class Encoding { kUtf8, kSingleByte, kMultiByte };
// Set once the locale is read; until then LocalText passes texts through unchanged and NameLength
// counts UTF-8 characters.
Encoding g_encoding = Encoding::kUtf8;
DateTimeFormats g_formats;

// A null from setlocale counts as the C locale.
bool IsCLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 ||
         std::strcmp(name, "POSIX") == 0 || std::strcmp(name, "C.UTF-8") == 0 ||
         std::strcmp(name, "C.utf8") == 0;
}

bool UsesTwelveHourClock(std::string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    char c = pattern[++i];
    if (c == 'I' || c == 'l' || c == 'r') return true;
  }
  return false;
}

// Decodes one UTF-8 sequence of the program's own texts (always well formed).
char32_t NextCodePoint(std::string_view s, std::size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[(*i)++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 82 AC
  // gives 0x2, then 0x82, then 0x20AC, the euro sign.
  char32_t cp = c & (0x3F >> extra);
  for (; extra > 0 && *i < s.size(); --extra) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[(*i)++]) & 0x3F);
  }
  return cp;
}

}  // namespace

// setlocale has to come first: nl_langinfo, MB_CUR_MAX and the later wcrtomb and mbrlen calls all
// follow the locale it installs. If it fails, the C locale stays in force.
void posix::ReadLocale() {
  ::setlocale(LC_ALL, "");

  // The C locale is treated as UTF-8, so that LocalText passes non-ASCII characters on instead of
  // turning them into question marks.
  if (IsCLocale(::setlocale(LC_CTYPE, nullptr)) ||
      std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) {
    g_encoding = Encoding::kUtf8;
  } else {
    g_encoding = MB_CUR_MAX == 1 ? Encoding::kSingleByte : Encoding::kMultiByte;
  }

  if (IsCLocale(::setlocale(LC_TIME, nullptr))) return;  // German forms
  g_formats.date = ::nl_langinfo(D_FMT);
  g_formats.time = ::nl_langinfo(T_FMT);
  if (UsesTwelveHourClock(g_formats.time)) {
    // A time format that is only "%r" is replaced here too, by the pattern it stands for.
    g_formats.time = ::nl_langinfo(T_FMT_AMPM);
    if (g_formats.time.empty()) g_formats.time = "%I:%M:%S %p";
  }
  if (g_formats.date.empty()) g_formats.date = "%d.%m.%Y";
  if (g_formats.time.empty()) g_formats.time = "%H:%M:%S";
  g_formats.am = ::nl_langinfo(AM_STR);
  g_formats.pm = ::nl_langinfo(PM_STR);
}

// ---- Text ---------------------------------------------------------------

std::string LocalText(std::string_view utf8) {
  if (g_encoding == Encoding::kUtf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, &i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char bytes[MB_LEN_MAX];
    // A fresh state for each character, so a failed conversion cannot affect the next one.
    std::mbstate_t state{};
    std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
    if (n == static_cast<std::size_t>(-1)) {
      out.push_back('?');
    } else {
      out.append(bytes, n);
    }
  }
  return out;
}

std::size_t NameLength(std::string_view name) {
  switch (g_encoding) {
    case Encoding::kUtf8: {
      std::size_t count = 0;
      for (char c : name) {
        // Continuation bytes (10xxxxxx) are not counted: C3 A9 is one character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
      }
      return count;
    }
    case Encoding::kSingleByte:
      return name.size();
    case Encoding::kMultiByte:
      break;
  }
  std::size_t count = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < name.size(); ++count) {
    std::size_t n = std::mbrlen(name.data() + i, name.size() - i, &state);
    // mbrlen reports an invalid or cut-off character as (size_t)-1 or -2, both larger than the
    // bytes left. Taking one byte then guarantees that the loop advances.
    if (n == 0 || n > name.size() - i) {
      n = 1;  // a NUL byte, or a byte that starts no character
      state = std::mbstate_t{};
    }
    i += n;
  }
  return count;
}

// The interrupt list stores and looks up names in this form, so "a\b" and "a/b" match the same
// entry.
std::string SystemName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// ---- Clock and locale ---------------------------------------------------

LocalMoment Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::localtime_r(&ts.tv_sec, &tm);
  // tm counts years from 1900 and months from 0. The division truncates, so milliseconds stay
  // within 0 to 999.
  return LocalMoment{tm.tm_year + 1900,
                     tm.tm_mon + 1,
                     tm.tm_mday,
                     tm.tm_hour,
                     tm.tm_min,
                     tm.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

const DateTimeFormats& LocaleFormats() { return g_formats; }

}  // namespace platform
