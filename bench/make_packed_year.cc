// Writes a synthetic year of hourly RW files made from the example files'
// cells, in the forms the DWD publishes, for the archive benchmark. Hour n
// takes the cells of one example file (they gzip to 60 and 200 KB), its rows
// turned by a different count every hour, so that every hour differs and
// each gzips as a real one does. Under ROOT, one folder a form:
//   plain/YYYY/MM/<hour>             the year unpacked
//   gz/YYYY/MM/<hour>.gz             hourly .gz files
//   tgz-gz/YYYY/RWYYYYMM.tar.gz      a gzipped tar of .gz members
//   tgz-plain/YYYY/RWYYYYMM.tar.gz   a gzipped tar of plain members
//   tar/YYYY/RWYYYYMM.tar            a tar of plain members
//   tar-daily/YYYY/RWYYYYMM.tar      a tar of daily gzipped tars of plain
//                                    members (RWYYYYMMDD.tar.gz)
// The months are written on a thread each.
//
// Given an ORDER, only the month archives are written, their members in it:
// "in-order", "reversed", or "shuffled" (a fixed shuffle, as a tar of a
// folder lists the folder's entries); a daily archive holds its day's members
// in that order, the days in the order of their first member. The forms are
// then tgz-gz, tgz-plain, tar-daily and tar-gz (a tar of .gz members, where
// a tar of plain members would take 14 GB a year).
//
//   make_packed_year ROOT YEAR EXAMPLE_FILE EXAMPLE_FILE [ORDER]
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/calendar.h"
#include "tests/archive_files.h"

