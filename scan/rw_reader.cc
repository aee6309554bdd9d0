#include "scan/rw_reader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/calendar.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/raised_by.h"
#include "packed/archive_lookup.h"
#include "platform/io_codes.h"
#include "platform/platform.h"
#include "rw/hourly_names.h"
#include "rw/offer_cells.h"

namespace {

// Reads the file of a period's step as the scan will find it, for a worker.
HourFetcher::Fetch SystemFetch(std::string Pfad, double datumZeitstart,
                               Product product) {
  return [Pfad = std::move(Pfad), datumZeitstart, product](
             long hour, platform::FetchedFile* into) {
    const int steps = StepsADay(product);
    double day = datumZeitstart + static_cast<double>(hour / steps);
    int i_Stunde = static_cast<int>(hour % steps);
    std::vector<std::string> names = StepFileNames(
        product, DayDirectory(Pfad, day), StepNameStem(product, day), i_Stunde);
    return platform::ReadFirstPlainFile(names.front(), names.back(),
                                        HourFetcher::kFileLimit, into);
  };
}

}  // namespace

std::optional<FileGrid> FirstFileGrid(std::string_view Pfad,
                                      double datumZeitstart,
                                      std::int32_t AnzahlTage,
                                      Product product) {
  std::optional<FileGrid> grid;
  const double end = datumZeitstart + AnzahlTage;
  // What fails here fails the scan at its hour: nothing is kept of it.
  std::exception_ptr failed = RaisedBy([&] {
    std::unique_ptr<ArchiveLookup> packed;
    for (double day = datumZeitstart; day < end && !grid; day = NextDay(day)) {
      const std::string DatenPfad = DayDirectory(Pfad, day);
      const std::string DateiName_1 = StepNameStem(product, day);
      for (int i_Stunde = 0; i_Stunde < StepsADay(product) && !grid;
           ++i_Stunde) {
        const std::vector<std::string> names =
            StepFileNames(product, DatenPfad, DateiName_1, i_Stunde);
        const std::string& first = names.front();
        const std::string& second = names.back();
        const bool plain =
            platform::FileExists(first) || platform::FileExists(second);
        if (plain) {
          // Read as a worker reads ahead: a FIFO or device is never opened
          // here, and leaves the grid to the scan.
          platform::FetchedFile fetched;
          if (!platform::ReadFirstPlainFile(
                  first, second, HourFetcher::kFileLimit, &fetched)) {
            return;
          }
          RadolanHeader header =
              ReadRadolanHeader(fetched.bytes.data(), fetched.size, first);
          std::string_view text(
              reinterpret_cast<const char*>(fetched.bytes.data()),
              header.header_bytes - 1);
          grid = FileGridOf(text, first);
          continue;
        }
        if (!packed) {
          packed = std::make_unique<ArchiveLookup>(Pfad, end, nullptr, nullptr,
                                                   RunOneAfterAnother, product);
          packed->ReadHeaders();
        }
        if (packed->Find(day, i_Stunde)) {
          packed->ReadCellsOrHandOff(0, nullptr);
          grid = packed->LastGrid();
        }
      }
    }
  });
  if (failed) {
    platform::TakeIoResult();
    return std::nullopt;
  }
  return grid;
}

RwReader::RwReader(std::string_view Pfad, double datumZeitstart,
                   std::int32_t AnzahlTage, WorkerPool& pool, HourSink* sink,
                   HourLines* lines, RunGrid* grid, Product product)
    : RwReader(Pfad, datumZeitstart, AnzahlTage, pool,
               SystemFetch(std::string(Pfad), datumZeitstart, product), sink,
               lines, grid, product) {}

RwReader::RwReader(std::string_view Pfad, double datumZeitstart,
                   std::int32_t AnzahlTage, WorkerPool& pool,
                   HourFetcher::Fetch fetch, HourSink* sink, HourLines* lines,
                   RunGrid* grid, Product product)
    : pool_(&pool),
      product_(product),
      Pfad_(Pfad),
      datumZeitstart_(datumZeitstart),
      hours_(AnzahlTage > 0 ? static_cast<long>(StepsADay(product)) * AnzahlTage
                            : 0),
      sink_(sink),
      lines_(lines),
      grid_(grid),
      read_buffer_(new std::uint8_t[kReadBufferBytes]) {
  if (pool.Width(WorkerPool::Lane::kRead) > 0 && hours_ > 0)
    fetcher_ = std::make_unique<HourFetcher>(hours_, std::move(fetch), pool);
}

RwReader::RwReader() : read_buffer_(new std::uint8_t[kReadBufferBytes]) {}

RwReader::~RwReader() = default;

void RwReader::ScanDay(double datumZeitcalc) {
  long first_hour =
      std::lround(datumZeitcalc - datumZeitstart_) * StepsADay(product_);
  ::ScanDay(Pfad_, datumZeitcalc, first_hour, *this, product_);
}

void RwReader::Reach(long hour) {
  if (fetcher_) fetcher_->Reach(hour);
  if (packed_) packed_->Reach(hour);
}

bool RwReader::FileExists(std::string_view name) {
  return platform::FileExists(name);
}

void RwReader::HourLine(long hour, std::string_view line, bool found) {
  if (lines_ != nullptr) {
    lines_->HourLine(hour, line, found);
  } else {
    WriteLine(std::string(line));
  }
}

void RwReader::ReadHour(long hour, std::string_view DateiName) {
  hour_ = hour;
  ReadRwFile(DateiName);
}

