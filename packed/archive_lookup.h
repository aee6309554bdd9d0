// Finds a step (an hour for RW) whose plain files are all missing in the
// packed forms the archive may hold, and reads its cells. The names are the
// product's (rw/hourly_names.h); in this order, the first that has the step
// (RW's names said here):
//   1. Pfad\YYYY\MM\ + the minute-50 name + ".gz", then the minute-45 one;
//   2. Pfad itself, the weather service's flat folder of hourly files as
//      downloaded: Pfad + the minute-50 name, the minute-45 name, then the
//      same two with ".gz";
//   3. the month's archive: in Pfad\YYYY\MM\, Pfad\YYYY\, then Pfad, the
//      first there of RWYYYYMM.tar, RWYYYYMM.tar.gz, RW-YYYYMM.tar and
//      RW-YYYYMM.tar.gz. Inside it, the first member named one of the hour's
//      four names (minute 50 or 45, plain or ".gz"), else the same inside the
//      day's archive member RWYYYYMMDD.tar or RWYYYYMMDD.tar.gz.
// The reprocessed RW's month archive is RW2017.002_YYYYMM.tar.gz of the hours;
// the reprocessed YW's is YW2017.002_YYYYMM.tar of the days'
// YW2017.002_YYYYMMDD.tar.gz, each of the day's steps. The operational YW has
// no month archive: its day's archive YW-YYMMDD.tar (or .tar.gz) of the day's
// steps stands on its own in the same three folders, and is searched as a
// month's archive is, for its own day's steps; its damage is its day's.
// Files and members are told by their leading bytes (gzip, else tar), any
// archive may be gzipped whole, and a gzip stream of several members is their
// concatenation. Files are found from one listing per folder and month, as
// the file system finds names (on Windows whatever their case), and named on
// the console as the lookup joins them; members match byte for byte.
//
// An archive is read forward, and never held: only one member's cells at a
// time. The search for an hour goes on to the hour's member, or to the
// archive's end where it has none. A member of a later hour of the period
// met on the way, whose hour has no plain or .gz file in the listing, is read
// then and folded in ahead through FoldAhead; its hour later prints its line
// and reads nothing more, and damage inside such a member stays its own
// hour's. Damage of the archive itself ends every search that reaches it.
// Without FoldAhead (where each hour's cells must go on in their turn) the
// search for an hour stops before a member of a later hour instead, which
// finds every hour of an archive in hour order, as the DWD's are, without
// more. Where it stops so (also for an hour missing from an archive in hour
// order), the month's archive is walked once more from its start and indexed
// (packed/archive_index.h): that hour and the later ones are then read from the
// index, so that every hour of an archive in any member order is found, each
// with the console line and the damage the forward search would give it.
#ifndef RWMAXIMA_PACKED_ARCHIVE_LOOKUP_H_
#define RWMAXIMA_PACKED_ARCHIVE_LOOKUP_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "packed/archive_index.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"

class ByteSource;
class SourceMark;

class ArchiveLookup {
 public:
  /// Takes the cells of an hour read ahead (LastGrid's).
  using FoldAhead = std::function<void(const std::uint8_t* words)>;

  /// Looks below the archive root `Pfad` (joined form, as typed) for the
  /// hours before the day `datumZeitende`; members of later hours of the
  /// period are folded in through `fold_ahead` when they are met, if given.
  /// Where `stop` is given, it is looked at before every member: once it is
  /// set, a search ends there as an hour not found, and whoever set it
  /// discards what the lookup gives from then on. An index walks the daily
  /// archives of a plain month tar as items of `run_items`.
  ArchiveLookup(std::string_view Pfad, double datumZeitende,
                FoldAhead fold_ahead = nullptr,
                const std::atomic<bool>* stop = nullptr,
                RunItems run_items = RunOneAfterAnother,
                Product product = Product::kRw);

  ~ArchiveLookup();
  ArchiveLookup(const ArchiveLookup&) = delete;
  ArchiveLookup& operator=(const ArchiveLookup&) = delete;

