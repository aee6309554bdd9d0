// The Windows implementation of the platform layer: the only file that calls
// Win32. The program holds its texts as UTF-8 here: the program's own texts
// as they stand, the answers decoded from the input code page. Output is
// encoded to the output code page at the stream, and names reach the system
// as UTF-16 through the W functions. The codes are Windows' own error
// numbers, as GetLastError gives them.
#include "platform/platform_win32.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/io_codes.h"

namespace platform {

// ---- I/O result codes ---------------------------------------------------

int win32::ErrorCode(DWORD err, system::Where) {
  // Windows' error numbers are the program's codes.
  return static_cast<int>(err);
}

namespace {

bool g_stdout_is_console = false;
// Code pages of the two streams: the console's when the stream is a console,
// else the ANSI code page (CP_ACP until StartProcess has looked).
UINT g_output_cp = CP_ACP;
UINT g_input_cp = CP_ACP;
DateTimeFormats g_formats;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Writes all bytes to `h`. Returns 0 or the error number of the failure.
DWORD WriteAll(HANDLE h, const char* data, std::size_t n) {
  while (n > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data, piece, &written, nullptr)) return ::GetLastError();
    data += written;
    n -= written;
  }
  return 0;
}

// Opens `name` (joined form) with CreateFileW; a failure, a NUL character in
// the name included, becomes the pending result.
bool OpenName(std::string_view name, DWORD access, DWORD disposition, DWORD flags,
              HANDLE* handle) {
  if (system::HasNul(name)) {
    SetIoResult(io::kInvalidName, name);
    return false;
  }
  *handle = ::CreateFileW(win32::Wide(name).c_str(), access, kShareReadWrite, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (*handle != INVALID_HANDLE_VALUE) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), name);
  return false;
}

bool CloseName(HANDLE* handle, std::string_view name) {
  HANDLE closing = std::exchange(*handle, INVALID_HANDLE_VALUE);
  if (::CloseHandle(closing)) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile), name);
  return false;
}

std::wstring LocaleInfo(const std::wstring& locale_name, LCTYPE type) {
  const wchar_t* locale =
      locale_name.empty() ? LOCALE_NAME_USER_DEFAULT : locale_name.c_str();
  wchar_t text[128];
  int n = ::GetLocaleInfoEx(locale, type, text, static_cast<int>(std::size(text)));
  return n > 0 ? std::wstring(text, static_cast<std::size_t>(n - 1)) : std::wstring();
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

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  return wide;
}

namespace {

std::string Narrow(std::wstring_view wide, UINT cp) {
  if (wide.empty()) return {};
  // No look-alikes: a character the code page lacks becomes its default
  // character. Some code pages (UTF-8 among them) take no flags at all.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()),
                                nullptr, 0, nullptr, nullptr);
  if (n == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr);
  }
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()),
                        bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::string Utf8(std::wstring_view wide) { return Narrow(wide, CP_UTF8); }

std::string Encode(std::string_view utf8, unsigned cp) { return Narrow(Wide(utf8), cp); }

std::string Decode(std::string_view bytes, unsigned cp) {
  if (bytes.empty()) return {};
  int n = ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        n);
  return Utf8(wide);
}

std::size_t IncompleteTail(std::string_view bytes, unsigned cp) {
  if (cp == CP_ACP) cp = ::GetACP();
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

std::string TimePattern(std::wstring_view separator, std::wstring_view leading_zero,
                        std::wstring_view clock, std::wstring_view mark_position) {
  bool zero = leading_zero == L"1";
  bool twelve = clock == L"0";
  std::string pattern = twelve ? (zero ? "%I" : "%-I") : (zero ? "%H" : "%-H");
  std::string sep;
  AppendLiteral(&sep, separator);
  pattern += sep + "%M" + sep + "%S";
  if (!twelve) return pattern;
  return mark_position == L"1" ? "%p " + pattern : pattern + " %p";
}

DateTimeFormats LocaleFormatsOf(const std::wstring& locale_name) {
  DateTimeFormats formats;
  formats.pad_day_month = false;
  std::wstring picture = LocaleInfo(locale_name, LOCALE_SSHORTDATE);
  if (!picture.empty()) formats.date = DatePattern(picture);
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
  g_stdout_is_console = IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  g_output_cp = g_stdout_is_console ? ::GetConsoleOutputCP() : ::GetACP();
  g_input_cp = IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) ? ::GetConsoleCP() : ::GetACP();
  g_formats = win32::LocaleFormatsOf(L"");
}

