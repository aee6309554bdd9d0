// The process of the Windows layer: its start, its command line as Windows
// holds it, its name, the processors it may use and the time its threads
// take, and the console events that end the run.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform_win32.h"

namespace platform {

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (!win32::EndsTheRun(event)) return FALSE;
  win32::EndAtCtrlC();
}

}  // namespace

// ---- Process ------------------------------------------------------------

void StartProcess() {
  // A drive without a medium fails the call that touches it, with no system
  // dialog that would wait for someone to answer it.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  win32::StartConsole();
  win32::ReadLocaleFormats();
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

// The process heap gives back what it frees in large blocks by itself.
void ReturnFreedMemory() {}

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

// ---- Decisions on what the system returned ------------------------------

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

}  // namespace platform
