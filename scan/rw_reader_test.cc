#include "scan/rw_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/calendar.h"
#include "grid/grid_shape.h"
#include "grid/maxima.h"
#include "products/products.h"
#include "rw/hourly_names.h"
#include "tests/test_files.h"

namespace {

// Hours of 1 July 2016 below the root "arch/" of a temp dir.
class RwReaderTest : public ::testing::Test, public HourLines {
 protected:
  void SetUp() override { ClearMaxima(); }

  std::string Pfad() const { return dir_.path() + "/arch/"; }
  static double Day() { return EncodeDay(2016, 7, 1); }
  std::string Name(int hour, const char* minute = "50") const {
    return HourlyFileName(DayDirectory(Pfad(), Day()), DayNameStem(Day()), hour,
                          minute);
  }
  // The file that a joined name stands for.
  static std::string File(std::string joined) {
    for (char& c : joined) {
      if (c == '\\') c = '/';
    }
    return joined;
  }
  void Put(int hour, const std::string& bytes) {
    std::string path = File(Name(hour));
    MakeDirs(path.substr(0, path.find_last_of('/')));
    WriteFile(path, bytes);
  }

  // The workers' reads, each as the program's own, changed by `tamper`
  // afterwards; the hours read are logged.
  HourFetcher::Fetch Fetch(
      std::function<bool(long hour, platform::FetchedFile*)> tamper = {}) {
    return [this, tamper](long hour, platform::FetchedFile* into) {
      int i = static_cast<int>(hour);
      bool read = platform::ReadFirstPlainFile(Name(i, "50"), Name(i, "45"),
                                               HourFetcher::kFileLimit, into);
      if (read && tamper) read = tamper(hour, into);
      std::lock_guard<std::mutex> hold(lock_);
      fetched_.insert(hour);
      return read;
    };
  }
  // Waits, for ten seconds at most, until the workers have looked at every
  // hour in `hours`.
  void AwaitFetches(std::set<long> hours) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (std::includes(fetched_.begin(), fetched_.end(), hours.begin(),
                          hours.end()))
          return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "never fetched";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void HourLine(long, std::string_view line, bool) override {
    lines_.emplace_back(line);
  }

  ScopedTempDir dir_;
  std::mutex lock_;
  std::set<long> fetched_;
  std::vector<std::string> lines_;
};

TEST_F(RwReaderTest, TheBytesAWorkerReadCountWhereTheOpenFindsTheSameFile) {
  // The worker's copy is told apart by a value that the file itself lacks.
  RwCells cells;
  cells.Set(5, 5, 50);
  Put(0, cells.Bytes());
  WorkerPool pool({2, 1});
  RwReader reader(Pfad(), Day(), 1, pool,
                  Fetch([](long, platform::FetchedFile* into) {
                    into->bytes[RwCells::kHeader.size()] = 77;
                    return true;
                  }),
                  nullptr, this);
  AwaitFetches({0});
  reader.ScanDay(Day());
  reader.Finish();
  EXPECT_EQ(Maxima(1, 1), 77);
  EXPECT_EQ(Maxima(5, 5), 50);
  EXPECT_EQ(lines_.size(), 24u);
  EXPECT_EQ(lines_[0], Name(0));
}

TEST_F(RwReaderTest, AFileChangedAfterAWorkerReadItIsReadAgainAtItsHour) {
  // Each change leaves the worker's copy behind, as its identity shows:
  // rewritten longer, rewritten in place with its time set, cut short.
  RwCells before, after;
  before.Set(1, 1, 100);
  after.Set(2, 2, 200);
  enum Change { kLonger, kSameSizeNewTime, kCut };
  for (Change change : {kLonger, kSameSizeNewTime, kCut}) {
    SCOPED_TRACE(change);
    ClearMaxima();
    Put(0, before.Bytes());
    {
      std::lock_guard<std::mutex> hold(lock_);
      fetched_.clear();
    }
    WorkerPool pool({2, 1});
    RwReader reader(Pfad(), Day(), 1, pool, Fetch(), nullptr, this);
    AwaitFetches({0});
    std::string path = File(Name(0));
    auto time = std::filesystem::last_write_time(path);
    switch (change) {
      case kLonger:
        WriteFile(path, after.Bytes(RwCells::kHeader, "tail"));
        break;
      case kSameSizeNewTime:
        WriteFile(path, after.Bytes());
        std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
        break;
      case kCut:
        std::filesystem::resize_file(path, 1000);
        break;
    }
    int code = IoCodeOf([&] {
      reader.ScanDay(Day());
      reader.Finish();
    });
    EXPECT_EQ(code, change == kCut ? 100 : 0);
    if (change != kCut) {
      EXPECT_EQ(Maxima(1, 1), 0);
      EXPECT_EQ(Maxima(2, 2), 200);
    }
  }
}

TEST_F(RwReaderTest, WhatNoWorkerCouldReadIsReadByTheScan) {
  RwCells cells;
  cells.Set(3, 3, 300);
  Put(0, cells.Bytes());
  Put(1, cells.Bytes());
  WorkerPool pool({2, 1});
  RwReader reader(Pfad(), Day(), 1, pool,
                  Fetch([](long hour, platform::FetchedFile*) {
                    return hour != 0;  // as for a file the worker may not read
                  }),
                  nullptr, this);
  AwaitFetches({0, 1});
  reader.ScanDay(Day());
  reader.Finish();
  EXPECT_EQ(Maxima(3, 3), 300);
}

TEST_F(RwReaderTest, AFileWithoutAHeaderEndIsTheEndOfFileErrorOnEveryWay) {
  // As long as a whole RW file, but no byte 3: the cells never start. Read
  // ahead by a worker, by the scan itself, and mapped or read.
  std::string bytes(kCellSectionBytes + 200, 'R');
  Put(0, bytes);
  for (int workers : {2, 0}) {
    WorkerPool pool({workers, 1});
    RwReader reader(Pfad(), Day(), 1, pool, Fetch(), nullptr, this);
    if (workers > 0) AwaitFetches({0});
    EXPECT_EQ(IoCodeOf([&] { reader.ScanDay(Day()); }), 100) << workers;
  }
  for (bool map : {true, false}) {
    RwReader reader;
    EXPECT_EQ(IoCodeOf([&] { reader.DecodeRwFile(File(Name(0)), map); }), 100)
        << map;
  }
}

// Logs the hours it is given and a cell of each.
class LoggedSink final : public HourSink {
 public:
  void TakeHour(long hour, const std::uint8_t* words) override {
    hours.push_back(hour);
    firsts.push_back(words[0] | words[1] << 8);
  }
  std::vector<long> hours;
  std::vector<int> firsts;
};

TEST_F(RwReaderTest, EveryHourReachesTheSinkInItsOrder) {
  // Hours read ahead and hours the scan reads itself, with missing ones
  // between them and files of three distinct last cells: the sink gets each
  // hour once, in order; the grid the maxima of all.
  ExpectedGrid expected;
  std::vector<long> present = {0, 1, 2, 4, 5, 7, 8, 9, 23};
  for (long hour : present) {
    RwCells cells;
    cells.Set(1, 1, static_cast<std::uint16_t>(hour + 1));
    cells.Set(900, 900, static_cast<std::uint16_t>(4000 - hour));
    Put(static_cast<int>(hour), cells.Bytes());
    expected.Offer(cells);
  }
  LoggedSink sink;
  WorkerPool pool({3, 1});
  RwReader reader(
      Pfad(), Day(), 1, pool,
      Fetch([](long hour, platform::FetchedFile*) { return hour % 2 == 0; }),
      &sink, this);
  reader.ScanDay(Day());
  reader.Finish();
  EXPECT_EQ(sink.hours, present);
  for (std::size_t i = 0; i < present.size(); ++i)
    EXPECT_EQ(sink.firsts[i], present[i] + 1);
  EXPECT_EQ(Maxima(900, 900), 4000);
  EXPECT_EQ(Maxima(1, 1), 24);
}

// Hands every hour on to the products, logging the hours.
class ToProducts final : public HourSink {
 public:
  explicit ToProducts(Products& products) : products_(products) {}
  void TakeHour(long hour, const std::uint8_t* words) override {
    hours.push_back(hour);
    products_.TakeHour(hour, words);
  }
  void TakeHourBuffer(long hour, const std::uint8_t* words,
                      std::vector<std::uint8_t>* buffer) override {
    hours.push_back(hour);
    products_.TakeHourBuffer(hour, words, buffer);
  }
  std::vector<long> hours;

