// rwmaxima.exe under Wine where Windows has behaviours of its own: the
// longest result name with a drive letter, the German dates of Windows,
// files held open without sharing by another program, earlier results held
// as GIS programs hold them, and standard output that a parent process
// leaves unusable.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/archive_files.h"
#include "tests/test_util.h"

namespace {

const std::string kResultName = "Maxima_20160701_20160701.asc";

// Cells of one test file: a few chosen words over a no-data field.
RwCells Pattern(int seed) {
  RwCells cells(0x29C4);
  for (int i = 0; i < 500; ++i) {
    int x = (i * 37 + seed * 11) % 900 + 1;
    int y = (i * 91 + seed * 7) % 900 + 1;
    cells.Set(x, y, static_cast<std::uint16_t>((i * 131 + seed * 977) % 65536));
  }
  return cells;
}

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
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: " + ZielPfad + kResultName + "\r\n");
  EXPECT_TRUE(ReadFile(dir_ / (long_name + "/" + kResultName)) ==
              ExpectedGrid().RasterFile());

  std::string longer = ZielPfad.substr(0, ZielPfad.size() - 1) + "z\\";
  run = Run(Answers(2016, 7, 1, 2016, 7, 1, "", longer));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: " + longer + kResultName + "\r\n" +
                OwnText("EInOutError: Ung\xC3\xBCltiger Dateiname - ") +
                longer + kResultName + "\r\n");
}

TEST_F(WindowsTest, GermanDatesOfWindows) {
  // The user's regional settings decide. Wine's own de-DE data has the short
  // date d.M.yyyy and AM/PM designators; with the settings that Windows has
  // for German (Germany), which Wine keeps in the prefix's registry, the
  // banner and the period read as on Windows.
  ProgramOptions options =
      Options(Answers(2016, 5, 3, 2016, 5, 4, "", "/nonexistent/"));
  options.env = {"LC_ALL=de_DE.UTF-8"};
  options.user_settings = {
      {"sShortDate", "dd.MM.yyyy"}, {"s1159", ""}, {"s2359", ""}};
  ProgramRun run = RunRwmaxima(options);
  std::string period = PeriodTranscript("03.05.2016", "04.05.2016", 1);
  period = period.substr(0, period.find(kPathPrompts));
  EXPECT_EQ(
      AfterBanner(run.out, {"99.99.9999  99:99:99"}).substr(0, period.size()),
      period);
}

TEST_F(WindowsTest, DayAndMonthNamesInTheUsersLanguage) {
  // A German short date that names the day and the month shows the German
  // names (from the locale, not the C runtime's English ones). Full names
  // are the same under Wine and on Windows.
  ProgramOptions options;
  options.input = Answers(2016, 3, 1, 2016, 3, 2, "", "/nonexistent/");
  options.cwd = dir_.path();
  options.env = {"LC_ALL=de_DE.UTF-8"};
  options.user_settings = {
      {"sShortDate", "dddd, d. MMMM yyyy"}, {"s1159", ""}, {"s2359", ""}};
  ProgramRun run = RunRwmaxima(options);
  std::string period = PeriodTranscript("Dienstag, 1. M\xE4rz 2016",
                                        "Mittwoch, 2. M\xE4rz 2016", 1);
  period = period.substr(0, period.find(kPathPrompts));
  std::size_t start = run.out.find("\r\n") + 2;
  EXPECT_EQ(run.out.substr(start, period.size()), period);
}

TEST_F(WindowsTest, GenitiveMonthNamesWithADayNumber) {
  // Russian and Polish have a month name of its own after a day number
  // ("3 мая", "1 stycznia"; alone "май", "styczeń"), which a short date that
  // shows the day number takes, as Windows' date texts do. The stock short
  // dates of both are numeric, so the user has set one with d MMMM. The
  // lines are in the ANSI code page of the locale: 1251 for Russian.
  static const struct {
    const char* locale;
    int month;
    std::string von, bis;
  } kCases[] = {
      {"LC_ALL=ru_RU.UTF-8", 5, "3 \xEC\xE0\xFF 2016", "4 \xEC\xE0\xFF 2016"},
      {"LC_ALL=pl_PL.UTF-8", 1, "3 stycznia 2016", "4 stycznia 2016"},
  };
  for (const auto& c : kCases) {
    ProgramOptions options =
        Options(Answers(2016, c.month, 3, 2016, c.month, 4, "", "/none/"));
    options.env = {c.locale};
    options.user_settings = {{"sShortDate", "d MMMM yyyy"}};
    ProgramRun run = RunRwmaxima(options);
    EXPECT_NE(run.out.find("\r\n  von Datum: " + c.von +
                           "\r\n  bis Datum: " + c.bis + "\r\n"),
              std::string::npos)
        << c.locale << "\n"
        << run.out;
  }
}

