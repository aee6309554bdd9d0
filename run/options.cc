/*
 * Turns the words of a command line into a CommandLine and supplies the German texts around it:
 * usage errors, the quoting hint, help and version. ParseCommandLine hands the words to a Parser,
 * which walks them once, resolves options to rows of kOptions, applies them in Take and sets the
 * operands aside. What depends on several options waits for the end of the walk: first the default
 * duration, then the check against the files' step, then the operands. A failure is recorded in
 * result_ and ends the walk and the later checks, so the first error is the one reported.
 * DirectoryError is a separate step, since parsing itself never looks at the disk.
 */
#include "run/options.h"

#include <algorithm>
#include <optional>

#include "base/calendar.h"
#include "platform/platform.h"
#include "products/products.h"
#include "run/program_data.h"
#include "rw/hourly_names.h"

namespace {

// "'word'", as the messages quote what was given.
std::string Quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

// A day given as YYYY-MM-DD: four digits, two, two, and a day that exists.
std::optional<double> ParseDay(std::string_view text) {
  // The length is tested first, so that positions 4 and 7 exist. 2016-7-01 has nine characters and
  // is refused here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
  int fields[3] = {0, 0, 0};
  int field = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    // Comparing with '0' and '9' also keeps out signs and blanks, which a library conversion might
    // accept.
    if (text[i] < '0' || text[i] > '9') return {};
    fields[field] = fields[field] * 10 + (text[i] - '0');
  }
  // Fields have at most four digits, so none exceeds 9999 and the casts to 16 bits below lose
  // nothing. A well-formed day that does not exist, such as 2015-02-29, ends here.
  if (!IsValidDay(fields[0], fields[1], fields[2])) return {};
  return EncodeDay(static_cast<std::uint16_t>(fields[0]),
                   static_cast<std::uint16_t>(fields[1]),
                   static_cast<std::uint16_t>(fields[2]));
}

// A duration: a number of hours of one or two digits, bare or with "h"
// after it (6, 6h), or of minutes of up to four digits with "min" after it
// (30min); above 0 and at most 72 hours. In minutes.
std::optional<int> ParseDuration(std::string_view item) {
  // A bare number is read as hours; only the suffix "min" changes both the unit and the number of
  // digits allowed.
  int unit = 60;
  std::size_t most_digits = 2;
  if (item.ends_with("min")) {
    // One suffix is removed and no more: 1h30min leaves 1h30, whose 'h' then fails the digit test.
    item.remove_suffix(3);
    unit = 1;
    most_digits = 4;
  } else if (item.ends_with('h')) {
    item.remove_suffix(1);
  }
  // The limit counts leading zeros too, so 003 is refused while 0060min passes as 60. It also
  // keeps count at 9999 or below, far from overflow.
  if (item.empty() || item.size() > most_digits) return {};
  int count = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return {};
    count = count * 10 + (c - '0');
  }
  // 72h gives 72 * 60 = 4320 and just passes; 73h gives 4380 and is refused, as is a count of 0.
  const int minutes = count * unit;
  if (minutes < 1 || minutes > kLongestMinutes) return {};
  return minutes;
}

// A list such as 15min,1h,6,24h: durations given in any order; each counts
// once, however it is written (60min and 1h alike).
std::optional<std::vector<int>> ParseDurations(std::string_view text) {
  std::vector<int> minutes;
  std::size_t start = 0;
  // One item more than there are commas is read, so the gap in "1,,3" and the end of "1," reach
  // ParseDuration as empty items and the whole list is refused.
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::optional<int> k = ParseDuration(text.substr(
        start, comma == std::string_view::npos ? comma : comma - start));
    if (!k) return {};
    minutes.push_back(*k);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // std::unique removes only equal neighbours, hence the sort before it. 60min,1h,1 becomes 60,
  // 60, 60 and then a single 60; the rising order is what BatchOptions promises for durations.
  std::sort(minutes.begin(), minutes.end());
  minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
  return minutes;
}

