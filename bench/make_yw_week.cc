// Writes DAYS days of the reprocessed 5-minute YW on the extended grid
// (1,100 rows of 900) for the benchmark of 5-minute data, in two forms under
// ROOT:
//   packed/YYYY/YW2017.002_YYYYMM.tar   the month as the weather service
//                                       publishes it: a plain tar of the
//                                       days' YW2017.002_YYYYMMDD.tar.gz,
//                                       each a gzipped tar of the day's steps
//                                       in time order
//   plain/YYYY/MM/raa01-yw2017.002_10000-YYMMDDhhmm-dwd---bin
//                                       the same steps unpacked
// The steps are made from the cells of two real hourly RW files: each
// hour's values (0.1 mm) spread over its twelve steps in uneven shares that
// sum to the hour's value in 0.01 mm, the rain moved one column east each
// step, the flagged words kept as they are. The real file's cells lie where
// the grids' corners put them (its column x + 80, row y - 100 is this grid's
// x, y), the grid's other cells taken from it wrapped round. Every 433rd
// step of the period is missing in both forms: 36 hours apart, so that
// windows of a day are complete between them. The days are written on a
// thread each, each day's archive kept gzipped in memory until the month's
// is written.
//
//   make_yw_week ROOT YEAR MONTH DAY DAYS RW_FILE RW_FILE
//   make_yw_week check ROOT YEAR MONTH DAY DAYS
//
// `check` reads both forms back: every member of the month's archive and of
// its days' archives in order, each step's file equal to its plain file byte
// for byte, each header read by the program's own reader with the product,
// time, size, grid, precision, interval and version it must have, and the
// missing steps missing in both; it prints the counts and sizes, and exits 1
// at the first difference.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/calendar.h"
#include "grid/cell_word.h"
#include "rw/radolan_header.h"

namespace {

constexpr int kColumns = 900;
constexpr int kRows = 1100;
constexpr int kRwSide = 900;
constexpr int kWestShift = 80;    // the RW grid's column x + 80 is our x
constexpr int kSouthShift = 100;  // the RW grid's row y is our y + 100
constexpr int kStepsPerDay = 288;
constexpr int kMissingEvery = 433;
// Shares of an hour's value over its twelve steps, in twelfths of a tenth:
// an hourly value v (0.1 mm) gives steps summing to about 10 v (0.01 mm).
constexpr int kShares[12] = {3, 5, 8, 12, 20, 30, 16, 10, 7, 5, 3, 1};
constexpr int kShareSum = 120;

using Words = std::vector<std::uint16_t>;

// Ends the tool with `what` on standard error, exit status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_yw_week: %s\n", what.c_str());
  std::exit(1);
}