TEST_F(WindowsTest, AnswersInADoubleByteCodePageAreLinesFirst) {
  // Japanese settings: piped input in code page 932. A lead byte at the end
  // of the root answer keeps its line break, so the next answer is the
  // result folder and the result lands there, not in the working directory.
  MakeDirs(dir_ / "zz");
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 1, "ab\x81", "zz\\"),
                       {"LC_ALL=ja_JP.UTF-8"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Ausgabe Maxima: zz\\" + kResultName + "\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(ReadFile(dir_ / ("zz/" + kResultName)) ==
              ExpectedGrid().RasterFile());
  EXPECT_FALSE(PathExists(dir_ / kResultName));
}

// UTF-8 text as UTF-16 in the byte order `big_endian`, after its byte-order
// mark.
std::string Utf16WithMark(const std::string& utf8, bool big_endian) {
  std::string bytes;
  auto unit = [&](unsigned u) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  };
  unit(0xFEFF);
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    unsigned code = length == 1 ? c : c & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return bytes;
}

TEST_F(WindowsTest, AnswersPipedWithAByteOrderMark) {
  // An answers file saved as Notepad's "UTF-8 with BOM", by PowerShell 5.1's
  // `>` (UTF-16 LE) or as UTF-16 BE gives the answers as written, the mark
  // no part of the first one: the archive folder's Ł, which the ANSI code
  // page (1252) lacks, names the folder, and the lines show it as '?'.
  const std::string Pfad = "J\xC3\xBCrgen \xC5\x81ukasz\\";  // Jürgen Łukasz
  const std::string shown = "J\xFCrgen ?ukasz\\";
  RwCells cells;
  cells.Set(3, 4, 55);
  dir_.Put("J\xC3\xBCrgen \xC5\x81ukasz/" + HourName(2016, 7, 1, 0, 50),
           cells.Bytes());
  ExpectedGrid expected;
  expected.Offer(cells);
  const std::string answers = Answers(2016, 7, 1, 2016, 7, 2, Pfad, "");
  const std::string result = "Maxima_20160701_20160702.asc";
  static const struct {
    const char* what;
    std::string input;
  } kCases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + answers},
      {"UTF-16 LE", Utf16WithMark(answers, false)},
      {"UTF-16 BE", Utf16WithMark(answers, true)},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(dir_ / result);
    ProgramRun run = Run(c.input);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                  DayLines(shown, 2016, 7, 1, {{0, 50}}) +
                  "Ausgabe Maxima: " + result + "\r\n")
        << c.what;
    EXPECT_TRUE(ReadFile(dir_ / result) == expected.RasterFile()) << c.what;
  }
}