std::optional<std::string> RwReader::FindPacked(long hour, double, int) {
  if (!packed_) {
    // From the first hour missing on, the packed hours are looked up ahead
    // on the pool's compute lane; with a sink, each hour's cells wait for
    // their turn.
    packed_ = std::make_unique<PackedAhead>(
        Pfad_, datumZeitstart_, hours_, hour, sink_ != nullptr, *pool_,
        span_products_, grid_ != nullptr, product_);
    // The look-ahead's walks fold the products from the period's first hour
    // on: no hour reaches them here.
    if (packed_->FoldsProducts()) sink_ = nullptr;
  }
  std::optional<std::string> line = packed_->Find(hour);
  if (line) packed_line_ = *line;
  return line;
}

void RwReader::ReadPacked(long hour) {
  const FileGrid* grid = nullptr;
  std::vector<std::uint8_t>* cells = packed_->TakeCells(hour, &grid);
  // Named as its line names it.
  if (grid_ != nullptr && grid != nullptr) grid_->Agree(*grid, packed_line_);
  if (cells == nullptr) return;  // folded into a worker's grid
  FoldHeld();
  OfferCells(cells->data(), Maxima.Row(1), CellWords());
  if (sink_ != nullptr) sink_->TakeHourBuffer(hour, cells->data(), cells);
}

void RwReader::ReadRwFile(std::string_view DateiName) {
  CheckNameLimit(DateiName);
  platform::FetchedFile* fetched = fetcher_ ? fetcher_->Take(hour_) : nullptr;
  platform::InputFile f;
  if (!f.Open(DateiName)) {
    if (fetched != nullptr) fetcher_->Release(hour_);
    IoCheck();
  }
  platform::FileIdentity identity;
  if (fetched != nullptr && f.Identity(&identity) &&
      identity == fetched->identity) {
    // The file the worker read is the one this hour opened.
    HoldBytes(*fetched, DateiName);
  } else {
    if (fetched != nullptr) fetcher_->Release(hour_);
    bool timed;
    // A file for the sink is read whole: a mapped one could be cut while
    // the sink reads it.
    bool map = sink_ == nullptr && read_or_map_.MapNext(&timed);
    if (sink_ != nullptr) timed = false;
    std::int64_t start = timed ? platform::ThreadCpuTime() : 0;
    DecodeOpenFile(f, DateiName, map);
    read_or_map_.Done(timed, timed ? platform::ThreadCpuTime() - start : 0);
  }
  if (!f.Close()) IoCheck();
  if (held_.Full()) FoldHeld();
  ++hour_;
}

void RwReader::DecodeRwFile(std::string_view DateiName, bool map) {
  platform::InputFile f;
  if (!f.Open(DateiName)) IoCheck();
  DecodeOpenFile(f, DateiName, map);
  if (!f.Close()) IoCheck();
  if (held_.Full()) FoldHeld();
}

void RwReader::DecodeOpenFile(platform::InputFile& f,
                              std::string_view DateiName, bool map) {
  // A try of mapping starts with no file held, so that its mapped files
  // fold in whole groups; a file read leaves none held, and the hours reach
  // the grid and the sink in their order.
  if (!map || read_or_map_.StartsTry()) FoldHeld();
  if (map && f.Map(&held_.NextSlot())) {
    if (const std::uint8_t* cells =
            MappedCells(held_.NextSlot(), DateiName, grid_)) {
      held_.Hold(hour_, cells, true, DateiName);
      return;
    }
    // Where the mapping cannot vouch for the file (too short, or cut or
    // unreadable since it was mapped), the file is read from its start,
    // which nothing has read yet: that tells the end of the file from a
    // read error.
  }
  if (sink_ == nullptr) {
    ReadAndOfferCells(f, DateiName, read_buffer_.get(), grid_);
  } else {
    const std::uint8_t* cells = ReadWholeCells(f, DateiName, &whole_, grid_);
    OfferCells(cells, Maxima.Row(1), CellWords());
    sink_->TakeHourBuffer(hour_, cells, &whole_);
  }
}

void RwReader::HoldBytes(platform::FetchedFile& fetched,
                         std::string_view DateiName) {
  const std::uint8_t* cells = nullptr;
  // What reading the header raises leaves the bytes to the fetcher.
  std::exception_ptr raised = RaisedBy([&] {
    cells = HeaderCellsOf(fetched.bytes.data(), fetched.size, DateiName, grid_);
  });
  if (raised) {
    fetcher_->Release(hour_);
    std::rethrow_exception(raised);
  }
  if (cells == nullptr) {
    fetcher_->Release(hour_);
    RaiseIoError(io::kEndOfFile, DateiName);
  }
  held_.HoldBuffer(hour_, cells, &fetched.bytes);
}

void RwReader::FoldHeld() {
  HeldGroup::Held held[HeldGroup::kFiles];
  int count = held_.count();
  for (int i = 0; i < count; ++i) held[i] = held_.held(i);
  held_.Fold(sink_, CellWords());
  // What is not mapped was read by a worker.
  for (int i = 0; i < count; ++i) {
    if (!held[i].mapped) fetcher_->Release(held[i].hour);
  }
}

std::size_t RwReader::CellWords() const {
  return (grid_ != nullptr ? CellSectionBytes(grid_->shape())
                           : kCellSectionBytes) /
         kWordBytes;
}

void RwReader::Finish() {
  FoldHeld();
  if (packed_) packed_->Finish(Maxima.Row(1));
  packed_.reset();
  fetcher_.reset();
}
