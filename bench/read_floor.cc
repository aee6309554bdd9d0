// The floor for reading an archive: every file named in LIST (one path a
// line) read once with read() into a page-aligned buffer. With --drop, the
// files' pages are dropped from the page cache instead (a cold start for
// the next command; no root needed).
//
//   read_floor LIST [--drop]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_floor LIST [--drop]\n");
    return 2;
  }
  bool drop = argc > 2 && std::strcmp(argv[2], "--drop") == 0;
  constexpr std::size_t kBuffer = 2 * 1024 * 1024;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kBuffer));
  std::ifstream list(argv[1]);
  auto start = std::chrono::steady_clock::now();
  long long total = 0;
  for (std::string path; std::getline(list, path);) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    if (drop) {
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    } else {
      for (ssize_t n; (n = ::read(fd, buffer, kBuffer)) > 0;) total += n;
    }
    ::close(fd);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!drop) std::printf("%.6f %lld\n", seconds, total);
  std::free(buffer);
  return 0;
}
