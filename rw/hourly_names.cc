/*
 * Turns a day number and a product into the directory, file and archive names to look for; it only
 * builds text and opens no file. A caller takes the directory from DayDirectory and the stem from
 * StepNameStem, then hands both to StepFileNames, which builds each name through HourlyFileName.
 * Prefix and step length come from one table indexed by the product. Where a list is returned, its
 * order is the order of lookup, and an empty list means the product has no such archive.
 */
#include "rw/hourly_names.h"

#include <iterator>

#include "base/calendar.h"

std::string DayDirectory(std::string_view Pfad, double date) {
  std::string s_Jahr = YearText(date);
  std::string s_Monat = TwoDigitText(DecodeDay(date).month);
  std::string DatenPfad(Pfad);
  // The separators are backslashes on every platform, and none is put after `Pfad`: the root "rw"
  // gives "rw2016\12\" for December 2016.
  DatenPfad += s_Jahr + "\\" + s_Monat + "\\";
  return DatenPfad;
}

std::string MonthNameStem(double date) {
  std::string s_Monat = TwoDigitText(DecodeDay(date).month);
  return std::string(kHourNamePrefix) + ShortYearText(date) + s_Monat;
}

std::string DayNameStem(double date) {
  std::string s_Tag = TwoDigitText(DecodeDay(date).day);
  return MonthNameStem(date) + s_Tag;
}

std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute) {
  std::string DateiName(DatenPfad);
  DateiName += DateiName_1;
  DateiName += TwoDigitText(i_Stunde);
  // `minute` goes in unchanged, so the caller must pass two digits; only the hour is padded here.
  DateiName += minute;
  DateiName += kHourNameTail;
  return DateiName;
}

namespace {

struct ProductForm {
  std::string_view name;
  std::string_view prefix;  // of the files' names
  int step_minutes;
};

// The rows must stand in the order of Product's enumerators: FormOf indexes by the enumerator, and
// ProductNamed casts a row's index back to one. Each step must divide 60, because StepFileNames
// counts whole steps in an hour.
constexpr ProductForm kForms[] = {
    {"rw", kHourNamePrefix, 60},
    {"radklim-rw", "raa01-rw2017.002_10000-", 60},
    {"yw", "raa01-yw_10000-", 5},
    {"radklim-yw", "raa01-yw2017.002_10000-", 5},
};

const ProductForm& FormOf(Product product) {
  return kForms[static_cast<int>(product)];
}

}  // namespace

std::string_view ProductName(Product product) { return FormOf(product).name; }

std::optional<Product> ProductNamed(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kForms)); ++i) {
    if (kForms[i].name == name) return static_cast<Product>(i);
  }
  return std::nullopt;
}

int StepMinutes(Product product) { return FormOf(product).step_minutes; }

std::string StepNameStem(Product product, double date) {
  CalendarDate day = DecodeDay(date);
  return std::string(FormOf(product).prefix) + ShortYearText(date) +
         TwoDigitText(day.month) + TwoDigitText(day.day);
}

std::vector<std::string> StepFileNames(Product product,
                                       std::string_view DatenPfad,
                                       std::string_view stem, int step) {
  switch (product) {
    case Product::kRw:
      return {HourlyFileName(DatenPfad, stem, step, kHourMinutes[0]),
              HourlyFileName(DatenPfad, stem, step, kHourMinutes[1])};
    case Product::kRadklimRw:
      return {HourlyFileName(DatenPfad, stem, step, kHourMinutes[0])};
    case Product::kYw:
    case Product::kRadklimYw:
      break;
  }
  // Only the 5-minute kinds get here, with 12 steps an hour. Step 185 is hour 185 / 12 = 15 and
  // minute 185 % 12 * 5 = 25, so the stamp ends in 1525.
  const int steps_an_hour = 60 / StepMinutes(product);
  return {HourlyFileName(
      DatenPfad, stem, step / steps_an_hour,
      TwoDigitText(step % steps_an_hour * StepMinutes(product)))};
}

std::vector<std::string> MonthArchiveNames(Product product, double date) {
  const std::string month =
      YearText(date) + TwoDigitText(DecodeDay(date).month);
  const std::string reprocessed = std::string(kReprocessedVersion) + "_";
  switch (product) {
    case Product::kRw:
      return {"RW" + month + ".tar", "RW" + month + ".tar.gz",
              "RW-" + month + ".tar", "RW-" + month + ".tar.gz"};
    case Product::kRadklimRw:
      return {"RW" + reprocessed + month + ".tar.gz"};
    case Product::kYw:
      return {};
    case Product::kRadklimYw:
      return {"YW" + reprocessed + month + ".tar"};
  }
  return {};
}

std::vector<std::string> DayArchiveNames(Product product, double date) {
  CalendarDate day = DecodeDay(date);
  const std::string days =
      YearText(date) + TwoDigitText(day.month) + TwoDigitText(day.day);
  switch (product) {
    case Product::kRw:
      return {"RW" + days + ".tar", "RW" + days + ".tar.gz"};
    case Product::kRadklimRw:
      return {};
    case Product::kYw: {
      // Unlike the other day archives, this one carries a two-digit year: 1 September 2024 gives
      // "YW-240901.tar".
      const std::string short_days =
          ShortYearText(date) + TwoDigitText(day.month) + TwoDigitText(day.day);
      return {"YW-" + short_days + ".tar", "YW-" + short_days + ".tar.gz"};
    }
    case Product::kRadklimYw:
      return {"YW" + std::string(kReprocessedVersion) + "_" + days + ".tar.gz"};
  }
  return {};
}
