#include "run/batch.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/calendar.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/worker_pool.h"
#include "grid/ascii_grid.h"
#include "grid/geotiff.h"
#include "grid/grid_shape.h"
#include "grid/maxima.h"
#include "grid/netcdf_grid.h"
#include "grid/raster.h"
#include "platform/platform.h"
#include "products/products.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/result_files.h"
#include "run/run_driver.h"
#include "scan/rw_reader.h"

namespace {

using platform::LocalText;

// Lines that end in LF (help, version) as the program's lines: CR LF, and
// a blank line one space.
void PrintText(std::string_view utf8) {
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    std::string_view line = utf8.substr(start, end - start);
    PrintLine(line.empty() ? " " : LocalText(line));
    start = end + 1;
  }
}

void ErrorLine(std::string_view text) {
  platform::MessageWrite(std::string(text) + "\r\n");
}

// A batch run's report of a failure, in the form of every line it writes on
// standard error: "rwmaxima: ", the file that failed (the hour's file, an
// archive's member as its hour's line names it, a result) and ": ", where
// one did, and the message.
void ReportLine(const Exception& E) {
  std::string line = "rwmaxima: ";
  if (const auto* io = dynamic_cast<const EInOutError*>(&E);
      io != nullptr && !io->FileName().empty()) {
    line += io->FileName() + ": ";
  }
  ErrorLine(line + E.Message());
}

// "Maxima_" + the segment's first day + "_" + its end day, as the dialogue
// names its result, before ".asc".
std::string ResultStem(const BatchOptions& o, double first, double end) {
  std::string name = ResultFileName(o.ZielPfad, first, end);
  return name.substr(0, name.size() - 4);
}

// Whether a segment of the run ends before the day `next`.
bool SegmentEndsBefore(Split split, double next) {
  if (split == Split::kNone) return false;
  CalendarDate date = DecodeDay(next);
  if (date.day != 1) return false;
  switch (split) {
    case Split::kMonth:
      return true;
    case Split::kSeason:  // DJF, MAM, JJA, SON
      return date.month % 3 == 0;
    default:
      return date.month == 1;
  }
}

// The day after the last one of the segment that starts on `first`.
double SegmentEnd(const BatchOptions& o, double first) {
  double end = NextDay(first);
  while (end < o.datumZeitende && !SegmentEndsBefore(o.split, end)) {
    end = NextDay(end);
  }
  return end;
}

// A day as the command line gives it, YYYY-MM-DD.
std::string DayText(double day) {
  CalendarDate date = DecodeDay(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month,
                date.day);
  return text;
}

// How a segment of the run is named on standard error: its year (2017),
// season (2017-DJF, the winter that December 2016 begins; 2017-MAM) or month
// (2017-06), or the period as the command line gives it, "START bis END".
std::string SegmentName(const BatchOptions& o, double first) {
  switch (o.split) {
    case Split::kYear:
      return DayText(first).substr(0, 4);
    case Split::kSeason: {
      static constexpr const char* kSeasons[] = {"DJF", "MAM", "JJA", "SON"};
      CalendarDate date = DecodeDay(first);
      int year = date.year + (date.month == 12 ? 1 : 0);
      return std::to_string(year) + "-" + kSeasons[date.month % 12 / 3];
    }
    case Split::kMonth:
      return DayText(first).substr(0, 7);
    case Split::kNone:
      break;
  }
  return DayText(o.datumZeitstart) + " bis " + DayText(o.datumZeitende);
}

