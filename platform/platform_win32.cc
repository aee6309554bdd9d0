// The Windows implementation of the platform layer: the only file that calls
// Win32. The program holds its texts as UTF-8 here: the program's own texts
// as they stand, the answers as typed at a console (UTF-16, every character
// kept) or decoded from piped input's code page or byte-order mark. Output
// is encoded to the output code page at the stream, and names reach the
// system as UTF-16 through the W functions. The codes are Windows' own error
// numbers, as GetLastError gives them.
#include "platform/platform_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/io_codes.h"

namespace platform {

// ---- I/O result codes ---------------------------------------------------

int win32::ErrorCode(DWORD err, system::Where where) {
  // Windows' error numbers are the program's codes; standard output that
  // cannot be used at all is 105 on every system.
  if (where == system::Where::kStandardOutput && err == ERROR_INVALID_HANDLE) {
    return io::kFileNotOpenForOutput;
  }
  return static_cast<int>(err);
}

namespace {

bool g_stdout_is_console = false;
// The code page of standard output: the console's when it is a console, else
// the ANSI code page (CP_ACP until StartProcess has looked). Piped input
// without a byte-order mark is in the ANSI code page.
UINT g_output_cp = CP_ACP;
DateTimeFormats g_formats;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(h, &mode) != 0;
}

BOOL FileWrite(HANDLE h, const void* data, DWORD n, DWORD* written) {
  return ::WriteFile(h, data, n, written, nullptr);
}

DWORD WriteAll(HANDLE h, const char* data, std::size_t n) {
  return win32::WriteAll(h, data, n, FileWrite);
}

// Opens `name` (joined form) with CreateFileW; a failure, a NUL character in
// the name included, becomes the pending result.
bool OpenName(std::string_view name, DWORD access, DWORD disposition,
              DWORD flags, HANDLE* handle) {
  if (system::HasNul(name)) {
    SetIoResult(io::kInvalidName, name);
    return false;
  }
  *handle = ::CreateFileW(win32::Wide(name).c_str(), access, kShareReadWrite,
                          nullptr, disposition, flags, nullptr);
  if (*handle != INVALID_HANDLE_VALUE) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), name);
  return false;
}

// A file created for writing: its handle, whether that has delete access,
// and its name.
struct Created {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool can_delete = false;
  std::wstring name;
};

// The result file while it is open, for Ctrl+C, which may come from another
// thread at any time: the lock keeps the handle from closing meanwhile.
SRWLOCK g_result_lock = SRWLOCK_INIT;
Created* g_result = nullptr;
// Set once the run is being ended by Ctrl+C or the like: the result then
// takes no more bytes.
std::atomic<bool> g_ending{false};

// Marks the file for deletion as its handle closes, where the handle has
// delete access.
bool DeleteOnClose(const Created& file) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  return file.can_delete &&
         ::SetFileInformationByHandle(file.h, FileDispositionInfo, &info,
                                      sizeof info);
}

// Cuts the file to length 0 through its own handle.
void CutToZero(const Created& file) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = 0;
  ::SetFileInformationByHandle(file.h, FileEndOfFileInfo, &info, sizeof info);
}

// Closes the file and deletes it: through its handle where it has delete
// access, so that no other program can open the cut file in between and
// keep it. Else it is cut to length 0 before it closes, so that a program
// that holds it without sharing its deletion keeps no cut raster under the
// result's name, and then deleted by its name where nobody holds it.
void CloseAndDelete(Created* file) {
  bool deleted = DeleteOnClose(*file);
  if (!deleted) CutToZero(*file);
  ::CloseHandle(std::exchange(file->h, INVALID_HANDLE_VALUE));
  if (!deleted) ::DeleteFileW(file->name.c_str());
}

// Files that Ctrl+C deletes besides the one being written (results of a
// batch run that are complete under their temporary names).
SRWLOCK g_interrupt_lock = SRWLOCK_INIT;
std::vector<std::wstring>* g_interrupt_names = nullptr;
// Files set aside while results replace them, each with the name that an
// interrupt gives it back: {aside, name}.
std::vector<std::pair<std::wstring, std::wstring>>* g_restore_names = nullptr;
// Held by the thread that runs a step of a replacement: Ctrl+C waits for
// the step's end.
SRWLOCK g_step_lock = SRWLOCK_INIT;

}  // namespace

