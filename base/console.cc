/*
 * Writes the dialogue's lines and prompts and reads its answers. The two Ask functions write a
 * prompt, read from standard input and run the I/O check before they use the answer. A number
 * answer passes from ReadNumberAnswer to ParseNumberWord and is then reduced to 16 bits, while a
 * line answer is returned as text. Both readers consume the line break, so the next question
 * starts on a fresh line.
 */
#include "base/console.h"

#include "base/errors.h"
#include "platform/io_codes.h"

namespace {

constexpr std::size_t kWordLimit = 32;

bool IsSeparator(int c) { return c >= 0 && c <= 32; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DiscardRestOfLine(platform::ByteReader& in) {
  for (int c = in.Get(); c != platform::ByteReader::kEnd && c != '\n';
       c = in.Get()) {
  }
}

}  // namespace

void WriteLine(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleWrite("\r\n");
  IoCheck();
}

void WriteBlankLine() { WriteLine(" "); }

void WritePrompt(std::string_view text) {
  // On a terminal every write goes out at once; redirected output keeps
  // collecting, so prompts then run on into what follows them.
  platform::ConsoleWrite(text);
  IoCheck();
}

bool ParseNumberWord(std::string_view word, std::int32_t* value) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  bool hex = false;
  if (!word.empty() && (word[0] == '$' || word[0] == 'x' || word[0] == 'X')) {
    hex = true;
    word.remove_prefix(1);
  } else if (word.size() >= 2 && word[0] == '0' &&
             (word[1] == 'x' || word[1] == 'X')) {
    hex = true;
    word.remove_prefix(2);
  }
  if (word.empty()) return false;

  if (hex) {
    std::uint32_t bits = 0;
    // Leading zeros do not count, so "$000000000001" is 1. A ninth significant digit would push
    // bits out of the 32-bit value.
    int significant = 0;
    for (char c : word) {
      int digit = HexDigit(c);
      if (digit < 0) return false;
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    // Unsigned negation wraps, so "-$1" becomes $FFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    *value = static_cast<std::int32_t>(bits);
    return true;
  }

  std::int64_t magnitude = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing. 2147483648 passes here
    // because it is valid with a minus sign; without one the later test rejects it.
    if (magnitude > 2147483648LL) return false;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > 2147483647LL) return false;
  *value = static_cast<std::int32_t>(magnitude);
  return true;
}

NumberAnswer ReadNumberAnswer(platform::ByteReader& in) {
  NumberAnswer answer;
  int c = in.Peek();
  while (c != platform::ByteReader::kEnd && IsSeparator(c)) {
    in.Get();
    c = in.Peek();
  }
  if (c == platform::ByteReader::kEnd) return answer;

  std::string word;
  // Peeking leaves the separator unread. If the line break were taken here, DiscardRestOfLine
  // would swallow the next line. Characters beyond the limit go with the rest of the line.
  while (word.size() < kWordLimit &&
         (c = in.Peek()) != platform::ByteReader::kEnd && !IsSeparator(c)) {
    word.push_back(static_cast<char>(in.Get()));
  }
  DiscardRestOfLine(in);

  std::int32_t value = 0;
  if (ParseNumberWord(word, &value)) {
    // Keeps the low 16 bits: 67552 becomes 2016 and -1 becomes 65535.
    answer.value =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
  } else {
    answer.invalid = true;
  }
  return answer;
}

std::string ReadLineAnswer(platform::ByteReader& in) {
  std::string line;
  for (int c = in.Get(); c != platform::ByteReader::kEnd && c != '\n';
       c = in.Get()) {
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
  return line;
}

std::uint16_t AskNumber(std::string_view prompt) {
  WritePrompt(prompt);
  NumberAnswer answer = ReadNumberAnswer(platform::StandardInput());
  // A failed read is reported before a malformed number.
  IoCheck();
  if (answer.invalid) RaiseIoError(io::kInvalidNumericInput);
  return answer.value;
}

std::string AskLine(std::string_view prompt) {
  WritePrompt(prompt);
  std::string line = ReadLineAnswer(platform::StandardInput());
  IoCheck();
  return line;
}
