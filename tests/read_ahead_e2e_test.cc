// The built rwmaxima where its worker threads have read the coming hours
// ahead of the scan: a worker's slot used again for a later hour, and hours a
// worker read waiting in the scan's group while a packed hour comes. A FIFO
// under an hour's name holds the scan at that hour until the test has seen
// the workers read the later files it needs (their closes, by inotify), so
// that what the test shows happens in every run, not in most.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive_files.h"
#include "tests/test_util.h"

namespace {

// How long a test waits for a worker to read a file: far longer than that
// takes, even on a loaded machine.
constexpr std::chrono::seconds kReadBound{60};

// Tells when a reader closes the file `path` (IN_CLOSE_NOWRITE), counting
// from the watch's start. The program's scan and its workers are the only
// readers of the archive's files.
class CloseWatch {
 public:
  explicit CloseWatch(const std::string& path) : path_(path) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE), 0)
        << path;
  }
  ~CloseWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  // Waits until the file has been closed by a reader, at most kReadBound;
  // a failure of the test where it never is.
  void Wait() {
    auto end = std::chrono::steady_clock::now() + kReadBound;
    for (;;) {
      alignas(inotify_event) char events[4096];
      ssize_t n = ::read(fd_, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->mask & IN_CLOSE_NOWRITE) return;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "no worker read " << path_;
        return;
      }
      pollfd p = {fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A FIFO at `path` whose writer waits for the program's open; once the
// program has opened it (and waits for its bytes), `meanwhile` runs, then
// `bytes` are written and the FIFO is closed.
class ServedFifo {
 public:
  ServedFifo(const std::string& path, std::string bytes,
             std::function<void()> meanwhile)
      : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    // A write after the program's end fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this, bytes = std::move(bytes), meanwhile] {
      int fd;
      while ((fd = ::open(path_.c_str(), O_WRONLY)) < 0 && errno == EINTR) {
      }
      if (fd >= 0 && !over_) {
        opened_ = true;
        meanwhile();
        for (std::size_t done = 0; done < bytes.size();) {
          ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      }
      if (fd >= 0) ::close(fd);
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
      ended_.notify_all();
    });
  }
  ~ServedFifo() { Finish(); }
  ServedFifo(const ServedFifo&) = delete;
  ServedFifo& operator=(const ServedFifo&) = delete;

  // After the run: ends a writer that still waits for a reader (an open for
  // reading lets its open return), and tells whether the program opened the
  // FIFO.
  bool Finish() {
    if (!writer_.joinable()) return opened_;
    over_ = true;
    std::unique_lock<std::mutex> hold(lock_);
    while (!done_) {
      int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ended_.wait_for(hold, std::chrono::milliseconds(100));
    }
    hold.unlock();
    writer_.join();
    return opened_;
  }

 private:
  std::string path_;
  std::thread writer_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::atomic<bool> over_{false}, opened_{false};
};

// The first `n` lines of `text`.
std::string FirstLines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Cells that differ from hour to hour everywhere, with a few large ones.
RwCells HourCells(int hour) {
  RwCells cells(static_cast<std::uint16_t>(10 + hour));
  for (int i = 0; i < 200; ++i) {
    cells.Set((i * 53 + hour * 29) % 900 + 1, (i * 71 + hour * 13) % 900 + 1,
              static_cast<std::uint16_t>((i * 97 + hour * 389) % 4096));
  }
  return cells;
}

class ReadAheadTest : public ProgramTest {
 protected:
  // The joined name of an hour of 1 July 2016 below "arch/", and its file.
  static std::string Hour(int hour) {
    return "arch/" + HourName(2016, 7, 1, hour, 50);
  }
  std::string HourPath(int hour) const { return dir_.Path(Hour(hour)); }
};

TEST_F(ReadAheadTest, AFileCutInASlotThatHeldAWholeFileEndsTheRunAtItsHour) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs";
  // The workers read into ten slots, hour h into slot h % 10, each slot
  // keeping its room from file to file. Hour 1 is read whole into slot 1;
  // hour 11, cut in its cells, is read into the same slot, whose room is
  // larger than the file. The scan waits at hour 0 until a worker has read
  // hour 1, and at hour 10 until one has read hour 11; the cut file then
  // ends the run at its hour, as any short file does.
  for (int hour : {1, 2, 3, 4, 5, 6, 7, 8, 9})
    dir_.Put(Hour(hour), HourCells(hour).Bytes());
  std::string whole = HourCells(11).Bytes();
  dir_.Put(Hour(11), whole.substr(0, whole.size() / 2));
  CloseWatch first(HourPath(1)), cut(HourPath(11));
  ServedFifo hour0(HourPath(0), HourCells(0).Bytes(), [&] { first.Wait(); });
  ServedFifo hour10(HourPath(10), HourCells(10).Bytes(), [&] { cut.Wait(); });
  ProgramOptions options =
      Options(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
  ProgramRun run = RunRwmaxima(options);
  EXPECT_TRUE(hour0.Finish()) << "the scan never opened the FIFO of hour 0";
  EXPECT_TRUE(hour10.Finish()) << "the scan never opened the FIFO of hour 10";
  std::map<int, int> found;
  for (int hour = 0; hour < 24; ++hour) found[hour] = 50;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(AfterBanner(run.out),
            DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                FirstLines(DayLines("arch/", 2016, 7, 1, found), 12) +
                "EInOutError: Versuch hinter dem Dateiende zu lesen\r\n");
  EXPECT_FALSE(PathExists(dir_ / "Maxima_20160701_20160702.asc"));
}