 private:
  Products& products_;
};

TEST_F(RwReaderTest, HoursHandedToTheProductsOutliveTheReaderThatReadThem) {
  // The products keep the buffers the hours were read into, by the workers
  // ahead or by the scan itself, over more hours than a batch holds, while
  // the workers read on into the buffers given back. The reader goes first,
  // as a run's does, also where the scan failed at an hour (a file without
  // a header's end): the products then fold the hours handed on as they
  // fold the same words copied.
  const int kHours = 23;
  std::vector<std::string> words(kHours);
  for (int hour = 0; hour < kHours; ++hour) {
    std::string bytes = RwCells::Random(100 + hour).Bytes();
    words[hour] = bytes.substr(RwCells::kHeader.size());
  }
  const ProductChoice choice{{1, 3}, true, true};
  auto rows = [&](const Products& products) {
    std::vector<std::int32_t> all, row(900);
    for (int y = 1; y <= 900; ++y) {
      for (int k : choice.durations) {
        products.MaximumRow(k, y, row.data());
        all.insert(all.end(), row.begin(), row.end());
        products.HourOfMaximumRow(k, y, row.data());
        all.insert(all.end(), row.begin(), row.end());
      }
      products.ValidHoursRow(y, row.data());
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  static const struct {
    const char* name;
    int broken;  // the hour without a header's end, or -1
  } kCases[] = {{"every hour read", -1}, {"the scan fails at hour 20", 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int hour = 0; hour < kHours; ++hour) {
      Put(hour, hour == c.broken ? std::string(kCellSectionBytes + 200, 'R')
                                 : RwCells::kHeader + words[hour]);
    }
    WorkerPool pool({3, 4});
    Products products(choice, 24, kRwGrid, pool);
    ToProducts sink(products);
    auto reader = std::make_unique<RwReader>(
        Pfad(), Day(), 1, pool,
        Fetch([](long hour, platform::FetchedFile*) { return hour % 5 != 0; }),
        &sink, this);
    int code = IoCodeOf([&] {
      reader->ScanDay(Day());
      reader->Finish();
    });
    reader.reset();
    EXPECT_EQ(code, c.broken < 0 ? 0 : 100);
    ASSERT_GE(sink.hours.size(), 17u) << "fewer hours than a batch and one";
    products.Finish();

    WorkerPool copy_pool({0, 1});
    Products copied(choice, 24, kRwGrid, copy_pool);
    for (long hour : sink.hours) {
      copied.TakeHour(
          hour, reinterpret_cast<const std::uint8_t*>(words[hour].data()));
    }
    copied.Finish();
    EXPECT_TRUE(rows(products) == rows(copied));
  }
}

}  // namespace