// DURATION:MM, such as 6:35, 6h:35, 30min:12.5 or 1:12.5: the duration as
// --durations takes one, and millimetres above 0 that tenths
// give exactly (up to five digits, then a point or a comma and digits of
// which only the first may be other than 0), as the sums are in tenths.
std::optional<ExceedOption> ParseExceed(std::string_view text) {
  // The first colon divides the value. A second one, as in 6:35:1, lands in the millimetres and
  // fails their digit test.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  std::optional<int> k = ParseDuration(text.substr(0, colon));
  if (!k) return {};
  std::string_view mm = text.substr(colon + 1);
  std::size_t point = mm.find_first_of(".,");
  // Without a point or comma, `point` is npos and substr takes all that is left.
  std::string_view whole = mm.substr(0, point);
  // Five digits and one decimal reach at most 99999.9 mm, which is 999999 tenths and fits
  // std::int32_t easily.
  if (whole.empty() || whole.size() > 5) return {};
  std::int32_t tenths = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return {};
    tenths = tenths * 10 + (c - '0');
  }
  // Whole millimetres become tenths before the fraction is added: 12.5 goes from 12 to 120 to 125.
  tenths *= 10;
  if (point != std::string_view::npos) {
    std::string_view fraction = mm.substr(point + 1);
    if (fraction.empty()) return {};
    for (std::size_t i = 0; i < fraction.size(); ++i) {
      char c = fraction[i];
      // The first digit of the fraction counts; those after it must be 0. 12.50 is thus 125
      // tenths, while 12.55 is refused rather than rounded.
      if (c < '0' || c > '9' || (i > 0 && c != '0')) return {};
      if (i == 0) tenths += c - '0';
    }
  }
  // Values such as 0 and 0.0 are well formed but give no threshold above 0.
  if (tenths <= 0) return {};
  return ExceedOption{*k, tenths};
}

// A directory as given, ending in a separator unless it is empty.
std::string DirectoryName(std::string_view given, char separator) {
  std::string name(given);
  // Either slash counts as an ending, whatever `separator` is. An empty name must stay empty: with
  // a '/' added, the working directory would turn into the root.
  if (!name.empty() && name.back() != '/' && name.back() != '\\') {
    name += separator;
  }
  return name;
}

// Decides who owns the word after an option. With kOperand it belongs to the option even if it
// begins with '-': "-d -3" is a malformed duration, not an unknown option.
enum class Takes { kNothing, kOperand };

// One row per option. long_name is also the key by which Take picks its branch, so a new or
// renamed row needs the matching change there.
struct OptionRule {
  std::string_view long_name;
  char short_name;  // 0: none
  Takes takes;
};

// The order of the rows is visible to users: FindLong lists the candidates of an ambiguous
// abbreviation in it.
constexpr OptionRule kOptions[] = {
    {"durations", 'd', Takes::kOperand},
    {"hour-of-max", 0, Takes::kNothing},
    {"valid-hours", 0, Takes::kNothing},
    {"nodata", 0, Takes::kNothing},
    {"decimal-point", 0, Takes::kNothing},
    {"split", 0, Takes::kOperand},
    {"format", 0, Takes::kOperand},
    {"exceed", 0, Takes::kOperand},
    {"mm", 0, Takes::kNothing},
    {"product", 0, Takes::kOperand},
    {"verbose", 'v', Takes::kNothing},
    {"quiet", 'q', Takes::kNothing},
    {"help", 'h', Takes::kNothing},
    {"version", 'V', Takes::kNothing},
};

// The state of a single parse. i_ is shared by the loop in Parse and the methods that consume an
// option's operand, and result_ holds the verdict along with the options. Nothing is reset, so an
// instance serves one call of Parse.
class Parser {
 public:
  Parser(const std::vector<std::string>& args, char separator)
      : args_(args), separator_(separator) {}