TEST_F(WindowsTest, FileHeldOpenByAnotherProgram) {
  // Another program holds the file open, either sharing it with nobody or
  // sharing it for reading and writing while it may itself read and write.
  // The program opens both files with sharing for reading and writing: a
  // file shared so is read or rewritten as usual, one held without sharing
  // ends the run with 32 and keeps its bytes.
  MakeDirs(dir_ / "arch/2016/07");
  const std::string rw_file =
      dir_ / "arch/2016/07/raa01-rw_10000-1607010050-dwd---bin";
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
  const std::string scan_dialogue =
      DialogueTranscript("01.07.2016", "02.07.2016", 1);
  const std::string write_dialogue =
      DialogueTranscript("01.07.2016", "01.07.2016", 0);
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
      {rw_file, false, scan_input, scan_dialogue + rw_line + sharing_violation,
       scan_name, false, ""},
      {dir_ / kResultName, false, write_input,
       write_dialogue + "Ausgabe Maxima: " + kResultName + "\r\n" +
           sharing_violation,
       kResultName, true, "older result"},
      {rw_file, true, scan_input,
       scan_dialogue + DayLines("arch\\", 2016, 7, 1, {{0, 50}}) +
           "Ausgabe Maxima: " + scan_name + "\r\n",
       scan_name, true, read.RasterFile()},
      {dir_ / kResultName, true, write_input,
       write_dialogue + "Ausgabe Maxima: " + kResultName + "\r\n", kResultName,
       true, ExpectedGrid().RasterFile()},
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

TEST_F(WindowsTest, FailedResultThatCannotBeDeletedIsLeftEmpty) {
  // The earlier result is held by a program that shares reading and writing
  // but not deletion, as the C runtime's fopen does, and the disk fills up
  // while the new result is written: the failed result cannot be deleted,
  // so it is cut to length 0 before it closes, and no cut raster keeps its
  // name. A 1 MiB tmpfs in a mount namespace of its own, with a wineserver
  // of its own in there (see FaultTest.DiskFullWhileWritingTheResult); the
  // holder runs in the namespace beside the program, and its input, a FIFO
  // the shell keeps open, ends once the program has ended.
  if (!TmpfsMountable("size=1m"))
    GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeDirs(dir_ / "small");
  ASSERT_EQ(::mkfifo((dir_ / "holder-in").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "holder-out").c_str(), 0600), 0);
  const std::string held = "Z:" + Backslashed(dir_ / ("small/" + kResultName));
  const std::string server_dir =
      "/tmp/" + ReadFile(WinePrefix() + "/wineserver");
  const std::string script =
      "mount -t tmpfs -o mode=0700 tmpfs " + server_dir +
      " && printf 'older result' >small/" + kResultName + " && (\"" + kWineRun +
      "\" '" RWMAXIMA_HOLD_FILE_EXE "' '" + held +
      "' shared <holder-in >holder-out &) && exec 4>holder-in && read line "
      "<holder-out && echo \"$line\" >&2 && \"$0\" \"$@\"; echo \"status $?\" "
      ">&2; exec 4>&-; \"" +
      kWineRun + "\" --server -w; wc -c <small/" + kResultName + " >&2";
  ProgramOptions options =
      Options(Answers(2016, 7, 1, 2016, 7, 1, "", "small/"));
  options.wrapper = WithTmpfs("size=1m", "small", script);
  ProgramRun run = RunRwmaxima(options);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "01.07.2016", 0) +
                "Ausgabe Maxima: small/" + kResultName + "\r\n" +
                "EInOutError: E/A-Fehler 112\r\n");
  EXPECT_EQ(run.err, "held\r\nstatus 1\n0\n");  // the holder writes CR LF
}

// A batch run of `-d 1,3` over the days from 1 July 2016 up to `end` (a
// date as YYYYMMDD), with one hour in "arch" and the four files of an
// earlier run in "out", each holding the text "earlier " and its name.
class HeldResultTest : public WindowsTest {
 protected:
  void SetUp() override {
    RwCells cells;
    cells.Set(1, 1, 77);
    hour_.Offer(cells);
    dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), cells.Bytes());
    MakeDirs(dir_ / "out");
  }
  std::vector<std::string> Names(const std::string& end) const {
    std::string stem = "Maxima_20160701_" + end;
    return {stem + ".asc", stem + ".prj", stem + "_3h.asc", stem + "_3h.prj"};
  }
  void PutEarlier(const std::string& end) const {
    for (const std::string& name : Names(end))
      dir_.Put("out/" + name, "earlier " + name);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ProgramOptions Batch(const std::string& end_day) const {
    ProgramOptions options = Options("");
    options.args = {"-v", "-d", "1,3", "2016-07-01", end_day, "arch", "out"};
    return options;
  }
  ExpectedGrid hour_;
};

