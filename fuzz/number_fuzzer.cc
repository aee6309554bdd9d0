// Arbitrary bytes as integer answers and answer words, against the
// reference model of the answer rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "fuzz/reference.h"
#include "platform/platform.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as one word.
  std::int32_t value = 0;
  std::optional<std::int32_t> expected_word = reference::WordValue(bytes);
  Check(ParseNumberWord(bytes, &value) == expected_word.has_value());
  if (expected_word) Check(value == *expected_word);

  // The bytes as console input: two number answers, then a line answer.
  std::string in = reference::VisibleInput(bytes);
  std::size_t pos = 0;
  platform::ByteReader reader(bytes);
  for (int i = 0; i < 2; ++i) {
    reference::Number expected = reference::ReadNumber(in, &pos);
    NumberAnswer answer = ReadNumberAnswer(reader);
    Check(answer.invalid == expected.invalid);
    Check(answer.value == expected.value);
  }
  Check(ReadLineAnswer(reader) == reference::ReadLine(in, &pos));
  return 0;
}
