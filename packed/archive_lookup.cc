#include "packed/archive_lookup.h"

#include <algorithm>
#include <cstring>

#include "base/calendar.h"
#include "base/errors.h"
#include "base/raised_by.h"
#include "packed/archive_index.h"
#include "packed/byte_source.h"
#include "packed/gzip_reader.h"
#include "packed/tar_layers.h"
#include "packed/tar_reader.h"
#include "platform/io_codes.h"
#include "platform/platform.h"
#include "rw/hourly_names.h"
#include "rw/rw_decode.h"

namespace {

// Fills `words` (kMaxCellSectionBytes) with the cells of the RW file in
// `source`: what follows its header's byte 3, as many as its header's grid
// has where `read_header` says so (else 900 x 900, the header unread).
// Returns that grid. Raises the end-of-file error when it ends before them,
// and the data error for a header that is malformed or of no known grid.
FileGrid ReadWords(ByteSource& source, std::string_view name,
                   std::uint8_t* words, bool read_header) {
  std::uint8_t chunk[4096];
  std::string text;  // of a header longer than a chunk
  std::size_t got = 0;
  BytePiece start = SkipHeader([&]() -> BytePiece {
    if (read_header && got != 0)
      text.append(reinterpret_cast<const char*>(chunk), got);
    got = source.Read(chunk, sizeof chunk);
    return {chunk, got};
  });
  if (start.data == nullptr) RaiseIoError(io::kEndOfFile, name);
  FileGrid grid = kUnreadGrid;
  if (read_header) {
    text.append(reinterpret_cast<const char*>(chunk),
                static_cast<std::size_t>(start.data - 1 - chunk));
    grid = FileGridOf(text, name);
  }
  const std::size_t cell_bytes = CellSectionBytes(grid.shape);
  const std::size_t first = std::min(start.size, cell_bytes);
  std::memcpy(words, start.data, first);
  std::size_t rest = cell_bytes - first;
  if (ReadFull(source, words + first, rest) != rest) {
    RaiseIoError(io::kEndOfFile, name);
  }
  return grid;
}

// Fills `words` from a file or member named `name` whose bytes `in` gives:
// inflated where it is gzip (to its end), plain otherwise; a ".gz" name that
// is no gzip data is damaged. Returns the grid of its cells (ReadWords).
FileGrid ReadMaybeGzipped(ByteSource& in, std::string_view name,
                          std::string_view line, std::uint8_t* words,
                          bool read_header) {
  PeekSource peek(in);
  std::string_view lead = peek.Peek(2);
  if (IsGzip(lead)) {
    GzipReader gzip(peek, line, GzipReader::kMemberLimit);
    FileGrid grid = ReadWords(gzip, line, words, read_header);
    gzip.Drain();
    return grid;
  }
  if (name.ends_with(kGzSuffix)) {
    RaiseIoError(lead.empty() ? io::kEndOfFile : io::kDataError, line);
  }
  return ReadWords(peek, line, words, read_header);
}

// The beginning of the names of the daily archives a month archive of
// `product` holds, the day's two digits after it ("RWYYYYMM",
// "YW2017.002_YYYYMM"); empty for a product whose month holds none.
std::string DailyMemberPrefix(Product product, double date) {
  if (product != Product::kRw && product != Product::kRadklimYw) return {};
  std::string name = DayArchiveNames(product, date).front();
  return name.substr(0, name.find(".tar") - 2);
}

}  // namespace

// An archive read forward: its bytes (gunzipped where they are gzip) as tar,
// and whether the member it stands at is still to be looked at.
struct ArchiveLookup::Archive : TarLayers {
  std::string line;   // its name on the console
  bool held = false;  // the current member is not passed yet
  bool ended = false;

  // Reads `in` as an archive named `name` on the console (TarLayers).
  Archive(ByteSource& in, std::string name)
      : TarLayers(in, name, false), line(std::move(name)) {}

  // Whether there is a member to look at; moves on if the current one is
  // passed. At the archive's end, the rest of its gzip stream (the tar's
  // padding, members after it) is inflated, so that its CRC and length are
  // checked by the search that reaches the end.
  bool Current() {
    if (held) return true;
    if (ended) return false;
    held = tar->Next();
    if (!held) {
      ended = true;
      if (gzip) gzip->Drain();
    }
    return held;
  }

  // Reads what is left of the archive's gzip stream, only to check it: for
  // a day's archive passed before its end.
  void Drain() {
    held = false;
    if (!ended && gzip) {
      ended = true;
      gzip->Drain();
    }
    ended = true;
  }
};