  CommandLine Parse() {
    std::vector<std::string_view> operands;
    bool options_end = false;
    // i_ is a member because LongOption and ShortOptions advance it past an operand they take. For
    // "-d 6 X" it goes from 0 to 1 in ShortOptions and to 2 here.
    for (i_ = 0; i_ < args_.size() && !failed(); ++i_) {
      std::string_view word = args_[i_];
      // The empty word and a lone "-" are operands by their length, which is tested before word[0]
      // is read. This lets an empty archive name stand for the working directory.
      if (options_end || word.size() < 2 || word[0] != '-') {
        operands.push_back(word);
        if (word.find('"') != std::string_view::npos)
          result_.quote_in_operand = true;
      } else if (word == "--") {
        options_end = true;
      } else if (word[1] == '-') {
        LongOption(word.substr(2));
      } else {
        ShortOptions(word.substr(1));
      }
      // Leaving here skips the checks below, so that --help needs no period or archive.
      if (result_.action == CommandLine::Action::kHelp ||
          result_.action == CommandLine::Action::kVersion) {
        return result_;
      }
    }
    // Without --durations, the maxima of the files' single steps.
    if (!durations_given_)
      result_.options.durations = {StepMinutesOf(result_.options)};
    // The steps are checked ahead of the operands, so an unsuitable duration is reported before a
    // bad date. The default duration is one step and passes.
    if (!failed()) CheckSteps();
    if (!failed()) Operands(operands);
    return result_;
  }

 private:
  bool failed() const {
    return result_.action == CommandLine::Action::kUsageError;
  }
  // Returns nothing so that callers can write `return Fail(...)`. A second call would overwrite
  // the first message; callers therefore leave at once and Parse looks at failed() before going
  // on.
  void Fail(std::string error) {
    result_.action = CommandLine::Action::kUsageError;
    result_.error = std::move(error);
  }

  // A long option by its full name or by a beginning that only one of the
  // names has; a full name wins over the longer names it begins.
  const OptionRule* FindLong(std::string_view name) {
    std::vector<const OptionRule*> candidates;
    for (const OptionRule& rule : kOptions) {
      // Returns even if earlier rows are already among the candidates, which is how a full name
      // wins.
      if (rule.long_name == name) return &rule;
      // An empty name begins every name; without this test "--=6" would be called ambiguous rather
      // than unknown.
      if (!name.empty() && rule.long_name.starts_with(name))
        candidates.push_back(&rule);
    }
    std::string shown = Quoted("--" + std::string(name));
    if (candidates.empty()) {
      Fail("unbekannte Option " + shown);
      return nullptr;
    }
    if (candidates.size() > 1) {
      std::string names;
      for (const OptionRule* rule : candidates) {
        names += (names.empty() ? "" : ", ") +
                 Quoted("--" + std::string(rule->long_name));
      }
      Fail("mehrdeutige Option " + shown + " (möglich: " + names + ")");
      return nullptr;
    }
    return candidates.front();
  }

  void LongOption(std::string_view body) {
    // Only the first '=' divides the word, so a value may hold others. Without one, `equals` is
    // npos and the whole body is the name.
    std::size_t equals = body.find('=');
    const OptionRule* rule = FindLong(body.substr(0, equals));
    // FindLong has already recorded the error.
    if (rule == nullptr) return;
    // Messages name the option in full, however it was abbreviated.
    std::string shown = "--" + std::string(rule->long_name);
    if (rule->takes == Takes::kNothing) {
      if (equals != std::string_view::npos) {
        return Fail("Option " + shown + " erwartet keinen Wert");
      }
      return Take(*rule, {});
    }
    if (equals != std::string_view::npos) {
      // "--format=" passes on an empty value, which Take then judges; it is not treated as a
      // missing one.
      return Take(*rule, body.substr(equals + 1));
    }
    if (i_ + 1 >= args_.size()) {
      return Fail("Option " + shown + " erwartet einen Wert");
    }
    // Steps onto the operand; the increment in Parse then moves past it.
    Take(*rule, args_[++i_]);
  }