// Ends the run as Windows' default handler of Ctrl+C and Ctrl+Break does,
// at once and with its exit code; a result file being written goes with it
// (marked, it goes as the process's handles close, while the scan's thread
// may still write to it; else it is cut and closed here, and the writing
// thread takes no more bytes into it), and so do the files listed to go at
// an interrupt.
[[noreturn]] void win32::EndAtCtrlC() {
  g_ending.store(true);
  ::AcquireSRWLockExclusive(&g_result_lock);
  if (g_result != nullptr && !DeleteOnClose(*g_result))
    CloseAndDelete(g_result);
  ::AcquireSRWLockExclusive(&g_step_lock);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names != nullptr) {
    for (const std::wstring& name : *g_interrupt_names)
      ::DeleteFileW(name.c_str());
  }
  if (g_restore_names != nullptr) {
    for (const auto& [aside, name] : *g_restore_names)
      ::MoveFileExW(aside.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void HoldInterrupts() { ::AcquireSRWLockExclusive(&g_step_lock); }

void ReleaseInterrupts() { ::ReleaseSRWLockExclusive(&g_step_lock); }

void RestoreAtInterrupt(std::string_view aside, std::string_view name) {
  if (system::HasNul(aside) || system::HasNul(name)) return;
  std::pair<std::wstring, std::wstring> entry(win32::Wide(aside),
                                              win32::Wide(name));
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_restore_names == nullptr)
    g_restore_names = new std::vector<std::pair<std::wstring, std::wstring>>;
  g_restore_names->push_back(std::move(entry));
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void DropRestoreAtInterrupt(std::string_view aside) {
  if (system::HasNul(aside)) return;
  std::wstring wide = win32::Wide(aside);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_restore_names != nullptr) {
    auto it =
        std::find_if(g_restore_names->begin(), g_restore_names->end(),
                     [&](const auto& entry) { return entry.first == wide; });
    if (it != g_restore_names->end()) g_restore_names->erase(it);
  }
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void RemoveAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;
  std::wstring wide = win32::Wide(name);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names == nullptr)
    g_interrupt_names = new std::vector<std::wstring>;
  g_interrupt_names->push_back(std::move(wide));
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void DropAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;
  std::wstring wide = win32::Wide(name);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names != nullptr) {
    auto it =
        std::find(g_interrupt_names->begin(), g_interrupt_names->end(), wide);
    if (it != g_interrupt_names->end()) g_interrupt_names->erase(it);
  }
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (!win32::EndsTheRun(event)) return FALSE;
  win32::EndAtCtrlC();
}

bool CloseName(HANDLE* handle, std::string_view name) {
  HANDLE closing = std::exchange(*handle, INVALID_HANDLE_VALUE);
  if (::CloseHandle(closing)) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name);
  return false;
}

std::wstring LocaleInfo(const std::wstring& locale_name, LCTYPE type) {
  const wchar_t* locale =
      locale_name.empty() ? LOCALE_NAME_USER_DEFAULT : locale_name.c_str();
  wchar_t text[128];
  int n = ::GetLocaleInfoEx(locale, type, text,
                            win32::ConversionLength(std::size(text)));
  return n > 0 ? std::wstring(text, static_cast<std::size_t>(n - 1))
               : std::wstring();
}

// A literal piece of a pattern: '%' stands for itself only when doubled.
void AppendLiteral(std::string* pattern, std::wstring_view text) {
  for (char c : win32::Utf8(text)) {
    if (c == '%') pattern->push_back('%');
    pattern->push_back(c);
  }
}

}  // namespace

// ---- Windows helpers ------------------------------------------------------

namespace win32 {

int ConversionLength(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
  return static_cast<int>(n);
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = ConversionLength(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), n);
  return wide;
}

namespace {

std::string Narrow(std::wstring_view wide, UINT cp) {
  if (wide.empty()) return {};
  // No look-alikes: a character the code page lacks becomes its default
  // character. Some code pages (UTF-8 among them) take no flags at all.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  // A unit takes at most four bytes: the result's length must fit as well.
  ConversionLength(wide.size() * 4);
  int length = ConversionLength(wide.size());
  int n = ::WideCharToMultiByte(cp, flags, wide.data(), length, nullptr, 0,
                                nullptr, nullptr);
  if (n == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = ::WideCharToMultiByte(cp, flags, wide.data(), length, nullptr, 0,
                              nullptr, nullptr);
  }
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(cp, flags, wide.data(), length, bytes.data(), n,
                        nullptr, nullptr);
  return bytes;
}

}  // namespace

std::string Utf8(std::wstring_view wide) { return Narrow(wide, CP_UTF8); }

std::string Encode(std::string_view utf8, unsigned cp) {
  return Narrow(Wide(utf8), cp);
}

