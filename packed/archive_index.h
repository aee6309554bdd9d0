// The index of a month archive whose members are not in hour order, for a
// lookup whose hours must go on in their turn (a batch run's products). It
// is made only where a forward search for an hour meets a member of a later
// hour first: the archive is walked once more from its start to its end,
// its gzip layers keeping access points, and for each hour asked for from
// then on the first member in archive order (a daily archive's members where
// they stand, as the forward search meets them) is recorded with its mark,
// size, name and console line. The hours are then read from their marks, in
// hour order, each member once more. The daily archives of a plain month tar
// (whose streams are their own) are walked from their marks, as items of the
// lookup's RunItems (maybe several at once), their records then taken in
// archive order as one walk takes them.
//
// Damage the walk meets is kept with its place: an hour recorded before it is
// read from its mark as usual; a later hour raises it when it is asked, as
// its forward search would have met it. Damage inside a day's archive member
// (its gzip data or tar headers) is that day's hours' alone, for those not
// recorded before it, and the walk goes on past the member. Every gzip
// stream is inflated to its end, so that its CRC and length are checked as
// the forward search checks them where it reaches the tar's end; a member
// read again from its mark inflates only as far as the member needs.
//
// Memory: at most one record per hour of the month (744), each holding at
// most two 32 KiB windows (one per gzip layer above the member: a .tar.gz of
// daily .tar.gz), so under 48 MiB a month being indexed; a record goes once
// its hour is read. Records of neighbouring hours often share a window. The
// 5-minute steps of a YW month (8,928) are members of daily .tar.gz in a
// plain tar, one gzip layer above each: at most 279 MiB a month indexed, and
// a day's own YW archive at most 288 records (9 MiB). A
// lookup indexes its own month only; PackedAhead walks at most as many months
// at once as its tasks may run (16 at most), and with products the walks of
// later months stop after their first hour until the scan comes near, so at
// most that many months are indexed at once.
#ifndef RWMAXIMA_PACKED_ARCHIVE_INDEX_H_
#define RWMAXIMA_PACKED_ARCHIVE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packed/byte_source.h"
#include "rw/hourly_names.h"

/// The step of the month (day * StepsADay + the step of the day; for RW
/// day * 24 + hour) of a member `name` of the month whose names begin with
/// `month_stem` (the product's prefix, YYMM), plain or ".gz": an hour's by its
/// minute 50 (or 45 for rw), a 5-minute step's by its own minute; or -1.
int HourOfMember(std::string_view name, std::string_view month_stem,
                 Product product = Product::kRw);

/// The day of a daily archive member `name` ("RWYYYYMMDD.tar" or ".tar.gz",
/// `day_prefix` being "RWYYYYMM"; "YW2017.002_YYYYMMDD.tar.gz" for the
/// prefix "YW2017.002_YYYYMM"), or -1; -1 for every name where `day_prefix`
/// is empty (a month holding no daily archives).
int DayOfDailyArchive(std::string_view name, std::string_view day_prefix);

/// Runs each(i) for every i below `count`, maybe several at once, and
/// returns once all have run: what each raised, null where it returned.
using RunItems = std::function<std::vector<std::exception_ptr>(
    std::size_t count, const std::function<void(std::size_t)>& each)>;

/// RunItems one after another, in the caller.
std::vector<std::exception_ptr> RunOneAfterAnother(
    std::size_t count, const std::function<void(std::size_t)>& each);

class ArchiveIndex {
 public:
  struct Entry {
    std::shared_ptr<const SourceMark> mark;  // the member's first byte
    std::uint64_t size = 0;
    std::string name;           // the member's
    std::string line;           // the console line of the hour
    std::exception_ptr damage;  // raised for the hour instead, where set
  };

  /// Walks the archive file `path` (named `path` on the console and in
  /// errors), whose members of `product`'s steps begin with `month_stem` and
  /// daily ones with `day_prefix`, recording the steps (HourOfMember) from
  /// `first` on that `wanted` takes. Asks `before_member` before every member
  /// whether to go on: where it says no, the walk ends there, and the index
  /// holds no more than it had recorded by then. The daily archives of a plain
  /// month tar are walked as items of `run_items`.
  ArchiveIndex(const std::string& path, std::string_view month_stem,
               std::string_view day_prefix, int first,
               const std::function<bool(int)>& wanted,
               const std::function<bool()>& before_member,
               const RunItems& run_items = RunOneAfterAnother,
               Product product = Product::kRw);

  /// The record of hour `at`, or null.
  const Entry* Find(int at) const;
  /// Drops the record of hour `at`, once read.
  void Forget(int at) { entries_.erase(at); }
  /// What ended the walk early, raised for the hours without a record; or
  /// null.
  const std::exception_ptr& damage() const { return damage_; }

 private:
  std::map<int, Entry> entries_;
  std::exception_ptr damage_;
};

/// The `size` bytes of a member opened at `mark` (as ResumeAt does); the
/// stream ending before them raises the end-of-file error naming `name`.
std::unique_ptr<ByteSource> MemberAt(const SourceMark& mark, std::uint64_t size,
                                     std::string_view name);

#endif  // RWMAXIMA_PACKED_ARCHIVE_INDEX_H_
