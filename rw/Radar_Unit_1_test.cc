/*
 * Checks the conversions against fixed tables, over whole value ranges and on malformed input. The
 * round trips lean on both bit functions at once, while the tables pin each one separately.
 */
#include "rw/Radar_Unit_1.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace {

TEST(RadarUnit1Test, IntToBinWritesEightBitsMostSignificantFirst) {
  static const struct {
    int value;
    const char* text;
  } kCases[] = {{0, "00000000"},   {1, "00000001"},   {5, "00000101"},
                {128, "10000000"}, {200, "11001000"}, {255, "11111111"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(IntToBin(static_cast<std::uint8_t>(c.value)), c.text) << c.value;
  }
}

// Thirteen ones still give 4095, and a 1 in thirteenth place gives 0. In "1a1" the letter keeps
// its place, so the sum is 4 + 1.
TEST(RadarUnit1Test, BinToIntWeighsOnlyOnesOfTheLastTwelveCharacters) {
  static const struct {
    std::string text;
    std::int32_t value;
  } kCases[] = {
      {"00000000", 0},
      {"1", 1},
      {"", 0},
      {"1" + std::string(11, '0'), 2048},
      {std::string(12, '1'), 4095},
      {std::string(13, '1'), 4095},
      {"1" + std::string(12, '0'), 0},
      {"0002", 0},
      {"1a1", 5},
      {" 1", 1},
      {"-1", 1},
      {"9", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BinToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(RadarUnit1Test, BitTextsRoundTripEveryByteAndWord) {
  // An int counter can reach 256 and end the loop; a byte would wrap to 0.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(BinToInt(IntToBin(static_cast<std::uint8_t>(v))), v);
  }
  for (int h = 0; h < 256; ++h) {
    for (int l = 0; l < 256; ++l) {
      // Four low bits of h precede eight of l: h = 255 and l = 1 give 15 * 256 + 1 = 3841.
      std::string text = IntToBin(static_cast<std::uint8_t>(h)).substr(4) +
                         IntToBin(static_cast<std::uint8_t>(l));
      ASSERT_EQ(BinToInt(text), (h & 15) * 256 + l) << h << ' ' << l;
    }
  }
}

TEST(RadarUnit1Test, StrToIntReadsDecimalTextOrRaises) {
  EXPECT_EQ(StrToInt("0110"), 110);
  EXPECT_EQ(StrToInt("-12"), -12);
  EXPECT_EQ(StrToInt("+7"), 7);
  for (const char* bad : {"", "12a", " 1", "+", "99999999999"}) {
    try {
      StrToInt(bad);
      // Reached only when nothing was raised.
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(),
                std::string("'") + bad + "' ist kein gültiger Integerwert");
    }
  }
}

}  // namespace