// Millimetres given in tenths as a name shows them: 35, 12.5.
std::string MillimetreText(std::int32_t tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

// A duration as a product's description gives it: "6-hour", "5-minute".
std::string DurationWords(int minutes) {
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + "-hour";
  return std::to_string(minutes) + "-minute";
}

// One result of a segment: what its cells hold, and its name without
// ".asc".
struct SegmentResult {
  enum class What {
    kMaxima,         // of single steps, from the grid
    kSums,           // of a duration of more than one step
    kHourOfMaximum,  // YYYYMMDDHH, of hourly steps
    kDayOfMaximum,   // YYYYMMDD, of shorter steps
    kTimeOfMaximum,  // hhmm
    kEpisodes,
    kValidSteps
  };
  What what;
  int minutes;  // the duration of sums, times and episodes
  std::string stem;
  std::int32_t tenths = 0;  // the threshold of episodes
  int exceedance = 0;       // its index among the run's

  /// What its cells are, for the forms that say it: named as the ASCII
  /// result's name ends, Maxima_6h for the sums of 6 hours, of a product
  /// whose unit has `decimals` decimals of a millimetre, in steps of `step`
  /// minutes.
  RasterProduct Product(int decimals, int step) const {
    const double unit = decimals == 1 ? 0.1 : decimals == 2 ? 0.01 : 1;
    const std::string duration = DurationText(minutes);
    const std::string words = DurationWords(minutes);
    // The maxima of single steps keep the name they always had.
    const std::string name =
        what == What::kMaxima ? "Maxima" : "Maxima_" + duration;
    const std::string window =
        "the first window of the largest " + words + " precipitation";
    switch (what) {
      case What::kMaxima:
      case What::kSums:
        return {name, "largest " + words + " precipitation", "mm", unit};
      case What::kHourOfMaximum:
        return {name + "_Zeit", "UTC hour ending " + window, "YYYYMMDDHH"};
      case What::kDayOfMaximum:
        return {name + "_Tag", "UTC day of the step ending " + window,
                "YYYYMMDD"};
      case What::kTimeOfMaximum:
        return {name + "_Uhrzeit", "UTC time of the step ending " + window,
                "hhmm"};
      case What::kEpisodes: {
        // A name of letters, digits and '_': 12_5mm for 12.5 mm.
        std::string mm = MillimetreText(tenths);
        std::string shown = mm;
        if (std::size_t point = mm.find('.'); point != std::string::npos)
          mm[point] = '_';
        return {"Episoden_" + duration + "_" + mm + "mm",
                "episodes of the " + words + " precipitation reaching " +
                    shown + " mm",
                "1"};
      }
      case What::kValidSteps:
        break;
    }
    if (step == 60) return {"Stunden", "hours with a valid value", "h"};
    return {"Schritte", DurationWords(step) + " steps with a valid value", "1"};
  }
};

// The results of the segment from `first` up to `end`, in the order they
// are written. A duration is named by DurationText (_6h, _90min); the
// maxima of single steps, the files' own (of an hour for RW, of 5 minutes
// for YW), by the segment alone, as they always were, and the valid steps
// of hourly files _Stunden; with shorter steps the time of the maximum is
// two results, its day (_Tag) and its time of day (_Uhrzeit), and the valid
// steps are _Schritte.
std::vector<SegmentResult> SegmentResults(const BatchOptions& o, double first,
                                          double end) {
  using What = SegmentResult::What;
  const int step = StepMinutesOf(o);
  std::string stem = ResultStem(o, first, end);
  std::vector<SegmentResult> results;
  for (int minutes : o.durations) {
    std::string k_stem = stem + "_" + DurationText(minutes);
    if (minutes == step) {
      results.push_back({What::kMaxima, minutes, stem});
    } else {
      results.push_back({What::kSums, minutes, k_stem});
    }
    if (o.hour_of_max && step == 60) {
      results.push_back({What::kHourOfMaximum, minutes, k_stem + "_Zeit"});
    } else if (o.hour_of_max) {
      results.push_back({What::kDayOfMaximum, minutes, k_stem + "_Tag"});
      results.push_back({What::kTimeOfMaximum, minutes, k_stem + "_Uhrzeit"});
    }
  }
  for (std::size_t j = 0; j < o.exceed.size(); ++j) {
    const ExceedOption& e = o.exceed[j];
    results.push_back({What::kEpisodes, e.minutes,
                       stem + "_" + DurationText(e.minutes) + "_" +
                           MillimetreText(e.tenths) + "mm",
                       e.tenths, static_cast<int>(j)});
  }
  if (o.valid_hours) {
    results.push_back(
        {What::kValidSteps, 0, stem + (step == 60 ? "_Stunden" : "_Schritte")});
  }
  return results;
}

}  // namespace

// Whether each result of the run is one file holding every segment, a band
// or a time step each: a split run written as GeoTIFF or NetCDF.
bool WritesSeries(const BatchOptions& o) {
  return o.split != Split::kNone && o.format != ResultFormat::kAsc;
}

