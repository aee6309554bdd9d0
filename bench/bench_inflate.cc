// Times the gzip reader on members made as make_packed_year makes them (the
// example files' cells, their rows turned by a different count each hour,
// gzipped by zlib at level 6), on one core: zlib's own inflate of a whole
// member in one call; the reader as the program reads an hourly .gz file or
// a .gz member (igzip); the marking reader, as the walk of an archive out of
// order reads (zlib, stopping at each block); and one gzip stream of all the
// hours, as a month's stream is read. Every way checks the CRC-32 and the
// length, and must give the same bytes.
//
//   bench_inflate EXAMPLE_FILE EXAMPLE_FILE [ROUNDS]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "packed/byte_source.h"
#include "packed/gzip_reader.h"
#include "tests/archive_files.h"

namespace {

constexpr std::size_t kRowBytes = 900 * 2;
constexpr std::size_t kCellBytes = 900 * kRowBytes;
constexpr int kHoursPerExample = 24;

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  if (bytes.find('\x03') == std::string::npos ||
      bytes.size() - bytes.find('\x03') - 1 < kCellBytes) {
    throw std::runtime_error(std::string("not an RW file: ") + path);
  }
  return bytes;
}

// Hour n of an example: its header, then its rows turned by n * 37.
std::string Hour(const std::string& example, int n) {
  const std::size_t end = example.find('\x03') + 1;
  const std::string cells = example.substr(end, kCellBytes);
  const std::size_t turn = static_cast<std::size_t>((n * 37) % 900) * kRowBytes;
  return example.substr(0, end) + cells.substr(turn) + cells.substr(0, turn);
}

// Seconds of the fastest of `rounds` rounds of `f`.
template <typename F>
double Fastest(int rounds, F f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - start)
                              .count());
  }
  return best;
}

std::size_t ZlibWhole(const std::string& gz, std::vector<Bytef>& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  std::size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

std::size_t Reader(const std::string& gz, bool marking,
                   std::vector<std::uint8_t>& out) {
  BufferSource in(gz);
  GzipReader reader(in, "x.gz", 0, marking);
  std::size_t n = ReadFull(reader, out.data(), out.size());
  if (reader.Read(out.data(), 1) != 0) std::abort();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_inflate EXAMPLE EXAMPLE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<std::string> hours, members;
  for (int f = 1; f <= 2; ++f) {
    const std::string example = ReadWhole(argv[f]);
    for (int n = 0; n < kHoursPerExample; ++n) {
      hours.push_back(Hour(example, n));
      members.push_back(Gzip(hours.back()));
    }
  }
  std::string all;
  std::size_t packed = 0;
  for (std::size_t i = 0; i < hours.size(); ++i) {
    all += hours[i];
    packed += members[i].size();
  }
  const std::string stream = Gzip(all);
  std::printf("%zu members, %.1f MB out of %.1f MB; a stream of %.1f MB\n",
              members.size(), all.size() / 1e6, packed / 1e6,
              stream.size() / 1e6);

  std::vector<Bytef> out(all.size() + 1);
  std::size_t checked = 0;
  auto each_member = [&](auto inflate_one) {
    return [&, inflate_one] {
      for (std::size_t i = 0; i < members.size(); ++i) {
        std::size_t n = inflate_one(members[i]);
        if (n != hours[i].size() ||
            std::memcmp(hours[i].data(), out.data(), n) != 0) {
          std::abort();
        }
        ++checked;
      }
    };
  };
  const struct {
    const char* what;
    std::function<void()> run;
  } kWays[] = {
      {"zlib, a member in one call",
       each_member([&](const std::string& gz) { return ZlibWhole(gz, out); })},
      {"reader, a member (igzip)", each_member([&](const std::string& gz) {
         return Reader(gz, false, out);
       })},
      {"marking reader, a member (zlib)",
       each_member(
           [&](const std::string& gz) { return Reader(gz, true, out); })},
      {"reader, one stream (igzip)",
       [&] {
         if (Reader(stream, false, out) != all.size()) std::abort();
       }},
      {"marking reader, one stream (zlib)",
       [&] {
         if (Reader(stream, true, out) != all.size()) std::abort();
       }},
  };
  for (const auto& way : kWays) {
    double seconds = Fastest(rounds, way.run);
    std::printf("  %-36s %6.0f MB/s out\n", way.what,
                all.size() / seconds / 1e6);
  }
  return checked == 0;
}