std::string Decode(std::string_view bytes, unsigned cp) {
  if (bytes.empty()) return {};
  int length = ConversionLength(bytes.size());
  int n = ::MultiByteToWideChar(cp, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(cp, 0, bytes.data(), length, wide.data(), n);
  return Utf8(wide);
}

namespace {

bool IsLineByte(char c) { return c == '\n' || c == '\r' || c == 26; }

// GB18030: a byte 0x81 to 0xFE leads two bytes, or four when a digit
// follows it. Returns how many of the bytes from `i` the character there
// takes (more than are left when it is cut off).
std::size_t Gb18030Length(std::string_view bytes, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(bytes[i]);
  if (c < 0x81 || c == 0xFF) return 1;
  if (i + 1 >= bytes.size()) return 2;
  unsigned char next = static_cast<unsigned char>(bytes[i + 1]);
  return next >= 0x30 && next <= 0x39 ? 4 : 2;
}

}  // namespace

std::string DecodeInput(std::string_view bytes, unsigned cp) {
  std::string text;
  while (!bytes.empty()) {
    std::size_t end = 0;
    while (end < bytes.size() && !IsLineByte(bytes[end])) ++end;
    text += Decode(bytes.substr(0, end), cp);
    if (end < bytes.size()) text.push_back(bytes[end++]);
    bytes.remove_prefix(end);
  }
  return text;
}

std::size_t IncompleteTail(std::string_view bytes, unsigned cp) {
  if (cp == CP_ACP) cp = ::GetACP();
  // Only the characters since the last line break can be incomplete.
  std::size_t line = bytes.size();
  while (line > 0 && !IsLineByte(bytes[line - 1])) --line;
  bytes.remove_prefix(line);
  if (cp == 54936) {
    std::size_t start = 0, i = 0;
    while (i < bytes.size()) {
      start = i;
      i += Gb18030Length(bytes, i);
    }
    return i > bytes.size() ? bytes.size() - start : 0;
  }
  if (cp == CP_UTF8) {
    // Look back over at most three bytes for the start of the last character.
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
      unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return length > back ? back : 0;
    }
    return 0;
  }
  CPINFO info;
  if (!::GetCPInfo(cp, &info) || info.MaxCharSize != 2) return 0;
  // Double-byte code pages: only a walk from the start tells lead bytes from
  // trail bytes.
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i])) ? 2 : 1;
  }
  return i > bytes.size() ? 1 : 0;
}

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

bool ShowsDayNumber(std::wstring_view picture) {
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size();) {
    if (picture[i] == L'\'') {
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
  if (!picture.empty()) formats.date = DatePattern(picture);
  formats.names = DateNamesOf(locale_name, ShowsDayNumber(picture));
  std::wstring separator = LocaleInfo(locale_name, LOCALE_STIME);
  if (separator.empty()) return formats;
  formats.time = TimePattern(separator, LocaleInfo(locale_name, LOCALE_ITLZERO),
                             LocaleInfo(locale_name, LOCALE_ITIME),
                             LocaleInfo(locale_name, LOCALE_ITIMEMARKPOSN));
  formats.am = Utf8(LocaleInfo(locale_name, LOCALE_S1159));
  formats.pm = Utf8(LocaleInfo(locale_name, LOCALE_S2359));
  return formats;
}

}  // namespace win32

// ---- Process ------------------------------------------------------------

void StartProcess() {
  // A drive without a medium fails the call that touches it, with no system
  // dialog that would wait for someone to answer it.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  g_stdout_is_console = IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  g_output_cp = g_stdout_is_console ? ::GetConsoleOutputCP() : ::GetACP();
  g_formats = win32::LocaleFormatsOf(L"");
}

std::vector<std::string> CommandArguments(int, char**) {
  // The command line as Windows holds it, in UTF-16, so that no word loses a
  // character that the ANSI code page lacks.
  std::vector<std::string> words;
  for (const std::wstring& word : win32::SplitCommandLine(::GetCommandLineW()))
    words.push_back(win32::Utf8(word));
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::string ExecutableName() {
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "rwmaxima.exe";
  path.resize(n);
  std::size_t slash = path.find_last_of(L"\\/");
  return win32::Utf8(slash == std::wstring::npos ? path
                                                 : path.substr(slash + 1));
}

// ---- Text ---------------------------------------------------------------

std::string LocalText(std::string_view utf8) { return std::string(utf8); }

std::size_t NameLength(std::string_view name) {
  // A name too long to convert is far over the limit: UTF-8 takes at least
  // as many bytes as UTF-16 takes units.
  if (name.size() > static_cast<std::size_t>(INT_MAX)) return name.size();
  return win32::Wide(name).size();
}

std::string SystemName(std::string_view name) { return std::string(name); }

// ---- Console ------------------------------------------------------------

bool system::OutputAtOnce() { return g_stdout_is_console; }

std::string system::OutputBytes(std::string_view text) {
  return win32::Encode(text, g_output_cp);
}

void system::WriteOutput(const char* data, std::size_t n) {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // No handle at all is as unusable as an invalid one.
  DWORD err = h == nullptr || h == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE
                                                        : WriteAll(h, data, n);
  if (err != 0)
    SetIoResult(win32::ErrorCode(err, system::Where::kStandardOutput));
}

void ErrorWrite(std::string_view text) {
  std::string bytes = win32::Encode(text, CP_OEMCP);
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size());
}

bool ErrorIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

