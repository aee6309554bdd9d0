#include "scan/held_group.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grid/maxima.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"
#include "tests/test_files.h"

namespace {

constexpr std::size_t kFileCells = kCellSectionBytes / kWordBytes;

// The cells of test file `i`, each file's words of every kind.
const std::uint8_t* Cells(int i) {
  static std::vector<std::string> files;
  while (static_cast<int>(files.size()) <= i) {
    files.push_back(
        RwCells::Random(static_cast<unsigned>(files.size()) + 1).Bytes(""));
  }
  return reinterpret_cast<const std::uint8_t*>(files[i].data());
}

// What takes every hour besides the grid: the hours and their cells.
class Recorder : public HourSink {
 public:
  void TakeHour(long hour, const std::uint8_t* words) override {
    hours.push_back(hour);
    same.push_back(std::memcmp(words, Cells(static_cast<int>(hour)),
                               kCellSectionBytes) == 0);
  }
  std::vector<long> hours;
  std::vector<bool> same;  // whether each came with its file's cells
};

bool SameKeys(const MaximaGrid& a, const MaximaGrid& b) {
  return std::memcmp(a.Row(1), b.Row(1), kFileCells * sizeof(std::int16_t)) ==
         0;
}

TEST(HeldGroupTest, AFoldGivesTheGridOfEachFileFoldedAlone) {
  // Files held one after another ('h'), folded where '|' stands: 1, 2 and 3
  // at once, a fold of nothing, and groups of each size after others. The
  // grid after every fold is the one that folding each file alone gives,
  // from a grid of zeros or of none; the sink has had every hour folded,
  // in hour order, with its own cells.
  const char* const kPlans[] = {
      "h|", "hh|", "hhh|", "|hhh||h|", "h|hh|hhh|", "hhh|hh|h|", "hh|h|hhh|"};
  auto expected = std::make_unique<MaximaGrid>();
  for (const char* plan : kPlans) {
    for (bool none : {false, true}) {
      for (bool sink : {false, true}) {
        const std::string shown = std::string(plan) +
                                  (none ? ", from none" : ", from zeros") +
                                  (sink ? ", with a sink" : "");
        if (none) {
          Maxima.ClearToNone();
          expected->ClearToNone();
        } else {
          ClearMaxima();
          expected->Clear();
        }
        HeldGroup group;
        Recorder recorder;
        long hour = 0;
        for (const char* step = plan; *step != '\0'; ++step) {
          if (*step == 'h') {
            ASSERT_FALSE(group.Full()) << shown;
            OfferCells(Cells(static_cast<int>(hour)), expected->Row(1),
                       kFileCells);
            group.Hold(hour, Cells(static_cast<int>(hour)), false);
            ++hour;
            continue;
          }
          group.Fold(sink ? &recorder : nullptr);
          EXPECT_EQ(group.count(), 0) << shown;
          EXPECT_TRUE(SameKeys(Maxima, *expected))
              << shown << ", at fold " << step - plan;
          std::vector<long> folded;
          for (long h = 0; h < (sink ? hour : 0); ++h) folded.push_back(h);
          EXPECT_EQ(recorder.hours, folded) << shown;
          EXPECT_EQ(recorder.same, std::vector<bool>(folded.size(), true))
              << shown;
        }
      }
    }
  }
}

}  // namespace