void Expect(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

struct Day {
  int year, month, day;
};

Day DayOf(double date) {
  CalendarDate d = DecodeDay(date);
  return {d.year, d.month, d.day};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

// The 900 x 900 cell words of an RW file, after its header.
Words ReadRwCells(const std::string& path) {
  std::string bytes = ReadFile(path);
  std::size_t end = bytes.find('\x03');
  if (end == std::string::npos ||
      bytes.size() - end - 1 < 2u * kRwSide * kRwSide)
    Fail("not an RW file: " + path);
  Words cells(kRwSide * kRwSide);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    auto lo = static_cast<std::uint8_t>(bytes[end + 1 + 2 * c]);
    auto hi = static_cast<std::uint8_t>(bytes[end + 2 + 2 * c]);
    cells[c] = static_cast<std::uint16_t>(lo | hi << 8);
  }
  return cells;
}

// The header of the step, its end byte included, with the tokens and widths
// of a published file (raa01-yw2017.002_10000-2006131525-dwd---bin), its
// time changed. The test helpers write the same header; the benchmarks link
// nothing of the tests, so the one line stands here again.
std::string YwHeader(const Day& d, int hour, int minute) {
  char time[32];
  std::snprintf(time, sizeof time, "%02d%02d%02d10000%02d%02d", d.day, hour,
                minute, d.month, d.year % 100);
  return "YW" + std::string(time) +
         "BY1980156VS 3SW   2.18.3PR E-02INT   5U0GP1100x 900MF 00000000"
         "VR2017.002MS 61<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,"
         "isn,fbg,mem>\x03";
}

std::string StepName(const Day& d, int hour, int minute) {
  char name[64];
  std::snprintf(name, sizeof name,
                "raa01-yw2017.002_10000-%02d%02d%02d%02d%02d-dwd---bin",
                d.year % 100, d.month, d.day, hour, minute);
  return name;
}

std::string DayArchiveName(const Day& d) {
  char name[64];
  std::snprintf(name, sizeof name, "YW2017.002_%04d%02d%02d.tar.gz", d.year,
                d.month, d.day);
  return name;
}

std::string MonthArchivePath(const std::string& root, const Day& d) {
  char path[64];
  std::snprintf(path, sizeof path, "/packed/%04d/YW2017.002_%04d%02d.tar",
                d.year, d.year, d.month);
  return root + path;
}

std::string PlainDirectory(const std::string& root, const Day& d) {
  char dir[32];
  std::snprintf(dir, sizeof dir, "/plain/%04d/%02d/", d.year, d.month);
  return root + dir;
}

bool Missing(long step) { return step % kMissingEvery == kMissingEvery - 1; }

// The file of step `step` of the period (step 0 the first day's 0000).
std::string StepFile(const Words* sources, long step, const Day& d, int hour,
                     int minute) {
  const Words& source = sources[(step / 12) % 2];
  const int share = kShares[step % 12];
  std::string file = YwHeader(d, hour, minute);
  file.reserve(file.size() + 2u * kColumns * kRows);
  for (int y = 0; y < kRows; ++y) {
    const int rw_y = (y - kSouthShift + 8 * kRwSide) % kRwSide;
    for (int x = 0; x < kColumns; ++x) {
      const int rw_x =
          static_cast<int>((x + kWestShift + kRwSide * 8L - step) % kRwSide);
      std::uint16_t w = source[static_cast<std::size_t>(rw_y) * kRwSide + rw_x];
      if ((w & kFlagMask) == 0) {
        const int v = (w & kValueMask) * share * 10 / kShareSum;
        w = static_cast<std::uint16_t>((v & kValueMask) | (w & 0x1000));
      }
      file.push_back(static_cast<char>(w & 0xFF));
      file.push_back(static_cast<char>(w >> 8));
    }
  }
  return file;
}

// A ustar header of a regular file.
std::string TarHeader(const std::string& name, std::size_t size) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::snprintf(&h[100], 8, "%07o", 0644);
  std::snprintf(&h[108], 8, "%07o", 0);
  std::snprintf(&h[116], 8, "%07o", 0);
  std::snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(&h[136], 12, "%011o", 1499000000);
  h[156] = '0';
  std::memcpy(&h[257], "ustar", 6);
  h[263] = '0';
  h[264] = '0';
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(&h[148], 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

// A gzip stream written into memory.
class GzipOut {
 public:
  GzipOut() {
    if (deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
      Fail("deflateInit2");
  }
  ~GzipOut() { deflateEnd(&z_); }
  void Write(const std::string& bytes) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    Pump(Z_NO_FLUSH);
  }
  std::string Finish() {
    Pump(Z_FINISH);
    return std::move(out_);
  }

 private:
  void Pump(int flush) {
    char out[1 << 16];
    int status;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      status = deflate(&z_, flush);
      out_.append(out, sizeof out - z_.avail_out);
    } while (z_.avail_out == 0 ||
             (flush == Z_FINISH && status != Z_STREAM_END));
  }

  z_stream z_{};
  std::string out_;
};

template <typename Out>
void AddMember(Out& out, const std::string& name, const std::string& bytes) {
  out.Write(TarHeader(name, bytes.size()));
  out.Write(bytes);
  out.Write(std::string((512 - bytes.size() % 512) % 512, '\0'));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

// Day `index` of the period: its plain files, and its archive returned.
std::string WriteDay(const std::string& root, double date, int index,
                     const Words* sources) {
  Day d = DayOf(date);
  std::string dir = PlainDirectory(root, d);
  GzipOut archive;
  for (int s = 0; s < kStepsPerDay; ++s) {
    long step = static_cast<long>(index) * kStepsPerDay + s;
    if (Missing(step)) continue;
    int hour = s / 12, minute = s % 12 * 5;
    std::string file = StepFile(sources, step, d, hour, minute);
    WriteFile(dir + StepName(d, hour, minute), file);
    AddMember(archive, StepName(d, hour, minute), file);
  }
  archive.Write(std::string(1024, '\0'));
  return archive.Finish();
}

int Make(const std::string& root, double first, int days,
         const std::string& rw_a, const std::string& rw_b) {
  const Words sources[2] = {ReadRwCells(rw_a), ReadRwCells(rw_b)};
  std::vector<std::string> archives(days);
  std::vector<std::thread> threads;
  double date = first;
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    Day d = DayOf(date);
    std::filesystem::create_directories(PlainDirectory(root, d));
    std::filesystem::create_directories(
        std::filesystem::path(MonthArchivePath(root, d)).parent_path());
    threads.emplace_back(
        [&, date, i] { archives[i] = WriteDay(root, date, i, sources); });
  }
  for (std::thread& t : threads) t.join();
  // One month archive a month the period touches, its days in order.
  date = first;
  for (int i = 0; i < days;) {
    Day month = DayOf(date);
    std::ofstream out(MonthArchivePath(root, month), std::ios::binary);
    struct {
      std::ofstream& out;
      void Write(const std::string& b) {
        out.write(b.data(), static_cast<std::streamsize>(b.size()));
      }
    } tar{out};
    for (; i < days && DayOf(date).month == month.month;
         ++i, date = NextDay(date)) {
      AddMember(tar, DayArchiveName(DayOf(date)), archives[i]);
    }
    tar.Write(std::string(1024, '\0'));
    if (!out) Fail("cannot write the month's archive");
  }
  return 0;
}

// ---- check ----

struct Member {
  std::string name;
  std::string bytes;
};

// The regular-file members of a tar, in order.
std::vector<Member> ReadTar(const std::string& tar, const std::string& what) {
  std::vector<Member> members;
  std::size_t at = 0;
  while (at + 512 <= tar.size() && tar[at] != '\0') {
    std::string name(tar.c_str() + at, strnlen(tar.c_str() + at, 100));
    std::size_t size =
        std::strtoull(tar.substr(at + 124, 12).c_str(), nullptr, 8);
    if (at + 512 + size > tar.size())
      Fail(what + ": member " + name + " runs past the end");
    if (tar[at + 156] == '0' || tar[at + 156] == '\0')
      members.push_back({name, tar.substr(at + 512, size)});
    at += 512 + (size + 511) / 512 * 512;
  }
  return members;
}

std::string Gunzip(const std::string& gz, const std::string& what) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) Fail("inflate");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buffer[1 << 16];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      Fail(what + ": corrupt gzip data");
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (status != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

int Check(const std::string& root, double first, int days) {
  long steps = 0, missing = 0;
  std::uintmax_t plain_bytes = 0, packed_bytes = 0;
  std::string month_path;
  std::vector<Member> day_archives;
  std::size_t next_day = 0;
  double date = first;
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    Day d = DayOf(date);
    if (MonthArchivePath(root, d) != month_path) {
      Expect(next_day == day_archives.size(),
             month_path + ": more days than the period's");
      month_path = MonthArchivePath(root, d);
      std::string tar = ReadFile(month_path);
      packed_bytes += tar.size();
      day_archives = ReadTar(tar, month_path);
      next_day = 0;
    }
    Expect(next_day < day_archives.size() &&
               day_archives[next_day].name == DayArchiveName(d),
           month_path + ": no " + DayArchiveName(d) + " in its place");
    std::string what = month_path + "\\" + DayArchiveName(d);
    std::vector<Member> members =
        ReadTar(Gunzip(day_archives[next_day++].bytes, what), what);
    std::size_t next = 0;
    for (int s = 0; s < kStepsPerDay; ++s) {
      long step = static_cast<long>(i) * kStepsPerDay + s;
      int hour = s / 12, minute = s % 12 * 5;
      std::string name = StepName(d, hour, minute);
      std::string plain = PlainDirectory(root, d) + name;
      if (Missing(step)) {
        Expect(!std::filesystem::exists(plain), plain + " should be missing");
        Expect(next == members.size() || members[next].name != name,
               what + ": " + name + " should be missing");
        ++missing;
        continue;
      }
      Expect(next < members.size() && members[next].name == name,
             what + ": no " + name + " in its place");
      const std::string& file = members[next++].bytes;
      Expect(ReadFile(plain) == file, plain + " differs from its member");
      RadolanHeader h =
          ReadRadolanHeader(reinterpret_cast<const std::uint8_t*>(file.data()),
                            file.size(), plain);
      Expect(h.product == "YW" && h.day == d.day && h.month == d.month &&
                 h.two_digit_year == d.year % 100 && h.hour == hour &&
                 h.minute == minute,
             plain + ": the header's time is not the name's");
      Expect(h.file_bytes == static_cast<std::int64_t>(file.size()) &&
                 h.header_bytes + 2u * kColumns * kRows == file.size(),
             plain + ": BY is not the file's size");
      Expect(h.rows == kRows && h.columns == kColumns &&
                 h.precision_power == -2 && h.IntervalMinutes() == 5 &&
                 h.version == "2017.002",
             plain +
                 ": not the reprocessed YW's grid, precision, interval "
                 "and version");
      plain_bytes += file.size();
      ++steps;
    }
    Expect(next == members.size(), what + ": members past the day's steps");
  }
  Expect(next_day == day_archives.size(),
         month_path + ": more days than the period's");
  std::printf("%ld steps (%ld missing), %ju bytes unpacked, %ju bytes packed\n",
              steps, missing, plain_bytes, packed_bytes);
  return 0;
}

double Date(const char* year, const char* month, const char* day) {
  return EncodeDay(static_cast<std::uint16_t>(std::atoi(year)),
                   static_cast<std::uint16_t>(std::atoi(month)),
                   static_cast<std::uint16_t>(std::atoi(day)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "check") {
    return Check(argv[2], Date(argv[3], argv[4], argv[5]), std::atoi(argv[6]));
  }
  if (argc == 8) {
    return Make(argv[1], Date(argv[2], argv[3], argv[4]), std::atoi(argv[5]),
                argv[6], argv[7]);
  }
  std::fprintf(stderr,
               "usage: make_yw_week ROOT YEAR MONTH DAY DAYS RW_FILE RW_FILE\n"
               "       make_yw_week check ROOT YEAR MONTH DAY DAYS\n");
  return 2;
}
