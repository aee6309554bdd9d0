// The console and the code pages of the Windows layer. The program holds its
// texts as UTF-8 here: the program's own texts as they stand, the answers as
// typed at a console (UTF-16, every character kept) or decoded from piped
// input's code page or byte-order mark. Output is encoded to the output code
// page at the stream.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform_win32.h"

namespace platform {

namespace {

bool g_stdout_is_console = false;
bool g_stdout_pipe_closed = false;
// The code page of standard output: the console's when it is a console, else
// the ANSI code page (CP_ACP until StartProcess has looked). Piped input
// without a byte-order mark is in the ANSI code page.
UINT g_output_cp = CP_ACP;

BOOL FileWrite(HANDLE h, const void* data, DWORD n, DWORD* written) {
  return ::WriteFile(h, data, n, written, nullptr);
}

// The errors of a write into a pipe whose reader has gone: 232 on Windows,
// 109 and 233 as Wine gives them for pipes of its own and of Unix.
bool IsClosedPipe(DWORD err) {
  return err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE ||
         err == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

bool win32::IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE &&
         ::GetConsoleMode(h, &mode) != 0;
}

DWORD win32::WriteAll(HANDLE h, const char* data, std::size_t n) {
  return WriteAll(h, data, n, FileWrite);
}

void win32::StartConsole() {
  g_stdout_is_console = IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
  g_output_cp = g_stdout_is_console ? ::GetConsoleOutputCP() : ::GetACP();
}

// ---- Code pages -----------------------------------------------------------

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

}  // namespace win32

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
  DWORD err = h == nullptr || h == INVALID_HANDLE_VALUE
                  ? ERROR_INVALID_HANDLE
                  : win32::WriteAll(h, data, n);
  if (IsClosedPipe(err)) g_stdout_pipe_closed = true;
  if (err != 0)
    SetIoResult(win32::ErrorCode(err, system::Where::kStandardOutput));
}

void ErrorWrite(std::string_view text) {
  std::string bytes = win32::Encode(text, CP_OEMCP);
  win32::WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size());
}

void MessageWrite(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!win32::IsConsole(h)) return ErrorWrite(text);
  // The characters themselves, which the console shows whatever its code
  // page (chcp 65001 or the OEM one), also those no code page holds.
  std::wstring wide = win32::Wide(text);
  const wchar_t* units = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 14));
    DWORD written = 0;
    if (!::WriteConsoleW(h, units, piece, &written, nullptr) || written == 0)
      return;
    units += written;
    left -= written;
  }
}

bool ErrorIsTerminal() {
  return win32::IsConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

std::size_t ErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
    return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool OutputPipeClosed() { return g_stdout_pipe_closed; }

void ProbeOutput() {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      ::GetFileType(h) != FILE_TYPE_PIPE) {
    return;
  }
  // A write of no bytes fails as a write would where the reader has gone,
  // as far as the system looks before it writes.
  DWORD written = 0;
  if (::WriteFile(h, "", 0, &written, nullptr)) return;
  DWORD err = ::GetLastError();
  if (!IsClosedPipe(err)) return;
  g_stdout_pipe_closed = true;
  SetIoResult(win32::ErrorCode(err, system::Where::kStandardOutput));
}

void EndAsClosedPipe() { ::ExitProcess(1); }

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

}  // namespace platform
