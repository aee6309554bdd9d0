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
  const std::string ziel = base + long_name + "\\";
  MakeDirs(dir_ / long_name);
  ASSERT_EQ(ziel.size() + kResultName.size(), 259u);
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", ziel));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out), DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                                      "Ausgabe Maxima: " + ziel + kResultName + "\r\n");
  EXPECT_TRUE(ReadFile(dir_ / (long_name + "/" + kResultName)) == ExpectedGrid().RasterFile());

  std::string longer = ziel.substr(0, ziel.size() - 1) + "z\\";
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
  ProgramOptions options;
  options.input = Answers(2016, 5, 3, 2016, 5, 4, "", "/nonexistent/");
  options.cwd = dir_.path();
  options.env = {"LC_ALL=de_DE.UTF-8"};
  options.user_settings = {{"sShortDate", "dd.MM.yyyy"}, {"s1159", ""}, {"s2359", ""}};
  ProgramRun run = RunRwmaxima(options);
  std::string banner = run.out.substr(0, run.out.find("\r\n"));
  EXPECT_TRUE(HasShape(banner, "KORVALIS -TANDERIM-  99.99.9999  99:99:99")) << banner;
  std::string period = PeriodTranscript("03.05.2016", "04.05.2016", 1);
  period = period.substr(0, period.find(kPathPrompts));
  EXPECT_EQ(run.out.substr(banner.size() + 2, period.size()), period);
}

TEST_F(WindowsTest, FileHeldWithoutSharingByAnotherProgram) {
  // Another program holds the file open and shares it with nobody: the
  // open of the RW file and the creation of the result fail with 32, and
  // the held file keeps its bytes.
  MakeDirs(dir_ / "arch/2016/07");
  const std::string rw_file = dir_ / "arch/2016/07/raa01-rw_10000-1607010050-dwd---bin";
  WriteFile(rw_file, RwCells().Bytes());
  WriteFile(dir_ / kResultName, "older result");
  const std::string fehler_32 = "EInOutError: E/A-Fehler 32\r\n";
  const struct {
    std::string held;
    std::string input;
    std::string transcript;
  } kCases[] = {
      {rw_file, Answers(2016, 7, 1, 2016, 7, 2, "arch\\", ""),
       DialogueTranscript("01.07.2016", "02.07.2016", 1) +
           "arch\\2016\\07\\raa01-rw_10000-1607010050-dwd---bin\r\n" + fehler_32},
      {dir_ / kResultName, Answers(2016, 7, 1, 2016, 7, 1, "", ""),
       DialogueTranscript("01.07.2016", "01.07.2016", 0) + "Ausgabe Maxima: " + kResultName +
           "\r\n" + fehler_32},
  };
  for (const auto& c : kCases) {
    std::string before = ReadFile(c.held);
    BackgroundProgram holder({RWMAXIMA_HOLD_FILE_EXE, c.held});
    ASSERT_EQ(holder.ReadLine(), "held") << c.held;
    ProgramRun run = Run(c.input);
    EXPECT_EQ(run.exit_code, 1) << c.held;
    EXPECT_EQ(AfterBanner(run.out), c.transcript) << c.held;
    EXPECT_EQ(ReadFile(c.held), before) << c.held;
  }
}

}  // namespace