namespace {

BOOL ReadConsoleUnits(HANDLE h, wchar_t* units, DWORD n, DWORD* got) {
  return ::ReadConsoleW(h, units, n, got, nullptr);
}

// Reads the console `h` as UTF-16, which no code page can spoil on its way
// (the Windows 10 console's ReadFile gives NUL bytes for the non-ASCII
// characters of code page 65001), and keeps every character typed: the
// names reach the system as typed, and only the console lines show them
// through the output code page.
bool ReadConsoleBlock(HANDLE h, std::string* block) {
  constexpr DWORD kBlock = 4096;
  std::wstring wide(kBlock + 1, L'\0');
  DWORD got = 0;
  ::SetLastError(ERROR_SUCCESS);
  BOOL ok = ReadConsoleUnits(h, wide.data(), kBlock, &got);
  DWORD err = ::GetLastError();
  switch (win32::ConsoleReadOutcome(ok, got, err)) {
    case win32::ConsoleRead::kInterrupted:
      win32::EndAtCtrlC();
    case win32::ConsoleRead::kFailed:
      SetIoResult(win32::ErrorCode(err, system::Where::kOpenFile));
      return false;
    case win32::ConsoleRead::kText:
      break;
  }
  got = win32::CompleteSurrogatePair(h, wide.data(), got, kBlock,
                                     ReadConsoleUnits);
  wide.resize(got);
  *block = win32::Utf8(wide);
  return !block->empty();
}

// How many bytes at the end of piped input start a character that is not
// complete yet, in the input's encoding.
std::size_t IncompleteInputTail(std::string_view bytes, win32::InputMark mark) {
  switch (mark) {
    case win32::InputMark::kUtf16Le:
    case win32::InputMark::kUtf16Be:
      return win32::IncompleteUtf16Tail(bytes,
                                        mark == win32::InputMark::kUtf16Be);
    case win32::InputMark::kUtf8:
      return win32::IncompleteTail(bytes, CP_UTF8);
    case win32::InputMark::kNone:
      break;
  }
  return win32::IncompleteTail(bytes, CP_ACP);
}

// Piped input as UTF-8, in its encoding.
std::string DecodePiped(std::string_view bytes, win32::InputMark mark) {
  switch (mark) {
    case win32::InputMark::kUtf16Le:
    case win32::InputMark::kUtf16Be:
      return win32::DecodeUtf16(bytes, mark == win32::InputMark::kUtf16Be);
    case win32::InputMark::kUtf8:
      return win32::DecodeInput(bytes, CP_UTF8);
    case win32::InputMark::kNone:
      break;
  }
  return win32::DecodeInput(bytes, CP_ACP);
}

}  // namespace

bool win32::ReadBlock(HANDLE h, InputState* state, std::string* block) {
  if (IsConsole(h)) return ReadConsoleBlock(h, block);
  constexpr std::size_t kBlock = 4096;
  std::string raw;
  // A block that ends inside a character is read on until the character is
  // complete, so that each block decodes whole; the first bytes of the
  // stream, until they tell whether a byte-order mark starts it.
  std::size_t want = kBlock;
  for (;;) {
    std::size_t have = raw.size();
    raw.resize(have + want);
    DWORD got = 0;
    if (!::ReadFile(h, raw.data() + have, static_cast<DWORD>(want), &got,
                    nullptr)) {
      DWORD err = ::GetLastError();
      // The end of a pipe: the writer has closed it.
      if (err != ERROR_BROKEN_PIPE && err != ERROR_HANDLE_EOF) {
        SetIoResult(ErrorCode(err, system::Where::kOpenFile));
      }
      got = 0;
    }
    raw.resize(have + got);
    if (!state->started) {
      std::size_t length = 0;
      bool more = false;
      InputMark mark = ByteOrderMark(raw, &length, &more);
      if (more && got > 0) {
        want = 1;
        continue;
      }
      state->started = true;
      state->mark = mark;
      raw.erase(0, length);  // the mark is no part of the first answer
      if (raw.empty() && got > 0) {
        want = kBlock;
        continue;
      }
    }
    if (got == 0 || IncompleteInputTail(raw, state->mark) == 0) break;
    want = 1;
  }
  *block = DecodePiped(raw, state->mark);
  return !block->empty();
}

ByteReader& StandardInput() {
  static win32::InputState state;
  static ByteReader reader([](std::string* block) {
    return win32::ReadBlock(::GetStdHandle(STD_INPUT_HANDLE), &state, block);
  });
  return reader;
}

// ---- Clock and locale ---------------------------------------------------

LocalMoment Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return LocalMoment{t.wYear,   t.wMonth,  t.wDay,         t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds};
}

const DateTimeFormats& LocaleFormats() { return g_formats; }

// ---- Files --------------------------------------------------------------

void RemoveFile(std::string_view name) {
  if (!system::HasNul(name)) ::DeleteFileW(win32::Wide(name).c_str());
}

