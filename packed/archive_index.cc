#include "packed/archive_index.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/raised_by.h"
#include "packed/gzip_reader.h"
#include "packed/tar_layers.h"
#include "packed/tar_reader.h"
#include "platform/io_codes.h"
#include "rw/hourly_names.h"

namespace {

// The value of the decimal digits `text`, or -1.
int Digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An archive read forward with marks: its bytes (gunzipped where they are
// gzip, keeping access points) as tar; raises what the forward search raises
// for the same bytes.
struct MarkedArchive : TarLayers {
  MarkedArchive(ByteSource& in, const std::string& line)
      : TarLayers(in, line, true) {}
};

// The bytes of a member from its mark on, `left` of them.
class MemberSource : public ByteSource {
 public:
  MemberSource(std::unique_ptr<ByteSource> in, std::uint64_t size,
               std::string_view name)
      : in_(std::move(in)), left_(size), name_(name) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    if (left_ == 0) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    std::size_t got = in_->Read(buffer, n);
    if (got == 0) RaiseIoError(io::kEndOfFile, name_);
    left_ -= got;
    return got;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    n = std::min(n, left_);
    std::uint64_t got = n == 0 ? 0 : in_->Skip(n);
    if (got != n) RaiseIoError(io::kEndOfFile, name_);
    left_ -= got;
    return got;
  }
  /// The member's bytes stand in the source below as they are.
  std::shared_ptr<const SourceMark> Mark() override { return in_->Mark(); }

 private:
  std::unique_ptr<ByteSource> in_;
  std::uint64_t left_;
  std::string name_;
};

}  // namespace

int HourOfMember(std::string_view name, std::string_view month_stem,
                 Product product) {
  if (name.size() < month_stem.size() + 6 ||
      name.substr(0, month_stem.size()) != month_stem) {
    return -1;
  }
  std::string_view rest = name.substr(month_stem.size());
  std::string_view tail = rest.substr(6);
  std::string_view minute_text = rest.substr(4, 2);
  int day = Digits(rest.substr(0, 2));
  int hour = Digits(rest.substr(2, 2));
  int minute = Digits(minute_text);
  bool named =
      tail == kHourNameTail ||
      (tail.ends_with(kGzSuffix) &&
       tail.substr(0, tail.size() - kGzSuffix.size()) == kHourNameTail);
  if (!named || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0) {
    return -1;
  }
  const int step_minutes = StepMinutes(product);
  if (step_minutes == 60) {
    // An hour's file is named by its minute 50 (or 45 for rw).
    const int names = product == Product::kRw ? 2 : 1;
    if (std::find(kHourMinutes.begin(), kHourMinutes.begin() + names,
                  minute_text) == kHourMinutes.begin() + names) {
      return -1;
    }
    return day * 24 + hour;
  }
  if (minute >= 60 || minute % step_minutes != 0) return -1;
  return day * StepsADay(product) + (hour * 60 + minute) / step_minutes;
}

int DayOfDailyArchive(std::string_view name, std::string_view day_prefix) {
  if (day_prefix.empty() || name.size() < day_prefix.size() + 2 ||
      name.substr(0, day_prefix.size()) != day_prefix) {
    return -1;
  }
  std::string_view tail = name.substr(day_prefix.size() + 2);
  if (tail != ".tar" && tail != ".tar.gz") return -1;
  return Digits(name.substr(day_prefix.size(), 2));
}

namespace {

// What the walk found in a daily archive: its hours' members from `first`
// on, in archive order, and the damage that ended it, if any; or whether it
// was told to stop before its end.
struct DayFound {
  std::vector<std::pair<int, ArchiveIndex::Entry>> members;
  std::exception_ptr damage;
  bool asked_to_stop = false;
};

// Walks the daily archive `name` of day `day` whose bytes `in` gives.
DayFound WalkDay(ByteSource& in, const std::string& path,
                 const std::string& name, int day, int first,
                 std::string_view month_stem, Product product,
                 const std::function<bool()>& before_member) {
  DayFound found;
  found.damage = RaisedBy<EInOutError>([&] {
    // Its own damage names it as its hours' lines do: the month's
    // archive, "\", its name.
    MarkedArchive daily(in, path + "\\" + name);
    while (daily.tar->Next()) {
      if (!before_member()) {
        found.asked_to_stop = true;
        return;
      }
      const int at = HourOfMember(daily.tar->Name(), month_stem, product);
      if (at < first || at / StepsADay(product) > day) continue;
      ArchiveIndex::Entry entry;
      entry.mark = daily.tar->Body().Mark();
      entry.size = daily.tar->Size();
      entry.name = daily.tar->Name();
      entry.line = path + "\\" + name + "\\" + entry.name;
      found.members.emplace_back(at, std::move(entry));
    }
    // The rest of its gzip stream, to check its CRC and length.
    if (daily.gzip) daily.gzip->Drain();
  });
  return found;
}

}  // namespace

