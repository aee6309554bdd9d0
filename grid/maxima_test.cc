/*
 * Checks clearing and offering on the program's one static grid, which keeps its contents between
 * tests and so is cleared before its values are checked.
 */
#include "grid/maxima.h"

#include <gtest/gtest.h>

namespace {

TEST(MaximaTest, ClearSetsEveryCellToZero) {
  // Raw keys below kKeyOfZero, which would read as negative values if one survived the clearing.
  for (int y = 1; y <= kCells; ++y) Maxima.Row(y)[y - 1] = 17;
  Maxima.Row(900)[899] = -5;
  ClearMaxima();
  for (int y = 1; y <= kCells; ++y) {
    for (int x = 1; x <= kCells; ++x)
      ASSERT_EQ(Maxima(x, y), 0) << x << ' ' << y;
  }
}

TEST(MaximaTest, OfferKeepsTheLargestValue) {
  static const struct {
    std::vector<int> offers;
    int cell;
  } kCases[] = {{{7, 3}, 7},
                {{3, 7}, 7},
                {{7, 7}, 7},
                {{0}, 0},
                {{4095}, 4095},
                {{}, 0},
                {{5, 4095, 0, 12}, 4095}};
  for (const auto& c : kCases) {
    // Without this the maximum of the previous case would remain.
    ClearMaxima();
    for (int v : c.offers) OfferMaximum(900, 1, v);
    EXPECT_EQ(Maxima(900, 1), c.cell);
    EXPECT_EQ(Maxima(899, 1), 0);
    EXPECT_EQ(Maxima(900, 2), 0);
  }
}

}  // namespace
