// Pieces of the Windows platform layer that its files share and its tests
// reach directly: the mapping of error numbers to I/O result codes, the
// code-page conversions, the reading of a stream and of the user locale's
// date and time settings. Only the layer's files (win32_*.cc) and its test
// include this file.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_
#define RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform::win32 {

/// The I/O result code of the error number `err` (GetLastError) where the
/// call failed: the number itself, except that a standard output handle that
/// is no handle (ERROR_INVALID_HANDLE) is 105.
int ErrorCode(DWORD err, system::Where where);

/// The encoding of piped or redirected input, named by a byte-order mark at
/// its start; without one, the ANSI code page.
enum class InputMark { kNone, kUtf8, kUtf16Le, kUtf16Be };

/// What a stream read so far has shown of its encoding.
struct InputState {
  bool started = false;  // whether its first bytes have been looked at
  InputMark mark = InputMark::kNone;
};

/// Reads the next block of text from the stream `h`, decoded from the input
/// code page (or the encoding its byte-order mark names) into `*block`;
/// false at its end and after a failure, which becomes the pending result. A
/// console is read as UTF-16 (ReadConsoleW), every character kept.
bool ReadBlock(HANDLE h, InputState* state, std::string* block);

/// The byte-order mark that the first bytes of a stream start with, and its
/// length in `*length` (0 for none). `more` is set when the bytes are too few
/// to tell: they are the start of a mark, and the stream goes on.
InputMark ByteOrderMark(std::string_view start, std::size_t* length,
                        bool* more);

/// UTF-16 input (little or big endian) as UTF-8; a unit cut off at the end
/// of the input, and a surrogate without its partner, become U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool big_endian);
/// How many bytes at the end of UTF-16 input start a character that is not
/// complete yet: an odd byte, a leading surrogate still without its partner.
std::size_t IncompleteUtf16Tail(std::string_view bytes, bool big_endian);

/// A read call of ReadConsoleW's shape.
using ConsoleReadCall = BOOL (*)(HANDLE h, wchar_t* units, DWORD n, DWORD* got);
/// The number of units of a console read of `got` units into a block of
/// `block` units: a read that fills the block and ends in the first unit of
/// a surrogate pair reads the second one after it through `read` (the
/// buffer has room for it).
DWORD CompleteSurrogatePair(HANDLE h, wchar_t* units, DWORD got, DWORD block,
                            ConsoleReadCall read);

/// Whether a console control event ends the run as Ctrl+C does: Ctrl+C,
/// Ctrl+Break, a closed console window or tab and a shutdown. A logoff
/// event, which tells no user and reaches only services, is left to the next
/// handler.
bool EndsTheRun(DWORD event);

/// Whether `h` is a console.
bool IsConsole(HANDLE h);

/// Writes the `n` bytes at `data` whole to the file, pipe or console `h`
/// (WriteFile); returns 0, or the error number of the write that failed.
DWORD WriteAll(HANDLE h, const char* data, std::size_t n);

/// Looks at standard output once, as the process starts: whether it is a
/// console, and the code page its text is encoded to (the console's, else the
/// ANSI code page).
void StartConsole();

/// Reads the user locale's date and time settings once, as the process
/// starts, for LocaleFormats().
void ReadLocaleFormats();

/// Ends the run at Ctrl+C or any other event that EndsTheRun, as Windows'
/// default handler does: at once, with the exit code STATUS_CONTROL_C_EXIT;
/// a result file being written is deleted, or cut to length 0 where it
/// cannot be deleted.
[[noreturn]] void EndAtCtrlC();

/// The words of a command line (GetCommandLineW) as the C runtime splits
/// them: blanks and tabs outside quotes part them, 2n backslashes before a
/// quote give n and the quote marks, 2n + 1 give n and a quote, two quotes
/// within quotes give one; the first word, the program's name, only drops
/// its quotes. One rule of its own: within quotes, 2n + 1 backslashes before
/// a quote followed by a blank, a tab or the line's end give n + 1 and close
/// the quotes, so that "D:\Radar Daten\" is a folder ending in '\'.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

/// A write call of WriteFile's shape.
using WriteCall = BOOL (*)(HANDLE h, const void* data, DWORD n, DWORD* written);
/// Writes all `n` bytes to `h` through `write`; returns 0 or the error number
/// of the failure. A write that succeeds without taking a byte is
/// ERROR_WRITE_FAULT, so that nothing is tried forever.
DWORD WriteAll(HANDLE h, const char* data, std::size_t n, WriteCall write);

