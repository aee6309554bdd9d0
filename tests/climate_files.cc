/*
 * Builds whole RW or YW test files in memory. Around fills the extended grid from a smaller RW
 * grid and a computed pattern; ReprocessedFile then puts the product's text header in front of the
 * grid's bytes.
 */
#include "tests/climate_files.h"

#include <cstdio>

ExtendedCells ExtendedCells::Around(const RwCells& rw) {
  ExtendedCells cells;
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      const int rw_x = x + kWestShift, rw_y = y - kSouthShift;
      // rw_x is at least 81, so only its upper bound needs a test: columns up to 820 and rows 101
      // to 1000 take RW cells.
      cells.Set(x, y,
                rw_x <= 900 && rw_y >= 1 && rw_y <= 900 ? rw.Get(rw_x, rw_y)
                                                        : PatternWord(x, y));
    }
  }
  return cells;
}

std::uint16_t ExtendedCells::PatternWord(int x, int y) {
  // The modulus keeps the value in bits 0 to 11, clear of the flag: cell (1, 4) gives 29 | 0x2000
  // = 0x201D.
  const int value = (x + 7 * y) % 4096;
  return static_cast<std::uint16_t>(value | ((x + y) % 5 == 0 ? 0x2000 : 0));
}

std::string ExtendedCells::Bytes(const std::string& header) const {
  std::string bytes = header;
  bytes.reserve(header.size() + 2 * words_.size());
  for (std::uint16_t w : words_) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  return bytes;
}

std::string ReprocessedHeader(Reprocessed product, int year, int month, int day,
                              int hour, int minute) {
  char time[32];
  // Month and year follow the fixed 10000: 13 June 2020, 15:25 gives 131525100000620.
  std::snprintf(time, sizeof time, "%02d%02d%02d10000%02d%02d", day, hour,
                minute, month, year % 100);
  if (product == Reprocessed::kYw) {
    return "YW" + std::string(time) +
           "BY1980156VS 3SW   2.18.3PR E-02INT   5U0GP1100x 900MF 00000000"
           "VR2017.002MS 61<boo,ros,hnr,umd,pro,ess,fld,drs,neu,oft,eis,tur,"
           "isn,fbg,mem>\x03";
  }
  return "RW" + std::string(time) +
         "BY1980164VS 3SW   2.18.3PR E-01INT  60U0GP1100x 900MF 00000001"
         "VR2017.002MS 69<boo,ros,emd,hnr,umd,pro,ess,fld,drs,neu,nhb,oft,eis,"
         "tur,isn,fbg,mem>\x03";
}

std::string ReprocessedFile(Reprocessed product, int year, int month, int day,
                            int hour, int minute, const ExtendedCells& cells) {
  return cells.Bytes(
      ReprocessedHeader(product, year, month, day, hour, minute));
}
