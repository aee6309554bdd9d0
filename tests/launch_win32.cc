// Starts a program with the standard output handle named by the first
// argument, as a parent process that hands over its own handles does
// (CreateProcessW with STARTF_USESTDHANDLES), and ends with the program's
// exit code. Standard input and error are the launcher's own.
//
//   launch.exe null PROGRAM      no standard output handle (NULL)
//   launch.exe invalid PROGRAM   INVALID_HANDLE_VALUE
//   launch.exe closed PROGRAM    a handle value that names no open handle
//
// Wine's own start-up of a program whose descriptor 1 is closed gives it a
// working handle instead; a launcher sets what Windows programs really get.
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
  if (argc != 3) return 2;
  std::wstring which = argv[1];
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
  } else {
    return 2;
  }
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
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