TEST_F(HeldResultTest, AResultHeldAsGisProgramsHoldItEndsTheRunBeforeTheScan) {
  // Only the 3-hour raster is held, sharing reading and writing but not its
  // deletion, which its rename needs: after a moment's wait for it the run
  // ends before it reads anything, and every earlier file is as it was.
  PutEarlier("20160702");
  const std::string held = Names("20160702")[2];
  BackgroundProgram holder(
      {RWMAXIMA_HOLD_FILE_EXE, dir_ / ("out/" + held), "shared"});
  ASSERT_EQ(holder.ReadLine(), "held");
  ProgramRun run = RunRwmaxima(Batch("2016-07-02"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "rwmaxima: out\\" + held + ": E/A-Fehler 32\r\n");
  EXPECT_EQ(Entries(), Names("20160702"));
  for (const std::string& name : Names("20160702"))
    EXPECT_EQ(ReadFile(dir_ / ("out/" + name)), "earlier " + name) << name;
}

TEST_F(HeldResultTest, AHoldThatBeginsDuringTheScan) {
  // The hold begins after the check of the earlier files: at the first
  // hourly line, while the rest of the three months' lines (far more than a
  // pipe holds) wait for the test to read them, so that the run cannot put
  // its results in place before. The earlier files are set aside in the
  // order they are written; once the 1-hour projection has gone aside, the
  // held 3-hour raster is next. A hold that ends while its rename is tried
  // again is waited for; one that stays sends the 1-hour pair, set aside
  // already, back to its names, and no new file is left.
  const std::vector<std::string> names = Names("20161001");
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "held");
    PutEarlier("20161001");
    BackgroundProgram holder({RWMAXIMA_HOLD_FILE_EXE,
                              dir_ / ("out/" + names[2]), "shared", "later"});
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir_ / "out").c_str(), IN_MOVED_FROM),
              0);
    std::thread releaser;
    bool release_seen = false;
    ProgramOptions options = Batch("2016-10-01");
    options.on_first_output = [&](pid_t) {
      holder.WriteLine("hold");
      ASSERT_EQ(holder.ReadLine(), "held");
      if (!released) return;
      releaser = std::thread([&] {
        alignas(inotify_event) char buffer[4096];
        for (bool seen = false; !seen;) {
          pollfd p = {watch, POLLIN, 0};
          // A guard against a run that never gets there, not a timing.
          if (::poll(&p, 1, 120000) <= 0) break;
          ssize_t n = ::read(watch, buffer, sizeof buffer);
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && names[1] == e->name) seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
        holder.WriteLine("release");
        release_seen = holder.ReadLine() == "released";
      });
    };
    ProgramRun run = RunRwmaxima(options);
    if (releaser.joinable()) releaser.join();
    ::close(watch);
    EXPECT_EQ(Entries(), names);
    if (released) {
      EXPECT_TRUE(release_seen);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out.ends_with(
          "Stunden gelesen: 1, fehlend: 2207, Ergebnisse: 2\r\n"));
      EXPECT_TRUE(ReadFile(dir_ / ("out/" + names[0])) == hour_.RasterFile());
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, "rwmaxima: out\\" + names[2] + ": E/A-Fehler 32\r\n");
      EXPECT_EQ(run.out.find("Stunden gelesen"), std::string::npos);
      for (const std::string& name : names)
        EXPECT_EQ(ReadFile(dir_ / ("out/" + name)), "earlier " + name) << name;
    }
  }
}

TEST_F(WindowsTest, AtMostTwoExistenceTestsAnHour) {
  // Wine's trace of the file calls names every existence test
  // (GetFileAttributesW). Windows reads ahead through the sequential-scan
  // flag of the open, so no coming hour is tested ahead of the scan: an
  // hour's minute-50 name is tested once, its minute-45 name once when the
  // minute-50 file is missing, whatever lies ahead.
  MakeDirs(dir_ / "arch/2016/07");
  auto name = [](int day, int hour, int minute) {
    char text[64];
    std::snprintf(text, sizeof text,
                  "raa01-rw_10000-1607%02d%02d%02d-dwd---bin", day, hour,
                  minute);
    return std::string(text);
  };
  RwCells cells;
  for (int day = 1; day <= 2; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      if (hour % 3 == 0)
        WriteFile(dir_ / ("arch/2016/07/" + name(day, hour, 50)),
                  cells.Bytes());
      if (hour % 3 == 1)
        WriteFile(dir_ / ("arch/2016/07/" + name(day, hour, 45)),
                  cells.Bytes());
    }
  }
  ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 3, "arch\\", ""),
                       {"WINEDEBUG=trace+file"});
  EXPECT_EQ(run.exit_code, 0);
  auto tests = [&](const std::string& file) {
    const std::string line =
        "GetFileAttributesW L\"arch\\\\2016\\\\07\\\\" + file + "\"\n";
    int n = 0;
    for (std::size_t at = run.err.find(line); at != std::string::npos;
         at = run.err.find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  for (int day = 1; day <= 2; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      EXPECT_EQ(tests(name(day, hour, 50)), 1) << day << " " << hour;
      EXPECT_EQ(tests(name(day, hour, 45)), hour % 3 == 0 ? 0 : 1)
          << day << " " << hour;
    }
  }
}