std::vector<std::string> ResultNames(const BatchOptions& o) {
  std::vector<std::string> names;
  if (WritesSeries(o)) {
    // Named by the whole period, as a run without --split names them.
    for (const SegmentResult& r :
         SegmentResults(o, o.datumZeitstart, o.datumZeitende)) {
      for (std::string& name : ResultFileNames(r.stem, o.format))
        names.push_back(std::move(name));
    }
    return names;
  }
  for (double first = o.datumZeitstart, end; first < o.datumZeitende;
       first = end) {
    end = SegmentEnd(o, first);
    for (const SegmentResult& r : SegmentResults(o, first, end)) {
      for (std::string& name : ResultFileNames(r.stem, o.format))
        names.push_back(std::move(name));
    }
  }
  return names;
}

namespace {

class BatchRun {
 public:
  explicit BatchRun(const BatchOptions& options)
      : o_(options),
        progress_(
            platform::ErrorIsTerminal() && !options.quiet,
            static_cast<long>(StepsADay(options.product)) * options.AnzahlTage,
            StepMinutes(options.product)),
        lines_(options.verbose, &progress_),
        results_(ResultNames(options)),
        step_(StepMinutesOf(options)),
        unit_decimals_(UnitDecimalsOf(options)) {}

  /// The first name of the results' files that is over the limit, or
  /// empty.
  std::string NameOverLimit() const { return results_.NameOverLimit(); }

  /// Checks that every earlier result can be replaced, scans the period,
  /// and puts the results in place; where not a single hour was found,
  /// writes none and keeps the earlier ones. A segment without a single
  /// hour is said on standard error when its scan ends; its results are
  /// written all the same where another segment had hours, and the summary
  /// counts them.
  void Run() {
    results_.CheckReplaceable();
    // One pool for every segment: its threads start once.
    WorkerPool pool(WorkerPool::WidthsFor(platform::ProcessorCount()));
    double first = o_.datumZeitstart;
    int without_hours = 0;  // results of segments without a single hour
    while (first < o_.datumZeitende) {
      double end = SegmentEnd(o_, first);
      const long read = lines_.read();
      const int rasters = results_.rasters();
      ScanSegment(pool, first, end);
      // The segment's products and buffers are gone: the next segment's
      // are made on other threads, which would not take up what they left.
      platform::ReturnFreedMemory();
      if (lines_.read() == read) {
        progress_.Hide();
        ErrorLine(LocalText("rwmaxima: " + SegmentName(o_, first) + ": " +
                            Words().none_in_segment));
        // A series' file holds other segments too.
        if (!WritesSeries(o_)) without_hours += results_.rasters() - rasters;
      }
      first = end;
    }
    WriteSeries();
    progress_.Hide();
    // A standard output whose reader has gone takes no summary line, and
    // then the run leaves no results: looked at before they take their
    // names, with what the lines so far left in the buffer.
    platform::ConsoleFlush();
    platform::ProbeOutput();
    IoCheck();
    int written = 0;
    if (FoundNone()) {
      results_.Discard();
    } else {
      results_.PutInPlace();
      written = results_.rasters();
    }
    std::string summary = std::string(Words().read) +
                          " gelesen: " + std::to_string(lines_.read()) +
                          ", fehlend: " + std::to_string(lines_.missing()) +
                          ", Ergebnisse: " + std::to_string(written);
    if (written > 0 && without_hours > 0) {
      summary += std::string(", davon ohne ") + Words().one + ": " +
                 std::to_string(without_hours);
    }
    PrintLine(LocalText(summary));
    platform::ConsoleFlush();
    IoCheck();
  }

  void Report(const Exception& E) {
    progress_.Hide();
    series_.clear();  // their files closed, for Discard to remove
    results_.Discard();
    platform::ConsoleFlush();
    platform::TakeIoResult();
    // Whoever read standard output has stopped listening: the run ends
    // quietly, as a program that a closed pipe ends.
    if (platform::OutputPipeClosed()) return;
    ReportLine(E);
  }

  bool FoundNone() const { return lines_.read() == 0; }