TEST_F(ReadAheadTest, HoursAWorkerReadReachTheProductsBeforeALaterPackedHour) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs";
  // Hours that workers read wait in the scan's group of three before they
  // are handed on; a packed hour after them must not overtake them. Hour 0
  // is a FIFO that holds the scan until the workers have read hours 1 and
  // 2, which the scan then holds; hour 3 is a .gz file; hours 4 and 5 are
  // plain again. In cell (5, 5) hour 2 holds no value.
  std::vector<RwCells> cells;
  for (int hour = 0; hour < 6; ++hour) cells.push_back(HourCells(hour));
  cells[2].Set(5, 5, 0x2000 | 7);
  for (int hour : {1, 2, 4, 5}) dir_.Put(Hour(hour), cells[hour].Bytes());
  dir_.Put(Hour(3) + ".gz", Gzip(cells[3].Bytes()));
  MakeDirs(dir_ / "out");
  // Every cell's sum of the six hours, and how many of them held a value.
  ExpectedGrid sums, valid;
  for (int y = 1; y <= 900; ++y) {
    for (int x = 1; x <= 900; ++x) {
      std::int32_t sum = 0;
      int count = 0;
      for (const RwCells& hour : cells) {
        std::uint16_t word = hour.Get(x, y);
        if ((word & 0xE000) != 0) continue;
        sum += word & 0x0FFF;
        ++count;
      }
      sums.at(x, y) = count == 6 ? sum : 0;
      valid.at(x, y) = count;
    }
  }
  ASSERT_EQ(valid.at(5, 5), 5);
  ASSERT_EQ(sums.at(5, 5), 0);
  CloseWatch second(HourPath(1)), third(HourPath(2));
  ServedFifo hour0(HourPath(0), cells[0].Bytes(), [&] {
    second.Wait();
    third.Wait();
  });
  ProgramOptions options = Options("");
  options.args = {"-d", "6", "--valid-hours"};
  for (const char* operand : {"2016-07-01", "2016-07-02", "arch", "out"})
    options.args.push_back(operand);
  ProgramRun run = RunRwmaxima(options);
  EXPECT_TRUE(hour0.Finish()) << "the scan never opened the FIFO of hour 0";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Stunden gelesen: 6, fehlend: 18, Ergebnisse: 2\r\n");
  EXPECT_EQ(run.err, "");
  const std::string stem = "out/Maxima_20160701_20160702";
  EXPECT_TRUE(ReadFile(dir_ / (stem + "_6h.asc")) == sums.RasterFile())
      << "the 6-hour sums differ";
  EXPECT_TRUE(ReadFile(dir_ / (stem + "_Stunden.asc")) == valid.RasterFile())
      << "the valid hours differ";
}

TEST_F(ReadAheadTest, ABufferRefusedToAFileReadAheadEndsTheRunAtItsHour) {
  if (ForWindows()) GTEST_SKIP() << "Linux only: FIFOs and LD_PRELOAD";
  if (std::string(RWMAXIMA_FAIL_ALLOC_LIBRARY).empty()) {
    GTEST_SKIP() << "no allocation made to fail: under a sanitizer (whose "
                    "runtime must come first) or an emulator";
  }
  // Hour 6's file is the largest, and the buffer for it, the first that
  // large on a thread other than the main one, is refused
  // (tests/fail_alloc.cc): it is the first file of its slot. The scan waits
  // at hour 0 until the worker has given up hour 6 (its close), reads the
  // hours before it, and ends at hour 6 as a run that runs out of memory
  // does, in the dialogue and in a batch run.
  static const struct {
    const char* name;
    bool batch;
  } kCases[] = {{"dialogue", false}, {"batch", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "arch");
    for (int hour = 1; hour < 24; ++hour) {
      dir_.Put(Hour(hour),
               HourCells(hour).Bytes(RwCells::kHeader,
                                     hour == 6 ? std::string(64, '\0') : ""));
    }
    const std::size_t largest = HourCells(6).Bytes().size() + 64;
    CloseWatch refused(HourPath(6));
    ServedFifo hour0(HourPath(0), HourCells(0).Bytes(),
                     [&] { refused.Wait(); });
    ProgramOptions options =
        Options(Answers(2016, 7, 1, 2016, 7, 2, "arch/", ""));
    if (c.batch) {
      options.input.clear();
      options.args = {"-d", "1,3", "2016-07-01", "2016-07-02", "arch", "."};
    }
    options.env = {"LD_PRELOAD=" + std::string(RWMAXIMA_FAIL_ALLOC_LIBRARY),
                   "RWMAXIMA_FAIL_ALLOC=" + std::to_string(largest)};
    ProgramRun run = RunRwmaxima(options);
    EXPECT_TRUE(hour0.Finish()) << "the scan never opened the FIFO of hour 0";
    EXPECT_EQ(run.exit_code, 1);
    if (c.batch) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "rwmaxima: Zu wenig Arbeitsspeicher\r\n");
    } else {
      std::map<int, int> found;
      for (int hour = 0; hour < 24; ++hour) found[hour] = 50;
      EXPECT_EQ(AfterBanner(run.out),
                DialogueTranscript("01.07.2016", "02.07.2016", 1) +
                    FirstLines(DayLines("arch/", 2016, 7, 1, found), 7) +
                    "EOutOfMemory: Zu wenig Arbeitsspeicher\r\n");
    }
    EXPECT_FALSE(PathExists(dir_ / "Maxima_20160701_20160702.asc"));
  }
}

}  // namespace
