/*
 * Checks that sources deliver the same bytes however they are peeked, read, skipped or resumed.
 * The tests compare against a string held in memory, moving an expected offset along with the
 * source. Marks are opened as separate sources, so reading from them does not disturb the one
 * under test.
 */
#include "packed/byte_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_files.h"

namespace {

// A source that gives at most `piece` bytes a call.
class Trickle : public ByteSource {
 public:
  Trickle(std::string bytes, std::size_t piece)
      : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    // Once pos_ reaches the end the last term is 0, so each further call returns 0, which callers
    // take as the end.
    std::size_t got = std::min({n, piece_, bytes_.size() - pos_});
    bytes_.copy(reinterpret_cast<char*>(buffer), got, pos_);
    pos_ += got;
    return got;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

TEST(ByteSourceTest, PeekedBytesAreReadAgain) {
  const std::string text = "0123456789";
  for (std::size_t piece : {1, 3, 100}) {
    // The text has 10 bytes: 0 reads nothing ahead, 10 fills the lead without meeting the end, and
    // 20 meets it.
    for (std::size_t peek : {0, 2, 10, 20}) {
      Trickle in(text, piece);
      PeekSource source(in);
      EXPECT_EQ(source.Peek(peek), text.substr(0, peek)) << piece << peek;
      // The second call is answered from the stored lead, so it must not consume or shift
      // anything.
      EXPECT_EQ(source.Peek(peek), text.substr(0, peek)) << piece << peek;
      // Longer than the text, so that ReadFull stops at the stream's end and not because the
      // buffer is full.
      std::string all(20, '\0');
      std::size_t got = ReadFull(
          source, reinterpret_cast<std::uint8_t*>(all.data()), all.size());
      EXPECT_EQ(all.substr(0, got), text) << piece << peek;
      EXPECT_EQ(source.Read(reinterpret_cast<std::uint8_t*>(all.data()), 1),
                0u);
    }
  }
}

TEST(ByteSourceTest, SkipCountsWhatThereWas) {
  // More than the 16384-byte scratch buffer of the inherited Skip, which needs three reads here:
  // 16384, 16384 and 7232.
  const std::string bytes = std::string(40000, 'x') + "tail";
  BufferSource source(bytes);
  EXPECT_EQ(source.Skip(40000), 40000u);
  std::uint8_t rest[8];
  EXPECT_EQ(ReadFull(source, rest, sizeof rest), 4u);
  EXPECT_EQ(source.Skip(5), 0u);
}

// What `source` gives from where it stands to its end (or `limit` bytes).
std::string Rest(ByteSource& source, std::size_t limit = 1u << 30) {
  std::string out;
  std::uint8_t buffer[4096];
  while (out.size() < limit) {
    std::size_t got = source.Read(
        buffer, std::min<std::size_t>(sizeof buffer, limit - out.size()));
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buffer), got);
  }
  return out;
}

TEST(ByteSourceTest, AFileSkipsAndResumesAtItsMarks) {
  ScopedTempDir dir;
  std::string bytes;
  // The values repeat only every 251 bytes, so a resume that is off by less than that gives
  // different bytes.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string path = dir.Put("f", bytes);
  FileSource file(path);
  // Marks taken between reads and skips of every size, and a skip past the
  // end that counts only what there was.
  std::vector<std::pair<std::size_t, std::shared_ptr<const SourceMark>>> marks;
  std::size_t at = 0;
  std::uint8_t buffer[5000];
  // Odd steps read and even ones skip. The marks fall at 0, 0, 1, 512, 5511, 25511 and 25514, and
  // the last skip finds only 44486 bytes.
  for (std::size_t step : {0, 1, 511, 4999, 20000, 3, 50000}) {
    marks.emplace_back(at, file.Mark());
    if (step % 2 == 1) {
      at += ReadFull(file, buffer, std::min(step, sizeof buffer));
    } else {
      at += file.Skip(step);
    }
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(file.Skip(10), 0u);
  EXPECT_EQ(file.Read(buffer, 1), 0u);
  for (const auto& [offset, mark] : marks) {
    ASSERT_NE(mark, nullptr);
    std::unique_ptr<ByteSource> again = ResumeAt(*mark);
    EXPECT_TRUE(Rest(*again) == bytes.substr(offset)) << offset;
    // Advancing makes a new mark and leaves the first as it was; from 25514 it opens at 25614.
    std::unique_ptr<ByteSource> further = ResumeAt(*mark->Advanced(100));
    EXPECT_TRUE(Rest(*further, 10) == bytes.substr(offset + 100, 10)) << offset;
  }
}

TEST(ByteSourceTest, APeekedSourceMarksWithinItsLeadAndAfterIt) {
  ScopedTempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += static_cast<char>('a' + i % 26);
  FileSource file(dir.Put("f", text));
  // Starts the peeked source away from the file's beginning, so a mark that counted from 0 and not
  // from the file's position would fail.
  ASSERT_EQ(file.Skip(100), 100u);
  PeekSource peek(file);
  ASSERT_EQ(peek.Peek(PeekSource::kPeekLimit).size(), PeekSource::kPeekLimit);
  // Within the lead (100 to 612 of the file), at its end, and past it;
  // Skip takes the lead first.
  const struct {
    bool skip;
    std::size_t n;
  } kSteps[] = {
      {false, 10}, {true, 290}, {false, 212}, {false, 288}, {true, 5}};
  std::size_t offset = 100;
  std::uint8_t buffer[300];
  for (const auto& step : kSteps) {
    // Taken before each step, at 100, 110, 400, 612 and 900. The first three are counted from the
    // lead's start; from 612 on the file's own mark is used.
    std::shared_ptr<const SourceMark> mark = peek.Mark();
    ASSERT_NE(mark, nullptr) << offset;
    std::unique_ptr<ByteSource> again = ResumeAt(*mark);
    EXPECT_EQ(Rest(*again, 20), text.substr(offset, 20)) << offset;
    std::size_t moved =
        step.skip ? peek.Skip(step.n) : ReadFull(peek, buffer, step.n);
    ASSERT_EQ(moved, step.n);
    offset += step.n;
  }
}

}  // namespace