  /// How the run's lines name its steps: hours for the RW kinds, steps of
  /// five minutes ("Schritte", as the progress line has them) for YW.
  struct StepWords {
    const char* read;             // "Stunden gelesen: ..."
    const char* one;              // ", davon ohne Stunde: ..."
    const char* none_in_segment;  // "2017: keine Stunde gefunden"
    const char* none_at_all;      // "keine einzige Stunde gefunden ..."
  };
  const StepWords& Words() const {
    static constexpr StepWords kHours = {"Stunden", "Stunde",
                                         "keine Stunde gefunden",
                                         "keine einzige Stunde gefunden"};
    static constexpr StepWords kSteps = {"Schritte", "Schritt",
                                         "kein Schritt gefunden",
                                         "kein einziger Schritt gefunden"};
    return step_ == 60 ? kHours : kSteps;
  }

  /// The grid, precision and interval of the run's files, once one was
  /// read.
  const RunGrid& grid() const { return grid_; }

 private:
  // The grid the result `r` is on: the first file's, else the product's
  // known grid (a run without a single file); the products' own.
  const GridShape& ResultShape(const SegmentResult& r,
                               const Products* products) const {
    return r.what == SegmentResult::What::kMaxima || products == nullptr
               ? grid_.shape(KnownGrid())
               : products->grid();
  }

  // The grid the product's files are on as the weather service publishes
  // them: the reprocessed ones on the extended grid. A run's files say their
  // own; this one serves a run that finds none.
  const GridShape& KnownGrid() const {
    return o_.product == Product::kRadklimRw ||
                   o_.product == Product::kRadklimYw
               ? kExtendedGrid
               : kRwGrid;
  }

  // The decimals of the files' unit in millimetres: the first file's
  // precision (PR E-01 one, E-02 two), else the product's.
  int UnitDecimals() const {
    return grid_.first() ? -grid_.first()->precision_power : unit_decimals_;
  }

  // The products' grid: the run's, which the first file of the run gives;
  // before the scan has read one, that file's header is read ahead.
  const GridShape& ProductsGrid(double first, std::int32_t AnzahlTage) {
    if (!grid_.first()) {
      if (std::optional<FileGrid> found =
              FirstFileGrid(o_.Pfad, first, AnzahlTage, o_.product)) {
        grid_.Agree(*found, {});
      }
    }
    return grid_.shape(KnownGrid());
  }

  bool NeedsProducts() const {
    return o_.durations != std::vector<int>{step_} || o_.hour_of_max ||
           o_.valid_hours || !o_.exceed.empty();
  }

  // The steps of a duration of `minutes`, a multiple of the step.
  int Steps(int minutes) const { return minutes / step_; }

  // The days from `first` up to `end`, read by a reader of their own, so
  // that every segment's results are complete when its last day is; the
  // maxima of single steps come from the grid, the rest from products of
  // the segment's own.
  void ScanSegment(WorkerPool& pool, double first, double end) {
    ClearGrid();
    std::int32_t AnzahlTage = DayCount(first, end);
    std::unique_ptr<Products> products;
    if (NeedsProducts()) {
      ProductChoice choice;
      choice.durations.clear();
      for (int minutes : o_.durations)
        choice.durations.push_back(Steps(minutes));
      choice.hour_of_max = o_.hour_of_max;
      choice.valid_hours = o_.valid_hours;
      const GridShape& grid = ProductsGrid(first, AnzahlTage);
      // A duration of an exceedance alone is folded, its sums not written.
      // Its threshold, in tenths of a millimetre, in the files' unit.
      std::int32_t per_tenth = UnitDecimals() == 2 ? 10 : 1;
      for (const ExceedOption& e : o_.exceed)
        choice.exceedances.push_back({Steps(e.minutes), e.tenths * per_tenth});
      products = std::make_unique<Products>(choice, 1440L / step_ * AnzahlTage,
                                            grid, pool);
    }
    {
      RwReader reader(o_.Pfad, first, AnzahlTage, pool, products.get(), &lines_,
                      &grid_, o_.product);
      reader.FoldProductsBySpans(products.get());
      for (double datumZeitcalc = first; datumZeitcalc < end;
           datumZeitcalc = NextDay(datumZeitcalc)) {
        reader.ScanDay(datumZeitcalc);
      }
      reader.Finish();
    }
    // The cells are on the grid the run's first file gave.
    Maxima.Reshape(grid_.shape());
    if (products) products->Finish();
    WriteSegment(pool, first, end, products.get());
  }

