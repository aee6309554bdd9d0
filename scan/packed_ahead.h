// The packed hours of a period, looked up and inflated ahead of the scan as
// tasks on the run's compute lane. The period's remaining hours are cut into
// spans whose lookups do not depend on each other: a month whose archive is
// listed is one span (its archive is read once, forward), or, where that
// archive is a plain tar of daily archives, each of its days is (its walk
// seeks past the other days' members); a day of a month without one that
// lists .gz files, or files in the archive root, is another. Each span is
// walked in hour order with its own ArchiveLookup: exactly the lookups the scan
// would make, for every hour whose plain files are not listed. The walker hands
// a .gz file, a gzip member it has read whole, or a member of an archive it has
// indexed (opened again at its mark), to a task of its own (the earliest hour
// first), so that the members of one archive inflate in parallel; what it
// cannot hand on (a plain member, one stream over the month, read forward) it
// reads itself. Without a sink, the cells read are folded into grids of the
// look-ahead's own (all merged into the grid at the end); with one, only the
// cells of the next hours from the scan's are read and wait for the scan,
// which hands them on in their turn. The scan still prints, reads and fails
// in hour order: what was found or raised for an hour is given to the scan
// when it comes to that hour, as if its own lookup had found it.
//
// The tasks share the lane with the products' fold, which the scan waits for,
// so a task never waits for the scan: a walker that may not go on (its next
// hour's cells have no room yet, or too many hours handed on are unread)
// leaves where it stands in its span and ends, and the scan's Reach or the
// read of an hour handed on takes the span up again.
//
// Where the products of a batch run are folded in spans (every hour of the
// period from the first on packed in month archives, none with a plain
// file, and no threshold's episodes asked for), each month's walk folds its
// hours into products of its own instead of leaving them for the scan, reads
// what it would hand on itself (its products take the hours in order), and once
// through its month goes on with a lookup of its own into the hours of the next
// months that its windows reach; then its products are merged in hour order
// into the run's. Each span's products hold some 230 MB with all products, so
// only a few spans are started ahead of the first not merged (SpansInFlight).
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
#include <vector>

#include "base/worker_pool.h"
#include "packed/archive_lookup.h"
#include "rw/hourly_names.h"

class Products;

class PackedAhead {
 public:
  /// A .gz file, or a gzip member of at most this many bytes, is handed on
  /// to be inflated by any task (real ones are 60-200 KB).
  static constexpr std::size_t kHandOffLimit = 2u << 20;

  /// Looks ahead below the archive root `Pfad` for the hours from period
  /// hour `first_hour` on of the period of `hours` hours from the day
  /// `datumZeitstart`, with at most pool.Width(kCompute) tasks of `pool` at
  /// once. Where `scan_takes_cells` is false the cells found are folded
  /// into the look-ahead's own grids, else each waits for TakeCells. Where
  /// `spans_into` is given (the products the scan feeds) and every hour
  /// from the period's first is packed in month archives, the months' walks
  /// fold their own products and merge them into it (FoldsProducts).
  /// Where `read_headers` is set (a batch run), every file and member is
  /// read by its header (ArchiveLookup::ReadHeaders), and TakeCells tells
  /// the grid of its cells. The files are those of `product`, whose steps
  /// are the period's hours here (StepsADay of them a day).
  PackedAhead(std::string_view Pfad, double datumZeitstart, long hours,
              long first_hour, bool scan_takes_cells, WorkerPool& pool,
              Products* spans_into = nullptr, bool read_headers = false,
              Product product = Product::kRw);
  /// Stops the look-ahead (a search stops at its next member) and waits for
  /// its tasks.
  ~PackedAhead();
  PackedAhead(const PackedAhead&) = delete;
  PackedAhead& operator=(const PackedAhead&) = delete;

  /// Months whose products are folded at once, the walks and those waiting
  /// for an earlier month's merge, with `compute` threads: a span's walk
  /// inflates and feeds its products while the lane's other threads fold
  /// them, so one for every four threads, and no more than four (a span's
  /// products take some 230 MB).
  static std::size_t SpansInFlight(int compute);

  /// The spans the period's packed hours are cut into, each walked apart.
  std::size_t SpanCount() const { return spans_.size(); }

  /// Whether the months' walks fold the products: then no cells wait for
  /// the scan, and the scan feeds the products none.
  bool FoldsProducts() const { return into_ != nullptr; }