TEST_F(WindowsTest, LinksAreJudgedByTheirTargets) {
  // Wine follows Unix links as if they were their targets, so this checks
  // the judgement that Windows makes through a reparse point's target (the
  // steps themselves: PlatformWin32Test.ExistenceDecisions): a link to a
  // file is read, a link to a directory and a dangling link are missing.
  RwCells cells;
  cells.Set(1, 1, 77);
  dir_.Put("files/rw", cells.Bytes());
  MakeDirs(dir_ / "files/dir");
  static const struct {
    const char* target;
    int minute;  // of the file read
  } kCases[] = {{"../../../files/rw", 50},
                {"../../../files/dir", 45},
                {"../../../files/none", 45}};
  for (const auto& c : kCases) {
    std::filesystem::remove_all(dir_ / "arch");
    dir_.Put("arch/2016/07/raa01-rw_10000-1607010045-dwd---bin", cells.Bytes());
    ASSERT_EQ(
        ::symlink(c.target,
                  (dir_ / "arch/2016/07/raa01-rw_10000-1607010050-dwd---bin")
                      .c_str()),
        0);
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch\\", ""));
    EXPECT_EQ(run.exit_code, 0) << c.target;
    EXPECT_NE(run.out.find("\r\narch\\2016\\07\\raa01-rw_10000-16070100" +
                           std::to_string(c.minute) + "-dwd---bin\r\n"),
              std::string::npos)
        << c.target << "\n"
        << run.out;
    ExpectedGrid expected;
    expected.Offer(cells);
    EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
                expected.RasterFile())
        << c.target;
  }
}

TEST_F(WindowsTest, PackedNamesOverTheLimitAreMissing) {
  // Where an hour's plain names are over the limit, its .gz names are too:
  // they are missing as the plain ones are, and the hour prints its
  // "Fehler in: " line, as in a tree of plain files alone. A month archive
  // whose name fits is read. (Wine would accept the longer names; the
  // program refuses them itself, as Windows does.)
  const std::string base = "Z:" + Backslashed(dir_.path()) + "\\";
  RwCells early = Pattern(1), later = Pattern(2);
  const std::string member = "raa01-rw_10000-1607010550-dwd---bin";
  const struct {
    std::size_t length;  // of the root's name
    bool archive_fits;
  } kCases[] = {{240, false}, {220, true}, {224, true}};
  for (const auto& c : kCases) {
    const std::string what = std::to_string(c.length);
    const std::string folder(c.length - base.size() - 1, 'p');
    const std::string Pfad = base + folder + "\\";
    ASSERT_EQ(Pfad.size(), c.length);
    ASSERT_GT(Pfad.size() + HourName(2016, 7, 1, 0, 50).size(), 259u);
    ASSERT_EQ(Pfad.size() + std::string("2016\\07\\RW201607.tar").size() <= 259,
              c.archive_fits);
    const std::string month = folder + "/2016/07/";
    std::filesystem::remove_all(dir_ / folder);
    dir_.Put(month + "raa01-rw_10000-1607010050-dwd---bin", early.Bytes());
    dir_.Put(month + "raa01-rw_10000-1607010050-dwd---bin.gz",
             Gzip(early.Bytes()));
    dir_.Put(month + "raa01-rw_10000-1607010145-dwd---bin.gz",
             Gzip(early.Bytes()));
    dir_.Put(month + "RW201607.tar", Tar({{member, later.Bytes()}}));
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, Pfad, ""));
    EXPECT_EQ(run.exit_code, 0) << what;
    std::string scan = DayLines(Pfad, 2016, 7, 1);
    ExpectedGrid expected;
    if (c.archive_fits) {
      const std::string missing =
          "Fehler in: " + Pfad + HourName(2016, 7, 1, 5, 45) + "\r\n";
      scan.replace(scan.find(missing), missing.size(),
                   Pfad + "2016\\07\\RW201607.tar\\" + member + "\r\n");
      expected.Offer(later);
    }
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "02.07.2016", 1) + scan +
                  "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n")
        << what;
    EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
                expected.RasterFile())
        << what;
  }
}