  // Clears the grid on the run's grid, where an earlier segment's file gave
  // it; else the first file's header gives it.
  void ClearGrid() {
    if (o_.nodata) {
      Maxima.ClearToNone(grid_.shape());
    } else {
      Maxima.Clear(grid_.shape());
    }
  }

  // A value read out as "none" (below 0): 0, or -1 with --nodata.
  std::int32_t Shown(std::int32_t value) const {
    return value >= 0 ? value : o_.nodata ? -1 : 0;
  }

  void WriteSegment(WorkerPool& pool, double first, double end,
                    const Products* products) {
    using What = SegmentResult::What;
    std::vector<std::int64_t> stamps;
    std::vector<std::int32_t> days;
    if (o_.hour_of_max && step_ == 60) {
      stamps = HourStamps(first, DayCount(first, end));
    } else if (o_.hour_of_max) {
      days = DayStamps(first, DayCount(first, end));
    }
    const long steps_a_day = 1440 / step_;
    const std::vector<SegmentResult> results = SegmentResults(o_, first, end);
    for (std::size_t index = 0; index < results.size(); ++index) {
      const SegmentResult& r = results[index];
      const RasterFormat format = FormatOf(r);
      const int columns = ResultShape(r, products).columns;
      const int k = Steps(r.minutes);
      switch (r.what) {
        case What::kMaxima:
          Write(pool, index, r, products, first, end, format,
                Cells([](int y, std::int32_t* values) {
                  Maxima.RowValues(y, values);
                }));
          break;
        case What::kSums:
          Write(pool, index, r, products, first, end, format,
                Cells([&](int y, std::int32_t* values) {
                  products->MaximumRow(k, y, values);
                  for (int x = 0; x < columns; ++x)
                    values[x] = Shown(values[x]);
                }));
          break;
        case What::kHourOfMaximum:
          Write(pool, index, r, products, first, end, format,
                WideCells([&](int y, std::int64_t* values) {
                  std::int32_t hours[kMaxColumns];
                  products->HourOfMaximumRow(k, y, hours);
                  for (int x = 0; x < columns; ++x) {
                    values[x] =
                        hours[x] >= 0 ? stamps[hours[x]] : Shown(hours[x]);
                  }
                }));
          break;
        case What::kDayOfMaximum:
          Write(pool, index, r, products, first, end, format,
                Cells([&](int y, std::int32_t* values) {
                  products->HourOfMaximumRow(k, y, values);
                  for (int x = 0; x < columns; ++x) {
                    values[x] = values[x] >= 0 ? days[values[x] / steps_a_day]
                                               : Shown(values[x]);
                  }
                }));
          break;
        case What::kTimeOfMaximum:
          Write(pool, index, r, products, first, end, format,
                Cells([&](int y, std::int32_t* values) {
                  products->HourOfMaximumRow(k, y, values);
                  for (int x = 0; x < columns; ++x) {
                    if (values[x] < 0) {
                      values[x] = Shown(values[x]);
                      continue;
                    }
                    const int minute =
                        static_cast<int>(values[x] % steps_a_day) * step_;
                    values[x] = minute / 60 * 100 + minute % 60;
                  }
                }));
          break;
        case What::kEpisodes:
          // A cell without a complete window has no count.
          Write(pool, index, r, products, first, end, format,
                Cells([&](int y, std::int32_t* values) {
                  std::int32_t sums[kMaxColumns];
                  products->MaximumRow(k, y, sums);
                  products->EpisodesRow(r.exceedance, y, values);
                  for (int x = 0; x < columns; ++x) {
                    if (sums[x] < 0) values[x] = Shown(-1);
                  }
                }));
          break;
        case What::kValidSteps:
          Write(pool, index, r, products, first, end, format,
                Cells([&](int y, std::int32_t* values) {
                  products->ValidHoursRow(y, values);
                  for (int x = 0; x < columns; ++x) {
                    values[x] = values[x] > 0 ? values[x] : Shown(-1);
                  }
                }));
          break;
      }
    }
  }

