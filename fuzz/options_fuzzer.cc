// Arbitrary command lines (the words of the input, parted by LF) read as a
// batch run's options: what the reading promises of every outcome.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "run/options.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool EndsInSeparator(const std::string& name) {
  return name.empty() || name.back() == '/' || name.back() == '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    words.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  CommandLine line = ParseCommandLine(words, '/');
  CommandLine again = ParseCommandLine(words, '/');
  Check(line.action == again.action && line.error == again.error);
  switch (line.action) {
    case CommandLine::Action::kRun: {
      const BatchOptions& o = line.options;
      Check(line.error.empty());
      Check(!o.durations.empty());
      for (std::size_t i = 0; i < o.durations.size(); ++i) {
        // Minutes, whole steps of the files, at most 72 hours.
        Check(o.durations[i] >= 1 && o.durations[i] <= kLongestMinutes);
        Check(o.durations[i] % StepMinutesOf(o) == 0);
        if (i > 0) Check(o.durations[i - 1] < o.durations[i]);
      }
      // Thresholds in tenths that the sums can reach, each once, in order.
      for (std::size_t i = 0; i < o.exceed.size(); ++i) {
        Check(o.exceed[i].minutes >= 1 &&
              o.exceed[i].minutes <= kLongestMinutes);
        Check(o.exceed[i].minutes % StepMinutesOf(o) == 0);
        Check(o.exceed[i].tenths >= 1 && o.exceed[i].tenths <= 999999);
        if (i > 0) Check(o.exceed[i - 1] < o.exceed[i]);
      }
      Check(o.datumZeitende > o.datumZeitstart);
      Check(o.AnzahlTage == DayCount(o.datumZeitstart, o.datumZeitende));
      Check(EndsInSeparator(o.Pfad) && EndsInSeparator(o.ZielPfad));
      break;
    }
    case CommandLine::Action::kUsageError:
      // One line: the words hold no LF, and the reading adds none.
      Check(!line.error.empty());
      Check(UsageErrorLine(line.error).find('\n') == std::string::npos);
      break;
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
      Check(line.error.empty());
      break;
  }
  return 0;
}