  // One or more short options after a '-'; one that takes an operand takes
  // the rest of the word, or else the next word.
  void ShortOptions(std::string_view letters) {
    for (std::size_t j = 0; j < letters.size(); ++j) {
      const OptionRule* found = nullptr;
      for (const OptionRule& rule : kOptions) {
        // Rows without a short form hold 0, which must not match a NUL character inside the word.
        if (rule.short_name != 0 && rule.short_name == letters[j]) {
          found = &rule;
        }
      }
      if (found == nullptr) {
        return Fail("unbekannte Option " +
                    Quoted("-" + std::string(1, letters[j])));
      }
      if (found->takes == Takes::kNothing) {
        Take(*found, {});
        // Stops the bundle at an error, at help or at version: in -vh verbose is set before help
        // ends the word, and letters after the 'h' are not looked at.
        if (failed() || result_.action != CommandLine::Action::kRun) return;
        continue;
      }
      // The rest of the word is the operand as it stands, without an '=' being removed: -d12 gives
      // 12, but -d=6 gives "=6", which is refused.
      if (j + 1 < letters.size()) return Take(*found, letters.substr(j + 1));
      if (i_ + 1 >= args_.size()) {
        return Fail("Option -" + std::string(1, letters[j]) +
                    " erwartet einen Wert");
      }
      return Take(*found, args_[++i_]);
    }
  }

  // Applies one recognised option to result_.options, or fails and quotes the value. Short forms
  // and abbreviations arrive here under the same full name. When an option is repeated, the last
  // duration list, split, format or product stands, whereas thresholds accumulate.
  void Take(const OptionRule& rule, std::string_view value) {
    BatchOptions& o = result_.options;
    std::string_view name = rule.long_name;
    if (name == "durations") {
      std::optional<std::vector<int>> minutes = ParseDurations(value);
      if (!minutes) {
        return Fail("ungültige Dauern " + Quoted(value) +
                    " (wie 5min, 1h oder 6, bis 72h, mit Kommas getrennt)");
      }
      o.durations = std::move(*minutes);
      // The list alone cannot show whether it was given, since it starts out as {60}. Parse fills
      // in the default only after the walk, when the product is settled.
      durations_given_ = true;
    } else if (name == "split") {
      if (value == "month") {
        o.split = Split::kMonth;
      } else if (value == "season") {
        o.split = Split::kSeason;
      } else if (value == "year") {
        o.split = Split::kYear;
      } else {
        return Fail("ungültige Aufteilung " + Quoted(value) +
                    " (month, season oder year)");
      }
    } else if (name == "format") {
      if (value == "asc") {
        o.format = ResultFormat::kAsc;
      } else if (value == "tif") {
        o.format = ResultFormat::kTif;
      } else if (value == "nc") {
        o.format = ResultFormat::kNc;
      } else {
        return Fail("ungültiges Format " + Quoted(value) +
                    " (asc, tif oder nc)");
      }
    } else if (name == "product") {
      std::optional<Product> product = ProductNamed(value);
      if (!product) {
        return Fail("ungültiges Produkt " + Quoted(value) +
                    " (rw, radklim-rw, yw oder radklim-yw)");
      }
      o.product = *product;
    } else if (name == "exceed") {
      std::optional<ExceedOption> exceed = ParseExceed(value);
      if (!exceed) {
        return Fail("ungültige Schwelle " + Quoted(value) +
                    " (DAUER:MM wie 6:35, 1h:12.5 oder 30min:20; bis 72h, "
                    "mm über 0 auf Zehntel genau)");
      }
      // Inserting at the lower bound keeps the thresholds sorted by minutes, then tenths, and a
      // duplicate can only sit at that very place. With {60,250} and {1440,500} present, 1:12.5
      // goes in front as {60,125}.
      auto at = std::lower_bound(o.exceed.begin(), o.exceed.end(), *exceed);
      if (at == o.exceed.end() || *at != *exceed) o.exceed.insert(at, *exceed);
    } else if (name == "hour-of-max") {
      o.hour_of_max = true;
    } else if (name == "valid-hours") {
      o.valid_hours = true;
    } else if (name == "nodata") {
      o.nodata = true;
    } else if (name == "decimal-point") {
      o.decimal_point = true;
    } else if (name == "mm") {
      o.mm = true;
    } else if (name == "verbose") {
      o.verbose = true;
    } else if (name == "quiet") {
      o.quiet = true;
    } else if (name == "help") {
      result_.action = CommandLine::Action::kHelp;
    } else if (name == "version") {
      result_.action = CommandLine::Action::kVersion;
    }
  }