bool DirectoryExists(std::string_view name) {
  if (system::HasNul(name)) return false;
  DWORD attributes = ::GetFileAttributesW(win32::Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char DirectorySeparator() { return '\\'; }

// A rename replaces a file, not a directory nor a read-only file, and needs
// delete access to it, which another program that holds it without sharing
// its deletion refuses (32): the file is opened with that access and
// closed at once.
bool CheckReplaceable(std::string_view name) {
  if (system::HasNul(name)) {
    SetIoResult(ERROR_INVALID_NAME, name);
    return false;
  }
  std::wstring wide = win32::Wide(name);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return true;
    SetIoResult(win32::ErrorCode(err, system::Where::kName), name);
    return false;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    SetIoResult(ERROR_ACCESS_DENIED, name);
    return false;
  }
  HANDLE file =
      ::CreateFileW(wide.c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                    /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), name);
    return false;
  }
  ::CloseHandle(file);
  return true;
}

// An indexer or a virus scanner that has a fresh file open refuses its
// rename for a moment with either code.
bool HeldByAnotherProgram(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

bool RenameFile(std::string_view from, std::string_view to) {
  if (system::HasNul(from) || system::HasNul(to)) {
    SetIoResult(ERROR_INVALID_NAME, to);
    return false;
  }
  if (::MoveFileExW(win32::Wide(from).c_str(), win32::Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), to);
  return false;
}

bool NameCanExist(std::string_view name) {
  // Windows refuses longer names (no long-path support); Wine would not.
  return !system::HasNul(name) && NameLength(name) <= kNameLimit;
}

bool NamesMayHoldQuotes() { return false; }

bool FileExists(std::string_view name) {
  if (!NameCanExist(name)) return false;
  std::wstring wide = win32::Wide(name);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  DWORD err =
      attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  win32::ExistenceStep step = win32::ExistenceByAttributes(attributes, err);
  if (step == win32::ExistenceStep::kReparseTag) {
    // The listing's entry of the name shows the reparse point's tag without
    // opening it, so a cloud placeholder is not downloaded here. The exact
    // name only: a wildcard would list other entries.
    DWORD tag = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = wide.find_first_of(L"*?") == std::wstring::npos
                      ? ::FindFirstFileW(wide.c_str(), &entry)
                      : INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) {
      ::FindClose(find);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        tag = entry.dwReserved0;
    }
    step = win32::ExistenceByReparseTag(attributes, tag);
  }
  switch (step) {
    case win32::ExistenceStep::kExists:
      return true;
    case win32::ExistenceStep::kMissing:
    case win32::ExistenceStep::kReparseTag:
      return false;
    case win32::ExistenceStep::kOpenTarget: {
      // The attributes are the link's own: the target decides. Without
      // FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
      HANDLE h =
          ::CreateFileW(wide.c_str(), GENERIC_READ, kShareReadWrite, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      bool opened = h != INVALID_HANDLE_VALUE;
      err = opened ? ERROR_SUCCESS : ::GetLastError();
      if (opened) ::CloseHandle(h);
      return win32::ExistenceByTarget(opened, err);
    }
    case win32::ExistenceStep::kListParent: {
      // The exact name only: a wildcard would list other entries.
      if (wide.find_first_of(L"*?") != std::wstring::npos) return false;
      WIN32_FIND_DATAW entry;
      HANDLE find = ::FindFirstFileW(wide.c_str(), &entry);
      bool found = find != INVALID_HANDLE_VALUE;
      if (found) ::FindClose(find);
      return win32::ExistenceByListing(found,
                                       found ? entry.dwFileAttributes : 0);
    }
  }
  return false;
}

namespace {

// A handle that closes itself at the end of its scope, unless it was closed
// before.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return h_; }
  bool is_open() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  /// Closes the handle held, if any, and holds `h`.
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (is_open()) ::CloseHandle(h_);
    h_ = h;
  }
  /// Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// The identity of the open file `h`, and its attributes: its size and the
// times of its creation, its last write and its last change, which a write,
// a rename or a replacement by another file all set. (The file ID would need
// the volume's serial number too, a costly round for every file: under Wine a
// request to its mount manager.)
bool IdentityOfHandle(HANDLE h, FileIdentity* identity,
                      DWORD* attributes = nullptr) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard,
                                      sizeof standard))
    return false;
  *identity = {static_cast<std::uint64_t>(basic.CreationTime.QuadPart),
               static_cast<std::uint64_t>(basic.ChangeTime.QuadPart),
               static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
               basic.LastWriteTime.QuadPart};
  if (attributes != nullptr) *attributes = basic.FileAttributes;
  return true;
}

// What a worker leaves to the scan: an entry whose reading could start a
// download from the cloud or is not the file's own bytes, and any that is not
// a plain file.
// (The two recall attributes, as Windows defines them; older headers lack
// them.)
constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_REPARSE_POINT |
                            FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_DEVICE |
                            kRecallOnOpen | kRecallOnDataAccess;

