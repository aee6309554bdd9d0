/*
 * Checks the command line parser and the texts that go with it: durations as named in messages,
 * the usage error line, the quoting hint and the help. Tables of cases hold the words as a shell
 * would hand them over, next to the options or the exact message expected, and a loop parses each
 * row afresh. Messages are compared as whole strings, so a change of wording in the parser has to
 * be made here too. Directories named in the rows need not exist, because parsing does not look at
 * the disk. The one thing asked of the system is whether its names may hold a '"'.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/calendar.h"
#include "platform/platform.h"

namespace {

using Words = std::vector<std::string>;
using Action = CommandLine::Action;

// Fixes the separator to '/', so that the directories expected below are the same on every
// platform.
CommandLine Parse(const Words& words) { return ParseCommandLine(words, '/'); }

// Durations in hours as the options hold them, in minutes.
std::vector<int> Minutes(const std::vector<int>& hours) {
  std::vector<int> minutes;
  for (int h : hours) minutes.push_back(h * 60);
  return minutes;
}

// Covers the separator added to a directory, one already there in either style, and the empty name
// that stays empty. The rows share one period, whose end day is not counted: from 1 to 3 July are
// two days.
TEST(ParseCommandLine, OperandsGiveThePeriodAndTheDirectories) {
  static const struct {
    Words words;
    const char* Pfad;
    const char* ZielPfad;
  } kCases[] = {
      {{"2016-07-01", "2016-07-03", "/data/rw"}, "/data/rw/", ""},
      {{"2016-07-01", "2016-07-03", "/data/rw/", "out"}, "/data/rw/", "out/"},
      {{"2016-07-01", "2016-07-03", "d:\\rw\\", "d:\\out\\"},
       "d:\\rw\\",
       "d:\\out\\"},
      {{"2016-07-01", "2016-07-03", "", ""}, "", ""},
      // After "--" a word that starts with '-' is an operand.
      {{"--", "2016-07-01", "2016-07-03", "-rw"}, "-rw/", ""},
      {{"2016-07-01", "--", "2016-07-03", "-rw", "-out"}, "-rw/", "-out/"},
  };
  for (const auto& c : kCases) {
    CommandLine line = Parse(c.words);
    // An assertion rather than an expectation: after a refusal the options were never filled in
    // from the operands, and comparing them would only bury the parser's own message.
    ASSERT_EQ(line.action, Action::kRun) << line.error << " " << c.words[0];
    EXPECT_EQ(line.options.datumZeitstart, EncodeDay(2016, 7, 1));
    EXPECT_EQ(line.options.datumZeitende, EncodeDay(2016, 7, 3));
    EXPECT_EQ(line.options.AnzahlTage, 2);
    EXPECT_EQ(line.options.Pfad, c.Pfad);
    EXPECT_EQ(line.options.ZielPfad, c.ZielPfad);
  }
}

// Each row states all the fields it checks, not only those its options change, so an option that
// touched a neighbour's field would show up as well.
TEST(ParseCommandLine, EveryOptionInItsForms) {
  const Words kPeriod = {"2015-12-31", "2016-03-01", "rw"};
  static const struct {
    Words options;
    // In hours, for short rows; Minutes converts them before the comparison. {1} is the default of
    // a single step of hourly files.
    std::vector<int> durations;
    bool hour_of_max, valid_hours, nodata, decimal_point;
    Split split;
    bool verbose, quiet;
  } kCases[] = {
      {{}, {1}, false, false, false, false, Split::kNone, false, false},
      {{"--durations", "24,1,6,3"},
       {1, 3, 6, 24},
       false,
       false,
       false,
       false,
       Split::kNone,
       false,
       false},
      {{"--durations=72,72,1"},
       {1, 72},
       false,
       false,
       false,
       false,
       Split::kNone,
       false,
       false},
      {{"-d", "2"},
       {2},
       false,
       false,
       false,
       false,
       Split::kNone,
       false,
       false},
      {{"-d12"}, {12}, false, false, false, false, Split::kNone, false, false},
      {{"-vd", "3"},
       {3},
       false,
       false,
       false,
       false,
       Split::kNone,
       true,
       false},
      {{"--hour-of-max", "--valid-hours", "--nodata", "--decimal-point"},
       {1},
       true,
       true,
       true,
       true,
       Split::kNone,
       false,
       false},
      {{"--split", "month"},
       {1},
       false,
       false,
       false,
       false,
       Split::kMonth,
       false,
       false},
      {{"--split=year"},
       {1},
       false,
       false,
       false,
       false,
       Split::kYear,
       false,
       false},
      {{"--split=season"},
       {1},
       false,
       false,
       false,
       false,
       Split::kSeason,
       false,
       false},
      {{"-v", "-q"}, {1}, false, false, false, false, Split::kNone, true, true},
      {{"-qv"}, {1}, false, false, false, false, Split::kNone, true, true},
      {{"--verbose", "--quiet"},
       {1},
       false,
       false,
       false,
       false,
       Split::kNone,
       true,
       true},
  };
  for (const auto& c : kCases) {
    // Options stand before, between and after the operands alike.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      // Every position starts from a fresh copy of the period. Position 0 puts the options in
      // front, 1 between START and ENDE, and 3 behind the archive, where an option's operand is
      // the last word of all.
      Words words = kPeriod;
      words.insert(words.begin() + static_cast<long>(at), c.options.begin(),
                   c.options.end());
      CommandLine line = Parse(words);
      // The whole command line goes into the failure message, since a row runs three times and its
      // options alone would not tell which position failed.
      std::string shown;
      for (const std::string& w : words) shown += w + " ";
      ASSERT_EQ(line.action, Action::kRun) << shown << line.error;
      const BatchOptions& o = line.options;
      EXPECT_EQ(o.durations, Minutes(c.durations)) << shown;
      EXPECT_EQ(o.hour_of_max, c.hour_of_max) << shown;
      EXPECT_EQ(o.valid_hours, c.valid_hours) << shown;
      EXPECT_EQ(o.nodata, c.nodata) << shown;
      EXPECT_EQ(o.decimal_point, c.decimal_point) << shown;
      EXPECT_EQ(o.split, c.split) << shown;
      EXPECT_EQ(o.verbose, c.verbose) << shown;
      EXPECT_EQ(o.quiet, c.quiet) << shown;
      // One day of December, 31 of January and 29 of February, 2016 being a leap year, make 61.
      // The count also shows that no option swallowed an operand.
      EXPECT_EQ(o.AnzahlTage, 61) << shown;
    }
  }
}

// Different spellings of one duration must come out as the same number of minutes. 0060min and 01h
// use up the digits allowed with leading zeros, 4320min is the upper limit itself, and
// 72h,1h,3,120min shows the sorting across units.
TEST(ParseCommandLine, DurationsTakeMinutesAndHoursAndHoldMinutes) {
  // The files are hourly: every duration a whole number of hours.
  static const struct {
    const char* value;
    std::vector<int> minutes;
  } kCases[] = {
      {"6h", {360}},
      {"6", {360}},
      {"60min", {60}},
      {"60min,1h,1", {60}},
      {"72h,1h,3,120min", {60, 120, 180, 4320}},
      {"4320min", {4320}},
      {"0060min", {60}},
      {"01h", {60}},
      {"180min,24h", {180, 1440}},
  };
  for (const auto& c : kCases) {
    CommandLine line = Parse({"-d", c.value, "2016-07-01", "2016-07-03", "rw"});
    ASSERT_EQ(line.action, Action::kRun) << c.value << " " << line.error;
    EXPECT_EQ(line.options.durations, c.minutes) << c.value;
  }
}

// The durations here are well formed and within 72 hours, so they pass ParseDurations or
// ParseExceed and fail only in CheckSteps. 4319min is one below the limit yet leaves 59 over a
// whole hour; for 5-minute files 7min and 12min each leave 2.
TEST(ParseCommandLine, DurationsAndThresholdsOffTheFilesStepAreUsageErrors) {
  // Checked once every option is read, whatever stands after them; the
  // first duration of the sums, then of the thresholds, named as results
  // name it.
  static const struct {
    Words options;
    const char* error;
  } kCases[] = {
      {{"-d", "5min"},
       "ungültige Dauer '5min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"-d", "1,90min,2"},
       "ungültige Dauer '90min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"-d", "1,4319min"},
       "ungültige Dauer '4319min' (ein Vielfaches des Zeitschritts der "
       "Dateien, 60 Minuten)"},
      {{"--exceed", "30min:12.5", "-d", "6"},
       "ungültige Dauer '30min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"-d", "1min", "--exceed", "30min:12.5"},
       "ungültige Dauer '1min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      // The step is the product's, wherever --product stands.
      {{"--product=radklim-rw", "-d", "5min"},
       "ungültige Dauer '5min' (ein Vielfaches des Zeitschritts der Dateien, "
       "60 Minuten)"},
      {{"-d", "5min,7min", "--product=yw"},
       "ungültige Dauer '7min' (ein Vielfaches des Zeitschritts der Dateien, "
       "5 Minuten)"},
      {{"--exceed", "12min:3", "--product", "radklim-yw"},
       "ungültige Dauer '12min' (ein Vielfaches des Zeitschritts der Dateien, "
       "5 Minuten)"},
  };
  for (const auto& c : kCases) {
    Words words = c.options;
    // The operands are valid in every row, so the error can come only from the options.
    for (const char* operand : {"2016-07-01", "2016-07-03", "rw"})
      words.push_back(operand);
    CommandLine line = Parse(words);
    EXPECT_EQ(line.action, Action::kUsageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
  // A bad operand after them is not reached.
  EXPECT_EQ(Parse({"-d", "5min", "2016-07-03", "2016-07-01", "rw"}).error,
            kCases[0].error);
}

// A flag given twice stays on, and a value after '=' is refused even though it looks like a yes.
TEST(ParseCommandLine, MmAsksForMillimetres) {
  static const struct {
    Words options;
    bool mm;
  } kCases[] = {
      {{}, false},
      {{"--mm"}, true},
      {{"--mm", "--decimal-point"}, true},
      {{"--mm", "--mm"}, true},
  };
  for (const auto& c : kCases) {
    Words words = c.options;
    for (const char* operand : {"2016-07-01", "2016-07-03", "rw"})
      words.push_back(operand);
    CommandLine line = Parse(words);
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.options.mm, c.mm);
  }
  EXPECT_EQ(Parse({"--mm=1"}).error, "Option --mm erwartet keinen Wert");
}

// Only whole hours are named in hours: 125 lies beyond two hours but is not a multiple of 60, so
// it stays in minutes.
TEST(DurationText, NamesWholeHoursInHoursAndTheRestInMinutes) {
  static const struct {
    int minutes;
    const char* text;
  } kCases[] = {
      {5, "5min"}, {15, "15min"},   {60, "1h"},    {90, "90min"},
      {120, "2h"}, {125, "125min"}, {1440, "24h"}, {4320, "72h"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DurationText(c.minutes), c.text);
}

// When the option is repeated the last one counts, also when one of them is abbreviated. --form
// and --fo are accepted because no other long name begins that way.
TEST(ParseCommandLine, FormatNamesTheResultsForm) {
  static const struct {
    Words options;
    ResultFormat format;
  } kCases[] = {
      {{}, ResultFormat::kAsc},
      {{"--format=asc"}, ResultFormat::kAsc},
      {{"--format", "asc"}, ResultFormat::kAsc},
      {{"--format=nc"}, ResultFormat::kNc},
      {{"--format", "nc"}, ResultFormat::kNc},
      {{"--form=asc"}, ResultFormat::kAsc},
      {{"--format=tif"}, ResultFormat::kTif},
      {{"--format", "tif", "--format=asc"}, ResultFormat::kAsc},
      {{"--format=asc", "--fo", "tif"}, ResultFormat::kTif},
  };
  for (const auto& c : kCases) {
    Words words = c.options;
    for (const char* operand : {"2016-07-01", "2016-07-03", "rw"})
      words.push_back(operand);
    CommandLine line = Parse(words);
    ASSERT_EQ(line.action, Action::kRun) << words[0] << " " << line.error;
    EXPECT_EQ(line.options.format, c.format) << words[0];
  }
}

// The step is looked up after the last option, so --product may follow the durations it governs.
// In 5min,15min,1 the bare 1 still means an hour, 60 minutes, and not one step of the files.
TEST(ParseCommandLine, ProductNamesTheFilesLookedFor) {
  // Its step is the durations' unit: one step by default, and minutes that
  // are multiples of it.
  static const struct {
    Words options;
    Product product;
    std::vector<int> durations;  // in minutes
  } kCases[] = {
      {{}, Product::kRw, {60}},
      {{"--product=rw"}, Product::kRw, {60}},
      {{"--product", "radklim-rw"}, Product::kRadklimRw, {60}},
      {{"--product=yw"}, Product::kYw, {5}},
      {{"--product", "radklim-yw"}, Product::kRadklimYw, {5}},
      {{"--prod=yw"}, Product::kYw, {5}},
      {{"--product=yw", "--product", "rw"}, Product::kRw, {60}},
      {{"-d", "5min,15min,1", "--product=radklim-yw"},
       Product::kRadklimYw,
       {5, 15, 60}},
  };
  for (const auto& c : kCases) {
    Words words = c.options;
    for (const char* operand : {"2016-07-01", "2016-07-03", "rw"})
      words.push_back(operand);
    CommandLine line = Parse(words);
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    // Three words are the operands alone, so the row without options gets an empty label instead
    // of its start date.
    const std::string shown = words.size() > 3 ? words[0] : "";
    EXPECT_EQ(line.options.product, c.product) << shown;
    EXPECT_EQ(line.options.durations, c.durations) << shown;
  }
}

// Rows with no period, or with an operand that is no date, must still give help or version,
// because Parse returns before it checks operands. In -vh the option is reached within a bundle.
TEST(ParseCommandLine, HelpAndVersionWinOverEverythingAfterThem) {
  static const struct {
    Words words;
    Action action;
  } kCases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"-V"}, Action::kVersion},
      {{"-vh"}, Action::kHelp},
      {{"2016-07-01", "--help", "--bogus"}, Action::kHelp},
      {{"--version", "no-date"}, Action::kVersion},
      // An error before them stands.
      {{"--bogus", "--help"}, Action::kUsageError},
      // After "--" they are operands.
      {{"--", "--help"}, Action::kUsageError},
  };
  for (const auto& c : kCases) {
    // Only the action is compared. For "--", "--help" the error is that a lone operand leaves ENDE
    // missing, which is not the point of this test.
    EXPECT_EQ(Parse(c.words).action, c.action) << c.words[0];
  }
}

// Rows hold just the words needed to reach one error. {"--split"} fails on its missing value
// before the missing operands could be noticed, while the rows about dates need a full set of
// three operands, since their number is checked before their content.
TEST(ParseCommandLine, UsageErrorsSayWhatIsWrong) {
  static const struct {
    // "-vx" shows that the second letter of a bundle is named alone. "-d" followed by "-3" shows
    // that the next word is taken as the operand despite its '-', so the complaint is about the
    // duration.
    Words words;
    const char* error;
  } kCases[] = {
      {{}, "fehlender Operand START"},
      {{"2016-07-01"}, "fehlender Operand ENDE"},
      {{"2016-07-01", "2016-07-03"}, "fehlender Operand ARCHIV"},
      {{"2016-07-01", "2016-07-03", "rw", "out", "more"},
       "überzähliger Operand 'more'"},
      {{"--bogus", "2016-07-01", "2016-07-03", "rw"},
       "unbekannte Option '--bogus'"},
      {{"-x", "2016-07-01", "2016-07-03", "rw"}, "unbekannte Option '-x'"},
      {{"-vx"}, "unbekannte Option '-x'"},
      {{"--durations"}, "Option --durations erwartet einen Wert"},
      {{"-d"}, "Option -d erwartet einen Wert"},
      {{"--split"}, "Option --split erwartet einen Wert"},
      {{"--nodata=yes"}, "Option --nodata erwartet keinen Wert"},
      {{"--split=week"},
       "ungültige Aufteilung 'week' (month, season oder year)"},
      {{"--split", "Month"},
       "ungültige Aufteilung 'Month' (month, season oder year)"},
      {{"--format"}, "Option --format erwartet einen Wert"},
      {{"--format=png"}, "ungültiges Format 'png' (asc, tif oder nc)"},
      {{"--format", "ASC"}, "ungültiges Format 'ASC' (asc, tif oder nc)"},
      {{"--format", "NC"}, "ungültiges Format 'NC' (asc, tif oder nc)"},
      {{"--format="}, "ungültiges Format '' (asc, tif oder nc)"},
      {{"--product"}, "Option --product erwartet einen Wert"},
      {{"--product=RW"},
       "ungültiges Produkt 'RW' (rw, radklim-rw, yw oder radklim-yw)"},
      {{"--product", "radklim"},
       "ungültiges Produkt 'radklim' (rw, radklim-rw, yw oder radklim-yw)"},
      {{"--product="},
       "ungültiges Produkt '' (rw, radklim-rw, yw oder radklim-yw)"},
      {{"--durations=0"},
       "ungültige Dauern '0' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"--durations=73"},
       "ungültige Dauern '73' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "1,,3"},
       "ungültige Dauern '1,,3' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "0min"},
       "ungültige Dauern '0min' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "4325min"},
       "ungültige Dauern '4325min' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "73h"},
       "ungültige Dauern '73h' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "12345min"},
       "ungültige Dauern '12345min' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "5m"},
       "ungültige Dauern '5m' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "1h30min"},
       "ungültige Dauern '1h30min' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "min"},
       "ungültige Dauern 'min' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "6 h"},
       "ungültige Dauern '6 h' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "6H"},
       "ungültige Dauern '6H' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "003h"},
       "ungültige Dauern '003h' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "1,"},
       "ungültige Dauern '1,' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", ""},
       "ungültige Dauern '' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "-3"},
       "ungültige Dauern '-3' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"-d", "003"},
       "ungültige Dauern '003' (wie 5min, 1h oder 6, bis 72h, mit Kommas "
       "getrennt)"},
      {{"--exceed"}, "Option --exceed erwartet einen Wert"},
      {{"2016-7-01", "2016-07-03", "rw"},
       "ungültiges Datum '2016-7-01' (erwartet JJJJ-MM-TT)"},
      {{"2015-02-29", "2016-07-03", "rw"},
       "ungültiges Datum '2015-02-29' (erwartet JJJJ-MM-TT)"},
      {{"2016-07-01", "2016-13-01", "rw"},
       "ungültiges Datum '2016-13-01' (erwartet JJJJ-MM-TT)"},
      {{"2016-07-01", "0000-01-01", "rw"},
       "ungültiges Datum '0000-01-01' (erwartet JJJJ-MM-TT)"},
      {{"01.07.2016", "2016-07-03", "rw"},
       "ungültiges Datum '01.07.2016' (erwartet JJJJ-MM-TT)"},
      {{"2016-07-01x", "2016-07-03", "rw"},
       "ungültiges Datum '2016-07-01x' (erwartet JJJJ-MM-TT)"},
      {{"2016-07-03", "2016-07-03", "rw"},
       "das Ende 2016-07-03 liegt nicht nach dem Beginn 2016-07-03"},
      {{"2016-07-03", "2016-07-01", "rw"},
       "das Ende 2016-07-01 liegt nicht nach dem Beginn 2016-07-03"},
  };
  for (const auto& c : kCases) {
    CommandLine line = Parse(c.words);
    // The expected message labels the row, as some rows have no first word to show.
    EXPECT_EQ(line.action, Action::kUsageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

// The abbreviations stop just past the point where names part: --du leaves --decimal-point behind,
// --ho leaves --help, and --verb leaves --version. --s and --q do with a single letter, since no
// second long name begins with it.
TEST(ParseCommandLine, LongOptionsMayBeShortenedWhileOnlyOneNameFits) {
  const Words kPeriod = {"2016-07-01", "2016-07-03", "rw"};
  static const struct {
    Words options;
    std::vector<int> durations;
    bool hour_of_max, valid_hours, nodata, decimal_point;
    Split split;
    bool verbose, quiet;
  } kCases[] = {
      {{"--dur", "6"},
       {6},
       false,
       false,
       false,
       false,
       Split::kNone,
       false,
       false},
      {{"--du=1,24"},
       {1, 24},
       false,
       false,
       false,
       false,
       Split::kNone,
       false,
       false},
      {{"--ho", "--va", "--no", "--de"},
       {1},
       true,
       true,
       true,
       true,
       Split::kNone,
       false,
       false},
      {{"--s=month"},
       {1},
       false,
       false,
       false,
       false,
       Split::kMonth,
       false,
       false},
      {{"--spl", "year"},
       {1},
       false,
       false,
       false,
       false,
       Split::kYear,
       false,
       false},
      {{"--verb", "--q"},
       {1},
       false,
       false,
       false,
       false,
       Split::kNone,
       true,
       true},
  };
  for (const auto& c : kCases) {
    Words words = c.options;
    // The options go in front here; the positions among the operands are tried in
    // EveryOptionInItsForms.
    words.insert(words.end(), kPeriod.begin(), kPeriod.end());
    CommandLine line = Parse(words);
    ASSERT_EQ(line.action, Action::kRun) << c.options[0] << " " << line.error;
    const BatchOptions& o = line.options;
    EXPECT_EQ(o.durations, Minutes(c.durations)) << c.options[0];
    EXPECT_EQ(o.hour_of_max, c.hour_of_max) << c.options[0];
    EXPECT_EQ(o.valid_hours, c.valid_hours) << c.options[0];
    EXPECT_EQ(o.nodata, c.nodata) << c.options[0];
    EXPECT_EQ(o.decimal_point, c.decimal_point) << c.options[0];
    EXPECT_EQ(o.split, c.split) << c.options[0];
    EXPECT_EQ(o.verbose, c.verbose) << c.options[0];
    EXPECT_EQ(o.quiet, c.quiet) << c.options[0];
  }
  // Shortened help and version act as the full names do.
  EXPECT_EQ(Parse({"--he"}).action, Action::kHelp);
  // The period is incomplete, which does not matter once version is recognised.
  EXPECT_EQ(Parse({"--vers", "2016-07-01"}).action, Action::kVersion);
}

// Candidates are listed in the order of the option table, so reordering its rows changes these
// messages. Several rows lack a period, because the error ends the parse before operands are
// counted. A word longer than a name finds nothing, as a name has to begin with the word and not
// the word with a name.
TEST(ParseCommandLine, ShortenedOptionsThatFitSeveralNamesOrNoneAreRefused) {
  static const struct {
    Words words;
    const char* error;
  } kCases[] = {
      {{"--d", "6"},
       "mehrdeutige Option '--d' (möglich: '--durations', '--decimal-point')"},
      {{"--h"},
       "mehrdeutige Option '--h' (möglich: '--hour-of-max', '--help')"},
      {{"--ve", "2016-07-01", "2016-07-03", "rw"},
       "mehrdeutige Option '--ve' (möglich: '--verbose', '--version')"},
      {{"--v=1"},
       "mehrdeutige Option '--v' (möglich: '--valid-hours', "
       "'--verbose', '--version')"},
      // A word longer than every name, or one that only starts alike.
      {{"--durationsx=6"}, "unbekannte Option '--durationsx'"},
      {{"--splits", "month"}, "unbekannte Option '--splits'"},
      {{"--=6"}, "unbekannte Option '--'"},
      // The messages of a shortened option name it in full.
      {{"--dur"}, "Option --durations erwartet einen Wert"},
      {{"--no=yes"}, "Option --nodata erwartet keinen Wert"},
      {{"--sp=week"}, "ungültige Aufteilung 'week' (month, season oder year)"},
  };
  for (const auto& c : kCases) {
    CommandLine line = Parse(c.words);
    EXPECT_EQ(line.action, Action::kUsageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

// AnzahlTage counts from the start up to, but not including, the end: 28 February to 1 March is 2
// in 2016 and 1 in 2015. The ten years from 2016 hold three leap days, 3650 + 3 = 3653. The last
// row spans the years 1 to 9999, the widest period four digits can give.
TEST(ParseCommandLine, PeriodsAcrossLeapDaysAndYears) {
  static const struct {
    const char *start, *end;
    int days;
  } kCases[] = {
      {"2016-02-28", "2016-03-01", 2},    {"2015-02-28", "2015-03-01", 1},
      {"2016-02-29", "2016-03-01", 1},    {"1999-12-31", "2000-01-01", 1},
      {"2016-01-01", "2026-01-01", 3653}, {"0001-01-01", "9999-12-31", 3652058},
  };
  for (const auto& c : kCases) {
    CommandLine line = Parse({c.start, c.end, "rw"});
    ASSERT_EQ(line.action, Action::kRun) << c.start << " " << line.error;
    EXPECT_EQ(line.options.AnzahlTage, c.days) << c.start;
  }
}

TEST(UsageErrorLine, NamesTheProgramAndTheHelp) {
  EXPECT_EQ(UsageErrorLine("unbekannte Option '-x'"),
            "rwmaxima: unbekannte Option '-x'; mehr mit 'rwmaxima --help'");
}

// The flag is set while the words are walked, before operands are judged, so it holds for a bad
// date and for one operand too many alike. Quotes in the values of -d or --split never reach it.
TEST(QuotingHint, FollowsAnOperandThatHoldsAQuote) {
  // A '"' left in an operand is a folder quoted so that its closing quote
  // became part of it; where names hold no '"', the hint says how to quote
  // one. Option values are no folders.
  static const struct {
    Words words;
    bool hint;
  } kCases[] = {
      {{"2016-07-01", "2016-07-03", "D:\\Radar Daten\" D:\\out\\"}, true},
      {{"2016-07-01", "2016-07-03", "rw", "out\"", "more"}, true},
      {{"2016-07-01\"", "2016-07-03", "rw"}, true},
      {{"--", "2016-07-01", "2016-07-03", "\"rw"}, true},
      {{"2016-07-01", "2016-07-03", "D:\\Radar Daten\\"}, false},
      {{"-d", "1\"", "2016-07-01", "2016-07-03", "rw"}, false},
      {{"--split=\"month", "2016-07-01", "2016-07-03", "rw"}, false},
  };
  for (const auto& c : kCases) {
    // The action is not asserted, because the rows mix valid command lines with usage errors and
    // the hint does not depend on which it is.
    CommandLine line = Parse(c.words);
    EXPECT_EQ(line.quote_in_operand, c.hint) << c.words[2];
    // The expected text depends on the platform: where names may hold a '"' the hint must be empty
    // even with the flag set. The ü is spelled as its UTF-8 bytes C3 BC; the second escape ends
    // before the 'h', which is no hexadecimal digit.
    EXPECT_EQ(QuotingHint(line),
              c.hint && !platform::NamesMayHoldQuotes()
                  ? "rwmaxima: ein Ordner mit Leerzeichen steht in "
                    "Anf\xC3\xBChrungszeichen, mit oder ohne \\ am Ende: "
                    "\"D:\\Radar Daten\\\" oder \"D:\\Radar Daten\""
                  : "")
        << c.words[2];
  }
}

// Thresholds are held in minutes and tenths, so 6:35 becomes 360 and 350. Point and comma both
// divide the fraction, leading zeros are allowed in the millimetres as in 01:007, and the extremes
// are 0.1 mm as 1 tenth and 99999.9 mm as 999999. 120min:20 and 2h:20 are one threshold, not two.
TEST(ParseCommandLine, ExceedTakesADurationAndMillimetresInTenths) {
  const Words kPeriod = {"2016-07-01", "2016-07-03", "rw"};
  static const struct {
    Words options;
    std::vector<ExceedOption> exceed;
  } kCases[] = {
      {{}, {}},
      {{"--exceed", "6:35"}, {{360, 350}}},
      {{"--exceed=6h:35"}, {{360, 350}}},
      {{"--exc", "1h:25", "--exceed", "6h:35"}, {{60, 250}, {360, 350}}},
      // Sorted by duration, then threshold; one given twice counts once.
      {{"--exceed=24:50", "--exceed=1:25", "--exceed=1:12.5", "--exceed=1:25"},
       {{60, 125}, {60, 250}, {1440, 500}}},
      {{"--exceed=1:12,5"}, {{60, 125}}},
      {{"--exceed=1:12.50", "--exceed=1:25.0"}, {{60, 125}, {60, 250}}},
      {{"--exceed=72:0.1"}, {{4320, 1}}},
      {{"--exceed=01:007"}, {{60, 70}}},
      {{"--exceed=3:99999.9"}, {{180, 999999}}},
      // The duration in the forms --durations takes.
      {{"--exceed=120min:20", "--exceed=2h:20"}, {{120, 200}}},
      {{"--exceed=4320min:0.1"}, {{4320, 1}}},
  };
  for (const auto& c : kCases) {
    Words words = kPeriod;
    // The thresholds stand in front of the period, each row keeping its own order, so the sorting
    // seen in the result is the parser's doing.
    words.insert(words.begin(), c.options.begin(), c.options.end());
    CommandLine line = Parse(words);
    std::string shown;
    for (const std::string& w : c.options) shown += w + " ";
    ASSERT_EQ(line.action, Action::kRun) << shown << line.error;
    EXPECT_EQ(line.options.exceed, c.exceed) << shown;
    // A threshold does not add its duration to those of the sums: with --exceed alone, the default
    // of one hour remains.
    EXPECT_EQ(line.options.durations, std::vector<int>{60}) << shown;
  }
}

TEST(ParseCommandLine, AMalformedExceedIsAUsageError) {
  // Each names what was given and the form it takes.
  for (const char* value :
       {"6",      "6h",         "635",     ":35",        "6:",     "6:x",
        "6:35mm", "x:35",       "6x:35",   "6hh:35",     "h:35",   "0:35",
        "73:35",  "073:35",     "-6:35",   "6:-35",      "6:0",    "6:0.0",
        "6:00",   "6:+5",       "6:12.55", "6:12.",      "6:.5",   "6:12.5.0",
        "6:1e3",  "6:123456",   "6:35:1",  "6, 1:35",    "1,6:35", "",
        "6 :35",  "6: 35",      "0min:35", "4380min:35", "6m:35",  "6 h:35",
        "6H:35",  "12345min:1", "min:35"}) {
    // The value is a word of its own, so that the empty one and -6:35, which starts like an
    // option, also reach ParseExceed as the operand.
    CommandLine line =
        Parse({"--exceed", value, "2016-07-01", "2016-07-03", "rw"});
    EXPECT_EQ(line.action, Action::kUsageError) << value;
    // One message serves every case, since ParseExceed reports only that the value does not fit.
    // The cases cover a missing part on either side of the colon, durations of 0 or beyond 72
    // hours, too many digits, a second decimal other than 0, and stray signs, blanks or letters.
    EXPECT_EQ(line.error,
              "ungültige Schwelle '" + std::string(value) +
                  "' (DAUER:MM wie 6:35, 1h:12.5 oder 30min:20; bis 72h, "
                  "mm über 0 auf Zehntel genau)");
  }
}

// The help is written by hand, so an option added to the parser has to be added to this list for
// its description to be checked. The '=' in --durations= pins the form with a value, and the comma
// in "-d," keeps the short form from being found inside a long one.
TEST(HelpText, NamesEveryOption) {
  std::string help = HelpText();
  for (const char* option : {"--durations=",  "-d,",        "--hour-of-max",
                             "--valid-hours", "--nodata",   "--decimal-point",
                             "--split=",      "--format=",  "--exceed=",
                             "--mm",          "--product=", "_Tag",
                             "_Uhrzeit",      "_Schritte",  "_90min",
                             "--verbose",     "-v,",        "--quiet",
                             "-q,",           "--help",     "-h,",
                             "--version",     "-V,"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.substr(0, 7), "Aufruf:");
  // The loop of the next test relies on this last line end.
  EXPECT_EQ(help.back(), '\n');
}

TEST(HelpText, FitsAConsoleOf80Columns) {
  // A line of 80 characters or more wraps on such a console, or leaves the
  // cursor in its last column.
  std::string help = HelpText();
  std::size_t start = 0;
  while (start < help.size()) {
    // Counts on a '\n' at the end of the text. Without it `end` would be npos, `end + 1` would
    // wrap to 0, and the loop would start again from the top.
    std::size_t end = help.find('\n', start);
    // A view into `help`, which is kept in a local variable so that the text outlives the loop.
    std::string_view line(help.data() + start, end - start);
    std::size_t characters = 0;
    // Bytes of the form 10xxxxxx continue a character and are left out. For ü, C3 & C0 is C0 and
    // counts, BC & C0 is 80 and does not, which makes one column.
    for (char c : line) characters += (c & 0xC0) != 0x80;  // UTF-8 starts
    EXPECT_LT(characters, 80u) << line;
    start = end + 1;
  }
}

}  // namespace
