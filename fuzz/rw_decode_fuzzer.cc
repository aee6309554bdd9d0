// Arbitrary RW file bytes through the reader, mapped and read, and as a
// worker reads them: the end-of-file error exactly
// when the file is too short, and a grid equal to a reference decode of the
// cells that arrived. The first input byte chooses how the rest becomes a
// file (FileBytes), so that short inputs also make whole files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/rw_decode.h"
#include "scan/rw_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string g_path;

// Mode byte m, odd: the rest is tiled to one whole file (the header up to
// its first byte 3 kept once, the cells repeated), then cut short by
// (m >> 2) bytes when bit 1 is set, or given (m >> 2) trailing bytes.
__attribute__((no_sanitize("coverage"))) std::string FileBytes(
    const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) return rest;
  std::size_t end = rest.find('\x03');
  if (end == std::string::npos || end + 1 == rest.size()) return rest;
  std::string file = rest.substr(0, end + 1);
  std::string cells = rest.substr(end + 1);
  while (cells.size() < 1620000) cells += cells;
  cells.resize(1620000);
  file += cells;
  std::size_t change = data[0] >> 2;
  if (data[0] & 2) {
    file.resize(file.size() - std::min(change, file.size()));
  } else {
    file.append(change, '\x5A');
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/rw_decode_fuzzer." +
           std::to_string(::getpid());
  return 0;
}

// The harness's own loops stay out of the coverage feedback: they would
// drown the decoder's branches and slow every run.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

// The reference: cells follow the first byte 3; a word offers its low 12
// bits unless one of its top three bits is set. Cells cut off offer nothing.
std::int32_t g_expected[810000];

NO_COVERAGE const std::int32_t* ReferenceGrid(const std::string& file) {
  std::int32_t* expected = g_expected;
  std::memset(expected, 0, sizeof g_expected);
  std::size_t header_end = file.find('\x03');
  if (header_end == std::string::npos) return expected;
  std::size_t whole_cells =
      std::min<std::size_t>((file.size() - header_end - 1) / 2, 810000);
  const unsigned char* cells =
      reinterpret_cast<const unsigned char*>(file.data()) + header_end + 1;
  for (std::size_t i = 0; i < whole_cells; ++i) {
    unsigned lo = cells[2 * i], hi = cells[2 * i + 1];
    if (hi < 32) expected[i] = static_cast<std::int32_t>((hi & 15) * 256 + lo);
  }
  return expected;
}

NO_COVERAGE void CheckGrid(const std::int32_t* expected) {
  std::int32_t row[900];
  for (int y = 1; y <= 900; ++y) {
    Maxima.RowValues(y, row);
    for (int x = 0; x < 900; ++x) {
      Check(row[x] >= 0 && row[x] <= 4095);
    }
    Check(std::memcmp(row, expected + (y - 1) * 900,
                      900 * sizeof(std::int32_t)) == 0);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string file = FileBytes(data, size);
  int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0 && ::write(fd, file.data(), file.size()) ==
                       static_cast<ssize_t>(file.size()));
  ::close(fd);
  std::size_t header_end = file.find('\x03');
  bool complete = header_end != std::string::npos &&
                  file.size() - header_end - 1 >= 1620000;

  // The bytes as a worker reads them: their cells count only when whole.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  const std::uint8_t* cells = CellsOf(bytes, file.size());
  Check((cells != nullptr) == complete);
  Check(cells == nullptr ||
        cells == bytes + static_cast<std::ptrdiff_t>(header_end) + 1);

  // The file mapped and read, by turns.
  static long inputs = 0;
  ClearMaxima();
  platform::TakeIoResult();
  int code = 0;
  try {
    RwReader reader;
    reader.DecodeRwFile(g_path, inputs++ % 2 == 0);
    reader.Finish();
  } catch (const EInOutError& e) {
    code = e.ErrorCode();
  }
  // Each input's file goes once read, so that no run leaves one behind.
  ::unlink(g_path.c_str());
  Check(code == (complete ? 0 : 100));
  CheckGrid(ReferenceGrid(file));
  return 0;
}