  // Every duration, of the sums and of the thresholds, a whole number of
  // the files' steps: checked once every option is read, whichever came
  // first.
  void CheckSteps() {
    const BatchOptions& o = result_.options;
    const int step = StepMinutesOf(o);
    // A copy, so that the thresholds' durations join the check without becoming durations of the
    // sums. They come last, so a bad duration of the sums is reported first.
    std::vector<int> durations = o.durations;
    for (const ExceedOption& e : o.exceed) durations.push_back(e.minutes);
    for (int minutes : durations) {
      // With 5-minute files 15min passes and 7min leaves 2; with hourly files 90min leaves 30.
      if (minutes % step != 0) {
        return Fail("ungültige Dauer " + Quoted(DurationText(minutes)) +
                    " (ein Vielfaches des Zeitschritts der Dateien, " +
                    std::to_string(step) + " Minuten)");
      }
    }
  }

  void Operands(const std::vector<std::string_view>& operands) {
    static constexpr std::string_view kNames[] = {"START", "ENDE", "ARCHIV"};
    if (operands.size() < 3) {
      // The number of operands present is the index of the first one absent, so kNames must keep
      // the order of the command line and the three entries the test above allows for.
      return Fail("fehlender Operand " + std::string(kNames[operands.size()]));
    }
    if (operands.size() > 4) {
      return Fail("überzähliger Operand " + Quoted(operands[4]));
    }
    BatchOptions& o = result_.options;
    std::optional<double> start = ParseDay(operands[0]);
    if (!start) {
      return Fail("ungültiges Datum " + Quoted(operands[0]) +
                  " (erwartet JJJJ-MM-TT)");
    }
    std::optional<double> end = ParseDay(operands[1]);
    if (!end) {
      return Fail("ungültiges Datum " + Quoted(operands[1]) +
                  " (erwartet JJJJ-MM-TT)");
    }
    // The end day is not part of the period, so an equal start and end would leave no day to scan.
    if (*end <= *start) {
      return Fail("das Ende " + std::string(operands[1]) +
                  " liegt nicht nach dem Beginn " + std::string(operands[0]));
    }
    o.datumZeitstart = *start;
    o.datumZeitende = *end;
    o.AnzahlTage = DayCount(*start, *end);
    // The result directory is optional; without a fourth operand ZielPfad keeps its empty default,
    // the working directory.
    o.Pfad = DirectoryName(operands[2], separator_);
    if (operands.size() == 4)
      o.ZielPfad = DirectoryName(operands[3], separator_);
  }

  // A reference, and the operands and option values are views into its strings. The caller's words
  // must stay unchanged until Parse returns; what the result keeps is copied into strings.
  const std::vector<std::string>& args_;
  char separator_;
  std::size_t i_ = 0;
  CommandLine result_;
  bool durations_given_ = false;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             char separator) {
  return Parser(args, separator).Parse();
}

int StepMinutesOf(const BatchOptions& options) {
  return StepMinutes(options.product);
}

int UnitDecimalsOf(const BatchOptions& options) {
  // Any step other than an hour counts as having hundredths, so a product with a new step has to
  // be considered here too.
  return StepMinutesOf(options) == 60 ? 1 : 2;
}

