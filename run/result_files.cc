#include "run/result_files.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "grid/geotiff.h"
#include "grid/netcdf_grid.h"
#include "platform/platform.h"
#include "run/program_data.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A result is written under its name with this behind it.
constexpr std::string_view kTemporarySuffix = ".tmp";
// An earlier run's file waits under its name with this behind it while the
// new set takes the names.
constexpr std::string_view kAsideSuffix = ".old";
// GDAL keeps the statistics of a raster it has shown beside it, under its
// name with this behind it: stale once the raster is replaced.
constexpr std::string_view kStatisticsSuffix = ".aux.xml";

// How long a step refused while another program holds a file is tried.
constexpr auto kRetryTime = std::chrono::seconds(5);

// Interrupts held back while it lives.
class HeldStep {
 public:
  HeldStep() { platform::HoldInterrupts(); }
  ~HeldStep() { platform::ReleaseInterrupts(); }
  HeldStep(const HeldStep&) = delete;
  HeldStep& operator=(const HeldStep&) = delete;
};

// Calls `attempt`, which leaves its failure pending, until it succeeds, or
// fails for another reason than a file held by another program, or has
// been tried for kRetryTime. Where `name` is a directory, which no file
// replaces however long it waits (Windows refuses that with access denied
// too), it is not tried again.
bool Retrying(const std::string& name, const std::function<bool()>& attempt) {
  const Clock::time_point deadline = Clock::now() + kRetryTime;
  milliseconds pause(10);
  for (;;) {
    if (attempt()) return true;
    Clock::time_point now = Clock::now();
    if (!platform::HeldByAnotherProgram(platform::PendingIoCode()) ||
        now >= deadline || platform::DirectoryExists(name)) {
      return false;
    }
    platform::TakeIoResult();
    std::this_thread::sleep_for(
        std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(250));
  }
}

// Renames `from` to `to`, retrying, and in the same step, whole at an
// interrupt, calls `listed`, which updates what an interrupt deletes or
// restores. `from` must be replaceable itself: a rename needs delete access
// to it, which Windows refuses while another program holds it without
// sharing its deletion (Wine would rename it all the same).
bool RenameStep(const std::string& from, const std::string& to,
                const std::function<void()>& listed) {
  return Retrying(to, [&] {
    if (!platform::CheckReplaceable(from)) return false;
    HeldStep step;
    if (!platform::RenameFile(from, to)) return false;
    listed();
    return true;
  });
}

bool OverLimit(const std::string& name) {
  return platform::NameLength(name) > platform::kNameLimit;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

// Raises the pending I/O result as the error of the file `name`.
[[noreturn]] void RaiseFor(const std::string& name) {
  platform::IoResult result = platform::TakeIoResult();
  EInOutError error(result.code, name);
  error.SetAddress(__builtin_return_address(0));
  throw error;
}

}  // namespace

std::vector<std::string> ResultFileNames(const std::string& stem,
                                         ResultFormat format) {
  switch (format) {
    case ResultFormat::kAsc:
      break;
    case ResultFormat::kTif:
      return {stem + ".tif"};
    case ResultFormat::kNc:
      return {stem + ".nc"};
  }
  return {stem + ".asc", stem + ".prj"};
}

ResultFiles::ResultFiles(std::vector<std::string> names) {
  for (std::string& name : names) {
    std::string temporary = name + std::string(kTemporarySuffix);
    std::string aside = name + std::string(kAsideSuffix);
    bool raster = EndsWith(name, ".asc") || EndsWith(name, ".tif") ||
                  EndsWith(name, ".nc");
    entries_.push_back({name, std::move(temporary), std::move(aside)});
    if (raster) {
      std::string statistics = name + std::string(kStatisticsSuffix);
      entries_.push_back(
          {statistics, "", statistics + std::string(kAsideSuffix)});
    }
  }
}

std::string ResultFiles::NameOverLimit() const {
  for (const Entry& e : entries_) {
    // The statistics file only where it is there to be set aside.
    if (e.temporary.empty() && !platform::FileExists(e.name)) continue;
    for (const std::string* name : {&e.name, &e.temporary, &e.aside}) {
      if (OverLimit(*name)) return *name;
    }
  }
  return {};
}

void ResultFiles::CheckReplaceable() const {
  for (const Entry& e : entries_) {
    for (const std::string* name : {&e.name, &e.temporary, &e.aside}) {
      if (name->empty()) continue;
      if (!Retrying(*name, [&] { return platform::CheckReplaceable(*name); }))
        RaiseFor(*name);
    }
  }
}

ResultFiles::Entry& ResultFiles::Find(const std::string& name) {
  for (Entry& e : entries_) {
    if (e.name == name) return e;
  }
  entries_.push_back({name, name + std::string(kTemporarySuffix),
                      name + std::string(kAsideSuffix)});
  return entries_.back();
}

