// The built rwmaxima at the corners of the file system and the locale: hourly
// names that are links to sockets and devices, FIFOs in the archive, date
// patterns without padding, a result directory that is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/fifo_writer.h"
#include "tests/test_util.h"

namespace {

class CornerTest : public ProgramTest {
 protected:
  // A Unix socket bound to `path`; the file stays after the descriptor is
  // closed.
  static void MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
              0)
        << path;
    ::close(fd);
  }
};

TEST_F(CornerTest, LinksAreJudgedByWhetherTheirTargetOpens) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: sockets and device nodes";
  RwCells cells;
  cells.Set(1, 1, 77);
  cells.Set(900, 900, 4095);
  ExpectedGrid expected;
  expected.Offer(cells);
  MakeSocket(dir_ / "socket");
  // A character device whose number no driver serves (a number set aside
  // for local use), if this test may make one.
  bool driverless_device = ::mknod((dir_ / "device").c_str(), S_IFCHR | 0644,
                                   ::makedev(60, 0)) == 0 &&
                           !PathExists("/sys/dev/char/60:0");
  // A device that has a driver, on a file system mounted without devices, in
  // a mount namespace of the program's own.
  bool nodev_mount = TmpfsMountable("nodev");
  MakeDirs(dir_ / "nodev");
  const std::vector<std::string> kNodevMount = WithTmpfs(
      "nodev", "nodev", "mknod nodev/null c 1 3 && exec \"$0\" \"$@\"");
  const std::string fifty = "arch/" + HourName(2016, 7, 1, 0, 50);
  const std::string forty_five = "arch/" + HourName(2016, 7, 1, 0, 45);
  const std::string kEnd =
      "EInOutError: Versuch hinter dem Dateiende zu lesen\r\n";
  static const struct {
    const char* what;
    std::string link_to;  // empty: the socket itself under the name
    bool falls_back;      // the minute-45 file is read
    std::string report;   // of a run that fails on the minute-50 name
    bool nodev = false;   // run in the namespace with the nodev mount
  } kCases[] = {
      {"link to a socket", dir_ / "socket", true, ""},
      {"link to a device without a driver", dir_ / "device", true, ""},
      {"link to a device with a driver", "/dev/null", false, kEnd},
      {"link to a device on a file system without devices", dir_ / "nodev/null",
       true, "", true},
      // The open of a socket fails with ENXIO, a number whose code has a
      // meaning of its own (an invalid handle): reported as 1117.
      {"a socket itself", "", false, "EInOutError: E/A-Fehler 1117\r\n"},
  };
  for (const auto& c : kCases) {
    if (c.link_to == dir_ / "device" && !driverless_device) continue;
    if (c.nodev && !nodev_mount) continue;
    std::filesystem::remove_all(dir_ / "arch");
    dir_.Put(forty_five, cells.Bytes());
    if (c.link_to.empty()) {
      MakeSocket(dir_.Path(fifty));
    } else {
      ASSERT_EQ(::symlink(c.link_to.c_str(), dir_.Path(fifty).c_str()), 0);
    }
    ProgramOptions options =
        Options(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
    if (c.nodev) options.wrapper = kNodevMount;
    ProgramRun run = RunRwmaxima(options);
    std::string head = DialogueTranscript("01.07.2016", "02.07.2016", 1);
    if (c.falls_back) {
      EXPECT_EQ(run.exit_code, 0) << c.what;
      EXPECT_EQ(AfterBanner(run.out),
                head + DayLines("arch/", 2016, 7, 1, {{0, 45}}) +
                    "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n")
          << c.what;
      EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
                  expected.RasterFile())
          << c.what;
    } else {
      EXPECT_EQ(run.exit_code, 1) << c.what;
      EXPECT_EQ(AfterBanner(run.out), head + fifty + "\r\n" + c.report)
          << c.what;
    }
    std::filesystem::remove(dir_ / "Maxima_20160701_20160702.asc");
  }
}

