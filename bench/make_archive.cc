// Writes a synthetic RW archive for benchmarks: DAYS days of hourly files
// from the given start day under ROOT/YYYY/MM/, with the real file names and
// realistic content. A few hours are missing and a few exist only under
// minute 45.
//
//   make_archive ROOT YEAR MONTH DAY DAYS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar.h"

namespace {

struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
};

// One hour's file: a header like the real ones, ended by byte 3, then the
// cells. About a fifth of the cells carry the no-data word; most of the
// others are dry (0) or light rain, a few are heavy; some have bit 12 set.
std::vector<char> RwFile(const CalendarDate& d, int hour, int minute,
                         std::uint64_t seed) {
  char header[256];
  int n = std::snprintf(
      header, sizeof header,
      "RW%02d%02d%02d10000%02d%02dBY1620130VS 3SW   2.13.1PR E-01INT  60GP "
      "900x 900MS 58<boo,ros,emd,hnr,pro,ess,asd,neu,nhb,oft,tur,isn,fbg,mem> ",
      d.day, hour, minute, d.month, d.year % 100);
  std::vector<char> bytes(header, header + n);
  bytes.push_back('\x03');
  Random random{seed * 0x9E3779B97F4A7C15ull + 1};
  for (int i = 0; i < 810000; ++i) {
    std::uint32_t r = random.Next() % 10000;
    std::uint16_t word;
    if (r < 2000) {
      word = 0x29C4;
    } else {
      std::uint32_t v = random.Next();
      std::uint32_t kind = v % 1000;
      int value = kind < 600   ? 0
                  : kind < 950 ? static_cast<int>(v >> 10) % 50 + 1
                  : kind < 999 ? static_cast<int>(v >> 10) % 350 + 51
                               : static_cast<int>(v >> 10) % 3695 + 401;
      word = static_cast<std::uint16_t>(value);
      if (r % 33 == 0) word |= 0x1000;
    }
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>(word >> 8));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_archive ROOT YEAR MONTH DAY DAYS\n");
    return 2;
  }
  std::string root = argv[1];
  double day = EncodeDay(static_cast<std::uint16_t>(std::atoi(argv[2])),
                         static_cast<std::uint16_t>(std::atoi(argv[3])),
                         static_cast<std::uint16_t>(std::atoi(argv[4])));
  int days = std::atoi(argv[5]);
  long files = 0;
  for (int i = 0; i < days; ++i, day = NextDay(day)) {
    CalendarDate d = DecodeDay(day);
    char dir[64];
    std::snprintf(dir, sizeof dir, "/%04d/%02d/", d.year, d.month);
    std::filesystem::create_directories(root + dir);
    for (int hour = 0; hour < 24; ++hour) {
      long index = static_cast<long>(i) * 24 + hour;
      if (index % 97 == 96) continue;           // a missing hour
      int minute = index % 53 == 52 ? 45 : 50;  // now and then only minute 45
      char name[64];
      std::snprintf(name, sizeof name,
                    "raa01-rw_10000-%02d%02d%02d%02d%02d-dwd---bin",
                    d.year % 100, d.month, d.day, hour, minute);
      std::vector<char> bytes =
          RwFile(d, hour, minute, static_cast<std::uint64_t>(index));
      std::string path = root + dir + name;
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 ||
          ::write(fd, bytes.data(), bytes.size()) !=
              static_cast<ssize_t>(bytes.size()) ||
          ::fsync(fd) != 0 || ::close(fd) != 0) {
        std::perror(path.c_str());
        return 1;
      }
      ++files;
    }
  }
  std::printf("%ld files\n", files);
  return 0;
}