void ResultFiles::Result(const std::string& stem, const ::Raster& raster,
                         ResultFormat format, WorkerPool* pool) {
  std::vector<std::string> names = ResultFileNames(stem, format);
  switch (format) {
    case ResultFormat::kAsc: {
      const RasterLayer& layer = raster.layers.at(0);
      if (layer.rows) {
        Raster(names[0], layer.rows, raster.format, raster.shape);
      } else {
        WideRaster(names[0], layer.wide_rows, raster.format, raster.shape);
      }
      Projection(names[1]);
      break;
    }
    case ResultFormat::kTif: {
      Entry& e = Find(names[0]);
      WriteGeoTiffFile(e.temporary, raster, InterruptRemoves::kUntilDropped,
                       pool);
      e.written = true;
      ++rasters_;
      break;
    }
    case ResultFormat::kNc: {
      Entry& e = Find(names[0]);
      WriteNetcdfFile(e.temporary, raster, InterruptRemoves::kUntilDropped);
      e.written = true;
      ++rasters_;
      break;
    }
  }
}

void ResultFiles::Raster(const std::string& name, const RowSource& rows,
                         const RasterFormat& format, const GridShape& shape) {
  Entry& e = Find(name);
  WriteRasterFile(e.temporary, rows, format, InterruptRemoves::kUntilDropped,
                  shape);
  e.written = true;
  ++rasters_;
}

void ResultFiles::WideRaster(const std::string& name, const WideRowSource& rows,
                             const RasterFormat& format,
                             const GridShape& shape) {
  Entry& e = Find(name);
  WriteWideRasterFile(e.temporary, rows, format,
                      InterruptRemoves::kUntilDropped, shape);
  e.written = true;
  ++rasters_;
}

std::string ResultFiles::TemporaryName(const std::string& name) {
  return Find(name).temporary;
}

void ResultFiles::Written(const std::string& name) {
  Find(name).written = true;
  ++rasters_;
}

void ResultFiles::Projection(const std::string& name) {
  Entry& e = Find(name);
  CheckNameLimit(e.temporary);
  platform::OutputFile file;
  if (!file.Create(e.temporary)) IoCheck();
  platform::RemoveAtInterrupt(e.temporary);
  e.written = true;
  if (!file.Write(kProjection.data(), kProjection.size()) || !file.Close()) {
    file.Remove();
    IoCheck();
  }
}

void ResultFiles::PutInPlace() {
  // The earlier files aside: until the new set stands, an interrupt puts
  // each back.
  for (Entry& e : entries_) {
    if (!platform::FileExists(e.name)) continue;
    if (!RenameStep(e.name, e.aside, [&] {
          platform::RestoreAtInterrupt(e.aside, e.name);
          e.moved = true;
        })) {
      Undo();
      RaiseFor(e.name);
    }
  }
  // The new ones under their names: an interrupt now deletes each again.
  for (Entry& e : entries_) {
    if (!e.written) continue;
    if (!RenameStep(e.temporary, e.name, [&] {
          platform::DropAtInterrupt(e.temporary);
          platform::RemoveAtInterrupt(e.name);
          e.written = false;
          e.placed = true;
        })) {
      Undo();
      RaiseFor(e.name);
    }
  }
  // The new set stands, in one step: from here on an interrupt keeps it and
  // deletes what is left of the earlier one.
  {
    HeldStep step;
    for (Entry& e : entries_) {
      if (e.placed) platform::DropAtInterrupt(e.name);
      if (e.moved) {
        platform::DropRestoreAtInterrupt(e.aside);
        platform::RemoveAtInterrupt(e.aside);
      }
      e.placed = false;
    }
  }
  for (Entry& e : entries_) {
    if (!e.moved) continue;
    platform::RemoveFile(e.aside);
    platform::DropAtInterrupt(e.aside);
    e.moved = false;
  }
}

void ResultFiles::Undo() {
  platform::IoResult failure = platform::TakeIoResult();
  for (Entry& e : entries_) {
    if (e.moved) {
      // The earlier file back, over the new one where that stands.
      bool back = RenameStep(e.aside, e.name, [&] {
        platform::DropRestoreAtInterrupt(e.aside);
        if (e.placed) platform::DropAtInterrupt(e.name);
        e.moved = e.placed = false;
      });
      if (back) continue;
      platform::TakeIoResult();
    }
    if (e.placed) {
      HeldStep step;
      platform::RemoveFile(e.name);
      platform::DropAtInterrupt(e.name);
      e.placed = false;
    }
  }
  Discard();
  platform::SetIoResult(failure.code, failure.name);
}

void ResultFiles::Discard() {
  for (Entry& e : entries_) {
    if (!e.written) continue;
    platform::RemoveFile(e.temporary);
    platform::DropAtInterrupt(e.temporary);
    e.written = false;
  }
}