  /// Where step `i_Stunde` (the hour for RW) of the day `datumZeitcalc` of
  /// the lookup's product lies packed: the
  /// console line that names what is read (the path of a file found by its
  /// name: a .gz file, or a file in Pfad itself; or the archive's path, "\",
  /// the member's name; for a member of a daily archive, also that member's
  /// name between them), or nothing. Hours are asked in rising order. Raises
  /// what the search meets before the hour's member: an archive that cannot be
  /// opened or read (its system code), one that is neither gzip nor tar or
  /// whose gzip data or tar header is damaged (io::kDataError), one that ends
  /// early (io::kEndOfFile).
  std::optional<std::string> Find(double datumZeitcalc, int i_Stunde);

  /// An hour to be read by ReadHandedOff, on any thread: a file found by
  /// its name (a .gz file, or a plain one in Pfad), a gzip member's bytes
  /// read whole, or a member of an indexed archive.
  struct HandOff {
    bool handed = false;
    std::string path;                 // the file, or empty
    std::vector<std::uint8_t> bytes;  // else the member's
    std::exception_ptr bytes_end;     // what reading on raised, at their end
    std::shared_ptr<const SourceMark> mark;  // or where the member begins,
    std::uint64_t size = 0;                  // its size
    std::string archive;                     // and its archive's path
    std::string name;                        // the file's or member's name
    std::string line;
    bool read_header = false;  // its grid from its header (ReadHeaders)
  };
  /// The cells of the hour that Find has just found: the cell words of its
  /// grid (LastGrid), valid until the next Find; null for an hour folded in
  /// ahead. Raises as ReadRwFile does for a file that is short
  /// (io::kEndOfFile) and what its gzip data and the archive around it
  /// raise; a .gz file or member that is not gzip is damaged
  /// (io::kDataError). A gzip member is inflated to its end, its bytes past
  /// the cells only to check it. Where `hand_off` is given, a file found by
  /// its name, a gzip member of at most `limit` bytes (read whole here), or any
  /// member of an indexed archive (to be opened again at its mark), is handed
  /// to it instead: then it returns null with hand_off->handed set. Every other
  /// hour, and every hour where `hand_off` is null, is read here.
  const std::uint8_t* ReadCellsOrHandOff(std::size_t limit, HandOff* hand_off);
  /// Whether the daily archive that holds the member of the hour Find found
  /// last has failed (its gzip data or tar), as reading the member met it.
  bool DayArchiveFailed() const;
  /// Reads the cells of an hour handed off to `words` (room for CellRoom's
  /// bytes), raising what ReadCellsOrHandOff would have
  /// raised for it; returns their grid.
  static FileGrid ReadHandedOff(const HandOff& hand_off, std::uint8_t* words);

  /// Every file and member from now on is read by its header: its cells
  /// are those of its header's grid, and a header that is malformed or of
  /// no known grid is damage (io::kDataError). Else (the dialogue) the
  /// header is passed over and 900 x 900 cells follow it.
  void ReadHeaders() { read_headers_ = true; }
  /// The grid of the cells read last: those ReadCellsOrHandOff gave, those
  /// of the hour read ahead that Find found, or those just read ahead
  /// (FoldAhead).
  const FileGrid& LastGrid() const { return found_grid_; }
  /// The room a file's or member's cells take at most: those of the
  /// largest grid where headers are read, else 900 x 900.
  std::size_t CellRoom() const {
    return read_headers_ ? kMaxCellSectionBytes : kCellSectionBytes;
  }

  // What the folder listings (taken once per folder and month) hold:
  /// whether a plain file of hour `i_Stunde` of the day `datumZeitcalc` is
  /// listed under either minute;
  bool PlainListed(double datumZeitcalc, int i_Stunde);
  /// the path (joined form) of the first of its files found by name, in the
  /// lookup's order (.gz in the month's folder, then plain and .gz in Pfad),
  /// if one is listed;
  std::optional<std::string> FileListed(double datumZeitcalc, int i_Stunde);
  /// whether an archive of the month of `datumZeitcalc` is listed;
  bool MonthArchiveListed(double datumZeitcalc);
  /// whether an archive of the day `datumZeitcalc` on its own is listed (of
  /// a product without month archives);
  bool DayArchiveListed(double datumZeitcalc);
  /// whether the month's archive of `datumZeitcalc` (the first listed) is a
  /// plain tar, not gzipped, whose first member is a daily archive: then
  /// the search for a day's steps passes over the other days' members
  /// without inflating them. An archive that cannot be opened or read as
  /// tar is not (its search raises that).
  bool MonthArchiveInDays(double datumZeitcalc);

