// The built rwmaxima under system faults: broken standard output, no
// descriptors left, a full disk, refused access, link loops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/test_util.h"

namespace {

const std::string kPeriodAnswers =
    "2016\n7\n1\n2016\n7\n1\n";  // no day to scan
const std::string kResultName = "Maxima_20160701_20160701.asc";

class FaultTest : public ProgramTest {};

TEST_F(FaultTest, BrokenStandardOutputEndsInTheLastResort) {
  // No standard output is 105 on both systems (under Wine descriptor 1
  // closed gives an invalid handle, as no handle does on Windows). Windows
  // reports its own error number, 232, for a pipe whose reader is gone,
  // where Wine gives 233; that row checks Wine.
  static const struct {
    bool closed, reader_gone;
    const char* linux_message;
    const char* wine_message;
  } kCases[] = {{true, false, "E/A-Fehler 105", "E/A-Fehler 105"},
                {false, true, "E/A-Fehler 109", "E/A-Fehler 233"}};
  for (const auto& row : kCases) {
    struct {
      bool closed, reader_gone;
      const char* message;
    } c = {row.closed, row.reader_gone,
           ForWindows() ? row.wine_message : row.linux_message};
    ProgramOptions options = Options(Answers(2016, 7, 1, 2016, 7, 1, "", ""));
    options.close_stdout = c.closed;
    options.stdout_reader_gone = c.reader_gone;
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    ExpectLastResort(run.err, c.message);
    EXPECT_FALSE(PathExists(dir_ / kResultName));
  }
}

TEST_F(FaultTest, NoDescriptorForTheResultFile) {
  if (ForWindows()) {
    GTEST_SKIP() << "Linux only: under Wine the wineserver opens the files, "
                    "out of reach of a "
                    "descriptor limit of the program";
  }
  ProgramOptions options = Options(kPeriodAnswers);
  options.on_first_output = NoMoreDescriptors;
  options.late_input = "\n\n";
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: " + kResultName + "\r\n" +
                "EInOutError: Zu viele ge\xC3\xB6"
                "ffnete Dateien\r\n");
  EXPECT_FALSE(PathExists(dir_ / kResultName));
}

TEST_F(FaultTest, DiskFullWhileWritingTheResult) {
  // A 1 MiB tmpfs in a mount namespace of its own, where the 1.6 MB result
  // cannot fit; the namespace's shell then lists what is left in it.
  if (!TmpfsMountable("size=1m"))
    GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeDirs(dir_ / "small");
  std::string program = "\"$0\" \"$@\"";
  if (ForWindows()) {
    // Under Wine the wineserver opens the files, so one must run inside the
    // namespace: an empty directory over that of the suite's wineserver
    // makes Wine start its own, stopped again at the end.
    std::string server_dir = "/tmp/" + ReadFile(WinePrefix() + "/wineserver");
    program = "mount -t tmpfs -o mode=0700 tmpfs " + server_dir + " && " +
              program + "; status=$?; \"" + kWineRun +
              "\" --server -k; (exit $status)";
  }
  ProgramOptions options =
      Options(Answers(2016, 7, 1, 2016, 7, 1, "", "small/"));
  options.wrapper =
      WithTmpfs("size=1m", "small",
                program + "; echo \"status $?\" >&2; ls -A small >&2");
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: small/" + kResultName + "\r\n" +
                "EInOutError: E/A-Fehler 112\r\n");
  EXPECT_EQ(run.err, "status 1\n");  // and no file is left in small/
}

TEST_F(FaultTest, RefusedAccessAsAnUnprivilegedUser) {
  if (ForWindows()) {
    GTEST_SKIP() << "Linux only: Wine as root ignores file permissions, and as "
                    "nobody needs a "
                    "prefix of nobody's own; code 5 on Windows: "
                    "DialogueTest.ResultFileFailures";
  }
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as nobody";
  ::chmod(dir_.path().c_str(), 0755);
  // A copy that nobody can run, wherever the build lies.
  std::filesystem::copy_file(RWMAXIMA_EXE, dir_ / "rwmaxima");
  ::chmod((dir_ / "rwmaxima").c_str(), 0755);
  const std::string rw_file =
      dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), RwCells().Bytes());
  ::chmod(rw_file.c_str(), 0);
  for (const char* d : {"arch", "arch/2016", "arch/2016/07"})
    ::chmod((dir_ / d).c_str(), 0755);
  MakeDirs(dir_ / "locked");
  ::chmod((dir_ / "locked").c_str(), 0555);

  const std::string kRefused = "EInOutError: Dateizugriff verweigert\r\n";
  const struct {
    const char* what;
    std::string input;
    std::string transcript;  // after the banner
  } kCases[] = {
      // Its path line, then the report.
      {"an RW file that may not be read",
       Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""),
       DialogueTranscript("01.07.2016", "02.07.2016", 1) + "arch/" +
           HourName(2016, 7, 1, 0, 50) + "\r\n" + kRefused},
      {"a result directory that may not be written",
       Answers(2016, 7, 1, 2016, 7, 1, "", "locked/"),
       DialogueTranscript("01.07.2016", "01.07.2016", 0) +
           "Ausgabe Maxima: locked/" + kResultName + "\r\n" + kRefused},
  };
  for (const auto& c : kCases) {
    ProgramOptions options = Options(c.input);
    options.as_nobody = true;
    options.executable = dir_ / "rwmaxima";
    ProgramRun run = RunRwmaxima(options);
    if (run.exit_code == 127)
      GTEST_SKIP() << "nobody cannot reach " << dir_.path();
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out), c.transcript) << c.what;
  }
  EXPECT_FALSE(PathExists(dir_ / ("locked/" + kResultName)));
}

TEST_F(FaultTest, LinkLoopUnderAnHourlyName) {
  RwCells cells;
  cells.Set(1, 1, 77);
  dir_.Put("arch/" + HourName(2016, 7, 1, 0, 45), cells.Bytes());
  std::string fifty = dir_.Path("arch/" + HourName(2016, 7, 1, 0, 50));
  ASSERT_EQ(::symlink(fifty.c_str(), fifty.c_str()), 0);
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch/", 2016, 7, 1, {{0, 45}}) +
                "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
  ExpectedGrid expected;
  expected.Offer(cells);
  EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
}

}  // namespace
