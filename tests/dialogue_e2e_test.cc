// The built rwmaxima driven through its standard input: the dialogue, the
// period, the result file and the report line of every failure of these.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_util.h"

namespace {

// The line end is part of the text, so a transcript can end with this constant and still be
// compared whole.
const std::string kInvalidNumber =
    OwnText("EInOutError: Ung\xC3\xBCltige numerische Eingabe\r\n");
const std::string kInvalidDate = OwnText(
    "EConvertError: Ung\xC3\xBCltiges Argument zum Codieren des Datums\r\n");

class DialogueTest : public ProgramTest {};

TEST_F(DialogueTest, PeriodsWithoutDaysStillWriteTheResultFile) {
  static const struct {
    int y1, m1, d1, y2, m2, d2;
    const char* start_date;
    const char* end_date;
    // End date minus start date, the end day not counted: 29.12.2016 less 01.01.2017 gives -3, and
    // equal dates give 0.
    int AnzahlTage;
    const char* name;
  } kCases[] = {
      {2016, 7, 1, 2016, 7, 1, "01.07.2016", "01.07.2016", 0,
       "Maxima_20160701_20160701.asc"},
      {2017, 1, 1, 2016, 12, 29, "01.01.2017", "29.12.2016", -3,
       "Maxima_20170101_20161229.asc"},
  };
  for (const auto& c : kCases) {
    // Nothing is put under arch/ in this test; with no hour to scan, the run neither looks for
    // files there nor prints an hour's line.
    ProgramRun run =
        Run(Answers(c.y1, c.m1, c.d1, c.y2, c.m2, c.d2, "arch/", ""));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript(c.start_date, c.end_date, c.AnzahlTage) +
                  "Ausgabe Maxima: " + c.name + "\r\n");
    EXPECT_EQ(run.err, "");
    // No cells were offered to this grid, so the file must equal a raster without a single
    // measurement.
    EXPECT_EQ(ReadFile(dir_ / c.name), ExpectedGrid().RasterFile());
  }
}

// The lines answer in turn: $7E0, x7 and 0X1 give 2016, 7, 1; 67552 (65536 + 2016), 0x7 and " 3"
// give 2016, 7, 3. The two empty lines left at the end are the path answers, so blank lines are
// skipped only while a number is awaited.
TEST_F(DialogueTest, HexadecimalAndUntidyAnswers) {
  // $7E0 = 2016; blank lines are skipped; a second number on the line is
  // ignored; 67552 is 2016 modulo 65536.
  ProgramRun run = Run("$7E0\nx7\n\n   \n0X1 99\n67552 5\n0x7\n 3\n\n\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "03.07.2016", 2) +
                DayLines("", 2016, 7, 1) + DayLines("", 2016, 7, 2) +
                "Ausgabe Maxima: Maxima_20160701_20160703.asc\r\n");
  EXPECT_EQ(ReadFile(dir_ / "Maxima_20160701_20160703.asc").size(), 1620093u);
}

// The transcripts fix when each check happens. A number is checked as soon as its line is read, so
// "7.5" as month stops the run before the day is asked for. A date is checked only after all three
// prompts, so month 13 still gets the day prompt. Input that has ended is no numeric error: the
// prompts go on and the date fails.
TEST_F(DialogueTest, FailuresInTheDialogueEndWithTheirReportLine) {
  static const struct {
    const char* what;
    // A std::string, because the binary row holds a NUL and needs its length of 6 given. In the
    // Ctrl+Z row the literal is split after \x1A, as the escape would otherwise take in the digit
    // 1 that follows.
    std::string input;
    std::string transcript;
  } kCases[] = {
      {"letters as year", "abc\n7\n1\n",
       kIntro + "Jahr (JJJJ): " + kInvalidNumber},
      {"point in month", "2016\n7.5\n1\n",
       kIntro + "Jahr (JJJJ): Monat  (MM): " + kInvalidNumber},
      {"lone sign", "-\n", kIntro + "Jahr (JJJJ): " + kInvalidNumber},
      {"out of range", "2147483648\n",
       kIntro + "Jahr (JJJJ): " + kInvalidNumber},
      {"29 February 2015", "2015\n2\n29\n",
       kIntro + kDatePrompts + kInvalidDate},
      {"month 13", "2016\n13\n1\n2016\n1\n1\n",
       kIntro + kDatePrompts + kInvalidDate},
      {"month -1", "2016\n-1\n1\n", kIntro + kDatePrompts + kInvalidDate},
      {"no input at all", "", kIntro + kDatePrompts + kInvalidDate},
      {"input ends with Ctrl+Z",
       "2016\n7\x1A"
       "1\n",
       kIntro + kDatePrompts + kInvalidDate},
      {"invalid end date", "2016\n7\n1\n2016\n2\n30\n",
       kIntro + kDatePrompts + kEndQuestion + kDatePrompts + kInvalidDate},
      {"end date missing", "2016\n7\n1\n",
       kIntro + kDatePrompts + kEndQuestion + kDatePrompts + kInvalidDate},
      {"binary bytes", std::string("\x01\x02\xFF\xFE\0\n", 6),
       kIntro + "Jahr (JJJJ): " + kInvalidNumber},
  };
  // All rows share one directory, so the check after the loop covers the files of every run.
  for (const auto& c : kCases) {
    ProgramRun run = Run(c.input);
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out), c.transcript) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
  }
  // Nothing was written anywhere.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// The last day, "1", has no line end either, and still counts as a full answer.
