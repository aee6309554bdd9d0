// Times ReadRwFile on one real-sized RW file from the page cache against
// reading the same bytes with read() into a page-aligned buffer.
//
//   bench_decode [FILE] [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/rw_decode.h"
#include "scan/rw_reader.h"

namespace {

// Seconds per call of f: each round times a batch of calls, and the middle round's time is divided
// by the batch size. One slow round therefore hardly shifts the result.
template <typename F>
double Median(int rounds, int files, F f) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i) f();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  // With 15 rounds this takes index 7, the eighth fastest; an even count takes the upper of the
  // two middle times.
  return times[times.size() / 2] / files;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : RWMAXIMA_EXAMPLE_FILE;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const int kFiles = 50;
  platform::StartProcess();
  ClearMaxima();

  constexpr std::size_t kBuffer = 2 * 1024 * 1024;
  // aligned_alloc wants a size that is a multiple of the alignment; 2 MiB is 512 times 4096.
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kBuffer));
  long long size = 0;
  double plain = Median(rounds, kFiles, [&] {
    int fd = ::open(file.c_str(), O_RDONLY);
    // Reset on each pass so that it ends as the bytes of one file, which both GB/s figures use.
    size = 0;
    for (ssize_t n; (n = ::read(fd, buffer, kBuffer)) > 0;) size += n;
    ::close(fd);
  });
  // One reader serves every round, so its construction and Finish stay outside the timing.
  RwReader reader;
  double decode = Median(rounds, kFiles, [&] { reader.ReadRwFile(file); });
  reader.Finish();
  // The ratio compares times, not speeds: 2.00 means ReadRwFile takes twice as long as the plain
  // read.
  std::printf(
      "ReadRwFile %8.0f files/s %6.2f GB/s   read() %8.0f files/s %6.2f GB/s   "
      "ratio %.2f\n",
      1 / decode, size / decode / 1e9, 1 / plain, size / plain / 1e9,
      decode / plain);
  std::free(buffer);
  return 0;
}