std::string ExecutableName() {
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "rwmaxima.exe";
  path.resize(n);
  std::size_t slash = path.find_last_of(L"\\/");
  return win32::Utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// ---- Text ---------------------------------------------------------------

std::string LocalText(std::string_view utf8) { return std::string(utf8); }

std::size_t NameLength(std::string_view name) { return win32::Wide(name).size(); }

std::string SystemName(std::string_view name) { return std::string(name); }

// ---- Console ------------------------------------------------------------

bool system::OutputAtOnce() { return g_stdout_is_console; }

std::string system::OutputBytes(std::string_view text) {
  return win32::Encode(text, g_output_cp);
}

void system::WriteOutput(const char* data, std::size_t n) {
  DWORD err = WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, n);
  if (err != 0) SetIoResult(win32::ErrorCode(err, system::Where::kStandardOutput));
}

void ErrorWrite(std::string_view text) {
  std::string bytes = win32::Encode(text, CP_OEMCP);
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size());
}

bool win32::ReadBlock(HANDLE h, std::string* block) {
  constexpr std::size_t kBlock = 4096;
  std::string raw(kBlock, '\0');
  std::size_t have = 0;
  // A block that ends inside a character of a multi-byte code page is read
  // on until the character is complete, so that each block decodes whole.
  std::size_t want = kBlock;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, raw.data() + have, static_cast<DWORD>(want), &got, nullptr)) {
      DWORD err = ::GetLastError();
      // The end of a pipe: the writer has closed it.
      if (err != ERROR_BROKEN_PIPE && err != ERROR_HANDLE_EOF) {
        SetIoResult(ErrorCode(err, system::Where::kOpenFile));
      }
      got = 0;
    }
    if (got == 0) break;  // the end of the input
    have += got;
    if (win32::IncompleteTail(std::string_view(raw.data(), have), g_input_cp) == 0) break;
    want = 1;
    if (have + want > raw.size()) raw.resize(have + want);
  }
  *block = win32::Decode(std::string_view(raw.data(), have), g_input_cp);
  return !block->empty();
}

ByteReader& StandardInput() {
  static ByteReader reader([](std::string* block) {
    return win32::ReadBlock(::GetStdHandle(STD_INPUT_HANDLE), block);
  });
  return reader;
}

// ---- Clock and locale ---------------------------------------------------

LocalMoment Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return LocalMoment{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                     t.wMilliseconds};
}

const DateTimeFormats& LocaleFormats() { return g_formats; }

// ---- Files --------------------------------------------------------------

bool FileExists(std::string_view name) {
  if (system::HasNul(name)) return false;
  std::wstring wide = win32::Wide(name);
  // Windows refuses longer names (no long-path support); Wine would not.
  if (wide.size() > kNameLimit) return false;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileExists(std::string_view name, bool* regular) {
  *regular = false;
  return FileExists(name);
}

// The read-ahead on Windows is the sequential-scan flag of every open.
bool HintWillRead(std::string_view) { return false; }
bool HintRegularFile(std::string_view) { return false; }

std::int64_t ThreadCpuTime() {
  FILETIME created, ended, kernel, user;
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>(t.dwLowDateTime) |
           static_cast<std::int64_t>(t.dwHighDateTime) << 32;
  };
  return (ticks(kernel) + ticks(user)) * 100;  // 100 ns ticks
}

struct InputFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
};

InputFile::InputFile() = default;

InputFile::~InputFile() {
  if (handle_ && handle_->h != INVALID_HANDLE_VALUE) ::CloseHandle(handle_->h);
}

bool InputFile::Open(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  return OpenName(name, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, &handle_->h);
}

long InputFile::Read(void* buffer, std::size_t n) {
  DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(handle_->h, buffer, piece, &got, nullptr)) return static_cast<long>(got);
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile), name_);
  return -1;
}

// Windows reads every file instead of mapping it: guarding a mapped view
// against a page that cannot be read needs structured exception handling,
// which this compiler does not offer. So nothing is ever mapped here.
bool InputFile::Map(FileMapping*) { return false; }

std::size_t InputFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_->h, &size) || size.QuadPart < 0) return 0;
  return static_cast<std::size_t>(size.QuadPart);
}

bool InputFile::Close() { return CloseName(&handle_->h, name_); }

bool FileMapping::Shrunk() const { return false; }

void FileMapping::Release() {
  base_ = nullptr;
  size_ = room_ = 0;
}

bool TouchMapped(void (*touch)(void*), void* context) {
  touch(context);
  return true;
}

struct OutputFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (handle_ && handle_->h != INVALID_HANDLE_VALUE) ::CloseHandle(handle_->h);
}

bool OutputFile::Create(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  return OpenName(name, GENERIC_WRITE, CREATE_ALWAYS, 0, &handle_->h);
}

bool OutputFile::Write(const void* data, std::size_t n) {
  DWORD err = WriteAll(handle_->h, static_cast<const char*>(data), n);
  if (err == 0) return true;
  SetIoResult(win32::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::Close() { return CloseName(&handle_->h, name_); }

void OutputFile::Remove() {
  if (handle_ && handle_->h != INVALID_HANDLE_VALUE) ::CloseHandle(handle_->h);
  handle_.reset();
  ::DeleteFileW(win32::Wide(name_).c_str());
}

}  // namespace platform