  // The form of the cells of `r`: millimetres with the unit's decimals
  // where --mm asks for them and the cells are precipitation.
  RasterFormat FormatOf(const SegmentResult& r) const {
    using What = SegmentResult::What;
    RasterFormat format;
    format.decimal_point = o_.decimal_point;
    if (o_.mm && (r.what == What::kMaxima || r.what == What::kSums))
      format.decimals = UnitDecimals();
    return format;
  }

  // Each of the `AnzahlTage` days from `first` as YYYYMMDD.
  static std::vector<std::int32_t> DayStamps(double first,
                                             std::int32_t AnzahlTage) {
    std::vector<std::int32_t> days;
    days.reserve(static_cast<std::size_t>(AnzahlTage));
    double day = first;
    for (std::int32_t i = 0; i < AnzahlTage; ++i, day = NextDay(day)) {
      CalendarDate date = DecodeDay(day);
      days.push_back(date.year * 10000 + date.month * 100 + date.day);
    }
    return days;
  }

  // Each hour of the `AnzahlTage` days from `first` as YYYYMMDDHH.
  static std::vector<std::int64_t> HourStamps(double first,
                                              std::int32_t AnzahlTage) {
    std::vector<std::int64_t> stamps;
    stamps.reserve(24 * static_cast<std::size_t>(AnzahlTage));
    double day = first;
    for (std::int32_t i = 0; i < AnzahlTage; ++i, day = NextDay(day)) {
      CalendarDate date = DecodeDay(day);
      std::int64_t stem =
          (std::int64_t{date.year} * 10000 + date.month * 100 + date.day) * 100;
      for (int hour = 0; hour < 24; ++hour) stamps.push_back(stem + hour);
    }
    return stamps;
  }

  static RasterLayer Cells(RowSource rows) { return {{}, std::move(rows), {}}; }
  static RasterLayer WideCells(WideRowSource rows) {
    return {{}, {}, std::move(rows)};
  }

  // A result of a series: its file, open from the first segment's end to
  // the last's.
  struct SeriesFile {
    std::string name;
    std::unique_ptr<GeoTiffSeries> tif;
    std::unique_ptr<NetcdfSeries> nc;
  };

  // The width of the cells of `r` in a series, decided before its first
  // segment's cells are known: one that holds every value the product can
  // take (a step's value is at most 4095 of the unit, a segment at most a
  // year's steps, 8784 hours or 105,408 steps of 5 minutes, and so fewer
  // episodes; a day as YYYYMMDD past 16 bits, an hour as YYYYMMDDHH past 32
  // after the year 2147).
  int SeriesBits(const SegmentResult& r) const {
    using What = SegmentResult::What;
    const long year_steps = 366L * 1440 / step_;
    switch (r.what) {
      case What::kMaxima:
      case What::kTimeOfMaximum:
        return 16;
      case What::kValidSteps:
      case What::kEpisodes:
        return year_steps <= 32767 ? 16 : 32;
      case What::kSums:
        return Steps(r.minutes) * 4095 <= 32767 ? 16 : 32;
      case What::kDayOfMaximum:
        return 32;
      case What::kHourOfMaximum:
        break;
    }
    CalendarDate last = DecodeDay(o_.datumZeitende - 1);
    return last.year < 2148 ? 32 : 64;
  }

  // Adds `layer` to the `index`th result's series file, which the first
  // segment's layer creates under its temporary name.
  void AddToSeries(WorkerPool& pool, std::size_t index, const SegmentResult& r,
                   const GridShape& shape, const RasterFormat& format,
                   const RasterLayer& layer) {
    if (series_.size() <= index) {
      const std::vector<SegmentResult> named =
          SegmentResults(o_, o_.datumZeitstart, o_.datumZeitende);
      Raster raster;
      raster.shape = shape;
      raster.format = format;
      raster.product = r.Product(UnitDecimals(), step_);
      for (double first = o_.datumZeitstart, end; first < o_.datumZeitende;
           first = end) {
        end = SegmentEnd(o_, first);
        raster.layers.push_back({SegmentName(o_, first), {}, {}, first, end});
      }
      SeriesFile& file = series_.emplace_back();
      file.name = ResultFileNames(named[index].stem, o_.format)[0];
      const std::string temporary = results_.TemporaryName(file.name);
      if (o_.format == ResultFormat::kTif) {
        file.tif = std::make_unique<GeoTiffSeries>(temporary, raster,
                                                   SeriesBits(r), &pool);
      } else {
        file.nc = std::make_unique<NetcdfSeries>(temporary, raster,
                                                 SeriesBits(r) == 64);
      }
      results_.Written(file.name);
    }
    SeriesFile& file = series_[index];
    if (file.tif) {
      file.tif->Add(layer);
    } else {
      file.nc->Add(layer);
    }
  }