TEST_F(DialogueTest, EmptyPathAnswersAfterTheDates) {
  // The input ends after the dates: both paths are empty, the result lands
  // in the working directory.
  ProgramRun run = Run("2016\n7\n1\n2016\n7\n1");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: Maxima_20160701_20160701.asc\r\n");
  EXPECT_TRUE(PathExists(dir_ / "Maxima_20160701_20160701.asc"));
}

// The period has no days, so no scan lines come between the dialogue and the failure. The path
// line is printed before the file is opened, which is why each transcript holds it ahead of the
// report.
TEST_F(DialogueTest, ResultFileFailures) {
  const std::string name = "Maxima_20160701_20160701.asc";
  // A directory that bears the result file's own name: the path is valid, but it cannot be opened
  // for writing.
  MakeDirs(dir_ / ("taken/" + name));
  // The directory part comes to 230 + 2 slashes = 232 characters, and the name adds 28, which
  // makes 260, the Windows MAX_PATH. The temporary directory's path must not be longer than 230,
  // or the subtraction wraps around.
  std::string long_dir =
      dir_.path() + "/" + std::string(230 - dir_.path().size(), 'd') + "/";
  ASSERT_EQ(long_dir.size() + name.size(), 260u);
  const std::string invalid_name =
      OwnText("EInOutError: Ung\xC3\xBCltiger Dateiname - ");
  // Linux reads every '\\' as '/'; Windows has its own drive letters and
  // characters that names may not hold.
  static const struct {
    // Holds its length, so that the NUL in "a\0b/" reaches the program instead of ending the
    // string.
    std::string ZielPfad;
    std::string report;
    // Empty means that both systems give the same report.
    std::string windows_report;  // where it differs
  } kCases[] = {
      {"missing/", invalid_name + "missing/" + name, ""},
      {"missing\\", invalid_name + "missing\\" + name, ""},
      {"Q:\\out\\", invalid_name + "Q:\\out\\" + name,
       ""},  // no drive Q: on Windows
      {"taken/", "EInOutError: Dateizugriff verweigert", ""},
      {"taken\\", "EInOutError: Dateizugriff verweigert", ""},
      {long_dir, invalid_name + long_dir + name, ""},
      {std::string("a\0b/", 4), "EInOutError: E/A-Fehler 123", ""},
      {"a<b\\", invalid_name + "a<b\\" + name, "EInOutError: E/A-Fehler 123"},
  };
  for (const auto& c : kCases) {
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", c.ZielPfad));
    const std::string& report =
        ForWindows() && !c.windows_report.empty() ? c.windows_report : c.report;
    EXPECT_EQ(run.exit_code, 1) << c.ZielPfad;
    // The path is echoed exactly as typed, backslashes included, whatever separator the system
    // then uses.
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                  "Ausgabe Maxima: " + c.ZielPfad + name + "\r\n" + report +
                  "\r\n")
        << c.ZielPfad;
  }
  // A failed run must not create the missing directory, nor replace the one that stands in the
  // file's place.
  EXPECT_FALSE(PathExists(long_dir));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("taken/" + name)));
}