  /// The scan has reached `hour`: what is held of earlier hours goes, and
  /// the walks that waited for the scan to come near go on.
  void Reach(long hour);

  /// The console line of packed hour `hour`, waiting for its span, or
  /// nothing; raises what the lookup of the hour raised before its line.
  std::optional<std::string> Find(long hour);

  /// The buffer of the hour Find has just found, its cells from its start,
  /// waiting for them: the scan's until the next Reach, which may exchange
  /// it for another; null where they were folded into a grid of the
  /// look-ahead. Raises what reading them raised. Where `grid` is given, it
  /// is set to the grid of the hour's cells (the scan's until the next
  /// Reach).
  std::vector<std::uint8_t>* TakeCells(long hour,
                                       const FileGrid** grid = nullptr);

  /// Stops the look-ahead, waits for its tasks and folds its grids into the
  /// keys at `keys` (a MaximaGrid's rows, all of its storage), once the scan
  /// has read
  /// every hour. Where the walks fold the products, waits until every
  /// month's are merged, and raises what folding or merging them raised.
  void Finish(std::int16_t* keys);

 private:
  // What a span's lookup gave for an hour.
  struct Hour {
    std::optional<std::string> line;
    std::exception_ptr error;  // raised before the line where it is unset
    std::vector<std::uint8_t> cells;  // for the scan, with a sink
    bool ready = true;                // false while handed on
    ArchiveLookup::HandOff hand_off;
    FileGrid grid = kUnreadGrid;  // of `cells`, once read
    // Of a day's span: reading its member met its daily archive's damage.
    bool day_failed = false;
  };
  struct Span {
    long first = 0, end = 0;     // period hours
    long done = 0;               // hours before this are looked up
    bool over = false;           // ended, done or failed
    std::map<long, Hour> found;  // of the hours the scan has not passed
    std::exception_ptr failure;  // where it ended so
    // Where its walk stands between the tasks that walk it.
    bool walking = false;  // a task walks it
    std::unique_ptr<ArchiveLookup> lookup;
    std::int16_t* grid = nullptr;  // of the task walking it, without a sink
    // The hour `done` looked up, its cells (in the lookup) not yet kept.
    std::unique_ptr<Hour> waiting;
    const std::uint8_t* waiting_cells = nullptr;
    bool month = false;  // a month with an archive
    // Of a plain tar of daily archives; where it is a day's, the day after
    // it ends its lookup's period.
    bool in_days = false;
    double period_end = 0;
    bool missed = false;  // an hour looked up was not found
    // Where the walks fold the products: the hours this span's products
    // count as their own (from its first to the next span's first), and
    // those products until they are merged.
    long own_first = 0, own_end = 0;
    std::unique_ptr<Products> products;
    bool closed = false;  // its products finished, or given up
  };
  // What a task folds into without a sink: a grid, and room for the cells
  // of an hour handed on. One a task running at once.
  struct Desk {
    std::unique_ptr<std::int16_t[]> grid;
    std::vector<std::uint8_t> words;
  };

  // The day of period step `hour`, and the step within it.
  double DayOf(long hour) const {
    return datumZeitstart_ + static_cast<double>(hour / steps_);
  }
  int StepOf(long hour) const { return static_cast<int>(hour % steps_); }