  // Closes each result's series file, every segment in it.
  void WriteSeries() {
    for (SeriesFile& file : series_) {
      if (o_.verbose) PrintLine("Ausgabe Maxima: " + file.name);
      if (file.tif) {
        file.tif->Close(InterruptRemoves::kUntilDropped);
      } else {
        file.nc->Close(InterruptRemoves::kUntilDropped);
      }
    }
    series_.clear();
  }

  // The result `r` of the segment from `first` up to `end`, of one layer,
  // in the run's format; in a series, kept as the `index`th result's layer.
  void Write(WorkerPool& pool, std::size_t index, const SegmentResult& r,
             const Products* products, double first, double end,
             const RasterFormat& format, RasterLayer layer) {
    if (WritesSeries(o_)) {
      layer.name = SegmentName(o_, first);
      layer.first_day = first;
      layer.end_day = end;
      AddToSeries(pool, index, r, ResultShape(r, products), format, layer);
      return;
    }
    if (o_.verbose) {
      PrintLine("Ausgabe Maxima: " + ResultFileNames(r.stem, o_.format)[0]);
    }
    Raster raster;
    raster.shape = ResultShape(r, products);
    raster.format = format;
    raster.product = r.Product(UnitDecimals(), step_);
    layer.first_day = first;
    layer.end_day = end;
    raster.layers.push_back(std::move(layer));
    results_.Result(r.stem, raster, o_.format, &pool);
  }

  const BatchOptions& o_;
  Progress progress_;
  CountedLines lines_;
  ResultFiles results_;
  std::vector<SeriesFile> series_;  // with --split in GeoTIFF or NetCDF
  const int step_;                  // minutes of the files' steps
  // The decimals of the product's unit in millimetres, before a file says.
  const int unit_decimals_;
  RunGrid grid_;  // the first file's, for every file
};

int UsageError(const CommandLine& command, std::string_view error) {
  ErrorLine(LocalText(UsageErrorLine(error)));
  if (std::string hint = QuotingHint(command); !hint.empty())
    ErrorLine(LocalText(hint));
  return 2;
}

}  // namespace

int RunBatch(int argc, char** argv) {
  platform::StartProcess();
  CommandLine command = ParseCommandLine(platform::CommandArguments(argc, argv),
                                         platform::DirectorySeparator());
  switch (command.action) {
    case CommandLine::Action::kUsageError:
      return UsageError(command, command.error);
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion: {
      return RunGuarded(
          [&] {
            PrintText(command.action == CommandLine::Action::kHelp
                          ? HelpText()
                          : VersionText());
            platform::ConsoleFlush();
            IoCheck();
          },
          ReportLine);
    }
    case CommandLine::Action::kRun:
      break;
  }
  const BatchOptions& o = command.options;
  if (std::string error = DirectoryError(o); !error.empty()) {
    return UsageError(command, error);
  }
  BatchRun run(o);
  if (std::string name = run.NameOverLimit(); !name.empty()) {
    ErrorLine(LocalText("rwmaxima: Dateiname '") + name +
              LocalText("' ist länger als " +
                        std::to_string(platform::kNameLimit) +
                        " Zeichen; mehr mit 'rwmaxima --help'"));
    return 2;
  }
  int status = RunGuarded([&] { run.Run(); },
                          [&](const Exception& E) { run.Report(E); });
  if (status != 0 && platform::OutputPipeClosed()) platform::EndAsClosedPipe();
  if (status == 0 && run.FoundNone()) {
    ErrorLine(LocalText(std::string("rwmaxima: ") + run.Words().none_at_all +
                        " (ist das Archiv richtig?); nichts geschrieben"));
    return 3;
  }
  return status;
}
