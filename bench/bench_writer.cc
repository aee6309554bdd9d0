// Times WriteMaximaFile for an all-zero, a realistic and an all-4095 grid
// against one write() of the same bytes from memory, the NetCDF file of the
// same grid against WriteMaximaFile, and the GeoTIFF writer on the same
// grids against WriteMaximaFile, on its own and with its tiles deflated on
// a pool as wide as the batch run's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/worker_pool.h"
#include "grid/ascii_grid.h"
#include "grid/geotiff.h"
#include "grid/maxima.h"
#include "grid/netcdf_grid.h"
#include "platform/platform.h"

namespace {

// The steady clock never runs backwards, so a change of the system time during a run cannot
// distort a span.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

void Fill(std::int32_t value) {
  ClearMaxima();
  for (int y = 1; y <= kCells; ++y) {
    for (int x = 1; x <= kCells; ++x) OfferMaximum(x, y, value);
  }
}

// The seed is fixed, so each run times the same grid.
void FillRealistic() {
  ClearMaxima();
  unsigned state = 12345;
  for (int y = 1; y <= kCells; ++y) {
    for (int x = 1; x <= kCells; ++x) {
      state = state * 1103515245u + 12345u;
      // Bits 16 and up are taken because the low bits of such a generator repeat after short
      // periods; r lies in 0 to 999.
      unsigned r = (state >> 16) % 1000;
      // Of the values of r, 30 % give a dry cell, 69 % a value below 400 and 1 % a heavy one: 250
      // gives 0, 450 gives 50, 995 gives 3980.
      OfferMaximum(x, y,
                   r < 300   ? 0
                   : r < 990 ? static_cast<int>(r % 400)
                             : static_cast<int>(r * 4));
    }
  }
}

// The grid is not a parameter: the raster's row callback reads the global Maxima, so the caller
// must fill it first. Prints two lines of medians for it and removes the files it wrote.
void Measure(std::FILE* report, const char* label, const std::string& dir,
             int rounds, WorkerPool* pool) {
  double start_day = EncodeDay(2016, 7, 1), end_day = EncodeDay(2016, 8, 1);
  // This must be the path WriteMaximaFile writes for the same folder and days, since its output is
  // read back from here.
  std::string name = ResultFileName(dir + "/", start_day, end_day);
  std::string nc_name = dir + "/Maxima.nc";
  Raster raster{
      kRwGrid, {}, {}, {"Maxima", "largest hourly precipitation", "mm", 0.1}};
  raster.layers.push_back(
      {"",
       [](int y, std::int32_t* values) { Maxima.RowValues(y, values); },
       {},
       start_day,
       end_day});
  std::vector<double> writer, plain, netcdf;
  // The three writers take turns within a round, so a slow spell of the machine tends to touch
  // them all and not just one.
  for (int i = 0; i < rounds; ++i) {
    auto t2 = std::chrono::steady_clock::now();
    WriteNetcdfFile(nc_name, raster);
    netcdf.push_back(Seconds(t2));
    auto t0 = std::chrono::steady_clock::now();
    WriteMaximaFile(dir + "/", start_day, end_day);
    writer.push_back(Seconds(t0));
    // Read outside both timed spans; the plain write then replaces the file with these same bytes,
    // its span covering open, truncation and close.
    std::string bytes = ReadAll(name);
    auto t1 = std::chrono::steady_clock::now();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::write(fd, bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
      return;
    ::close(fd);
    plain.push_back(Seconds(t1));
  }
  // The last four characters give way to the new extension, so the name must end in a dot and
  // three letters.
  std::string tif_name = name.substr(0, name.size() - 4) + ".tif";
  std::vector<double> tif, pooled;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    WriteGeoTiffFile(tif_name, raster);
    tif.push_back(Seconds(t0));
    auto t1 = std::chrono::steady_clock::now();
    WriteGeoTiffFile(tif_name, raster, InterruptRemoves::kWhileWriting, pool);
    pooled.push_back(Seconds(t1));
  }
  std::sort(writer.begin(), writer.end());
  std::sort(plain.begin(), plain.end());
  std::sort(netcdf.begin(), netcdf.end());
  std::sort(tif.begin(), tif.end());
  std::sort(pooled.begin(), pooled.end());
  // The median: with 21 rounds, index 10 has ten times on either side. An even count takes the
  // upper of the middle two, and rounds must be at least 1.
  double w = writer[rounds / 2], p = plain[rounds / 2], n = netcdf[rounds / 2],
         t = tif[rounds / 2], t_pooled = pooled[rounds / 2];
  ::unlink(nc_name.c_str());
  double size = static_cast<double>(ReadAll(name).size());
  // The file left over is the pooled call's, the last written in each round.
  double tif_size = static_cast<double>(ReadAll(tif_name).size());
  ::unlink(name.c_str());
  ::unlink(tif_name.c_str());
  std::fprintf(report,
               "  %-10s %9.0f bytes  writer %7.3f ms %7.0f MB/s   one write() "
               "%7.3f ms  ratio %.2f   NetCDF %7.3f ms  ratio to writer %.2f\n",
               label, size, w * 1e3, size / w / 1e6, p * 1e3, w / p, n * 1e3,
               n / w);
  std::fprintf(report,
               "  %-10s %9.0f bytes  GeoTIFF %6.3f ms, on the run's pool "
               "%6.3f ms  ratio to the ASCII writer %.2f, %.2f\n",
               "", tif_size, t * 1e3, t_pooled * 1e3, t / w, t_pooled / w);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  platform::StartProcess();
  // The "Ausgabe Maxima" lines go to /dev/null; the figures to the real
  // standard output.
  std::FILE* report = fdopen(::dup(1), "w");
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  // Built once and shared by the three grids, so starting the pool is in no timed span.
  WorkerPool pool(WorkerPool::WidthsFor(platform::ProcessorCount()));
  Fill(0);
  Measure(report, "all 0", dir, rounds, &pool);
  FillRealistic();
  Measure(report, "realistic", dir, rounds, &pool);
  Fill(4095);
  Measure(report, "all 4095", dir, rounds, &pool);
  // Descriptor 1 still points to /dev/null, so anything flushed here stays out of the figures.
  platform::ConsoleFlush();
  std::fclose(report);
  return 0;
}
