// Pieces of the Windows platform layer that its tests reach directly: the
// mapping of error numbers to I/O result codes, the code-page conversions,
// the reading of a stream and of the user locale's date and time settings.
// Only platform_win32.cc and its test include this file.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_
#define RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform::win32 {

/// The I/O result code of the error number `err` (GetLastError) where the
/// call failed.
int ErrorCode(DWORD err, system::Where where);

/// Reads the next block of text from the stream `h`, decoded from the input
/// code page, into `*block`; false at its end and after a failure, which
/// becomes the pending result.
bool ReadBlock(HANDLE h, std::string* block);

/// UTF-8 text (the form the program holds text in on Windows) as UTF-16.
std::wstring Wide(std::string_view utf8);
/// UTF-16 text as UTF-8.
std::string Utf8(std::wstring_view wide);

/// UTF-8 text in the code page `cp`; a character the code page lacks becomes
/// its default character, no look-alike.
std::string Encode(std::string_view utf8, unsigned cp);
/// Text in the code page `cp` as UTF-8.
std::string Decode(std::string_view bytes, unsigned cp);
/// How many bytes at the end of `bytes` start a character of the code page
/// `cp` that is not complete yet (0 for a single-byte code page).
std::size_t IncompleteTail(std::string_view bytes, unsigned cp);

/// A Windows short-date picture ("dd.MM.yyyy", "M/d/yyyy", quoted literals)
/// in the pattern language of the date texts ("%d.%m.%Y", "%-m/%-d/%Y").
/// Every year shows with at least four digits.
std::string DatePattern(std::wstring_view picture);

/// The long time pattern from the locale's settings: the time separator,
/// leading zero in hours (ITLZERO "1"), 12-hour clock (ITIME "0"), and
/// where the designator stands (ITIMEMARKPOSN "1": before the time).
std::string TimePattern(std::wstring_view separator, std::wstring_view leading_zero,
                        std::wstring_view clock, std::wstring_view mark_position);

/// The date and time settings of the locale `locale_name` (a name such as
/// "de-DE"; empty for the user's default locale).
DateTimeFormats LocaleFormatsOf(const std::wstring& locale_name);

}  // namespace platform::win32

#endif  // RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_
