/*
 * Makes the directories and files that tests hand to the program, and works out in memory the
 * raster text it should write. A test puts files below a scoped directory, turns grids of 16-bit
 * cell words into file bytes, and offers the same grids to an expected grid whose text it compares
 * with the result. One index formula places a cell in both kinds of grid, and words travel low
 * byte first in both directions.
 */
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

ScopedTempDir::ScopedTempDir() {
  // The system's directory for temporary files (TMPDIR on Linux), and a
  // name of the same length as mkdtemp's.
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator, seeded once, serves the whole process, so later directories draw different
  // names. It has no lock: make directories on one thread at a time.
  static std::mt19937 random{std::random_device{}()};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::string name = "rwmaxima_test_";
    for (int i = 0; i < 6; ++i)
      name += kLetters[random() % (sizeof kLetters - 1)];
    std::error_code error;
    // A directory that already exists gives false without an error, and the loop draws another
    // name; a real error reaches the abort below.
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = (base / name).string();
      return;
    }
    if (error) std::abort();
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // Make everything removable again, whatever a test did to the modes.
  const auto open =
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
      std::filesystem::perms::others_exec;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored)) {
    // The iterator enters a directory on its next increment, so the mode must be opened here
    // first. Links are left out because permissions() follows them and would change a target
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), open, ignored);
    }
  }
  std::filesystem::permissions(path_, open, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::Path(const std::string& joined) const {
  std::string path = *this / joined;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ScopedTempDir::Put(const std::string& joined,
                               const std::string& bytes) const {
  std::string path = Path(joined);
  MakeDirs(std::filesystem::path(path).parent_path().string());
  WriteFile(path, bytes);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // An empty file and one that cannot be opened both give "", so a test that must tell them apart
  // needs PathExists.
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  std::error_code
      error;  // false also where the name cannot be resolved (a link loop)
  return std::filesystem::exists(path, error);
}

void MakeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

const std::string RwCells::kHeader =
    "RW030950100000814BY1620130VS 3SW   2.13.1PR E-01INT  60GP 900x 900MS "
    "58<boo,ros,emd,hnr,pro,ess,asd,neu,nhb,oft,tur,isn,fbg,mem> \x03";

std::vector<std::uint16_t> WordsAfterHeader(const std::string& bytes) {
  std::vector<std::uint16_t> words;
  // Without a byte 3, find gives npos, which plus 1 wraps to 0, and the i != 0 test ends the loop
  // at once. An odd last byte is dropped. The bytes 34 12 (hex) give the word 0x1234.
  for (std::size_t i = bytes.find('\x03') + 1; i + 1 < bytes.size() && i != 0;
       i += 2) {
    words.push_back(static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[i]) |
        static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return words;
}

RwCells RwCells::FromFile(const std::string& bytes) {
  RwCells cells;
  std::vector<std::uint16_t> words = WordsAfterHeader(bytes);
  EXPECT_GE(words.size(), cells.words_.size()) << "not a whole RW file";
  // Cuts off a trailer, or pads short input with zeros after the failed check, so that Get and Set
  // stay in range.
  words.resize(cells.words_.size());
  cells.words_ = std::move(words);
  return cells;
}

RwCells RwCells::Random(unsigned seed) {
  RwCells cells;
  std::mt19937 random(seed);
  for (std::uint16_t& w : cells.words_) {
    const std::uint32_t r = random();
    // Bit 16 of the draw picks the kind, apart from the bits that make the word: 0x1F005 has it
    // set and gives 0x1005, an unflagged value 5.
    w = static_cast<std::uint16_t>(r & 0x10000 ? r & 0x1FFF : r & 0xFFFF);
  }
  return cells;
}

std::string RwCells::Bytes(const std::string& header,
                           const std::string& trailer) const {
  std::string bytes = header;
  bytes.reserve(header.size() + 2 * words_.size() + trailer.size());
  for (std::uint16_t w : words_) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  return bytes + trailer;
}

void ExpectedGrid::Offer(const RwCells& file) {
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      std::uint16_t w = file.Get(x, y);
      // 0x2007 >> 13 is 1, so that word is skipped; 0x1007 >> 13 is 0, and its value is 7, as bit
      // 12 falls away in the remainder.
      bool flagged = (w >> 13) != 0;
      int value = w % 4096;
      if (!flagged && value > at(x, y)) at(x, y) = value;
    }
  }
}

std::string ExpectedGrid::RasterFile(bool decimal_point) const {
  std::string file =
      decimal_point
          ? "NCOLS 900\r\nNROWS 900\r\nXLLCORNER -523.4622\r\nYLLCORNER "
            "-4658.645\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n"
          : "NCOLS 900\r\nNROWS 900\r\nXLLCORNER -523,4622\r\nYLLCORNER "
            "-4658,645\r\nCELLSIZE 1\r\nNODATA_VALUE -1\r\n";
  // An ASCII grid lists its top row first, so y runs downwards. The 810,000 numbers form one line,
  // each followed by a space, with no line break between rows or at the end.
  for (int y = 900; y >= 1; --y) {
    for (int x = 1; x <= 900; ++x) {
      file += std::to_string(cells_[RwCells::Index(x, y)]);
      file += ' ';
    }
  }
  return file;
}
