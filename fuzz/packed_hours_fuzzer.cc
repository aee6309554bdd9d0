// Arbitrary bytes as the archive of July 2016, looked up for the hours of
// its first day twice: each hour read where it is found, and each .gz file
// or gzip member handed off and read apart, as the reader's workers do. Both
// must give the same lines, the same cells (and those folded in ahead) and
// end with the same code.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "base/errors.h"
#include "packed/archive_lookup.h"
#include "rw/rw_decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The folder of this process's archive, below TMPDIR.
const std::string& Root() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") +
                      "/packed_hours." + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir + "2016/07");
    return dir;
  }();
  return root;
}

std::string Lookup(bool hand_off) {
  std::string seen;
  double day = EncodeDay(2016, 7, 1);
  ArchiveLookup lookup(Root(), day + 1, [&](const std::uint8_t* words) {
    seen += "ahead " +
            std::to_string(std::hash<std::string_view>()(
                {reinterpret_cast<const char*>(words), kCellSectionBytes})) +
            "\n";
  });
  std::vector<std::uint8_t> words(kCellSectionBytes);
  try {
    for (int hour = 0; hour < 24; ++hour) {
      std::optional<std::string> line = lookup.Find(day, hour);
      if (!line) continue;
      seen += *line + "\n";
      const std::uint8_t* cells;
      if (hand_off) {
        ArchiveLookup::HandOff handed;
        cells = lookup.ReadCellsOrHandOff(1 << 20, &handed);
        if (handed.handed) {
          ArchiveLookup::ReadHandedOff(handed, words.data());
          cells = words.data();
        }
      } else {
        cells = lookup.ReadCellsOrHandOff(0, nullptr);
      }
      if (cells != nullptr) {
        seen +=
            std::to_string(std::hash<std::string_view>()(
                {reinterpret_cast<const char*>(cells), kCellSectionBytes})) +
            "\n";
      }
    }
  } catch (const EInOutError& e) {
    seen += "code " + std::to_string(e.ErrorCode()) + "\n";
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::ofstream(Root() + "2016/07/RW201607.tar",
                std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  Check(Lookup(false) == Lookup(true));
  return 0;
}