/// What a read of the console returned: `ok` and `chars` as ReadConsoleW
/// gives them, `err` the last error after it. A read that Ctrl+C or
/// Ctrl+Break cut short returns no characters (Windows: with
/// ERROR_OPERATION_ABORTED).
enum class ConsoleRead { kText, kInterrupted, kFailed };
ConsoleRead ConsoleReadOutcome(BOOL ok, DWORD chars, DWORD err);

/// The existence test of a name in up to three steps. First the name's
/// attributes (INVALID_FILE_ATTRIBUTES, with the error `err`, when they could
/// not be read): they decide, or send the test on to its reparse point's
/// tag, to the target, or to the listing of the parent directory.
enum class ExistenceStep {
  kExists,
  kMissing,
  kReparseTag,
  kOpenTarget,
  kListParent
};
ExistenceStep ExistenceByAttributes(DWORD attributes, DWORD err);
/// A reparse point with the attributes `attributes` and the tag `tag` (as the
/// listing of its name shows it; 0 where it could not be listed): a symbolic
/// link, a junction or a mount point, or one whose tag is unknown, is judged
/// by its target; every other one (a cloud placeholder, a deduplicated
/// file, ...) is a plain entry, a file unless it is a directory.
ExistenceStep ExistenceByReparseTag(DWORD attributes, DWORD tag);
/// A reparse point's target opened for reading (without the flag that opens
/// a directory): whether the open worked, else its error.
bool ExistenceByTarget(bool opened, DWORD err);
/// The parent's listing of the exact name: whether it was found, and the
/// attributes it lists.
bool ExistenceByListing(bool found, DWORD attributes);

/// The attributes to create the result file with, given those of the file
/// that has the name now (INVALID_FILE_ATTRIBUTES for none): a hidden or
/// system file keeps those attributes, without which CREATE_ALWAYS refuses it.
DWORD CreateAttributes(DWORD existing);

/// The length `n` of a text (or of the longest text its conversion may
/// give) as the conversion calls take it; a text too long for them cannot be
/// converted, which is an error (std::bad_alloc), never a shorter text.
int ConversionLength(std::size_t n);

/// UTF-8 text (the form the program holds text in on Windows) as UTF-16.
std::wstring Wide(std::string_view utf8);
/// UTF-16 text as UTF-8.
std::string Utf8(std::wstring_view wide);

/// UTF-8 text in the code page `cp`; a character the code page lacks becomes
/// its default character, no look-alike.
std::string Encode(std::string_view utf8, unsigned cp);
/// Text in the code page `cp` as UTF-8.
std::string Decode(std::string_view bytes, unsigned cp);
/// Input in the code page `cp` as UTF-8, split into lines on its bytes first:
/// LF, CR and Ctrl+Z (26), which are never part of a longer character in any
/// code page that standard input may use, stand for themselves, and each
/// piece between them is decoded on its own, so that a malformed character
/// never takes a line break with it.
std::string DecodeInput(std::string_view bytes, unsigned cp);
/// How many bytes at the end of `bytes` start a character of the code page
/// `cp` that is not complete yet (0 for a single-byte code page). A walk
/// starts again after every line break or Ctrl+Z.
std::size_t IncompleteTail(std::string_view bytes, unsigned cp);

/// A Windows short-date picture ("dd.MM.yyyy", "M/d/yyyy", quoted literals)
/// in the pattern language of the date texts ("%d.%m.%Y", "%-m/%-d/%Y").
/// Every year shows with at least four digits.
std::string DatePattern(std::wstring_view picture);

/// The long time pattern from the locale's settings: the time separator,
/// leading zero in hours (ITLZERO "1"), 12-hour clock (ITIME "0"), and
/// where the designator stands (ITIMEMARKPOSN "1": before the time).
std::string TimePattern(std::wstring_view separator,
                        std::wstring_view leading_zero, std::wstring_view clock,
                        std::wstring_view mark_position);

/// The day and month names of the locale `locale_name` (as below); with
/// `genitive`, the month names of the locales that have two forms are those
/// that go with a day number ("3. Mai", Russian "3 мая").
DateNames DateNamesOf(const std::wstring& locale_name, bool genitive);

/// Whether a short-date picture shows a day number, so that Windows gives
/// its month names in the genitive form.
bool ShowsDayNumber(std::wstring_view picture);

/// The date and time settings of the locale `locale_name` (a name such as
/// "de-DE"; empty for the user's default locale).
DateTimeFormats LocaleFormatsOf(const std::wstring& locale_name);

}  // namespace platform::win32

#endif  // RWMAXIMA_PLATFORM_PLATFORM_WIN32_H_