 private:
  struct Archive;  // an archive being read, with the layers below it

  /// Whether the listing of the folder of `prefix` + `name` holds it, as
  /// the file system tells names apart (platform::NameKey); a name the
  /// system refuses (platform::NameCanExist) is not listed.
  bool Listed(const std::string& prefix, const std::string& name);
  /// Sets up the month of `datumZeitcalc`, if it is not the one held.
  void EnterMonth(double datumZeitcalc);
  /// Sets up the day of `datumZeitcalc`, where archives are a day's.
  void EnterDay(double datumZeitcalc);
  /// The paths of the month's archives listed (the day's, where archives
  /// are a day's), in the order of the lookup.
  std::vector<std::string> ArchiveNames(double datumZeitcalc);
  /// Opens the month's archive the first time it is needed.
  void LocateMonthArchive(double datumZeitcalc);
  std::optional<std::string> Search(Archive& archive, bool month_level, int day,
                                    int hour);
  /// Reads ahead the member that `archive` stands at, of the later hour
  /// `at` (day * 24 + hour) and console line `line`, if that hour lies in
  /// the period and will look for it.
  void TakeAhead(Archive& archive, int at, int day, int hour,
                 const std::string& name, const std::string& line);
  /// Whether hour `at` (day * 24 + hour) of the month lies in the period.
  bool InPeriod(int at) const;
  /// Whether the lookup is asked to stop.
  bool Stopping() const {
    return stop_ != nullptr && stop_->load(std::memory_order_relaxed);
  }
  /// Indexes the month's archive for the hours from `at` on.
  void MakeIndex(int at);
  /// What the index holds for hour `at`, as Find gives it.
  std::optional<std::string> FindIndexed(int at);
  /// ReadCellsOrHandOff for a member whose bytes `body` gives, `size` of
  /// them.
  const std::uint8_t* ReadMember(ByteSource& body, std::uint64_t size,
                                 std::size_t limit, HandOff* hand_off);

  const Product product_;
  const int steps_;          // a day (StepsADay)
  const bool day_archives_;  // a day's archive stands in for the month's
  int archive_day_ = 0;      // the day whose archive is held, where so
  std::string Pfad_;
  double datumZeitende_;
  FoldAhead fold_ahead_;
  const std::atomic<bool>* stop_ = nullptr;
  RunItems run_items_;
  double month_start_ = 0;  // the date value of its first day
  int month_ = -1;          // year * 100 + month of what is held
  std::string DatenPfad_;   // Pfad\YYYY\MM\ of that month
  std::string month_stem_;  // "raa01-rw_10000-" YYMM, the product's prefix
  std::string day_prefix_;  // "RW" YYYYMM, of the daily members, or empty
  std::map<std::string, std::set<std::string>> listings_;  // of name keys
  bool month_archive_located_ = false;
  std::unique_ptr<Archive> month_archive_;
  std::unique_ptr<Archive> day_archive_;  // inside the month's current member
  std::string day_archive_name_;
  int day_archive_day_ = 0;
  // The month's index, once the forward search met a later hour first.
  bool later_met_ = false;
  std::unique_ptr<ArchiveIndex> index_;
  std::string index_path_;

  // Of the month: the hours read ahead, and their lines; the hours whose
  // member was found damaged ahead, their lines and what was met there.
  std::map<int, std::pair<std::string, FileGrid>> ahead_;
  std::map<int, std::pair<std::string, std::exception_ptr>> damaged_;
  // The days whose archive was found damaged while their hours were read
  // ahead, and what was met there.
  std::map<int, std::exception_ptr> day_damaged_;
  // What the search met of the archive itself, once it failed: every later
  // search of the month raises it.
  std::exception_ptr month_failure_;

  enum class Kind { kNone, kFile, kMember, kAhead, kDamaged, kIndexed };
  Kind found_ = Kind::kNone;
  std::string found_path_;  // the file found by name
  std::string found_name_;  // the member's name
  Archive* found_in_ = nullptr;
  std::string found_line_;
  std::exception_ptr found_damage_;  // of an hour found damaged ahead
  bool read_headers_ = false;
  FileGrid found_grid_ = kUnreadGrid;
  int found_at_ = 0;  // the hour, where indexed
  std::vector<std::uint8_t> words_;
};

#endif  // RWMAXIMA_PACKED_ARCHIVE_LOOKUP_H_