enum class Entry { kMissing, kPlain, kDirectory, kOther };

// Names compared as Windows compares them, whatever their case: upper-cased
// by the file system's rules (not a language's: no LCMAP_LINGUISTIC_CASING),
// one character for one. LCMapStringEx is kernel32's; CharUpperBuffW would
// load user32, and a console program that loads it is sent no logoff or
// shutdown event.
std::wstring Upper(std::wstring text) {
  if (text.empty()) return text;
  int n = win32::ConversionLength(text.size());
  std::wstring upper(text.size(), L'\0');
  int got =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), n,
                      upper.data(), n, /*lpVersionInformation=*/nullptr,
                      /*lpReserved=*/nullptr, /*sortHandle=*/0);
  if (got <= 0) return text;
  upper.resize(static_cast<std::size_t>(got));
  return upper;
}

// One listing of the folder of the hour being read ahead, kept until the
// workers reach the next folder: the workers pick their files from it, so
// that no name is tested on its own besides the scan's two tests an hour.
class FolderListing {
 public:
  // What the listing of `folder` (upper case) shows of `file` (upper case).
  Entry Look(const std::wstring& folder, const std::wstring& file) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!listed_ || folder != folder_) List(folder);
    auto it = entries_.find(file);
    return it == entries_.end() ? Entry::kMissing : it->second;
  }

 private:
  void List(const std::wstring& folder) {
    folder_ = folder;
    listed_ = true;
    entries_.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic,
                                     &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      DWORD a = data.dwFileAttributes;
      entries_[Upper(data.cFileName)] =
          (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                  (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0
              ? Entry::kDirectory
          : (a & kNotPlain) == 0 ? Entry::kPlain
                                 : Entry::kOther;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }

  std::mutex lock_;
  bool listed_ = false;
  std::wstring folder_;
  std::unordered_map<std::wstring, Entry> entries_;
};

FolderListing g_listing;

}  // namespace

std::string NameKey(std::string_view name) {
  return win32::Utf8(Upper(win32::Wide(name)));
}

std::vector<std::string> ListFolder(std::string_view folder) {
  std::vector<std::string> names;
  std::string pattern(folder);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE find =
      ::FindFirstFileExW(win32::Wide(pattern).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    names.push_back(win32::Utf8(entry.cFileName));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

bool FetchHourFile(std::string_view name_50, std::string_view name_45,
                   std::size_t limit, FetchedFile* into) {
  DWORD saved = ::GetLastError();
  std::wstring chosen;
  for (std::string_view name : {name_50, name_45}) {
    if (system::HasNul(name)) break;
    std::wstring wide = win32::Wide(name);
    std::size_t split = wide.find_last_of(L"\\/:");
    std::size_t start = split == std::wstring::npos ? 0 : split + 1;
    Entry entry =
        g_listing.Look(Upper(wide.substr(0, start)), Upper(wide.substr(start)));
    if (entry == Entry::kMissing || entry == Entry::kDirectory) continue;
    if (entry == Entry::kPlain) chosen = std::move(wide);
    break;
  }
  bool fetched = false;
  if (!chosen.empty()) {
    // Held only while it is read, and shared with every other program, also
    // with one that deletes or renames it meanwhile.
    ScopedHandle h(::CreateFileW(
        chosen.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr));
    // A change while the file is read leaves its times changed, so the
    // scan's own look at the open file tells it: the identity is taken once,
    // before the read.
    FileIdentity identity;
    DWORD attributes = 0;
    fetched = h.is_open() &&
              IdentityOfHandle(h.get(), &identity, &attributes) &&
              (attributes & kNotPlain) == 0 && identity.size <= limit;
    if (fetched) {
      auto size = static_cast<std::size_t>(identity.size);
      if (into->bytes.size() < size) into->bytes.resize(size);
      for (std::size_t done = 0; fetched && done < size;) {
        DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        fetched = ::ReadFile(h.get(), into->bytes.data() + done, piece, &got,
                             nullptr) &&
                  got > 0;
        done += got;
      }
      into->size = size;
      into->identity = identity;
    }
  }
  ::SetLastError(saved);
  return fetched;
}

int ProcessorCount() {
  DWORD_PTR process, system;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    return 0;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

std::int64_t ThreadCpuTime() {
  FILETIME created, ended, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user))
    return 0;
  auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>(t.dwLowDateTime) |
           static_cast<std::int64_t>(t.dwHighDateTime) << 32;
  };
  return (ticks(kernel) + ticks(user)) * 100;  // 100 ns ticks
}

struct InputFile::Handle {
  ScopedHandle h;
};

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

bool InputFile::Open(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  HANDLE opened;
  bool open =
      OpenName(name, GENERIC_READ, OPEN_EXISTING,
               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &opened);
  handle_->h.Reset(opened);
  return open;
}