TEST_F(WindowsTest, QuotedFoldersEndingInABackslash) {
  // The command line exactly as typed at a prompt, set by the launcher:
  // folders in quotes with their closing backslash inside them, the first
  // before a blank, the second at the line's end. A quote that still ends
  // up inside a folder's name is a usage error with a line on how to quote
  // a folder.
  RwCells cells = Pattern(1);
  dir_.Put("Radar Daten/" + HourName(2016, 7, 1, 3, 50), cells.Bytes());
  MakeDirs(dir_ / "out dir");
  const std::string archive = "Z:" + Backslashed(dir_ / "Radar Daten") + "\\";
  const std::string out = "Z:" + Backslashed(dir_ / "out dir") + "\\";
  const std::string result = "out dir/Maxima_20160701_20160702.asc";
  ExpectedGrid expected;
  expected.Offer(cells);
  const std::string hint =
      "rwmaxima: ein Ordner mit Leerzeichen steht in Anf\x81hrungszeichen, mit "
      "oder ohne \\ am Ende: \"D:\\Radar Daten\\\" oder \"D:\\Radar "
      "Daten\"\r\n";
  const struct {
    std::string operands;
    int exit_code;
    std::string out, err;
  } kCases[] = {
      {"\"" + archive + "\" \"" + out + "\"", 0,
       "Stunden gelesen: 1, fehlend: 23, Ergebnisse: 1\r\n", ""},
      {"\"" + archive + "\"\t\"" + out.substr(0, out.size() - 1) + "\"", 0,
       "Stunden gelesen: 1, fehlend: 23, Ergebnisse: 1\r\n", ""},
      {"\"" + archive + "\"x", 2, "",
       "rwmaxima: Archiv-Ordner '" + archive.substr(0, archive.size() - 1) +
           "\"x\\' nicht gefunden; mehr mit 'rwmaxima --help'\r\n" + hint},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(dir_ / result);
    ProgramOptions options;
    options.cwd = dir_.path();
    options.executable = RWMAXIMA_LAUNCH_EXE;
    options.args = {"line", "Z:" + Backslashed(RWMAXIMA_EXE),
                    "rwmaxima.exe -d 1 2016-07-01 2016-07-02 " + c.operands};
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.operands;
    EXPECT_EQ(run.out, c.out) << c.operands;
    EXPECT_EQ(run.err, c.err) << c.operands;
    if (c.exit_code == 0) {
      EXPECT_TRUE(ReadFile(dir_ / result) == expected.RasterFile())
          << c.operands;
    } else {
      EXPECT_FALSE(PathExists(dir_ / result)) << c.operands;
    }
  }
}

TEST_F(WindowsTest, StandardOutputThatCannotBeUsedIs105) {
  // Started by a parent that hands over no standard output handle, the
  // value INVALID_HANDLE_VALUE, or a value that names no open handle (the
  // write fails with ERROR_INVALID_HANDLE): each is 105, as on Linux for a
  // closed descriptor 1. The launcher sets the handles as Windows passes
  // them, so this checks what Windows does.
  for (const char* handle : {"null", "invalid", "closed"}) {
    ProgramOptions options;
    options.input = Answers(2016, 7, 1, 2016, 7, 1, "", "");
    options.cwd = dir_.path();
    options.executable = RWMAXIMA_LAUNCH_EXE;
    options.args = {handle, "Z:" + Backslashed(RWMAXIMA_EXE)};
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, 1) << handle;
    ExpectLastResort(run.err, "E/A-Fehler 105");
    EXPECT_FALSE(PathExists(dir_ / kResultName)) << handle;
  }
}

TEST_F(WindowsTest, APipeWithoutItsReaderEndsABatchRunQuietly) {
  // Standard output a Windows pipe whose reading end is closed before the
  // run: whether or not hourly lines meet it during the scan, the run looks
  // at the pipe before its results take their names, and ends with exit
  // status 1, no report line and no result. (Wine's write of no bytes into
  // a pipe from outside Wine succeeds, so the launcher makes the pipe.)
  dir_.Put("arch/" + HourName(2016, 7, 1, 3, 50), Pattern(1).Bytes());
  MakeDirs(dir_ / "out");
  for (const char* options : {"-v ", "", "-d 1,6 --split=month "}) {
    ProgramOptions run_options;
    run_options.cwd = dir_.path();
    run_options.executable = RWMAXIMA_LAUNCH_EXE;
    run_options.args = {"gone", "Z:" + Backslashed(RWMAXIMA_EXE),
                        std::string("rwmaxima.exe ") + options +
                            "2016-07-01 2016-07-02 arch out"};
    ProgramRun run = RunRwmaxima(run_options);
    EXPECT_EQ(run.exit_code, 1) << options;
    EXPECT_EQ(run.err, "") << options;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out")) << options;
  }
}

}  // namespace