TEST_F(CornerTest, AFifoIsReadInItsTurn) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs";
  // The writer's open returns only once a reader opens the FIFO: an early
  // open and close by anyone but the scan would cut it off. Nobody but the
  // program opens it for reading; the writer is ended after the run.
  RwCells first, second;
  first.Set(1, 1, 100);
  second.Set(1, 1, 200);
  second.Set(450, 450, 4095);
  ExpectedGrid expected;
  expected.Offer(first);
  expected.Offer(second);
  dir_.Put("arch/" + HourName(2016, 7, 1, 0, 50), first.Bytes());
  const std::string fifo = dir_.Path("arch/" + HourName(2016, 7, 1, 1, 50));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The minute-45 twin of the FIFO, which the scan never opens.
  const std::string twin =
      dir_.Put("arch/" + HourName(2016, 7, 1, 1, 45), first.Bytes());
  // Every open for reading shows as an open, then a close without writing.
  // (The opens are watched too: two equal events in a row would merge.)
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  int fifo_watch =
      ::inotify_add_watch(watch, fifo.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  int twin_watch =
      ::inotify_add_watch(watch, twin.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  ASSERT_GE(fifo_watch, 0);
  ASSERT_GE(twin_watch, 0);
  FifoWriter writer(fifo, second.Bytes());
  // A read ahead that opened the FIFO would leave the scan waiting for a
  // writer that is gone: the run would hang, so it is given a short limit.
  ProgramOptions options =
      Options(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
  options.silence_limit_ms = 20000;
  ProgramRun run = RunRwmaxima(options);
  // Events of a watched file carry no name: each is one inotify_event.
  int fifo_reads = 0, twin_reads = 0;
  inotify_event events[64];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(inotify_event));
         ++i) {
      if ((events[i].mask & IN_CLOSE_NOWRITE) == 0) continue;
      ++(events[i].wd == fifo_watch ? fifo_reads : twin_reads);
    }
  }
  ::close(watch);
  EXPECT_EQ(fifo_reads, 1) << "opens of the FIFO for reading";
  EXPECT_EQ(twin_reads, 0) << "opens of its minute-45 twin";
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                DayLines("arch/", 2016, 7, 1, {{0, 50}, {1, 50}}) +
                "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
  EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
}

TEST_F(CornerTest, AResultDirectoryThatIsGoneIsAnInvalidName) {
  if (ForWindows()) {
    GTEST_SKIP() << "Linux only: links, a removed working directory, name "
                    "components in bytes";
  }
  const std::string name = "Maxima_20140803_20140803.asc";
  const std::string kInvalid = "EInOutError: Ung\xC3\xBCltiger Dateiname - ";
  MakeDirs(dir_ / "gone");
  MakeDirs(dir_ / "out");
  ASSERT_EQ(::symlink("missing/x", (dir_ / ("out/" + name)).c_str()), 0);
  // 128 two-byte characters: a component of 256 bytes in a name of 157
  // characters.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA4";
  static const struct {
    const char* what;
    std::string script;  // run before the program, in the test's directory
    std::string ZielPfad;
  } kCases[] = {
      {"working directory removed", "cd gone && rmdir ../gone", ""},
      {"link into a missing directory", "", "out/"},
      {"component longer than the file system allows", "", wide + "/"},
  };
  for (const auto& c : kCases) {
    ProgramOptions options =
        Options("2014\n8\n3\n2014\n8\n3\nnone/\n" + c.ZielPfad + "\n");
    if (!c.script.empty()) {
      options.wrapper = {"sh", "-c", c.script + " && exec \"$0\" \"$@\""};
    }
    ProgramRun run = RunRwmaxima(options);
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("03.08.2014", "03.08.2014", 0) +
                  "Ausgabe Maxima: " + c.ZielPfad + name + "\r\n" + kInvalid +
                  c.ZielPfad + name + "\r\n")
        << c.what;
  }
  EXPECT_FALSE(PathExists(dir_ / "gone"));
  EXPECT_FALSE(PathExists(dir_ / "out/missing"));
}