ArchiveLookup::ArchiveLookup(std::string_view Pfad, double datumZeitende,
                             FoldAhead fold_ahead,
                             const std::atomic<bool>* stop, RunItems run_items,
                             Product product)
    : product_(product),
      steps_(StepsADay(product)),
      day_archives_(MonthArchiveNames(product, datumZeitende).empty()),
      Pfad_(Pfad),
      datumZeitende_(datumZeitende),
      fold_ahead_(std::move(fold_ahead)),
      stop_(stop),
      run_items_(std::move(run_items)) {}

ArchiveLookup::~ArchiveLookup() = default;

bool ArchiveLookup::Listed(const std::string& prefix, const std::string& name) {
  std::size_t cut = prefix.find_last_of("\\/");
  std::string folder =
      cut == std::string::npos ? std::string() : prefix.substr(0, cut + 1);
  std::string entry =
      (cut == std::string::npos ? prefix : prefix.substr(cut + 1)) + name;
  // A name the system refuses is missing, as for the existence test, not
  // an error where it is opened.
  if (!platform::NameCanExist(folder + entry)) return false;
  auto it = listings_.find(folder);
  if (it == listings_.end()) {
    std::set<std::string> keys;
    for (const std::string& listed : platform::ListFolder(folder))
      keys.insert(platform::NameKey(listed));
    it = listings_.emplace(folder, std::move(keys)).first;
  }
  // Found as the file system finds names, whatever their case on Windows.
  return it->second.count(platform::NameKey(entry)) != 0;
}

std::vector<std::string> ArchiveLookup::ArchiveNames(double datumZeitcalc) {
  std::string year = YearText(datumZeitcalc);
  const std::string folders[] = {DatenPfad_, Pfad_ + year + "\\", Pfad_};
  const std::vector<std::string> names =
      day_archives_ ? DayArchiveNames(product_, datumZeitcalc)
                    : MonthArchiveNames(product_, datumZeitcalc);
  std::vector<std::string> listed;
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      if (Listed(folder, name)) listed.push_back(folder + name);
    }
  }
  return listed;
}

void ArchiveLookup::LocateMonthArchive(double datumZeitcalc) {
  month_archive_located_ = true;
  std::vector<std::string> listed = ArchiveNames(datumZeitcalc);
  if (listed.empty()) return;
  auto file = std::make_unique<FileSource>(listed.front());
  ByteSource& bytes = *file;
  month_archive_ = std::make_unique<Archive>(bytes, listed.front());
  month_archive_->file = std::move(file);
}

void ArchiveLookup::TakeAhead(Archive& archive, int at, int day, int hour,
                              const std::string& name,
                              const std::string& line) {
  if (ahead_.count(at) != 0 || damaged_.count(at) != 0) return;
  // A day whose archive is damaged finds none of its hours after it.
  if (day_damaged_.count(day) != 0) return;
  // Only an hour of the period, in this month, whose own files are missing.
  double date = month_start_ + (day - 1);
  if (date >= datumZeitende_ || DecodeDay(date).day != day) return;
  if (PlainListed(date, hour) || FileListed(date, hour)) return;
  words_.resize(CellRoom());
  FileGrid grid = kUnreadGrid;
  std::exception_ptr damage = RaisedBy<EInOutError>([&] {
    grid = ReadMaybeGzipped(archive.tar->Body(), name, line, words_.data(),
                            read_headers_);
  });
  if (damage) {
    // Damage of the member alone is its hour's; the archive's own ends the
    // search here.
    if (archive.tar->Failed() ||
        (month_archive_ && month_archive_->tar->Failed())) {
      std::rethrow_exception(damage);
    }
    damaged_[at] = {line, std::move(damage)};
    return;
  }
  found_grid_ = grid;
  fold_ahead_(words_.data());
  ahead_[at] = {line, grid};
}

