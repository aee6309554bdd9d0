// rwmaxima.exe under Wine where Windows has behaviours of its own: the
// longest result name with a drive letter, the German dates of Windows, and
// files held open without sharing by another program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_util.h"

namespace {

const std::string kResultName = "Maxima_20160701_20160701.asc";

class WindowsTest : public ProgramTest {};

TEST_F(WindowsTest, ResultNameOfTheLongestLength) {
  // 259 characters with a drive letter and backslashes; one more is refused
  // before anything is created.
  const std::string base = "Z:" + Backslashed(dir_.path()) + "\\";
  const std::string long_name(259 - base.size() - 1 - kResultName.size(), 'z');
  const std::string ZielPfad = base + long_name + "\\";
  MakeDirs(dir_ / long_name);
  ASSERT_EQ(ZielPfad.size() + kResultName.size(), 259u);
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", ZielPfad));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out), DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                                      "Ausgabe Maxima: " + ZielPfad + kResultName + "\r\n");
  EXPECT_TRUE(ReadFile(dir_ / (long_name + "/" + kResultName)) == ExpectedGrid().RasterFile());

  std::string longer = ZielPfad.substr(0, ZielPfad.size() - 1) + "z\\";
  run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", longer));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) + "Ausgabe Maxima: " + longer +
                kResultName + "\r\n" + OwnText("EInOutError: Ung\xC3\xBCltiger Dateiname - ") +
                longer + kResultName + "\r\n");
}

TEST_F(WindowsTest, GermanDatesOfWindows) {
  // The user's regional settings decide. Wine's own de-DE data has the short
  // date d.M.yyyy and AM/PM designators; with the settings that Windows has
  // for German (Germany), which Wine keeps in the prefix's registry, the
  // banner and the period read as on Windows.
  ProgramOptions options = Options(Answers(2016, 5, 3, 2016, 5, 4, "", "/nonexistent/"));
  options.env = {"LC_ALL=de_DE.UTF-8"};
  options.user_settings = {{"sShortDate", "dd.MM.yyyy"}, {"s1159", ""}, {"s2359", ""}};
  ProgramRun run = RunRwmaxima(options);
  std::string period = PeriodTranscript("03.05.2016", "04.05.2016", 1);
  period = period.substr(0, period.find(kPathPrompts));
  EXPECT_EQ(AfterBanner(run.out, {"99.99.9999  99:99:99"}).substr(0, period.size()), period);
}

TEST_F(WindowsTest, FileHeldOpenByAnotherProgram) {
  // Another program holds the file open, either sharing it with nobody or
  // sharing it for reading and writing while it may itself read and write.
  // The program opens both files with sharing for reading and writing: a
  // file shared so is read or rewritten as usual, one held without sharing
  // ends the run with 32 and keeps its bytes.
  MakeDirs(dir_ / "arch/2016/07");
  const std::string rw_file = dir_ / "arch/2016/07/raa01-rw_10000-1607010050-dwd---bin";
  RwCells cells;
  cells.Set(1, 1, 77);
  WriteFile(rw_file, cells.Bytes());
  ExpectedGrid read;
  read.Offer(cells);
  const std::string scan_name = "Maxima_20160701_20160702.asc";
  WriteFile(dir_ / kResultName, "older result");
  const std::string rw_line = "arch\\" + HourName(2016, 7, 1, 0, 50) + "\r\n";
  const std::string scan_input = Answers(2016, 7, 1, 2016, 7, 2, "arch\\", "");
  const std::string write_input = Answers(2016, 7, 1, 2016, 7, 1, "", "");
  const std::string scan_dialogue = DialogueTranscript("01.07.2016", "02.07.2016", 1);
  const std::string write_dialogue = DialogueTranscript("01.07.2016", "01.07.2016", 0);
  const std::string sharing_violation = "EInOutError: E/A-Fehler 32\r\n";
  const struct {
    std::string held;
    bool shared;
    std::string input;
    std::string transcript;
    std::string result_name;
    bool result_written;
    std::string result;  // when written
  } kCases[] = {
      {rw_file, false, scan_input, scan_dialogue + rw_line + sharing_violation, scan_name, false,
       ""},
      {dir_ / kResultName, false, write_input,
       write_dialogue + "Ausgabe Maxima: " + kResultName + "\r\n" + sharing_violation,
       kResultName, true, "older result"},
      {rw_file, true, scan_input,
       scan_dialogue + DayLines("arch\\", 2016, 7, 1, {{0, 50}}) + "Ausgabe Maxima: " + scan_name +
           "\r\n",
       scan_name,
       true, read.RasterFile()},
      {dir_ / kResultName, true, write_input,
       write_dialogue + "Ausgabe Maxima: " + kResultName + "\r\n", kResultName, true,
       ExpectedGrid().RasterFile()},
  };
  for (const auto& c : kCases) {
    const std::string what = c.held + (c.shared ? " shared" : " not shared");
    std::vector<std::string> command = {RWMAXIMA_HOLD_FILE_EXE, c.held};
    if (c.shared) command.push_back("shared");
    BackgroundProgram holder(command);
    ASSERT_EQ(holder.ReadLine(), "held") << what;
    ProgramRun run = Run(c.input);
    EXPECT_EQ(run.exit_code, c.shared ? 0 : 1) << what;
    EXPECT_EQ(AfterBanner(run.out), c.transcript) << what;
    if (c.result_written) {
      EXPECT_TRUE(ReadFile(dir_ / c.result_name) == c.result) << what;
    } else {
      EXPECT_FALSE(PathExists(dir_ / c.result_name)) << what;
    }
    EXPECT_TRUE(ReadFile(rw_file) == cells.Bytes()) << what;
  }
}

}  // namespace
