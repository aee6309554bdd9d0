// rwmaxima.exe under Wine where Windows has behaviours of its own: names in
// the Windows notation, drive letters, and files held open without sharing
// by another program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_util.h"

namespace {

const std::string kResultName = "Maxima_20160701_20160701.asc";

class WindowsTest : public ::testing::Test {
 protected:
  ProgramRun Run(const std::string& input) {
    ProgramOptions options;
    options.input = input;
    options.cwd = dir_.path();
    return RunRwmaxima(options);
  }
  ScopedTempDir dir_;
};

TEST_F(WindowsTest, ResultFileFailures) {
  const std::string invalid_name = OwnText("EInOutError: Ung\xC3\xBCltiger Dateiname - ");
  MakeDirs(dir_ / ("taken/" + kResultName));
  static const struct {
    std::string ziel;
    std::string report;
  } kCases[] = {
      {"missing\\", invalid_name + "missing\\" + kResultName},
      {"Q:\\out\\", invalid_name + "Q:\\out\\" + kResultName},  // a drive that does not exist
      {"taken\\", "EInOutError: Dateizugriff verweigert"},      // a directory bears the name
      {"a<b\\", "EInOutError: E/A-Fehler 123"},                // a character names may not hold
  };
  for (const auto& c : kCases) {
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", c.ziel));
    EXPECT_EQ(run.exit_code, 1) << c.ziel;
    EXPECT_EQ(AfterBanner(run.out), DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                                        "Ausgabe Maxima: " + c.ziel + kResultName + "\r\n" +
                                        c.report + "\r\n")
        << c.ziel;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("taken/" + kResultName)));
}

TEST_F(WindowsTest, ResultNameOfTheLongestLength) {
  // 259 characters with a drive letter and backslashes; one more is refused
  // before anything is created.
  std::string base = "Z:" + dir_.path() + "\\";
  for (char& c : base) {
    if (c == '/') c = '\\';
  }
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
