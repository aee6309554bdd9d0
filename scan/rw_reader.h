// The reader of one period: what the scan of its days reads and how. It
// owns everything of the data path but the grid `Maxima` itself and, in a
// batch run, the run's grid its files agree on (RunGrid): the reads
// of the coming hours ahead on the run's pool (scan/hour_fetcher.h), the choice
// between mapping and reading a file (scan/read_or_map.h), the files held for
// a fold of three (scan/held_group.h) and the read buffers. Files are folded
// into `Maxima`, and every hour's cells handed on in hour order to a sink
// where one is given; Finish completes both.
#ifndef RWMAXIMA_SCAN_RW_READER_H_
#define RWMAXIMA_SCAN_RW_READER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker_pool.h"
#include "products/hour_sink.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"
#include "scan/held_group.h"
#include "scan/hour_fetcher.h"
#include "scan/packed_ahead.h"
#include "scan/read_or_map.h"
#include "scan/rw_lookup.h"

class Products;

/// Where the scan's hourly lines go, for a caller that shows them otherwise
/// than the dialogue (which writes each as a console line).
class HourLines {
 public:
  virtual ~HourLines() = default;
  /// As HourFiles::HourLine.
  virtual void HourLine(long hour, std::string_view line, bool found) = 0;
};

/// The FileGrid of the first file that the scan of the `AnzahlTage` days
/// from `datumZeitstart` below `Pfad` will read (plain, .gz or packed, under
/// the names of `product`), its header read ahead of the scan, for what
/// needs the run's grid before the first step reaches it (the products).
/// Nothing where no hour has a file, or where reading the first one's header
/// fails: the scan raises that at its hour.
std::optional<FileGrid> FirstFileGrid(std::string_view Pfad,
                                      double datumZeitstart,
                                      std::int32_t AnzahlTage,
                                      Product product = Product::kRw);

class RwReader final : public HourFiles {
 public:
  /// The reader of the `AnzahlTage` days from `datumZeitstart` below the
  /// archive root `Pfad`, whose work beside the scan runs on `pool`: its
  /// reads ahead start at once. Each hour's cells go to `sink` too, where
  /// one is given; the lines go to `lines`, else to the console. Where
  /// `grid` is given (a batch run), every file's header is read and its
  /// grid, precision and interval agreed with it, and a file's cells are
  /// those of its grid; else (the dialogue) the header is passed over and
  /// every file holds 900 x 900 cells. The files looked for are those of
  /// `product`, whose every step (an hour for RW) is one hour of the
  /// reader's: the period has AnzahlTage x StepsADay(product) of them.
  RwReader(std::string_view Pfad, double datumZeitstart,
           std::int32_t AnzahlTage, WorkerPool& pool, HourSink* sink = nullptr,
           HourLines* lines = nullptr, RunGrid* grid = nullptr,
           Product product = Product::kRw);
  /// The same with the reads ahead done by `fetch` (none where the pool's
  /// read lane has no threads).
  RwReader(std::string_view Pfad, double datumZeitstart,
           std::int32_t AnzahlTage, WorkerPool& pool, HourFetcher::Fetch fetch,
           HourSink* sink = nullptr, HourLines* lines = nullptr,
           RunGrid* grid = nullptr, Product product = Product::kRw);
  /// A reader of files alone, outside any period: nothing is read ahead.
  RwReader();
  ~RwReader();

  /// Lets the packed look-ahead fold `products`, the sink, by months of its
  /// own where every hour of the period is packed in month archives
  /// (scan/packed_ahead.h); the scan then feeds them no hours.
  void FoldProductsBySpans(Products* products) { span_products_ = products; }

  /// Scans the day `datumZeitcalc` of the period (ScanDay).
  void ScanDay(double datumZeitcalc);

  /// Opens the file `DateiName` (joined form), skips its header and offers
  /// every accepted cell to `Maxima`: from the bytes a worker read, where
  /// the open finds the same file, else mapped (held for a fold with the
  /// next files) or read, whichever has cost less lately. Raises
  /// EInOutError: code 3 for a name over 259 characters (before any open),
  /// the mapped code of a refused open, 100 when the file ends before its
  /// header's end or before the last cell, the mapped code of a failed read
  /// or close, the data error (code 23) of a header that is malformed or
  /// whose grid, precision or interval differ from the run's, and what
  /// folding the files held raises.
  void ReadRwFile(std::string_view DateiName);

  /// ReadRwFile the one way: mapped (where the file can be mapped) or read.
  /// Both offer the same cells and raise the same errors.
  void DecodeRwFile(std::string_view DateiName, bool map);

  /// Folds what is held into `Maxima` (and the sink) and stops the workers:
  /// the grid is complete. Raises the end-of-file error for a mapped file
  /// that another program cut since its hour.
  void Finish();

  // HourFiles, for ScanDay.
  void Reach(long hour) override;
  bool FileExists(std::string_view name) override;
  void HourLine(long hour, std::string_view line, bool found) override;
  void ReadHour(long hour, std::string_view DateiName) override;
  std::optional<std::string> FindPacked(long hour, double datumZeitcalc,
                                        int i_Stunde) override;
  /// The packed hour's cells, inflated ahead by a worker, reach the grid
  /// and the sink in their turn, after the hours held before them; without
  /// a sink a worker has folded them into its own grid already.
  void ReadPacked(long hour) override;

 private:
  // Decodes the open file `f` the way `map` says.
  void DecodeOpenFile(platform::InputFile& f, std::string_view DateiName,
                      bool map);
  // Holds the cells of the current hour in `fetched` (a fetched file, whose
  // bytes the sink may take at the fold), or raises the end-of-file error
  // where they are not all there.
  void HoldBytes(platform::FetchedFile& fetched, std::string_view DateiName);
  void FoldHeld();
  // The cell words of every file read so far: its grid's.
  std::size_t CellWords() const;

  WorkerPool* pool_ = nullptr;
  Product product_ = Product::kRw;
  std::string Pfad_;
  double datumZeitstart_ = 0;
  long hours_ = 0;  // steps in the period
  HourSink* sink_ = nullptr;
  Products* span_products_ = nullptr;
  HourLines* lines_ = nullptr;
  RunGrid* grid_ = nullptr;  // in a batch run
  std::string packed_line_;  // of the packed hour found last
  long hour_ = 0;            // of the file being read
  ReadOrMap read_or_map_;
  HeldGroup held_;
  std::unique_ptr<std::uint8_t[]> read_buffer_;
  std::vector<std::uint8_t> whole_;  // a file read whole for the sink
  std::unique_ptr<HourFetcher> fetcher_;
  std::unique_ptr<PackedAhead> packed_;  // from the first hour missing
};

#endif  // RWMAXIMA_SCAN_RW_READER_H_
