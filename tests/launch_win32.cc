// Starts a program with the standard output handle named by the first
// argument, as a parent process that hands over its own handles does
// (CreateProcessW with STARTF_USESTDHANDLES), and ends with the program's
// exit code. Standard input and error are the launcher's own.
//
//   launch.exe null PROGRAM      no standard output handle (NULL)
//   launch.exe invalid PROGRAM   INVALID_HANDLE_VALUE
//   launch.exe closed PROGRAM    a handle value that names no open handle
//   launch.exe line PROGRAM LINE the launcher's own handle, and LINE as the
//                                program's command line, byte for byte
//   launch.exe gone PROGRAM LINE a Windows pipe whose reading end the
//                                launcher has closed, and LINE as above
//
// Wine's own start-up of a program whose descriptor 1 is closed gives it a
// working handle instead, and Wine quotes the words it is given into a
// command line of its own; a launcher sets what Windows programs really get.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The handle `h` as one the child inherits.
HANDLE Inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0,
                       TRUE, DUPLICATE_SAME_ACCESS)) {
    return h;
  }
  return copy;
}

// A handle value far above those of a program's open handles.
HANDLE ClosedHandle() {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x0FFFFFFC));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring which = argc > 1 ? argv[1] : L"";
  bool with_line = which == L"line" || which == L"gone";
  if (argc != (with_line ? 4 : 3)) return 2;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  si.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  if (which == L"null") {
    si.hStdOutput = nullptr;
  } else if (which == L"invalid") {
    si.hStdOutput = INVALID_HANDLE_VALUE;
  } else if (which == L"closed") {
    si.hStdOutput = ClosedHandle();
  } else if (which == L"line") {
    si.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  } else if (which == L"gone") {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return 3;
    CloseHandle(read);
    si.hStdOutput = Inheritable(write);
  } else {
    return 2;
  }
  std::wstring command =
      with_line ? std::wstring(argv[3]) : L"\"" + std::wstring(argv[2]) + L"\"";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "launch: error %lu\n", GetLastError());
    return 3;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 3;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