std::optional<std::string> ArchiveLookup::Search(Archive& archive,
                                                 bool month_level, int day,
                                                 int hour) {
  const int wanted = day * steps_ + hour;
  while (archive.Current()) {
    if (Stopping()) return std::nullopt;
    const std::string name = archive.tar->Name();
    int at = HourOfMember(name, month_stem_, product_);
    // A day's archive on its own holds its own day's steps alone.
    if (day_archives_ && at >= 0 && at / steps_ != archive_day_) at = -1;
    if (at == wanted) {
      archive.held = false;
      found_in_ = &archive;
      return name;
    }
    if (at > wanted) {
      if (!fold_ahead_) {
        later_met_ = true;
        return std::nullopt;
      }
      std::string line = archive.line + "\\" + name;
      TakeAhead(archive, at, at / steps_, at % steps_, name, line);
    } else if (at < 0 && month_level) {
      // A daily archive: the day sought is looked for in it, a later day's
      // hours are read ahead from it.
      // One of a day past the period's end is passed over: nothing in it is
      // looked for.
      const int member_day = DayOfDailyArchive(name, day_prefix_);
      if (member_day >= day && day_damaged_.count(member_day) == 0 &&
          InPeriod(member_day * steps_)) {
        if (!fold_ahead_ && member_day > day) {
          later_met_ = true;
          return std::nullopt;
        }
        std::optional<std::string> found;
        bool passed = true;  // the day's archive was searched to its end
        std::exception_ptr damage = RaisedBy<EInOutError>([&] {
          if (!day_archive_) {
            // Its own damage names it as its hours' lines do.
            day_archive_ = std::make_unique<Archive>(
                archive.tar->Body(), archive.line + "\\" + name);
            day_archive_name_ = name;
            day_archive_day_ = member_day;
          }
          found = Search(*day_archive_, false, day, hour);
          passed = found || day_archive_->ended;
        });
        if (damage) {
          // Damage inside a later day's archive, met while reading its hours
          // ahead, is that day's: the first of its hours that looks for its
          // member meets it. The month archive's own damage ends the search.
          if (member_day == day || archive.tar->Failed()) {
            std::rethrow_exception(damage);
          }
          day_damaged_[member_day] = std::move(damage);
        } else if (!passed) {
          return std::nullopt;
        }
        if (found) return day_archive_name_ + "\\" + *found;
      }
    }
    // Passed: a member of an earlier hour, of no hour, or read ahead; a day's
    // archive passed is read to its end first.
    if (month_level && day_archive_) {
      if (day_damaged_.count(day_archive_day_) == 0) {
        day_archive_->Drain();
      }
      day_archive_.reset();
    }
    archive.held = false;
  }
  return std::nullopt;
}

void ArchiveLookup::EnterMonth(double datumZeitcalc) {
  CalendarDate date = DecodeDay(datumZeitcalc);
  int month = date.year * 100 + date.month;
  if (month == month_) return;
  month_ = month;
  DatenPfad_ = DayDirectory(Pfad_, datumZeitcalc);
  // The product's prefix and YYMM: the day's stem without its day.
  month_stem_ = StepNameStem(product_, datumZeitcalc);
  month_stem_.resize(month_stem_.size() - 2);
  day_prefix_ = DailyMemberPrefix(product_, datumZeitcalc);
  month_start_ = datumZeitcalc - (date.day - 1);
  ahead_.clear();
  damaged_.clear();
  day_damaged_.clear();
  month_failure_ = nullptr;
  index_.reset();
  listings_.clear();
  day_archive_.reset();
  month_archive_.reset();
  month_archive_located_ = false;
  archive_day_ = 0;
}

void ArchiveLookup::EnterDay(double datumZeitcalc) {
  const int day = DecodeDay(datumZeitcalc).day;
  if (!day_archives_ || day == archive_day_) return;
  // A day's archive stands on its own: its damage is its own day's.
  archive_day_ = day;
  month_failure_ = nullptr;
  index_.reset();
  day_archive_.reset();
  month_archive_.reset();
  month_archive_located_ = false;
}

bool ArchiveLookup::PlainListed(double datumZeitcalc, int i_Stunde) {
  EnterMonth(datumZeitcalc);
  for (const std::string& name : StepFileNames(
           product_, "", StepNameStem(product_, datumZeitcalc), i_Stunde)) {
    if (Listed(DatenPfad_, name)) return true;
  }
  return false;
}

std::optional<std::string> ArchiveLookup::FileListed(double datumZeitcalc,
                                                     int i_Stunde) {
  EnterMonth(datumZeitcalc);
  const std::vector<std::string> names = StepFileNames(
      product_, "", StepNameStem(product_, datumZeitcalc), i_Stunde);
  const std::string gz(kGzSuffix);
  // The month's folder, then the flat folder the weather service's recent
  // files come in, as downloaded: plain names first there, then .gz.
  std::vector<std::pair<const std::string*, std::string>> order;
  for (const std::string& name : names)
    order.emplace_back(&DatenPfad_, name + gz);
  for (const std::string& name : names) order.emplace_back(&Pfad_, name);
  for (const std::string& name : names) order.emplace_back(&Pfad_, name + gz);
  for (const auto& [folder, name] : order) {
    if (Listed(*folder, name)) return *folder + name;
  }
  return std::nullopt;
}