// Runs in locales that localedef builds for the test.
class LocaleTest : public DialogueTest {
 protected:
  // The result directory does not exist, so a run leaves no result file. With 3 and 4 May, a
  // swapped day and month or a missing leading zero shows in the dates.
  ProgramRun RunIn(const std::string& locales, const std::string& locale) {
    return Run(Answers(2016, 5, 3, 2016, 5, 4, "", "/nonexistent/"),
               {"LOCPATH=" + locales, "LC_ALL=" + locale});
  }
};

// Keeps the line ends: for n = 2, "a\r\nb\r\nc" gives "a\r\nb\r\n", as pos moves from 0 to 3 to 6.
std::string FirstLines(const std::string& out, int n) {
  std::size_t pos = 0;
  for (int i = 0; i < n && pos != std::string::npos; ++i)
    pos = out.find("\r\n", pos) + 2;
  return out.substr(0, pos);
}

TEST_F(LocaleTest, BannerAndPeriodFollowTheLocale) {
  const std::string locales = BuiltLocales({"de_DE.UTF-8", "en_US.UTF-8"});
  if (locales.empty())
    GTEST_SKIP() << "localedef cannot build de_DE and en_US here";
  // Under Wine the user locale follows LC_ALL. Its en-US forms are those of
  // Windows; C and C.UTF-8 are en-US to Wine, and its de-DE short date is
  // d.M.yyyy (Windows: dd.MM.yyyy), so the Windows rows for those check Wine
  // (WindowsTest.GermanDatesOfWindows checks Windows' German forms).
  struct Shown {
    std::vector<std::string> banners;  // shapes line 1 may have
    const char* start_date;
    const char* end_date;
  };
  const Shown german = {{"99.99.9999  99:99:99"}, "03.05.2016", "04.05.2016"};
  const Shown linux_us = {
      {"99/99/9999  99:99:99 AM", "99/99/9999  99:99:99 PM"},
      "05/03/2016",
      "05/04/2016"};
  const Shown windows_us = {kWindowsUsShapes, "5/3/2016", "5/4/2016"};
  // Without leading zeros, day and month have one or two digits each, which makes four date
  // shapes.
  const Shown wine_german = {
      BannerShapes({"9.9.9999", "9.99.9999", "99.9.9999", "99.99.9999"},
                   {"99:99:99"}),
      "3.5.2016", "4.5.2016"};
  const struct {
    const char* locale;
    Shown linux;
    Shown windows;
  } kCases[] = {
      {"C", german, windows_us},
      {"C.UTF-8", german, windows_us},
      {"de_DE.UTF-8", german, wine_german},
      {"en_US.UTF-8", linux_us, windows_us},
  };
  for (const auto& c : kCases) {
    const Shown& shown = ForWindows() ? c.windows : c.linux;
    SCOPED_TRACE(c.locale);
    ProgramRun run = RunIn(locales, c.locale);
    // Both sides are cut alike, so what the run prints further down, such as the failure to write
    // the result, plays no part.
    EXPECT_EQ(
        FirstLines(AfterBanner(run.out, shown.banners), 14),
        FirstLines(PeriodTranscript(shown.start_date, shown.end_date, 1), 14));
  }
}

// Each umlaut must come out as one byte, for example \xFC where UTF-8 has \xC3\xBC. The answer
// "abc" brings an error report into the output, so that its text is covered too.
TEST_F(LocaleTest, OwnTextsInASingleByteEncoding) {
  if (Emulated()) {
    GTEST_SKIP()
        << "the cross toolchain's C library that qemu runs the program with "
           "(libc6-arm64-cross) has no converters (gconv) for ISO-8859-1";
  }
  const std::string locales = BuiltLocales({"de_DE.ISO-8859-1"});
  if (locales.empty())
    GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1 here";
  ProgramRun run =
      Run("abc\n", {"LOCPATH=" + locales, "LC_ALL=de_DE.ISO-8859-1"});
  std::string rest = run.out.substr(run.out.find("\r\n") + 2);
  // The literal is split after \xF6 because the c of "chten" would count as another hex digit.
  EXPECT_EQ(
      rest,
      "Suchen nach 1h-Maxima aus RADOLAN RW bin\xE4r Dateien\r\n"
      "Ausgabe in ASCII Format f\xFCr ArcGIS Raster  (Version: 09.2016.1)\r\n"
      " \r\n"
      "Ab welchem Start-Datum (TT.MM.JJJJ) m\xF6"
      "chten Sie Maxima suchen?\r\n"
      " \r\n"
      "Jahr (JJJJ): EInOutError: Ung\xFCltige numerische Eingabe\r\n");
}

}  // namespace
