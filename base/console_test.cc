/*
 * Checks the number rules on single words, then both readers on whole inputs. The reader tests go
 * on reading after the first answer, because leaving the input at the right place matters as much
 * as the value returned.
 */
#include "base/console.h"

#include <gtest/gtest.h>

namespace {

// The valid cases include both ends of the 32-bit range and hexadecimal values that wrap to
// negative. The rejected ones include a bare sign or marker, a second sign and the first value
// beyond each limit.
TEST(ConsoleTest, ParseNumberWord) {
  static const struct {
    const char* word;
    bool valid;
    std::int32_t value;
  } kCases[] = {
      {"2016", true, 2016},
      {"+2016", true, 2016},
      {"002016", true, 2016},
      {"$7E0", true, 2016},
      {"x7e0", true, 2016},
      {"X7E0", true, 2016},
      {"0x7e0", true, 2016},
      {"0X7E0", true, 2016},
      {"-1", true, -1},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"$FFFFFFFF", true, -1},
      {"-$1", true, -1},
      {"$000000000001", true, 1},
      {"-x80000000", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"2016a", false, 0},
      {"20.16", false, 0},
      {"20,16", false, 0},
      {"abc", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"x", false, 0},
      {"0x", false, 0},
      {"+-1", false, 0},
      {"00x5", false, 0},
      {"$G", false, 0},
      {"\xC3\xA4", false, 0},
      {"1e3", false, 0},
  };
  for (const auto& c : kCases) {
    std::int32_t value = 12345;
    EXPECT_EQ(ParseNumberWord(c.word, &value), c.valid) << c.word;
    // The value is compared only for valid words; what it holds after a failure is not checked.
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

// With 31 zeros the 5 is the 32nd character and counts; with 32 zeros it is cut off and the answer
// is 0. The literals with \x1A are split because a hexadecimal escape would otherwise take in the
// digits after it.
TEST(ConsoleTest, ReadNumberAnswerTakesOneWordAndItsLine) {
  static const struct {
    std::string input;
    std::uint16_t value;
    bool invalid;
    std::string left;  // what the next read sees
  } kCases[] = {
      {"2016\n7\n", 2016, false, "7\n"},
      {"2016\r\n7\n", 2016, false, "7\n"},
      {"\n\n  \t2016  \nnext", 2016, false, "next"},
      {"2016 12 24\n7\n", 2016, false, "7\n"},
      {"67552\n", 2016, false, ""},
      {"-1\n", 65535, false, ""},
      {"65538\n", 2, false, ""},
      {"", 0, false, ""},
      {"  \n \t", 0, false, ""},
      {"\x1A"
       "2016\n",
       0, false, ""},
      {"20\x1A"
       "16\n",
       20, false, ""},
      {"2016", 2016, false, ""},
      {std::string("\0\x01 7\n", 5), 7, false, ""},
      {std::string(33, '0') + "5\nnext", 0, false, "next"},
      {std::string(32, '0') + "5\nnext", 0, false, "next"},
      {std::string(31, '0') + "5\nnext", 5, false, "next"},
      {"abc def\nnext", 0, true, "next"},
      {"2016a\nnext", 0, true, "next"},
      {"-\n", 0, true, ""},
  };
  for (const auto& c : kCases) {
    platform::ByteReader in(c.input);
    NumberAnswer answer = ReadNumberAnswer(in);
    EXPECT_EQ(answer.value, c.value) << c.input;
    EXPECT_EQ(answer.invalid, c.invalid) << c.input;
    // Reading one more line shows where the first read stopped. If nothing is left, find gives
    // npos and substr keeps the whole empty string.
    EXPECT_EQ(ReadLineAnswer(in), c.left.substr(0, c.left.find('\n')))
        << c.input;
  }
}

// Blanks and NUL characters must survive, while every CR disappears, even inside a line.
TEST(ConsoleTest, ReadLineAnswerKeepsTheLineAsTyped) {
  static const struct {
    std::string input;
    std::string first, second;
  } kCases[] = {
      {"/data/rw/\n/out/\n", "/data/rw/", "/out/"},
      {"  /data rw/ \t\r\n\n", "  /data rw/ \t", ""},
      {"a\rb\r\r\nc", "ab", "c"},
      {"", "", ""},
      {"\n", "", ""},
      {"d:\\rw-format\\\n", "d:\\rw-format\\", ""},
      {std::string("a\0b\n", 4), std::string("a\0b", 3), ""},
      {"ab\x1A"
       "cd\nef\n",
       "ab", ""},
      {std::string(100000, 'p') + "\nq", std::string(100000, 'p'), "q"},
  };
  for (const auto& c : kCases) {
    platform::ByteReader in(c.input);
    EXPECT_EQ(ReadLineAnswer(in), c.first);
    // The second read shows that the first took its line break, and that an exhausted input gives
    // an empty line.
    EXPECT_EQ(ReadLineAnswer(in), c.second);
  }
}

}  // namespace
