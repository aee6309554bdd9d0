// Holds the file named by its first argument open for reading and writing,
// as another program may, until its standard input ends: without sharing,
// or with sharing for reading and writing when the second argument is
// "shared". Writes "held" once it holds the file, or "error <code>" when it
// cannot open it.
//
// Without an argument it holds nothing and waits until it is ended: while
// it runs, Wine keeps its own service processes, which otherwise end with
// the last program and start again with the next one, holding on to that
// program's standard output.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc == 1) Sleep(INFINITE);
  bool shared = argc == 3 && lstrcmpW(argv[2], L"shared") == 0;
  if (argc != 2 && !shared) return 2;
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
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD n = 0;
  while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  CloseHandle(file);
  return 0;
}