TEST_F(CornerTest, AByte26InAPathLineEndsTheInput) {
  // The answer ends before the byte; every later answer is empty.
  static const struct {
    const char* what;
    std::string paths;
    std::string Pfad, ZielPfad;
  } kCases[] = {
      {"in the archive path", "arch\x1A/rest\nout/\n", "arch", ""},
      {"in the result path", "arch/\nout\x1A/rest\n", "arch/", "out"},
  };
  for (const auto& c : kCases) {
    ProgramRun run = Run("2016\n7\n1\n2016\n7\n2\n" + c.paths);
    std::string result = c.ZielPfad + "Maxima_20160701_20160702.asc";
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                  DayLines(c.Pfad, 2016, 7, 1) + "Ausgabe Maxima: " + result +
                  "\r\n")
        << c.what;
    EXPECT_TRUE(PathExists(dir_ / result)) << c.what;
  }
}

class CornerLocaleTest : public CornerTest {};

TEST_F(CornerLocaleTest, DatesOfEveryLocaleHaveTwoDigitDaysAndMonths) {
  if (ForWindows()) {
    GTEST_SKIP()
        << "Linux only: the C library's date patterns (Windows: LocaleTest)";
  }
  const std::string locales =
      BuiltLocales({"cs_CZ.UTF-8", "bg_BG.UTF-8", "en_IN.UTF-8"});
  if (locales.empty())
    GTEST_SKIP() << "localedef cannot build cs_CZ, bg_BG and en_IN here";
  static const struct {
    const char* locale;
    std::vector<std::string> banners;  // shapes the date and time may have
    const char* start_date;
    const char* end_date;
  } kCases[] = {
      {"cs_CZ.UTF-8", {"99.99.9999  99:99:99"}, "03.08.2014", "04.08.2014"},
      // Hours without a leading zero, as the locale asks.
      {"bg_BG.UTF-8",
       {"99.99.9999  9:99:99", "99.99.9999  99:99:99"},
       "03.08.2014",
       "04.08.2014"},
      // The zone as the library names it, under the zone rule set below.
      {"en_IN.UTF-8",
       {"99/99/9999  99:99:99 AM CET", "99/99/9999  99:99:99 PM CET",
        "99/99/9999  99:99:99 AM CEST", "99/99/9999  99:99:99 PM CEST"},
       "03/08/2014",
       "04/08/2014"},
  };
  for (const auto& c : kCases) {
    ProgramOptions options =
        Options(Answers(2014, 8, 3, 2014, 8, 4, "arch/", ""));
    options.env = {"LOCPATH=" + locales, std::string("LC_ALL=") + c.locale,
                   "TZ=CET-1CEST,M3.5.0,M10.5.0/3"};
    ProgramRun run = RunRwmaxima(options);
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(AfterBanner(run.out, c.banners),
              DialogueTranscript(c.start_date, c.end_date, 1) +
                  DayLines("arch/", 2014, 8, 3) +
                  "Ausgabe Maxima: Maxima_20140803_20140804.asc\r\n");
  }
}