namespace {

constexpr std::size_t kRowBytes = 900 * 2;
constexpr std::size_t kCellBytes = 900 * kRowBytes;

struct Example {
  std::string header;  // up to and with byte 3
  std::string cells;
};

Example ReadExample(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  std::size_t end = bytes.find('\x03');
  if (end == std::string::npos || bytes.size() - end - 1 < kCellBytes)
    throw std::runtime_error(std::string("not an RW file: ") + path);
  return {bytes.substr(0, end + 1), bytes.substr(end + 1, kCellBytes)};
}

// A file written forward, or a gzip stream in it.
class Output {
 public:
  Output(const std::string& path, bool gzip) : gzip_(gzip) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
    if (gzip_ && deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8,
                              Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
  }
  ~Output() { Close(); }
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  void Write(const char* data, std::size_t n) {
    if (!gzip_) {
      std::fwrite(data, 1, n, file_);
      return;
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(n);
    Pump(Z_NO_FLUSH);
  }
  void Close() {
    if (file_ == nullptr) return;
    if (gzip_) {
      Pump(Z_FINISH);
      deflateEnd(&z_);
    }
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  void Pump(int flush) {
    char out[1 << 16];
    int status;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      status = deflate(&z_, flush);
      std::fwrite(out, 1, sizeof out - z_.avail_out, file_);
    } while (z_.avail_out == 0 ||
             (flush == Z_FINISH && status != Z_STREAM_END));
  }

  bool gzip_;
  std::FILE* file_ = nullptr;
  z_stream z_{};
};

// One tar member, header and padding, to `out`.
template <typename Out>
void AddMember(Out& out, const std::string& name, const std::string& bytes) {
  out.Write(TarHeader(name, bytes.size(), '0', true));
  out.Write(bytes);
  std::size_t pad = (512 - bytes.size() % 512) % 512;
  out.Write(std::string(pad, '\0'));
}

// A tar held in memory (a daily archive before it is a member).
struct MemoryOut {
  std::string bytes;
  void Write(const std::string& more) { bytes += more; }
};

// The file of hour `n` of the year.
std::string HourFile(const Example* examples, long n) {
  const Example& example = examples[(n / 5) % 2];
  std::size_t turn = static_cast<std::size_t>((n * 37) % 900) * kRowBytes;
  std::string file = example.header;
  file.append(example.cells, turn, std::string::npos);
  file.append(example.cells, 0, turn);
  return file;
}

void WriteMonth(const std::string& root, int year, int month,
                const Example* examples) {
  namespace fs = std::filesystem;
  char ym[16];
  std::snprintf(ym, sizeof ym, "%04d%02d", year, month);
  std::string y = std::to_string(year);
  std::string mm = std::string(ym + 4);
  std::string plain_dir = root + "/plain/" + y + "/" + mm + "/";
  std::string gz_dir = root + "/gz/" + y + "/" + mm + "/";
  fs::create_directories(plain_dir);
  fs::create_directories(gz_dir);
  for (const char* form : {"tgz-gz", "tgz-plain", "tar", "tar-daily"})
    fs::create_directories(root + "/" + form + "/" + y);
  auto path = [&](const char* form, const char* ext) {
    return root + "/" + form + "/" + y + "/RW" + ym + ext;
  };
  Output tgz_gz(path("tgz-gz", ".tar.gz"), true);
  Output tgz_plain(path("tgz-plain", ".tar.gz"), true);
  Output tar(path("tar", ".tar"), false);
  Output tar_daily(path("tar-daily", ".tar"), false);

  double first = EncodeDay(static_cast<std::uint16_t>(year),
                           static_cast<std::uint16_t>(month), 1);
  double start_of_year = EncodeDay(static_cast<std::uint16_t>(year), 1, 1);
  for (double day = first; DecodeDay(day).month == month; day += 1) {
    CalendarDate d = DecodeDay(day);
    MemoryOut daily_tar;
    for (int hour = 0; hour < 24; ++hour) {
      long n = static_cast<long>(day - start_of_year) * 24 + hour;
      std::string file = HourFile(examples, n);
      char name[64];
      std::snprintf(name, sizeof name,
                    "raa01-rw_10000-%02d%02d%02d%02d50-dwd---bin", d.year % 100,
                    d.month, d.day, hour);
      std::string gz = Gzip(file);
      std::ofstream(plain_dir + name, std::ios::binary) << file;
      std::ofstream(gz_dir + name + ".gz", std::ios::binary) << gz;
      AddMember(tgz_gz, std::string(name) + ".gz", gz);
      AddMember(tgz_plain, name, file);
      AddMember(tar, name, file);
      AddMember(daily_tar, name, file);
    }
    daily_tar.Write(std::string(1024, '\0'));
    char daily[32];
    std::snprintf(daily, sizeof daily, "RW%s%02d.tar.gz", ym, d.day);
    AddMember(tar_daily, daily, Gzip(daily_tar.bytes));
  }
  for (Output* out : {&tgz_gz, &tgz_plain, &tar, &tar_daily}) {
    out->Write(std::string(1024, '\0'));
    out->Close();
  }
}

enum class Order { kInOrder, kReversed, kShuffled };

// The hours (day, hour) of the month from `first` in `order`.
std::vector<std::pair<double, int>> HoursIn(double first, int month,
                                            Order order) {
  std::vector<std::pair<double, int>> hours;
  for (double day = first; DecodeDay(day).month == month; day += 1) {
    for (int hour = 0; hour < 24; ++hour) hours.emplace_back(day, hour);
  }
  if (order == Order::kReversed) std::reverse(hours.begin(), hours.end());
  if (order == Order::kShuffled) {
    std::uint32_t x = 20150101u + static_cast<std::uint32_t>(month);
    for (std::size_t i = hours.size(); i > 1; --i) {
      x = x * 1103515245u + 12345u;
      std::swap(hours[i - 1], hours[(x >> 8) % i]);
    }
  }
  return hours;
}

// The month archives alone, their members in `order`.
void WriteOrderedMonth(const std::string& root, int year, int month,
                       const Example* examples, Order order) {
  namespace fs = std::filesystem;
  char ym[16];
  std::snprintf(ym, sizeof ym, "%04d%02d", year, month);
  std::string y = std::to_string(year);
  for (const char* form : {"tgz-gz", "tgz-plain", "tar-daily", "tar-gz"})
    fs::create_directories(root + "/" + form + "/" + y);
  auto path = [&](const char* form, const char* ext) {
    return root + "/" + form + "/" + y + "/RW" + ym + ext;
  };
  Output tgz_gz(path("tgz-gz", ".tar.gz"), true);
  Output tgz_plain(path("tgz-plain", ".tar.gz"), true);
  Output tar_gz(path("tar-gz", ".tar"), false);
  Output tar_daily(path("tar-daily", ".tar"), false);
  double first = EncodeDay(static_cast<std::uint16_t>(year),
                           static_cast<std::uint16_t>(month), 1);
  double start_of_year = EncodeDay(static_cast<std::uint16_t>(year), 1, 1);
  std::vector<std::pair<double, int>> hours = HoursIn(first, month, order);
  auto name_of = [](double day, int hour) {
    CalendarDate d = DecodeDay(day);
    char name[64];
    std::snprintf(name, sizeof name,
                  "raa01-rw_10000-%02d%02d%02d%02d50-dwd---bin", d.year % 100,
                  d.month, d.day, hour);
    return std::string(name);
  };
  auto file_of = [&](double day, int hour) {
    return HourFile(examples,
                    static_cast<long>(day - start_of_year) * 24 + hour);
  };
  // The days in the order of their first hour, each with its hours.
  std::vector<std::pair<double, std::vector<int>>> days;
  for (const auto& [day, hour] : hours) {
    std::string name = name_of(day, hour);
    std::string file = file_of(day, hour);
    std::string gz = Gzip(file);
    AddMember(tgz_gz, name + ".gz", gz);
    AddMember(tgz_plain, name, file);
    AddMember(tar_gz, name + ".gz", gz);
    auto it =
        std::find_if(days.begin(), days.end(),
                     [day = day](const auto& d) { return d.first == day; });
    if (it == days.end()) it = days.insert(days.end(), {day, {}});
    it->second.push_back(hour);
  }
  // A day's archive at a time.
  for (const auto& [day, day_hours] : days) {
    MemoryOut daily_tar;
    for (int hour : day_hours) {
      AddMember(daily_tar, name_of(day, hour), file_of(day, hour));
    }
    daily_tar.Write(std::string(1024, '\0'));
    char daily[32];
    std::snprintf(daily, sizeof daily, "RW%s%02d.tar.gz", ym,
                  DecodeDay(day).day);
    AddMember(tar_daily, daily, Gzip(daily_tar.bytes));
  }
  for (Output* out : {&tgz_gz, &tgz_plain, &tar_gz, &tar_daily}) {
    out->Write(std::string(1024, '\0'));
    out->Close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string order = argc == 6 ? argv[5] : "";
  if ((argc != 5 && argc != 6) ||
      (argc == 6 && order != "in-order" && order != "reversed" &&
       order != "shuffled")) {
    std::fprintf(stderr,
                 "usage: make_packed_year ROOT YEAR EXAMPLE_FILE EXAMPLE_FILE "
                 "[in-order|reversed|shuffled]\n");
    return 2;
  }
  std::string root = argv[1];
  int year = std::atoi(argv[2]);
  Example examples[2] = {ReadExample(argv[3]), ReadExample(argv[4])};
  std::vector<std::thread> months;
  for (int month = 1; month <= 12; ++month) {
    if (order.empty()) {
      months.emplace_back(WriteMonth, root, year, month, examples);
    } else {
      Order o = order == "reversed"   ? Order::kReversed
                : order == "shuffled" ? Order::kShuffled
                                      : Order::kInOrder;
      months.emplace_back(WriteOrderedMonth, root, year, month, examples, o);
    }
  }
  for (std::thread& t : months) t.join();
  return 0;
}
