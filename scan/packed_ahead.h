// The packed hours of a period, looked up and inflated ahead of the scan on
// worker threads. The period's remaining hours are cut into spans whose
// lookups do not depend on each other: a month whose archive is listed is
// one span (its archive is read once, forward), a day of a month without one
// that lists .gz files, or files in the archive root, is another. Each span is
// walked by a worker, in hour order, with its own ArchiveLookup: exactly the
// lookups the scan would make, for every hour whose plain files are not listed.
// The walker hands a .gz file, a gzip member it has read whole, or a member of
// an archive it has indexed (opened again at its mark), to whichever worker is
// free (the earliest hour first), so that the members of one archive inflate in
// parallel; what it cannot hand on (a plain member, one stream over the
// month, read forward) it reads itself. Without a sink, a worker folds the
// cells it reads into its own grid (all merged into the grid at the end); with
// one, only the cells of the next hours from the scan's (two a worker) are read
// and wait for the scan, which hands them on in their turn. The scan still
// prints, reads and fails in hour order: what was found or raised for an hour
// is given to the scan when it comes to that hour, as if its own lookup had
// found it.
#ifndef RWMAXIMA_SCAN_PACKED_AHEAD_H_
#define RWMAXIMA_SCAN_PACKED_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "packed/archive_lookup.h"

class PackedAhead {
 public:
  /// A .gz file, or a gzip member of at most this many bytes, is handed on
  /// to be inflated by any worker (real ones are 60-200 KB).
  static constexpr std::size_t kHandOffLimit = 2u << 20;
  /// At most this many workers, one a span.
  static constexpr int kMaxWorkers = 16;

  /// Looks ahead below the archive root `Pfad` for the hours from period
  /// hour `first_hour` on of the period of `hours` hours from the day
  /// `datumZeitstart`, with `workers` threads. Where `scan_takes_cells` is
  /// false the cells found are folded into the workers' own grids, else each
  /// waits for TakeCells.
  PackedAhead(std::string_view Pfad, double datumZeitstart, long hours,
              long first_hour, bool scan_takes_cells, int workers);
  /// Stops the workers (a search stops at its next member).
  ~PackedAhead();
  PackedAhead(const PackedAhead&) = delete;
  PackedAhead& operator=(const PackedAhead&) = delete;

  /// The scan has reached `hour`: what is held of earlier hours goes.
  void Reach(long hour);

  /// The console line of packed hour `hour`, waiting for its span, or
  /// nothing; raises what the lookup of the hour raised before its line.
  std::optional<std::string> Find(long hour);

  /// The cells of the hour Find has just found, waiting for them, valid
  /// until the next Reach; null where they were folded into a worker's
  /// grid. Raises what reading them raised.
  const std::uint8_t* TakeCells(long hour);

  /// Stops the workers and folds their grids into the 900 x 900 keys at
  /// `keys` (a MaximaGrid's rows), once the scan has read every hour.
  void Finish(std::int16_t* keys);

 private:
  // What a span's lookup gave for an hour.
  struct Hour {
    std::optional<std::string> line;
    std::exception_ptr error;  // raised before the line where it is unset
    std::vector<std::uint8_t> cells;  // for the scan, with a sink
    bool ready = true;                // false while handed on
    ArchiveLookup::HandOff hand_off;
  };
  struct Span {
    long first = 0, end = 0;     // period hours
    long done = 0;               // hours before this are looked up
    bool over = false;           // ended, done or failed
    std::map<long, Hour> found;  // of the hours the scan has not passed
    std::exception_ptr failure;  // where it ended so
  };

  void AddSpan(long first, long end);
  // Reads hours handed on and walks spans until none is left; folds into
  // `grid` where there is one.
  void Work(std::int16_t* grid);
  // Looks up the hours of `span`; `words` is the worker's room for cells
  // it folds into `grid`.
  void RunSpan(Span& span, std::int16_t* grid,
               std::vector<std::uint8_t>& words);
  // Reads the earliest hour handed on, if one may be read now (with the
  // lock held, which it gives up while reading); false where none may.
  bool ReadOneHandedOn(std::unique_lock<std::mutex>& hold, std::int16_t* grid,
                       std::vector<std::uint8_t>& words);
  // Whether cells of `hour` may be kept for the scan now: with a sink, only
  // those of the next held_limit_ hours from the scan's (lock held).
  bool RoomFor(long hour) const;
  // Drops what the scan has passed of `span` (lock held).
  void Drop(Span& span, long hour);
  Span* SpanOf(long hour);
  // What the span of `hour` found for it once it is looked up, or null.
  Hour* Await(long hour, bool read);

  const std::string Pfad_;
  const double datumZeitstart_;
  const double datumZeitende_;
  const bool scan_takes_cells_;
  const std::size_t held_limit_;    // cells kept for the scan, with a sink
  const std::size_t handed_limit_;  // hours handed on and not read
  std::vector<Span> spans_;         // in hour order
  std::mutex lock_;
  std::condition_variable changed_;  // a span moved on, or the scan did
  std::size_t next_span_ = 0;        // the next one a worker starts
  std::size_t reach_span_ = 0;       // the first the scan has not passed
  std::map<long, Span*> handed_;     // hours handed on, not taken yet
  int reading_ = 0;                  // hours handed on being read
  int walking_ = 0;                  // spans being walked
  long reach_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<std::int16_t[]>> grids_;  // one a worker
  std::vector<std::thread> workers_;
};

#endif  // RWMAXIMA_SCAN_PACKED_AHEAD_H_