// Files wait for two more before their cells are folded. What
// another program does to a file meanwhile is shown here with a FIFO at a
// later hour: once the scan has opened it, the test changes an earlier file,
// then lets the FIFO deliver its cells.
class HeldFileTest : public CornerTest {
 protected:
  // The joined name of an hour of 1 July 2016 below "arch/".
  static std::string Hour(int hour, int minute) {
    return "arch/" + HourName(2016, 7, 1, hour, minute);
  }
  // Makes the FIFO `joined`; once a reader has opened it, calls `meanwhile`
  // and writes `bytes` into it. Gives up when the run ends without opening it.
  void ServeFifo(const std::string& joined, std::string bytes,
                 std::function<void()> meanwhile) {
    std::string fifo = dir_.Path(joined);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ::signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this, fifo, bytes, meanwhile] {
      int fd = -1;
      // A writer's open that does not block succeeds only while a reader
      // has the FIFO open (or waits in its open).
      while (!run_over_ &&
             (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      opened_ = true;
      ::fcntl(fd, F_SETFL, 0);
      meanwhile();
      for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ProgramRun RunDay() {
    ProgramRun run = Run(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
    run_over_ = true;
    writer_.join();
    EXPECT_TRUE(opened_) << "the scan never opened the FIFO";
    return run;
  }

  std::thread writer_;
  std::atomic<bool> run_over_{false}, opened_{false};
};

TEST_F(HeldFileTest, AFileCutAfterItsHourEndsTheRunWhenItsGroupIsFolded) {
  if (ForWindows())
    GTEST_SKIP() << "Linux only: FIFOs, and Windows maps no file";
  // Cut in its middle (the pages after the cut can no longer be read), and
  // by one byte (the last page still shows zeros). Hour 0, with a header too
  // long for the workers that read ahead, is mapped and held; hour 1 is the
  // FIFO; hour 2 is held too. The scan ends with two files held, which are
  // folded before the result: the report follows the last hour's line.
  RwCells cut(7), fifo(8), last(9);
  std::string bytes = cut.Bytes(std::string(600000, 'R') + '\x03');
  for (std::size_t size : {bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(dir_ / "arch");
    dir_.Put(Hour(0, 50), bytes);
    dir_.Put(Hour(2, 50), last.Bytes());
    std::string cut_path = dir_.Path(Hour(0, 50));
    run_over_ = opened_ = false;
    ServeFifo(Hour(1, 50), fifo.Bytes(), [&] {
      ASSERT_EQ(::truncate(cut_path.c_str(), static_cast<off_t>(size)), 0);
    });
    ProgramRun run = RunDay();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(AfterBanner(run.out),
              DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                  DayLines("arch/", 2016, 7, 1, {{0, 50}, {1, 50}, {2, 50}}) +
                  "EInOutError: Versuch hinter dem Dateiende zu lesen\r\n");
    EXPECT_FALSE(PathExists(dir_ / "Maxima_20160701_20160702.asc"));
  }
}

TEST_F(HeldFileTest, AFileRewrittenAfterItsGroupWasFoldedKeepsWhatItsHourRead) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs";
  // Hours 0 to 2 are folded as one group at hour 2; while the scan waits on
  // the FIFO of hour 3, hour 0 is rewritten in place with larger values. The
  // result is that of the files as their hours read them.
  RwCells a(100), b, c, fifo, later(4000);
  b.Set(2, 2, 200);
  c.Set(3, 3, 300);
  fifo.Set(4, 4, 400);
  dir_.Put(Hour(0, 50), a.Bytes());
  dir_.Put(Hour(1, 50), b.Bytes());
  dir_.Put(Hour(2, 50), c.Bytes());
  std::string rewritten = dir_.Path(Hour(0, 50));
  ServeFifo(Hour(3, 50), fifo.Bytes(),
            [&] { WriteFile(rewritten, later.Bytes()); });
  ProgramRun run = RunDay();
  ExpectedGrid expected;
  for (const RwCells* cells : {&a, &b, &c, &fifo}) expected.Offer(*cells);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(
      AfterBanner(run.out),
      DialogueTranscript("01.07.2016", "02.07.2016", 1) +
          DayLines("arch/", 2016, 7, 1, {{0, 50}, {1, 50}, {2, 50}, {3, 50}}) +
          "Ausgabe Maxima: Maxima_20160701_20160702.asc\r\n");
  EXPECT_TRUE(ReadFile(dir_ / "Maxima_20160701_20160702.asc") ==
              expected.RasterFile());
}

}  // namespace
