// Every build of the hot loop that this processor can run, called directly,
// against the decode of the bit texts and against each other: every cell word
// and the cells of the real RW files, folded into keys that hold nothing yet
// and into keys that already hold values.
#include "rw/offer_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "grid/maxima.h"
#include "rw/rw_decode.h"
#include "tests/test_files.h"

namespace {

// What a cell holding `key` holds after the word w = r1 + 256 * r2, by the
// decode of the bit texts.
class BitTextFold {
 public:
  BitTextFold() {
    for (int w = 0; w < 65536; ++w) {
      decoded_.push_back(
          DecodeCellByBitTexts(static_cast<std::uint8_t>(w & 0xFF),
                               static_cast<std::uint8_t>(w >> 8)));
    }
  }
  std::int16_t After(std::int16_t key, std::uint16_t w) const {
    const CellValue& cell = decoded_[w];
    if (!cell.accepted) return key;
    return std::max(key, static_cast<std::int16_t>(kKeyOfZero + cell.Wert));
  }

 private:
  std::vector<CellValue> decoded_;
};

std::string WordBytes(const std::vector<std::uint16_t>& words) {
  std::string bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  return bytes;
}

// Cell words as the fold gets them: `n` words from byte `at` of `bytes`.
struct Words {
  std::string what;
  std::string bytes;
  std::size_t at;
  std::size_t n;
  std::uint16_t Word(std::size_t i) const {
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[at + 2 * i]) |
        static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8);
  }
};

std::vector<Words> WordCases() {
  std::vector<Words> cases;
  std::vector<std::uint16_t> up, down;
  for (int w = 0; w < 65536; ++w) up.push_back(static_cast<std::uint16_t>(w));
  for (int w = 65535; w >= 0; --w)
    down.push_back(static_cast<std::uint16_t>(w));
  cases.push_back({"every cell word", WordBytes(up), 0, up.size()});
  // Off the alignment of the vectors, and a count that leaves a tail.
  down.insert(down.end(), up.begin() + 1, up.begin() + 8);
  cases.push_back({"every cell word backwards, one byte off",
                   "x" + WordBytes(down), 1, down.size()});
  // The cells where they lie in the whole file, as in a mapping of it.
  for (const char* name : {"raa01-rw_10000-1408030950-dwd---bin",
                           "raa01-rw_10000-1408102050-dwd---bin"}) {
    std::string file = ReadFile(std::string(RWMAXIMA_TEST_DATA) + "/" + name);
    std::size_t cells = file.find(static_cast<char>(kHeaderEnd)) + 1;
    EXPECT_GE(file.size(), cells + kCellSectionBytes) << name;
    if (cells == 0 || file.size() < cells + kCellSectionBytes) continue;
    cases.push_back({name, file, cells, kCellSectionBytes / kWordBytes});
  }
  return cases;
}

// Keys that hold nothing yet, or values 0 to 4095 in an uneven pattern.
std::vector<std::int16_t> StartingKeys(bool holding, std::size_t n) {
  std::vector<std::int16_t> keys(n, kKeyOfZero);
  if (holding) {
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] =
          static_cast<std::int16_t>(kKeyOfZero + (i * 2654435761u >> 7) % 4096);
    }
  }
  return keys;
}

TEST(OfferCellsTest, EveryBuildFoldsAsTheBitTextsDecode) {
  const std::vector<OfferCellsBuild> builds = OfferCellsBuilds();
  ASSERT_FALSE(builds.empty());
  std::string names;
  for (const OfferCellsBuild& build : builds)
    names += std::string(names.empty() ? "" : ", ") + build.name;
  RecordProperty("builds", names);
  std::cout << "builds of the hot loop run here: " << names << "\n";
  const BitTextFold fold;
  const std::vector<Words> cases = WordCases();
  ASSERT_EQ(cases.size(), 4u);
  // Keys before and after the run that the fold must leave as they are.
  constexpr std::size_t kGuard = 64;
  constexpr std::int16_t kGuardKey = 0x1234;
  for (const Words& words : cases) {
    for (bool holding : {false, true}) {
      const std::string what =
          words.what + (holding ? ", keys holding values" : ", cleared keys");
      const std::vector<std::int16_t> start = StartingKeys(holding, words.n);
      std::vector<std::int16_t> expected = start;
      for (std::size_t i = 0; i < words.n; ++i)
        expected[i] = fold.After(start[i], words.Word(i));
      std::vector<std::int16_t> first;
      for (const OfferCellsBuild& build : builds) {
        // One key more in front: the run of keys off the vectors' alignment
        // too.
        std::vector<std::int16_t> keys(kGuard + 1, kGuardKey);
        keys.insert(keys.end(), start.begin(), start.end());
        keys.insert(keys.end(), kGuard, kGuardKey);
        build.offer(reinterpret_cast<const std::uint8_t*>(words.bytes.data()) +
                        words.at,
                    keys.data() + kGuard + 1, words.n);
        std::vector<std::int16_t> got(keys.begin() + kGuard + 1,
                                      keys.end() - kGuard);
        for (std::size_t i = 0; i < words.n; ++i) {
          ASSERT_EQ(got[i], expected[i])
              << build.name << ", " << what << ": word " << i << " of "
              << words.n << ", 0x" << std::hex << words.Word(i)
              << ", key before 0x" << start[i];
        }
        EXPECT_EQ(
            std::count(keys.begin(), keys.begin() + kGuard + 1, kGuardKey),
            static_cast<std::ptrdiff_t>(kGuard + 1))
            << build.name << ", " << what << ": a key before the run changed";
        EXPECT_EQ(std::count(keys.end() - kGuard, keys.end(), kGuardKey),
                  static_cast<std::ptrdiff_t>(kGuard))
            << build.name << ", " << what << ": a key after the run changed";
        if (first.empty()) {
          first = got;
        } else {
          EXPECT_TRUE(got == first)
              << build.name << " and " << builds[0].name << ", " << what;
        }
      }
    }
  }
}

}  // namespace