  void AddSpan(long first, long end, bool month);
  // The keys of a grid the walks fold into, and the room of an hour's
  // cells: the largest grid's where headers are read, else 900 x 900.
  std::size_t GridKeys() const {
    return read_headers_ ? kMaxGridCells : CellCount(kRwGrid);
  }
  std::size_t CellRoom() const {
    return read_headers_ ? kMaxCellSectionBytes : kCellSectionBytes;
  }
  // Whether every hour of the period from its first on lies in a month span
  // and has no plain file listed, so that the walks may fold the products.
  bool AllMonthsPacked(ArchiveLookup& listings, long hours) const;
  // Makes each month span of a plain tar of daily archives a span a day.
  void SplitIntoDays();
  // A lookup of the archive root for a walk, of the period up to the day
  // `period_end` where it is given, else the run's.
  std::unique_ptr<ArchiveLookup> NewLookup(ArchiveLookup::FoldAhead fold_ahead,
                                           double period_end = 0);
  // Feeds the span's products the hours after its own that its windows
  // reach, finishes them and merges what may be merged (lock held, given up
  // meanwhile).
  void CloseSpan(Span& span, std::unique_lock<std::mutex>& hold);
  // Merges the finished products of the spans in order, while the next is
  // finished and no other task merges (lock held, given up meanwhile).
  void MergeClosed(std::unique_lock<std::mutex>& hold);
  // Whether one more span may start: where the walks fold the products,
  // only SpansInFlight ahead of the first not merged (lock held).
  bool SpanMayStart() const;
  // Posts tasks while fewer run than the work waiting wants, up to the
  // lane's width (lock held).
  void PostTasks();
  // A task: reads hours handed on and walks spans while any may go on.
  void Serve();
  // A grid of the look-ahead's for a task starting, made where none is free
  // (lock held; given up while one is made).
  Desk* TakeDesk(std::unique_lock<std::mutex>& hold);
  // The earliest hour handed on that may be read now, or handed_.end():
  // with a sink, only one of the next held_limit_ hours from the scan's
  // (lock held).
  std::map<long, Span*>::iterator Readable();
  // Reads the hour handed on at `it` (lock held, given up while reading).
  void ReadHandedOn(std::map<long, Span*>::iterator it, Desk* desk,
                    std::unique_lock<std::mutex>& hold);
  // The earliest span a task may take up now, or null (lock held).
  Span* Walkable();
  // Whether the walk of `span` may go on (lock held).
  bool MayGoOn(const Span& span) const;
  // Walks `span` until it ends or may not go on (lock held, given up while
  // looking up).
  void Walk(Span& span, Desk* desk, std::unique_lock<std::mutex>& hold);
  // Looks up hour `hour` of `span` into `result`: its line, and its cells
  // folded, handed on, or left in `*cells` for the scan. Raises what the
  // lookup raised.
  void LookUp(Span& span, long hour, Hour& result, const std::uint8_t** cells);
  // Keeps what the lookup gave for the span's hour `done`; false where the
  // span has ended so (lock held).
  bool Record(Span& span, Hour&& result);
  // The span is done with (lock held).
  void End(Span& span);
  // Whether cells of `hour` may be kept for the scan now: with a sink, only
  // those of the next held_limit_ hours from the scan's (lock held).
  bool RoomFor(long hour) const;
  // Drops what the scan has passed of `span` (lock held).
  void Drop(Span& span, long hour);
  Span* SpanOf(long hour);
  // Whether the walk of the whole month would have read the day of `hour`
  // ahead: an hour of an earlier day of its plain tar of daily archives was
  // looked up and not found (lock held).
  bool DayReadAhead(long hour);
  // What the span of `hour` found for it once it is looked up, or null.
  Hour* Await(long hour, bool read);
  // What a task raised outside any hour.
  void Failed(std::exception_ptr raised);
  // Stops the look-ahead and waits until none of its tasks is left.
  void Stop();

  WorkerPool& pool_;
  const std::size_t width_;  // tasks at once, the compute lane's width
  const std::string Pfad_;
  const double datumZeitstart_;
  const double datumZeitende_;
  const Product product_;  // whose files are looked for
  const int steps_;        // of a day (StepsADay)
  bool scan_takes_cells_;
  bool read_headers_;
  Products* into_ = nullptr;  // where the walks fold the products
  const long hours_;          // of the period
  std::size_t spans_limit_;   // in flight, where they fold the products
  std::size_t merged_ = 0;    // spans whose products are merged
  bool merging_ = false;      // a task merges
  std::exception_ptr products_failure_;  // folding or merging them raised
  // Two hours a task: the one it works at and the next, so that a task
  // finds work as soon as it is done with one.
  const std::size_t held_limit_;    // cells kept for the scan, with a sink
  const std::size_t handed_limit_;  // hours handed on and not read
  std::vector<Span> spans_;         // in hour order
  std::mutex lock_;
  std::condition_variable changed_;  // a span moved on, or a task ended
  std::size_t next_span_ = 0;        // the next one to be started
  std::size_t reach_span_ = 0;       // the first the scan has not passed
  std::map<long, Span*> handed_;     // hours handed on, not taken yet
  std::vector<Span*> open_;          // started and not over, in order
  int tasks_ = 0;                    // posted and not ended
  int busy_ = 0;                     // of them, at a read or a walk
  long reach_ = 0;
  std::atomic<bool> stop_{false};
  // What a task raised outside any hour: every hour not found yet raises it.
  std::exception_ptr broken_;
  std::vector<std::unique_ptr<Desk>> desks_;
  std::vector<Desk*> free_desks_;
};

#endif  // RWMAXIMA_SCAN_PACKED_AHEAD_H_
