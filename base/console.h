// Console statements of the dialogue: lines, prompts and the two kinds of
// answer. Every statement ends with the I/O check.
//
// A line ends with CR LF; a blank line holds one space. A prompt has no line
// break. Texts passed here are in the program's text form (platform.h); the
// answers come back in it.
#ifndef RWMAXIMA_BASE_CONSOLE_H_
#define RWMAXIMA_BASE_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

void WriteLine(std::string_view text);
void WriteBlankLine();
void WritePrompt(std::string_view text);

/// The outcome of reading one integer answer from `in`: its value reduced
/// modulo 65536, and whether its word broke the number rules.
struct NumberAnswer {
  std::uint16_t value = 0;
  bool invalid = false;
};

/// Reads an integer answer: skips codes 0 to 32, takes a word of at most 32
/// characters, parses it, then discards the rest of its line. The end of the
/// input before a word gives 0.
NumberAnswer ReadNumberAnswer(platform::ByteReader& in);

/// Reads the rest of the current line, without its line break; every CR is
/// dropped. The end of the input ends the answer.
std::string ReadLineAnswer(platform::ByteReader& in);

/// Parses one answer word: an optional sign, then decimal digits within the
/// 32-bit range, or a hexadecimal marker ($, x, X, 0x, 0X) and at most eight
/// significant hexadecimal digits. Returns false for anything else.
bool ParseNumberWord(std::string_view word, std::int32_t* value);

/// Writes the prompt and reads an integer answer from standard input; raises
/// the invalid-number error (code 106) after the answer's line.
std::uint16_t AskNumber(std::string_view prompt);
/// Writes the prompt and reads a line answer from standard input.
std::string AskLine(std::string_view prompt);

#endif  // RWMAXIMA_BASE_CONSOLE_H_