long InputFile::Read(void* buffer, std::size_t n) {
  DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(handle_->h.get(), buffer, piece, &got, nullptr))
    return static_cast<long>(got);
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name_);
  return -1;
}

bool InputFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (::SetFilePointerEx(handle_->h.get(), to, nullptr, FILE_BEGIN))
    return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name_);
  return false;
}

// Windows reads every file instead of mapping it: guarding a mapped view
// against a page that cannot be read needs structured exception handling,
// which this compiler does not offer. So nothing is ever mapped here.
bool InputFile::Map(FileMapping*) { return false; }

std::size_t InputFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_->h.get(), &size) || size.QuadPart < 0) return 0;
  return static_cast<std::size_t>(size.QuadPart);
}

bool InputFile::Identity(FileIdentity* identity) {
  return IdentityOfHandle(handle_->h.get(), identity);
}

bool InputFile::Close() {
  HANDLE closing = handle_->h.Release();
  return CloseName(&closing, name_);
}

bool FileMapping::Shrunk() const { return false; }

void FileMapping::Release() {
  base_ = nullptr;
  size_ = room_ = 0;
}

bool TouchMapped(void (*touch)(void*), void* context) {
  touch(context);
  return true;
}

struct OutputFile::Handle : Created {};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!handle_ || handle_->h == INVALID_HANDLE_VALUE) return;
  ::AcquireSRWLockExclusive(&g_result_lock);
  g_result = nullptr;
  ::CloseHandle(handle_->h);
  ::ReleaseSRWLockExclusive(&g_result_lock);
}

bool OutputFile::Create(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  if (!system::HasNul(name)) handle_->name = win32::Wide(name);
  // A hidden or system file is created with its own attributes, or
  // CREATE_ALWAYS would refuse it.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (!system::HasNul(name)) {
    attributes =
        win32::CreateAttributes(::GetFileAttributesW(handle_->name.c_str()));
  }
  // With delete access a failed result is deleted through its own handle.
  // Another program that holds the file without sharing its deletion, or a
  // folder that allows writing but not deleting, refuses that access; the
  // file is then created without it.
  ::AcquireSRWLockExclusive(&g_result_lock);
  bool created = OpenName(name, GENERIC_WRITE | DELETE, CREATE_ALWAYS,
                          attributes, &handle_->h);
  handle_->can_delete = created;
  if (!created && (PendingIoCode() == io::kSharingViolation ||
                   PendingIoCode() == io::kAccessDenied)) {
    TakeIoResult();
    created =
        OpenName(name, GENERIC_WRITE, CREATE_ALWAYS, attributes, &handle_->h);
  }
  if (created) g_result = handle_.get();
  ::ReleaseSRWLockExclusive(&g_result_lock);
  return created;
}