std::vector<std::exception_ptr> RunOneAfterAnother(
    std::size_t count, const std::function<void(std::size_t)>& each) {
  std::vector<std::exception_ptr> raised(count);
  for (std::size_t i = 0; i < count; ++i)
    raised[i] = RaisedBy([&] { each(i); });
  return raised;
}

ArchiveIndex::ArchiveIndex(const std::string& path, std::string_view month_stem,
                           std::string_view day_prefix, int first,
                           const std::function<bool(int)>& wanted,
                           const std::function<bool()>& before_member,
                           const RunItems& run_items, Product product) {
  const int steps = StepsADay(product);
  // The month's members of hours from `first` on and its daily archives of
  // days from there on, in archive order. A daily archive inside a gzip
  // stream is walked where it stands; one in a plain tar is walked later,
  // an item of `run_items`, from its mark.
  struct Item {
    int at = -1;  // a direct member's hour, its record
    Entry entry;
    int day = -1;  // or a daily archive's day, what its walk found
    DayFound found;
    std::string name;
    std::shared_ptr<const SourceMark> mark;  // where it is walked later
    std::uint64_t size = 0;
  };
  std::vector<Item> items;
  std::vector<Item*> later;
  damage_ = RaisedBy<EInOutError>([&] {
    FileSource file(path);
    MarkedArchive month(file, path);
    while (month.tar->Next()) {
      if (!before_member()) {
        items.clear();  // a walk told to stop records nothing
        return;
      }
      const std::string name = month.tar->Name();
      if (int at = HourOfMember(name, month_stem, product); at >= 0) {
        if (at < first) continue;
        Item& item = items.emplace_back();
        item.at = at;
        item.entry.mark = month.tar->Body().Mark();
        item.entry.size = month.tar->Size();
        item.entry.name = name;
        item.entry.line = path + "\\" + name;
        continue;
      }
      // A daily archive of a day asked for: its members where they stand.
      const int day = DayOfDailyArchive(name, day_prefix);
      if (day < 0 || day < first / steps) continue;
      // One of a plain tar, of a day none of whose steps is asked for, is
      // passed over unread.
      if (!month.gzip) {
        bool asked = false;
        for (int at = std::max(first, day * steps);
             !asked && at < (day + 1) * steps; ++at) {
          asked = wanted(at);
        }
        if (!asked) continue;
      }
      Item& item = items.emplace_back();
      item.day = day;
      item.name = name;
      if (month.gzip) {
        item.found = WalkDay(month.tar->Body(), path, name, day, first,
                             month_stem, product, before_member);
        if (item.found.asked_to_stop) {
          items.clear();
          return;
        }
        // The month's own damage, met within the day's archive.
        if (item.found.damage && month.tar->Failed()) {
          items.pop_back();
          std::rethrow_exception(item.found.damage);
        }
      } else {
        item.mark = month.tar->Body().Mark();
        item.size = month.tar->Size();
      }
    }
    if (month.gzip) month.gzip->Drain();
  });
  for (Item& item : items) {
    if (item.mark) later.push_back(&item);
  }
  // What a walk met in its day's archive is that day's damage; anything
  // else (an allocation that failed) ends the walk of the month, as it
  // would have ended one walk of the whole.
  const std::vector<std::exception_ptr> ended =
      run_items(later.size(), [&](std::size_t i) {
        Item& item = *later[i];
        std::exception_ptr damage = RaisedBy<EInOutError>([&] {
          std::unique_ptr<ByteSource> body =
              MemberAt(*item.mark, item.size, path);
          item.found = WalkDay(*body, path, item.name, item.day, first,
                               month_stem, product, before_member);
        });
        if (damage) item.found.damage = std::move(damage);
      });
  for (const std::exception_ptr& raised : ended) {
    if (raised) std::rethrow_exception(raised);
  }
  // The first member of each hour in archive order; a day's damage for its
  // hours not found before it.
  auto record = [&](int at, Entry&& entry) {
    if (entries_.count(at) == 0 && wanted(at)) entries_[at] = std::move(entry);
  };
  for (Item& item : items) {
    if (item.at >= 0) {
      record(item.at, std::move(item.entry));
      continue;
    }
    for (auto& [at, entry] : item.found.members) record(at, std::move(entry));
    if (!item.found.damage) continue;
    for (int at = item.day * steps; at < (item.day + 1) * steps; ++at) {
      if (at >= first && entries_.count(at) == 0 && wanted(at)) {
        entries_[at].damage = item.found.damage;
      }
    }
  }
}

const ArchiveIndex::Entry* ArchiveIndex::Find(int at) const {
  auto it = entries_.find(at);
  return it == entries_.end() ? nullptr : &it->second;
}

std::unique_ptr<ByteSource> MemberAt(const SourceMark& mark, std::uint64_t size,
                                     std::string_view name) {
  return std::make_unique<MemberSource>(ResumeAt(mark), size, name);
}
