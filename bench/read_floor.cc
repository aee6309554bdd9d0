// The floor for reading an archive: every file named in LIST (one path a
// line) read once with read() into a page-aligned buffer; prints the time
// and the bytes read. The other modes prepare the page cache for the next
// command instead (no root needed) and print nothing:
//   --drop          drop the files' pages (a cold start);
//   --small-pages   drop them, then read each file with one read() of the
//                   whole file, which the kernel caches in small pages;
//   --large-folios  drop them, then read 4096 bytes and then the rest,
//                   which it caches in large folios.
//
//   read_floor LIST [--drop | --small-pages | --large-folios]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

enum class Mode { kFloor, kDrop, kSmallPages, kLargeFolios };

constexpr std::size_t kBuffer = 2 * 1024 * 1024;  // more than a whole RW file

long long ReadAll(int fd, char* buffer, std::size_t first) {
  long long total = 0;
  for (ssize_t n; (n = ::read(fd, buffer, first)) > 0; first = kBuffer)
    total += n;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kFloor;
  if (argc > 2) {
    std::string flag = argv[2];
    mode = flag == "--drop"           ? Mode::kDrop
           : flag == "--small-pages"  ? Mode::kSmallPages
           : flag == "--large-folios" ? Mode::kLargeFolios
                                      : Mode::kFloor;
  }
  if (argc < 2 || (argc > 2 && mode == Mode::kFloor)) {
    std::fprintf(
        stderr,
        "usage: read_floor LIST [--drop | --small-pages | --large-folios]\n");
    return 2;
  }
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
    if (mode != Mode::kFloor) {
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    if (mode == Mode::kFloor || mode == Mode::kSmallPages)
      total += ReadAll(fd, buffer, kBuffer);
    if (mode == Mode::kLargeFolios) ReadAll(fd, buffer, 4096);
    ::close(fd);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  if (mode == Mode::kFloor) std::printf("%.6f %lld\n", seconds, total);
  std::free(buffer);
  return 0;
}
