// The fold group on files mapped into its slots, which a POSIX system maps
// and lets a test cut by truncate() while they are mapped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"
#include "scan/held_group.h"
#include "tests/test_files.h"

namespace {

constexpr std::size_t kFileCells = kCellSectionBytes / kWordBytes;

// The hours handed on, and whether each came with the cells of its file.
class Recorder : public HourSink {
 public:
  explicit Recorder(const std::vector<std::string>& cells) : cells_(cells) {}
  void TakeHour(long hour, const std::uint8_t* words) override {
    hours.push_back(hour);
    same.push_back(std::memcmp(words, cells_[hour].data(), kCellSectionBytes) ==
                   0);
  }
  std::vector<long> hours;
  std::vector<bool> same;

 private:
  const std::vector<std::string>& cells_;
};

class HeldGroupPosixTest : public ::testing::Test {
 protected:
  // Runs `plan`: 'm' holds the next file mapped into the group's next slot,
  // 'c' the same, then cuts the file to `cut` bytes, 'h' holds the next
  // file's cells from memory, '|' folds. Every file has its own name and
  // cells. Returns the code the last fold raised, or 0.
  int Run(const std::string& plan, std::size_t cut, HeldGroup& group,
          HourSink* sink) {
    int code = 0;
    for (char step : plan) {
      const long hour = static_cast<long>(cells_.size());
      if (step == '|') {
        code = IoCodeOf([&] { group.Fold(sink); });
        continue;
      }
      cells_.push_back(
          RwCells::Random(static_cast<unsigned>(hour) + 7).Bytes(""));
      OfferCells(reinterpret_cast<const std::uint8_t*>(cells_.back().data()),
                 expected_->Row(1), kFileCells);
      if (step == 'h') {
        group.Hold(hour,
                   reinterpret_cast<const std::uint8_t*>(cells_.back().data()),
                   false);
        continue;
      }
      const std::string path = dir_.Put("file" + std::to_string(hour),
                                        RwCells::kHeader + cells_.back());
      platform::InputFile f;
      EXPECT_TRUE(f.Open(path));
      EXPECT_TRUE(f.Map(&group.NextSlot()));
      const std::uint8_t* cells = MappedCells(group.NextSlot());
      EXPECT_NE(cells, nullptr) << plan;
      group.Hold(hour, cells, true);
      EXPECT_TRUE(f.Close());
      if (step == 'c') {
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
      }
    }
    return code;
  }
  bool GridIsExpected() const {
    return std::memcmp(Maxima.Row(1), expected_->Row(1),
                       kFileCells * sizeof(std::int16_t)) == 0;
  }
  void Start() {
    ClearMaxima();
    expected_->Clear();
    cells_.clear();
  }

  ScopedTempDir dir_;
  std::unique_ptr<MaximaGrid> expected_ = std::make_unique<MaximaGrid>();
  std::vector<std::string> cells_;  // of each hour held
};

TEST_F(HeldGroupPosixTest, MappedFilesFoldAsFilesHeldInMemory) {
  for (const char* plan : {"m|", "mm|", "mmm|", "mhm|", "hhm|mh|m|"}) {
    Start();
    HeldGroup group;
    Recorder recorder(cells_);
    EXPECT_EQ(Run(plan, 0, group, &recorder), 0) << plan;
    EXPECT_TRUE(GridIsExpected()) << plan;
    std::vector<long> hours;
    for (long h = 0; h < static_cast<long>(cells_.size()); ++h)
      hours.push_back(h);
    EXPECT_EQ(recorder.hours, hours) << plan;
    EXPECT_EQ(recorder.same, std::vector<bool>(hours.size(), true)) << plan;
  }
}

TEST_F(HeldGroupPosixTest,
       AMappedFileCutAfterItWasHeldIsTheEndOfFileErrorAtTheFold) {
  // Cut in its header, in its first page of cells (the pages after the cut
  // can no longer be read at all) or in its last page (which shows zeros
  // where the cut bytes were), in every place of groups of one, two and
  // three, beside files mapped or held in memory. The fold raises, and hands
  // none of the group's hours on.
  const std::size_t full = RwCells::kHeader.size() + kCellSectionBytes;
  for (const char* plan :
       {"c|", "cm|", "mc|", "hc|", "cmm|", "mcm|", "mmc|", "hhc|", "chh|"}) {
    for (std::size_t cut : {std::size_t{10}, std::size_t{5000}, full - 1}) {
      Start();
      HeldGroup group;
      Recorder recorder(cells_);
      EXPECT_EQ(Run(plan, cut, group, &recorder), 100)
          << plan << ", cut to " << cut;
      EXPECT_TRUE(recorder.hours.empty()) << plan << ", cut to " << cut;
    }
  }
}

}  // namespace