bool ArchiveLookup::MonthArchiveListed(double datumZeitcalc) {
  EnterMonth(datumZeitcalc);
  return !day_archives_ && !ArchiveNames(datumZeitcalc).empty();
}

bool ArchiveLookup::DayArchiveListed(double datumZeitcalc) {
  EnterMonth(datumZeitcalc);
  return day_archives_ && !ArchiveNames(datumZeitcalc).empty();
}

bool ArchiveLookup::MonthArchiveInDays(double datumZeitcalc) {
  EnterMonth(datumZeitcalc);
  if (day_archives_ || day_prefix_.empty()) return false;
  const std::vector<std::string> listed = ArchiveNames(datumZeitcalc);
  if (listed.empty()) return false;
  bool in_days = false;
  // What opening it raises, its search raises again in its turn.
  const std::exception_ptr unread = RaisedBy<EInOutError>([&] {
    FileSource file(listed.front());
    TarLayers layers(file, listed.front(), false);
    in_days = !layers.gzip && layers.tar->Next() &&
              DayOfDailyArchive(layers.tar->Name(), day_prefix_) >= 0;
  });
  return !unread && in_days;
}

std::optional<std::string> ArchiveLookup::Find(double datumZeitcalc,
                                               int i_Stunde) {
  found_ = Kind::kNone;
  found_in_ = nullptr;
  EnterMonth(datumZeitcalc);
  EnterDay(datumZeitcalc);
  CalendarDate date = DecodeDay(datumZeitcalc);
  if (std::optional<std::string> path = FileListed(datumZeitcalc, i_Stunde)) {
    found_ = Kind::kFile;
    found_path_ = *path;
    found_line_ = found_path_;
    return found_line_;
  }
  const int at = date.day * steps_ + i_Stunde;
  if (auto ahead = ahead_.find(at); ahead != ahead_.end()) {
    found_ = Kind::kAhead;
    found_line_ = ahead->second.first;
    found_grid_ = ahead->second.second;
    return found_line_;
  }
  if (auto damaged = damaged_.find(at); damaged != damaged_.end()) {
    found_ = Kind::kDamaged;
    found_line_ = damaged->second.first;
    found_damage_ = damaged->second.second;
    return found_line_;
  }
  if (auto day = day_damaged_.find(date.day); day != day_damaged_.end()) {
    std::rethrow_exception(day->second);
  }
  if (index_) return FindIndexed(at);
  if (month_failure_) std::rethrow_exception(month_failure_);
  if (!month_archive_located_) LocateMonthArchive(datumZeitcalc);
  if (!month_archive_) return std::nullopt;
  std::optional<std::string> member;
  later_met_ = false;
  // Every later search of the month would reach the same damage.
  month_failure_ = RaisedBy<EInOutError>(
      [&] { member = Search(*month_archive_, true, date.day, i_Stunde); });
  if (month_failure_) std::rethrow_exception(month_failure_);
  if (!member && later_met_) {
    // The hour may stand further on, behind later ones.
    MakeIndex(at);
    if (Stopping()) return std::nullopt;
    return FindIndexed(at);
  }
  if (!member) return std::nullopt;
  found_ = Kind::kMember;
  found_name_ = member->substr(member->find_last_of('\\') + 1);
  found_line_ = month_archive_->line + "\\" + *member;
  return found_line_;
}

const std::uint8_t* ArchiveLookup::ReadCellsOrHandOff(std::size_t limit,
                                                      HandOff* hand_off) {
  words_.resize(CellRoom());
  if (found_ == Kind::kFile) {
    HandOff file;
    file.handed = true;
    file.read_header = read_headers_;
    file.path = file.name = found_path_;
    file.line = found_line_;
    if (hand_off != nullptr) {
      *hand_off = std::move(file);
      return nullptr;
    }
    found_grid_ = ReadHandedOff(file, words_.data());
  } else if (found_ == Kind::kMember) {
    return ReadMember(found_in_->tar->Body(), found_in_->tar->Size(), limit,
                      hand_off);
  } else if (found_ == Kind::kIndexed) {
    const ArchiveIndex::Entry& entry = *index_->Find(found_at_);
    // Every layer of a month archive marks; a member without a mark would
    // be a fault of the walk, never read as another's bytes.
    if (!entry.mark) RaiseIoError(io::kDataError, index_path_);
    if (hand_off != nullptr) {
      // Read apart from the walk, so that the members inflate in parallel.
      hand_off->handed = true;
      hand_off->read_header = read_headers_;
      hand_off->mark = entry.mark;
      hand_off->size = entry.size;
      hand_off->archive = index_path_;
      hand_off->name = found_name_;
      hand_off->line = found_line_;
      index_->Forget(found_at_);
      return nullptr;
    }
    std::unique_ptr<ByteSource> body =
        MemberAt(*entry.mark, entry.size, index_path_);
    const std::uint64_t size = entry.size;
    index_->Forget(found_at_);
    return ReadMember(*body, size, limit, hand_off);
  } else if (found_ == Kind::kDamaged) {
    std::rethrow_exception(found_damage_);
  } else if (found_ == Kind::kAhead) {
    return nullptr;
  }
  return words_.data();
}

