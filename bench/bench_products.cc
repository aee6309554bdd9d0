// Times the fold of a period's products against the plain 1-hour fold of the
// same hours: each hour's file is read with read() (from the page cache when
// warm), its cells folded into the grid `Maxima`, and, for the products, also
// handed to the engine with the buffer they were read into, as a run's scan
// does (the next file is read into the buffer the engine gives back). Prints
// the wall time, hours per second and the process's peak resident memory;
// run once per mode, so that each peak is the mode's own.
//
//   bench_products plain|products LIST HOURS [DURATIONS] [THREADS] [EXCEED]
//
// LIST names RW files, one path a line, taken in turn (and again from the
// top) until HOURS hours are folded; every 97th hour is left out as missing.
// DURATIONS is a comma list (default 1,3,6,12,24,72); the products are
// always those durations with the hour of each maximum and the valid hours.
// THREADS is the width of the pool's compute lane (default: as a run's, one
// thread a processor the process may use; 0 too). EXCEED adds episodes of
// exceedance, a comma list of HOURS:TENTHS (such as 1:250,6:350; default
// none).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "grid/grid_shape.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "products/products.h"
#include "rw/offer_cells.h"

namespace {

constexpr std::size_t kBuffer = 2 * 1024 * 1024;  // more than a whole RW file
constexpr std::size_t kCellBytes = 1620000;

std::vector<int> Durations(const char* text) {
  std::vector<int> durations;
  for (const char* p = text; *p != '\0';) {
    durations.push_back(std::atoi(p));
    p = std::strchr(p, ',');
    if (p == nullptr) break;
    ++p;
  }
  return durations;
}

std::vector<Exceedance> Exceedances(const char* text) {
  std::vector<Exceedance> exceedances;
  for (const char* p = text; *p != '\0';) {
    int k = std::atoi(p);
    const char* colon = std::strchr(p, ':');
    if (colon == nullptr) break;
    exceedances.push_back({k, std::atoi(colon + 1)});
    p = std::strchr(colon, ',');
    if (p == nullptr) break;
    ++p;
  }
  return exceedances;
}

// Reads `path` whole into `buffer`; returns the cells after the header's
// byte 3, or null when the file is too short.
const std::uint8_t* ReadFileCells(const std::string& path,
                                  std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kBuffer) bytes.resize(kBuffer);
  std::uint8_t* buffer = bytes.data();
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::size_t size = 0;
  for (ssize_t n; (n = ::read(fd, buffer + size, kBuffer - size)) > 0;) {
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto* end = static_cast<std::uint8_t*>(std::memchr(buffer, 3, size));
  if (end == nullptr || size - (end + 1 - buffer) < kCellBytes) return nullptr;
  return end + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_products plain|products LIST HOURS "
                 "[DURATIONS] [THREADS] [EXCEED]\n");
    return 2;
  }
  bool products_too = std::strcmp(argv[1], "products") == 0;
  std::vector<std::string> files;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) files.push_back(line);
  long hours = std::atol(argv[3]);
  ProductChoice choice{Durations(argc > 4 ? argv[4] : "1,3,6,12,24,72"), true,
                       true, Exceedances(argc > 6 ? argv[6] : "")};
  int threads = argc > 5 ? std::atoi(argv[5]) : 0;
  if (files.empty() || hours <= 0) {
    std::fprintf(stderr, "bench_products: no files or no hours\n");
    return 2;
  }
  std::vector<std::uint8_t> buffer;

  auto start = std::chrono::steady_clock::now();
  ClearMaxima();
  std::unique_ptr<Products> products;
  WorkerPool::Widths widths = WorkerPool::WidthsFor(platform::ProcessorCount());
  if (threads > 0) widths.compute = threads;
  widths.read = 0;  // the files are read here
  WorkerPool pool(widths);
  if (products_too) products.reset(new Products(choice, hours, kRwGrid, pool));
  std::size_t next = 0;
  long found = 0;
  for (long hour = 0; hour < hours; ++hour) {
    if (hour % 97 == 96) continue;
    const std::uint8_t* cells = ReadFileCells(files[next], buffer);
    next = (next + 1) % files.size();
    if (cells == nullptr) continue;
    OfferCells(cells, Maxima.Row(1), 810000);
    if (products) products->TakeHourBuffer(hour, cells, &buffer);
    ++found;
  }
  if (products) products->Finish();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Something of the results, so that nothing is folded for nothing.
  std::int32_t row[900];
  long check = Maxima(450, 450);
  if (products) {
    products->MaximumRow(choice.durations.back(), 450, row);
    check += row[449];
  }
  std::printf("%.3f %ld %ld %d %ld\n", seconds, found, usage.ru_maxrss,
              products ? pool.Width(WorkerPool::Lane::kCompute) : 0, check);
  return 0;
}
