/*
 * Lists the hourly members of a month's archive in one forward pass, so that a chosen one can
 * later be read from its mark. The ArchiveIndex constructor walks the tar through a MarkedArchive,
 * opens daily archives nested in it the same way, and keeps mark, size and names for each wanted
 * hour. Find looks an hour up, and MemberAt turns a mark into a source. An EInOutError met on the
 * way is stored, with the hours it hides or for the whole index.
 */
#include "rw/archive_index.h"

#include <algorithm>

#include "base/errors.h"
#include "platform/io_codes.h"
#include "rw/gzip_reader.h"
#include "rw/tar_reader.h"

namespace {

constexpr std::string_view kHourTail = "-dwd---bin";
constexpr std::string_view kGz = ".gz";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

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
// gzip, keeping access points) as tar.
struct MarkedArchive {
  // Each reader refers to the one before it, so the order matters: destruction runs backwards and
  // no reader outlives its source. gzip and inner stay null for a plain tar.
  std::unique_ptr<PeekSource> peek;
  std::unique_ptr<GzipReader> gzip;
  std::unique_ptr<PeekSource> inner;
  std::unique_ptr<TarReader> tar;

  // Raises what the forward search raises for the same bytes.
  MarkedArchive(ByteSource& in, const std::string& line) {
    peek = std::make_unique<PeekSource>(in);
    ByteSource* bytes = peek.get();
    std::string_view lead = peek->Peek(kTarBlock);
    if (IsGzip(lead)) {
      gzip = std::make_unique<GzipReader>(*peek, line, 0, true);
      inner = std::make_unique<PeekSource>(*gzip);
      bytes = inner.get();
      lead = inner->Peek(kTarBlock);
    }
    if (!IsTar(lead)) {
      RaiseIoError(lead.size() < kTarBlock ? io::kEndOfFile : io::kDataError,
                   line);
    }
    tar = std::make_unique<TarReader>(*bytes, line);
  }
};

// The bytes of a member from its mark on, `left` of them.
class MemberSource : public ByteSource {
 public:
  MemberSource(std::unique_ptr<ByteSource> in, std::uint64_t size,
               std::string_view name)
      : in_(std::move(in)), left_(size), name_(name) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    if (left_ == 0) return 0;
    // Keeps the read out of what follows the member in the tar: with 10 left, a request for 65536
    // becomes 10. The minimum is taken in 64 bits, so the cast cannot cut a large left_.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    std::size_t got = in_->Read(buffer, n);
    if (got == 0) RaiseIoError(io::kEndOfFile, name_);
    left_ -= got;
    return got;
  }

 private:
  std::unique_ptr<ByteSource> in_;
  std::uint64_t left_;
  std::string name_;
};

}  // namespace

// The result is day * 24 + hour, so dividing by 24 gives back the day: 051350 after the stem gives
// 5 * 24 + 13 = 133. Valid results run from 24 to 767. The length is tested first because the cuts
// below need six characters after the stem.
int HourOfMember(std::string_view name, std::string_view month_stem) {
  if (name.size() < month_stem.size() + 6 ||
      name.substr(0, month_stem.size()) != month_stem) {
    return -1;
  }
  std::string_view rest = name.substr(month_stem.size());
  std::string_view tail = rest.substr(6);
  std::string_view minute = rest.substr(4, 2);
  int day = Digits(rest.substr(0, 2));
  int hour = Digits(rest.substr(2, 2));
  bool named =
      tail == kHourTail ||
      (EndsWith(tail, kGz) && tail.substr(0, tail.size() - 3) == kHourTail);
  if (!named || (minute != "50" && minute != "45") || day < 1 || day > 31 ||
      hour < 0 || hour > 23) {
    return -1;
  }
  return day * 24 + hour;
}

int DayOfDailyArchive(std::string_view name, std::string_view day_prefix) {
  if (name.size() < day_prefix.size() + 2 ||
      name.substr(0, day_prefix.size()) != day_prefix) {
    return -1;
  }
  std::string_view tail = name.substr(day_prefix.size() + 2);
  if (tail != ".tar" && tail != ".tar.gz") return -1;
  return Digits(name.substr(day_prefix.size(), 2));
}

ArchiveIndex::ArchiveIndex(const std::string& path, std::string_view month_stem,
                           std::string_view day_prefix, int first,
                           const std::function<bool(int)>& wanted,
                           const std::function<void()>& before_member) {
  auto record = [&](int at, TarReader& tar, std::string line) {
    // The first member found for an hour wins, and an hour already marked as damaged is not filled
    // by a later copy.
    if (at < first || entries_.count(at) != 0 || !wanted(at)) return;
    Entry& entry = entries_[at];
    entry.mark = tar.Body().Mark();
    entry.size = tar.Size();
    entry.name = tar.Name();
    entry.line = std::move(line);
  };
  try {
    FileSource file(path);
    MarkedArchive month(file, path);
    while (month.tar->Next()) {
      before_member();
      const std::string name = month.tar->Name();
      if (int at = HourOfMember(name, month_stem); at >= 0) {
        record(at, *month.tar, path + "\\" + name);
        continue;
      }
      // A daily archive of a day asked for: its members where they stand.
      const int day = DayOfDailyArchive(name, day_prefix);
      if (day < 0 || day < first / 24) continue;
      try {
        MarkedArchive daily(month.tar->Body(), path);
        while (daily.tar->Next()) {
          before_member();
          const int at = HourOfMember(daily.tar->Name(), month_stem);
          // A daily archive may give hours of its own day or earlier ones: for day 5, hour 133 is
          // taken and 144 is not.
          if (at >= 0 && at / 24 <= day) {
            record(at, *daily.tar,
                   path + "\\" + name + "\\" + daily.tar->Name());
          }
        }
        // The rest of its gzip stream, to check its CRC and length.
        if (daily.gzip) daily.gzip->Drain();
      } catch (const EInOutError&) {
        // A failure of the month's own tar belongs to the outer handler. Otherwise only this day
        // is damaged: hours already recorded stay, the missing ones keep the exception, and the
        // month goes on.
        if (month.tar->Failed()) throw;
        for (int at = day * 24; at < day * 24 + 24; ++at) {
          if (at >= first && entries_.count(at) == 0 && wanted(at)) {
            entries_[at].damage = std::current_exception();
          }
        }
      }
    }
    // Damage found only here still sets damage_, while the entries recorded so far remain.
    if (month.gzip) month.gzip->Drain();
  } catch (const EInOutError&) {
    damage_ = std::current_exception();
  }
}

// An entry may hold damage and no mark, so look at damage before resuming from it.
const ArchiveIndex::Entry* ArchiveIndex::Find(int at) const {
  auto it = entries_.find(at);
  return it == entries_.end() ? nullptr : &it->second;
}

std::unique_ptr<ByteSource> MemberAt(const SourceMark& mark, std::uint64_t size,
                                     std::string_view name) {
  return std::make_unique<MemberSource>(ResumeAt(mark), size, name);
}