bool ArchiveLookup::DayArchiveFailed() const {
  return found_ == Kind::kMember && found_in_ != nullptr &&
         found_in_ == day_archive_.get() && found_in_->tar->Failed();
}

bool ArchiveLookup::InPeriod(int at) const {
  const int day = at / steps_;
  double date = month_start_ + (day - 1);
  return date < datumZeitende_ && DecodeDay(date).day == day;
}

void ArchiveLookup::MakeIndex(int at) {
  index_path_ = month_archive_->line;
  day_archive_.reset();
  month_archive_.reset();
  index_ = std::make_unique<ArchiveIndex>(
      index_path_, month_stem_, day_prefix_, at,
      [this](int hour) {
        return InPeriod(hour) &&
               (!day_archives_ || hour / steps_ == archive_day_);
      },
      [this] { return !Stopping(); }, run_items_, product_);
}

std::optional<std::string> ArchiveLookup::FindIndexed(int at) {
  const ArchiveIndex::Entry* entry = index_->Find(at);
  if (entry == nullptr) {
    if (index_->damage()) std::rethrow_exception(index_->damage());
    return std::nullopt;
  }
  if (entry->damage) std::rethrow_exception(entry->damage);
  found_ = Kind::kIndexed;
  found_at_ = at;
  found_name_ = entry->name;
  found_line_ = entry->line;
  return found_line_;
}

const std::uint8_t* ArchiveLookup::ReadMember(ByteSource& body,
                                              std::uint64_t size,
                                              std::size_t limit,
                                              HandOff* hand_off) {
  if (hand_off == nullptr || size > limit) {
    found_grid_ = ReadMaybeGzipped(body, found_name_, found_line_,
                                   words_.data(), read_headers_);
    return words_.data();
  }
  PeekSource peek(body);
  if (!IsGzip(peek.Peek(2))) {
    found_grid_ = ReadMaybeGzipped(peek, found_name_, found_line_,
                                   words_.data(), read_headers_);
    return words_.data();
  }
  // The member's bytes as far as they can be read: what stops them is
  // raised where inflating them reaches their end, as it would be here.
  std::vector<std::uint8_t>& bytes = hand_off->bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  hand_off->bytes_end = RaisedBy([&] {
    while (got < bytes.size()) {
      std::size_t n = peek.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
  });
  bytes.resize(got);
  hand_off->handed = true;
  hand_off->read_header = read_headers_;
  hand_off->name = found_name_;
  hand_off->line = found_line_;
  return nullptr;
}

namespace {

// Bytes read before, then what stopped their reading.
class BytesThenEnd : public ByteSource {
 public:
  BytesThenEnd(const std::vector<std::uint8_t>& bytes, std::exception_ptr end)
      : bytes_(bytes.data(), bytes.size()), end_(std::move(end)) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
    std::size_t got = bytes_.Read(buffer, n);
    if (got == 0 && end_) std::rethrow_exception(end_);
    return got;
  }

 private:
  BufferSource bytes_;
  std::exception_ptr end_;
};

}  // namespace

FileGrid ArchiveLookup::ReadHandedOff(const HandOff& hand_off,
                                      std::uint8_t* words) {
  if (hand_off.mark) {
    std::unique_ptr<ByteSource> body =
        MemberAt(*hand_off.mark, hand_off.size, hand_off.archive);
    return ReadMaybeGzipped(*body, hand_off.name, hand_off.line, words,
                            hand_off.read_header);
  }
  if (!hand_off.path.empty()) {
    FileSource file(hand_off.path);
    FileGrid grid = ReadMaybeGzipped(file, hand_off.name, hand_off.line, words,
                                     hand_off.read_header);
    file.Close();
    return grid;
  }
  BytesThenEnd bytes(hand_off.bytes, hand_off.bytes_end);
  return ReadMaybeGzipped(bytes, hand_off.name, hand_off.line, words,
                          hand_off.read_header);
}
