// Holds the file named by its first argument open for reading and writing,
// as another program may: without sharing, or, with the argument "shared",
// with sharing for reading and writing but not deletion, as GIS programs
// and the C runtime's fopen hold a file. Writes "held" once it holds the
// file, or "error <code>" when it cannot open it. It holds the file until
// a line or the end arrives on its standard input, then closes it and
// writes "released". With the argument "later" it waits for a line on its
// standard input before it opens the file.
//
// Without an argument it holds nothing and waits until it is ended: while
// it runs, Wine keeps its own service processes, which otherwise end with
// the last program and start again with the next one, holding on to that
// program's standard output.
#include <windows.h>

#include <cstdio>

namespace {

// Reads standard input up to the end of a line or of the input.
void AwaitLine() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD n = 0;
  while (ReadFile(in, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 1) Sleep(INFINITE);
  bool shared = false, later = false;
  for (int i = 2; i < argc; ++i) {
    if (lstrcmpW(argv[i], L"shared") == 0) {
      shared = true;
    } else if (lstrcmpW(argv[i], L"later") == 0) {
      later = true;
    } else {
      return 2;
    }
  }
  if (later) AwaitLine();
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE,
                  shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  AwaitLine();
  CloseHandle(file);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}
