// Arbitrary standard-input bytes through the whole dialogue: the outcome
// must be the one the answer rules give, computed by the reference model.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "fuzz/reference.h"
#include "platform/platform.h"
#include "run/run_driver.h"

namespace {

// The fuzzer records an abort as a crash and keeps the input; unlike assert, this also works when
// NDEBUG is defined.
void Check(bool ok) {
  if (!ok) std::abort();
}

enum class Outcome { kPeriod, kInvalidNumber, kInvalidDate };

struct Expected {
  Outcome outcome = Outcome::kPeriod;
  long start = 0, end = 0;
  std::string Pfad, ZielPfad;
};

// Walks the input with one shared position: three numbers and a date check for the start, the same
// for the end, then two lines. The first failure decides, so a first triple that is no date gives
// kInvalidDate even when the fourth number is invalid.
Expected Predict(const std::string& bytes) {
  std::string in = reference::VisibleInput(bytes);
  std::size_t pos = 0;
  Expected e;
  long* days[2] = {&e.start, &e.end};
  for (long* day : days) {
    reference::Number n[3];
    for (auto& number : n) {
      number = reference::ReadNumber(in, &pos);
      if (number.invalid) {
        e.outcome = Outcome::kInvalidNumber;
        return e;
      }
    }
    std::optional<long> value =
        reference::DayNumber(n[0].value, n[1].value, n[2].value);
    if (!value) {
      e.outcome = Outcome::kInvalidDate;
      return e;
    }
    *day = *value;
  }
  e.Pfad = reference::ReadLine(in, &pos);
  e.ZielPfad = reference::ReadLine(in, &pos);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dialogue's console lines go nowhere.
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  platform::StartProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Expected expected = Predict(bytes);
  // A new reader for each input drops whatever the previous dialogue left unread.
  platform::StandardInput() = platform::ByteReader(bytes);
  platform::TakeIoResult();
  try {
    // The fixed argument leaves the input bytes as the thing that varies between runs.
    Period period = HoldDialogue(42493.5);
    Check(expected.outcome == Outcome::kPeriod);
    Check(period.datumZeitstart == static_cast<double>(expected.start));
    Check(period.datumZeitende == static_cast<double>(expected.end));
    // July 1 to August 1 must give 31, equal days 0, and an end before the start a negative count.
    Check(period.AnzahlTage == expected.end - expected.start);
    Check(period.Pfad == expected.Pfad);
    Check(period.ZielPfad == expected.ZielPfad);
  } catch (const EInOutError& e) {
    // A caught exception must match the predicted kind; one of an unrelated type is not caught
    // here and ends the fuzzer as a crash.
    Check(expected.outcome == Outcome::kInvalidNumber && e.ErrorCode() == 106);
  } catch (const EConvertError& e) {
    Check(expected.outcome == Outcome::kInvalidDate &&
          e.Message() == "Ungültiges Argument zum Codieren des Datums");
  }
  platform::ConsoleFlush();
  platform::TakeIoResult();
  return 0;
}