std::string DurationText(int minutes) {
  // 120 becomes 2h, while 90 and 125 stay in minutes, so no duration is shown rounded.
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
  return std::to_string(minutes) + "min";
}

std::string UsageErrorLine(std::string_view error) {
  return "rwmaxima: " + std::string(error) + "; mehr mit 'rwmaxima --help'";
}

std::string QuotingHint(const CommandLine& command) {
  // Looks at the flag and the platform, not at the action: whether a usage error took place is for
  // the caller to know.
  if (!command.quote_in_operand || platform::NamesMayHoldQuotes()) return {};
  return "rwmaxima: ein Ordner mit Leerzeichen steht in Anführungszeichen, "
         "mit oder ohne \\ am Ende: \"D:\\Radar Daten\\\" oder "
         "\"D:\\Radar Daten\"";
}

std::string HelpText() {
  // Written by hand rather than built from kOptions, so a new option must be described here as
  // well. Each line of output has to stay below 80 characters, counted as characters and not as
  // UTF-8 bytes; the breaks between the literals do not show in it.
  return "Aufruf: rwmaxima [OPTION]... START ENDE ARCHIV [ERGEBNISORDNER]\n"
         "Sucht in den stündlichen RADOLAN-RW-Dateien unter ARCHIV vom Tag "
         "START\n"
         "bis vor den Tag ENDE (beide JJJJ-MM-TT) je Zelle die Maxima und "
         "schreibt\n"
         "sie als ESRI-ASCII-Raster mit .prj-Datei in ERGEBNISORDNER "
         "(Vorgabe:\n"
         "der aktuelle Ordner). Ohne Argumente fragt rwmaxima im Dialog.\n"
         "\n"
         "Jede Stunde wird in ARCHIV/JJJJ/MM/, dann in ARCHIV/ gesucht (Minute "
         "50, dann\n"
         "45; auch .gz), dann im Monatsarchiv RW[-]JJJJMM.tar[.gz] in "
         "ARCHIV/JJJJ/MM/,\n"
         "ARCHIV/JJJJ/ oder ARCHIV/, auch in dessen Tagesarchiven "
         "RWJJJJMMTT.tar[.gz].\n"
         "Mit --product=radklim-rw heißt die Stunde\n"
         "raa01-rw2017.002_10000-JJMMTThh50-dwd---bin, ihr Monatsarchiv\n"
         "RW2017.002_JJJJMM.tar.gz. Mit yw und radklim-yw werden je Tag 288 "
         "Schritte\n"
         "gesucht (Minute 00 bis 55; auch .gz), dann im Tagesarchiv "
         "YW-JJMMTT.tar[.gz]\n"
         "(yw) in ARCHIV/JJJJ/MM/, ARCHIV/JJJJ/ oder ARCHIV/, oder im "
         "Monatsarchiv\n"
         "YW2017.002_JJJJMM.tar aus Tagesarchiven YW2017.002_JJJJMMTT.tar.gz\n"
         "(radklim-yw).\n"
         "\n"
         "  -d, --durations=LISTE  Dauern, mit Kommas getrennt: Minuten wie "
         "5min oder\n"
         "                         30min, Stunden wie 6h oder 6, bis 72h, je "
         "ein\n"
         "                         Vielfaches des Zeitschritts der Dateien "
         "(RW:\n"
         "                         1h): je Zelle die größte Summe so vieler\n"
         "                         aufeinander folgender Schritte; die "
         "Ergebnisse\n"
         "                         heißen nach ganzen Stunden (_6h), sonst "
         "nach\n"
         "                         Minuten (_90min), die eines Schritts ohne "
         "Zusatz\n"
         "                         (Vorgabe: ein Schritt)\n"
         "      --hour-of-max      je Dauer die Stunde (JJJJMMTTHH, UTC), die "
         "das\n"
         "                         erste Fenster mit dem Maximum beendet; bei\n"
         "                         5-Minuten-Schritten deren Tag (JJJJMMTT, "
         "_Tag)\n"
         "                         und Uhrzeit (hhmm, _Uhrzeit)\n"
         "      --valid-hours      je Zelle die Zahl der Stunden (_Stunden), "
         "bei\n"
         "                         5-Minuten-Schritten der Schritte "
         "(_Schritte),\n"
         "                         mit gültigem Wert\n"
         "      --nodata           Zellen ohne vollständiges Fenster als\n"
         "                         NODATA_VALUE (-1) statt 0\n"
         "      --decimal-point    die Eckkoordinaten (und mit --mm die "
         "Werte) mit\n"
         "                         Punkt statt Komma\n"
         "      --mm               Maxima und Summen in Millimetern mit "
         "Dezimalen\n"
         "                         (RW: eine) statt ganzzahlig in Zehntel-mm;\n"
         "                         GeoTIFF mit GDALs Skala 0.1, NetCDF stets "
         "mit\n"
         "                         scale_factor\n"
         "      --split=EINHEIT    eigene Ergebnisse je Kalendermonat "
         "(month),\n"
         "                         meteorologische Jahreszeit (season: DJF,\n"
         "                         MAM, JJA, SON; der Dezember zum Winter des\n"
         "                         folgenden Jahres, 2017-DJF) oder\n"
         "                         Kalenderjahr (year)\n"
         "      --exceed=DAUER:MM  je Zelle die Zahl der Episoden, in denen "
         "die "
         "Summe\n"
         "                         der DAUER (wie bei -d) MM mm erreichte "
         "(etwa\n"
         "                         6:35, 1h:12.5 oder 30min:20; wiederholbar); "
         "eine\n"
         "                         Episode endet am ersten Fenster darunter "
         "oder\n"
         "                         unvollständig\n"
         "      --format=FORM      die Ergebnisse als ESRI-ASCII-Raster mit "
         ".prj-Datei\n"
         "                         (asc, Vorgabe), als GeoTIFF (tif) oder als\n"
         "                         NetCDF (nc); mit --split je Ergebnis eine\n"
         "                         Datei mit jedem Abschnitt als Band (tif)\n"
         "                         oder Zeitschritt (nc)\n"
         "      --product=PRODUKT  die Dateien, die gesucht werden: die "
         "stündlichen\n"
         "                         RW (rw, Vorgabe) oder RADKLIM-RW "
         "(radklim-rw),\n"
         "                         die 5-minütigen YW (yw) oder RADKLIM-YW\n"
         "                         (radklim-yw); siehe oben\n"
         "  -v, --verbose          die Zeile jeder Stunde auf der "
         "Standardausgabe\n"
         "  -q, --quiet            keine Fortschrittszeile\n"
         "  -h, --help             diese Hilfe\n"
         "  -V, --version          die Version\n"
         "\n"
         "Beispiel: rwmaxima -d 1,6,24 --hour-of-max 2016-01-01 2026-01-01 \\\n"
         "            /data/rw /data/maxima\n"
         "Exit-Status: 0 fertig, 1 Fehler, 2 falscher Aufruf, 3 keine Stunde "
         "gefunden.\n";
}

std::string VersionText() {
  return "rwmaxima " + std::string(kProgramVersion) + "\n";
}

// The archive is looked at first, so when both directories are absent only that one is named.
std::string DirectoryError(const BatchOptions& options) {
  // An empty name is the working directory.
  if (!options.Pfad.empty() && !platform::DirectoryExists(options.Pfad)) {
    return "Archiv-Ordner " + Quoted(options.Pfad) + " nicht gefunden";
  }
  if (!options.ZielPfad.empty() &&
      !platform::DirectoryExists(options.ZielPfad)) {
    return "Ergebnis-Ordner " + Quoted(options.ZielPfad) + " nicht gefunden";
  }
  return {};
}