bool OutputFile::Write(const void* data, std::size_t n) {
  // A run being ended writes nothing more: the process ends meanwhile.
  if (g_ending.load()) ::Sleep(INFINITE);
  DWORD err = WriteAll(handle_->h, static_cast<const char*>(data), n);
  if (g_ending.load()) {
    // Ended while this write went on: what it wrote after the result was
    // cut is cut too.
    ::AcquireSRWLockShared(&g_result_lock);
    if (g_result == handle_.get()) CutToZero(*handle_);
    ::ReleaseSRWLockShared(&g_result_lock);
    ::Sleep(INFINITE);
  }
  if (err == 0) return true;
  SetIoResult(win32::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::Close() {
  ::AcquireSRWLockExclusive(&g_result_lock);
  g_result = nullptr;
  bool closed = CloseName(&handle_->h, name_);
  ::ReleaseSRWLockExclusive(&g_result_lock);
  return closed;
}

void OutputFile::Remove() {
  if (!handle_) return;
  ::AcquireSRWLockExclusive(&g_result_lock);
  g_result = nullptr;
  if (handle_->h != INVALID_HANDLE_VALUE) {
    CloseAndDelete(handle_.get());
  } else {
    ::DeleteFileW(handle_->name.c_str());  // its closing failed
  }
  handle_.reset();
  ::ReleaseSRWLockExclusive(&g_result_lock);
}

// ---- Decisions on what the system returned ------------------------------

DWORD win32::WriteAll(HANDLE h, const char* data, std::size_t n,
                      WriteCall write) {
  while (n > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!write(h, data, piece, &written)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    n -= written;
  }
  return 0;
}

std::vector<std::wstring> win32::SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  // The program's name: up to the first blank outside quotes, quotes
  // dropped, backslashes as they are.
  std::wstring word;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    wchar_t c = line[i];
    if (c == L'"') {
      quoted = !quoted;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      break;
    } else {
      word += c;
    }
  }
  words.push_back(std::move(word));
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    word.clear();
    quoted = false;
    while (i < line.size()) {
      wchar_t c = line[i];
      if ((c == L' ' || c == L'\t') && !quoted) break;
      if (c == L'\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == L'\\') ++run, ++i;
        if (i < line.size() && line[i] == L'"') {
          // 2n backslashes and a quote: n and a quote mark; 2n + 1: n and a
          // quote as a character. But within quotes, 2n + 1 before a quote
          // that ends the word are n + 1 and the closing quote: no Windows
          // name holds a '"', and "D:\Radar Daten\" is a folder typed with
          // its closing '\' inside the quotes.
          word.append(run / 2, L'\\');
          bool ends_word = i + 1 == line.size() || line[i + 1] == L' ' ||
                           line[i + 1] == L'\t';
          if (run % 2 == 1 && quoted && ends_word) {
            word += L'\\';
            quoted = false;
            ++i;
          } else if (run % 2 == 1) {
            word += L'"';
            ++i;
          }
        } else {
          word.append(run, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        // Within quotes, two quotes are one quote as a character.
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

DWORD win32::CompleteSurrogatePair(HANDLE h, wchar_t* units, DWORD got,
                                   DWORD block, ConsoleReadCall read) {
  // A console read ends with Enter, or where the block is full: only there
  // can a character of two units be cut.
  if (got != block || got == 0 || !IS_HIGH_SURROGATE(units[got - 1]))
    return got;
  DWORD more = 0;
  if (!read(h, units + got, 1, &more)) return got;
  return got + std::min<DWORD>(more, 1);
}

bool win32::EndsTheRun(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return true;
    default:
      return false;
  }
}

win32::InputMark win32::ByteOrderMark(std::string_view start,
                                      std::size_t* length, bool* more) {
  static constexpr struct {
    std::string_view bytes;
    InputMark mark;
  } kMarks[] = {{"\xEF\xBB\xBF", InputMark::kUtf8},
                {"\xFF\xFE", InputMark::kUtf16Le},
                {"\xFE\xFF", InputMark::kUtf16Be}};
  *length = 0;
  *more = false;
  for (const auto& m : kMarks) {
    if (start.substr(0, m.bytes.size()) == m.bytes) {
      *length = m.bytes.size();
      return m.mark;
    }
    if (m.bytes.substr(0, start.size()) == start) *more = true;
  }
  return InputMark::kNone;
}

namespace {

wchar_t Utf16Unit(std::string_view bytes, std::size_t i, bool big_endian) {
  unsigned first = static_cast<unsigned char>(bytes[i]);
  unsigned second = static_cast<unsigned char>(bytes[i + 1]);
  return static_cast<wchar_t>(big_endian ? first << 8 | second
                                         : second << 8 | first);
}

}  // namespace

std::string win32::DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide.push_back(Utf16Unit(bytes, i, big_endian));
  }
  if (bytes.size() % 2 != 0) wide.push_back(L'\xFFFD');
  return Utf8(wide);
}

std::size_t win32::IncompleteUtf16Tail(std::string_view bytes,
                                       bool big_endian) {
  std::size_t odd = bytes.size() % 2;
  std::size_t whole = bytes.size() - odd;
  if (whole >= 2 && IS_HIGH_SURROGATE(Utf16Unit(bytes, whole - 2, big_endian)))
    return odd + 2;
  return odd;
}

win32::ConsoleRead win32::ConsoleReadOutcome(BOOL ok, DWORD chars, DWORD err) {
  // A console read ends with Enter, so it always has characters unless it
  // was cut short.
  if (ok) return chars > 0 ? ConsoleRead::kText : ConsoleRead::kInterrupted;
  return err == ERROR_OPERATION_ABORTED ? ConsoleRead::kInterrupted
                                        : ConsoleRead::kFailed;
}

win32::ExistenceStep win32::ExistenceByAttributes(DWORD attributes, DWORD err) {
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The name may be there all the same: its directory entry tells.
    return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION
               ? ExistenceStep::kListParent
               : ExistenceStep::kMissing;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return ExistenceStep::kReparseTag;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? ExistenceStep::kMissing
                                               : ExistenceStep::kExists;
}

win32::ExistenceStep win32::ExistenceByReparseTag(DWORD attributes, DWORD tag) {
  // Junctions and mount points share one tag. A tag that could not be read
  // leaves the judgement to the target, as for a link.
  if (tag == 0 || tag == IO_REPARSE_TAG_SYMLINK ||
      tag == IO_REPARSE_TAG_MOUNT_POINT) {
    return ExistenceStep::kOpenTarget;
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? ExistenceStep::kMissing
                                               : ExistenceStep::kExists;
}

bool win32::ExistenceByTarget(bool opened, DWORD err) {
  // Held by another program without sharing: the target is there.
  return opened || err == ERROR_SHARING_VIOLATION;
}

bool win32::ExistenceByListing(bool found, DWORD attributes) {
  return found && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DWORD win32::CreateAttributes(DWORD existing) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & kKept) == 0) {
    return FILE_ATTRIBUTE_NORMAL;
  }
  return existing & kKept;
}

}  // namespace platform
