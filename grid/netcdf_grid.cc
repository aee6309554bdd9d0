#include "grid/netcdf_grid.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/calendar.h"
#include "base/errors.h"
#include "platform/platform.h"

namespace {

// The tags and types of the classic format's header.
constexpr std::uint32_t kDimensionTag = 0x0A;
constexpr std::uint32_t kVariableTag = 0x0B;
constexpr std::uint32_t kAttributeTag = 0x0C;
constexpr std::uint32_t kChar = 2;
constexpr std::uint32_t kInt = 4;
constexpr std::uint32_t kDouble = 6;

// What netCDF's own library leaves in an int variable that no value was
// written to: the grid mapping variable holds it, as it holds no data.
constexpr std::int32_t kIntFill = -2147483647;

// A vsize past 32 bits is written as this; readers take the size from the
// dimensions then (allowed for the last variable only).
constexpr std::uint64_t kVsizeMax = 0xFFFFFFFF;

// CF time counts days since this day (the date value of 1 January 1970).
constexpr double kTimeOrigin = 25569;
constexpr std::string_view kTimeUnits = "days since 1970-01-01 00:00:00";

// The body goes to the system in loads of this size.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

// The big-endian bytes the format is made of.
class Bytes {
 public:
  void U32(std::uint32_t v) {
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 8), static_cast<char>(v)};
    text_.append(b, 4);
  }
  void F64(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    U32(static_cast<std::uint32_t>(v >> 32));
    U32(static_cast<std::uint32_t>(v));
  }
  // A text padded with zero bytes to a multiple of four.
  void Padded(std::string_view s) {
    text_.append(s);
    text_.append((4 - s.size() % 4) % 4, '\0');
  }
  void Name(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    Padded(s);
  }
  std::size_t size() const { return text_.size(); }
  // Overwrites the four bytes at `at` with `v`.
  void Patch(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      text_[at + i] = static_cast<char>(v >> (24 - 8 * i));
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// An attribute list as the header holds it.
class Attributes {
 public:
  void Text(std::string_view name, std::string_view value) {
    Start(name, kChar, value.size());
    bytes_.Padded(value);
  }
  void Double(std::string_view name, double value) {
    Start(name, kDouble, 1);
    bytes_.F64(value);
  }
  void Int(std::string_view name, std::int32_t value) {
    Start(name, kInt, 1);
    bytes_.U32(static_cast<std::uint32_t>(value));
  }
  void AppendTo(Bytes* out) const {
    if (count_ == 0) {
      out->U32(0);  // absent
      out->U32(0);
      return;
    }
    out->U32(kAttributeTag);
    out->U32(count_);
    out->Padded(bytes_.text());
  }

 private:
  void Start(std::string_view name, std::uint32_t type, std::size_t n) {
    ++count_;
    bytes_.Name(name);
    bytes_.U32(type);
    bytes_.U32(static_cast<std::uint32_t>(n));
  }
  Bytes bytes_;
  std::uint32_t count_ = 0;
};

struct Variable {
  std::string_view name;
  std::vector<std::uint32_t> dimensions;  // their ids
  Attributes attributes;
  std::uint32_t type;
  std::uint64_t size;  // of its data, in bytes
};

// A corner's text ("-523.4622") in ten-thousandths of a kilometre, which
// keeps the cell centres exact decimals until each becomes a double.
std::int64_t TenThousandths(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::int64_t whole = 0, fraction = 0;
  int decimals = -1;
  for (char c : text.substr(negative ? 1 : 0)) {
    if (c == '.' || c == ',') {
      decimals = 0;
    } else if (decimals < 0) {
      whole = whole * 10 + (c - '0');
    } else if (decimals < 4) {
      fraction = fraction * 10 + (c - '0');
      ++decimals;
    }
  }
  for (; decimals < 4; ++decimals) fraction *= 10;
  std::int64_t value = whole * 10000 + fraction;
  return negative ? -value : value;
}

// The centre of cell `i` (from 0) of cells of 1 km from `edge`, in km: the
// double nearest the exact decimal, since both operands of the division are
// exact.
double Centre(std::int64_t edge, int i) {
  return static_cast<double>(edge + 5000 + std::int64_t{10000} * i) / 10000;
}

std::string IsoDay(double day) {
  CalendarDate date = DecodeDay(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month,
                date.day);
  return text;
}

// The file being written, through a buffer; a failure removes it.
class NetcdfFile {
 public:
  explicit NetcdfFile(std::string_view name)
      : name_(name), buffer_(new char[kWriteBufferSize]) {}

  void Create() {
    CheckNameLimit(name_);
    if (!file_.Create(name_)) IoCheck();
    // A file cut short by an interrupt goes with it.
    platform::RemoveAtInterrupt(name_);
  }
  char* Reserve(std::size_t n) {
    if (fill_ + n > kWriteBufferSize) Flush();
    return buffer_.get() + fill_;
  }
  void Commit(std::size_t n) { fill_ += n; }
  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t n = std::min(bytes.size(), kWriteBufferSize);
      std::memcpy(Reserve(n), bytes.data(), n);
      Commit(n);
      bytes.remove_prefix(n);
    }
  }
  void Flush() {
    std::size_t n = fill_;
    fill_ = 0;
    if (n > 0 && !file_.Write(buffer_.get(), n)) Fail();
  }
  void Close(InterruptRemoves interrupt) {
    Flush();
    if (!file_.Close()) Fail();
    if (interrupt == InterruptRemoves::kWhileWriting) {
      platform::DropAtInterrupt(name_);
    }
  }

 private:
  void Fail() {
    // A file cut short must not stay under the result's name.
    file_.Remove();
    platform::DropAtInterrupt(name_);
    IoCheck();
  }

  std::string_view name_;
  platform::OutputFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t fill_ = 0;
};

// Row y's values, big-endian, at `out`: the compiler turns the loop into
// byte shuffles of whole vectors.
void PutRow(const std::int32_t* values, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = static_cast<std::uint32_t>(values[i]);
    if constexpr (std::endian::native == std::endian::little) {
      v = __builtin_bswap32(v);
    }
    std::memcpy(out + 4 * i, &v, 4);
  }
}

// The same as doubles, which hold every integer of ten digits exactly.
void PutWideRow(const std::int64_t* values, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    double d = static_cast<double>(values[i]);
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int b = 0; b < 8; ++b)
      out[8 * i + b] = static_cast<char>(v >> (56 - 8 * b));
  }
}

// Whether a layer of wide rows holds a value that an int does not.
bool PastInt(const GridShape& shape, const std::vector<RasterLayer>& layers) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(shape.columns));
  for (const RasterLayer& layer : layers) {
    if (layer.rows) continue;
    for (int y = 1; y <= shape.rows; ++y) {
      layer.wide_rows(y, values.data());
      for (std::int64_t v : values) {
        if (v != static_cast<std::int32_t>(v)) return true;
      }
    }
  }
  return false;
}

// What comes before the cells: the header, the coordinates, the times and
// the grid mapping's value, of the layers of `raster`, whose cells are not
// read; `wide` for cells as doubles.
std::string Preamble(const Raster& raster, bool wide) {
  const GridShape& shape = raster.shape;
  const std::vector<RasterLayer>& layers = raster.layers;
  const RasterProduct& product = raster.product;
  const std::int32_t nodata = raster.format.nodata;
  const bool series = layers.size() > 1;
  const std::uint64_t columns = static_cast<std::uint64_t>(shape.columns);
  const std::uint64_t rows = static_cast<std::uint64_t>(shape.rows);
  const std::uint64_t times = layers.size();
  const std::uint64_t cell_size = wide ? 8 : 4;

  // Dimensions, by their ids.
  std::vector<std::pair<std::string_view, std::uint64_t>> dimensions;
  std::uint32_t time_id = 0, bounds_id = 0;
  if (series) {
    time_id = static_cast<std::uint32_t>(dimensions.size());
    dimensions.emplace_back("time", times);
  }
  const auto y_id = static_cast<std::uint32_t>(dimensions.size());
  dimensions.emplace_back("y", rows);
  const auto x_id = static_cast<std::uint32_t>(dimensions.size());
  dimensions.emplace_back("x", columns);
  if (series) {
    bounds_id = static_cast<std::uint32_t>(dimensions.size());
    dimensions.emplace_back("nv", 2);
  }

  Attributes global;
  global.Text("Conventions", "CF-1.8");
  global.Text("time_coverage_start", IsoDay(layers.front().first_day));
  global.Text("time_coverage_end", IsoDay(layers.back().end_day));

  std::vector<Variable> variables;
  variables.push_back({"x", {x_id}, {}, kDouble, columns * 8});
  variables.back().attributes.Text("standard_name", "projection_x_coordinate");
  variables.back().attributes.Text("long_name", "x coordinate of projection");
  variables.back().attributes.Text("units", "km");
  variables.push_back({"y", {y_id}, {}, kDouble, rows * 8});
  variables.back().attributes.Text("standard_name", "projection_y_coordinate");
  variables.back().attributes.Text("long_name", "y coordinate of projection");
  variables.back().attributes.Text("units", "km");
  if (series) {
    variables.push_back({"time", {time_id}, {}, kDouble, times * 8});
    variables.back().attributes.Text("standard_name", "time");
    variables.back().attributes.Text("units", kTimeUnits);
    variables.back().attributes.Text("calendar", "proleptic_gregorian");
    variables.back().attributes.Text("bounds", "time_bnds");
    variables.push_back(
        {"time_bnds", {time_id, bounds_id}, {}, kDouble, times * 16});
  }
  variables.push_back({"polar_stereographic", {}, {}, kInt, 4});
  {
    Attributes& a = variables.back().attributes;
    a.Text("grid_mapping_name", "polar_stereographic");
    a.Double("straight_vertical_longitude_from_pole", 10);
    a.Double("latitude_of_projection_origin", 90);
    a.Double("standard_parallel", 60);
    a.Double("false_easting", 0);
    a.Double("false_northing", 0);
    a.Double("earth_radius", 6370040);
  }
  std::vector<std::uint32_t> product_dimensions = {y_id, x_id};
  if (series) product_dimensions.insert(product_dimensions.begin(), time_id);
  variables.push_back({product.name,
                       product_dimensions,
                       {},
                       wide ? kDouble : kInt,
                       times * rows * columns * cell_size});
  {
    Attributes& a = variables.back().attributes;
    a.Text("long_name", product.long_name);
    a.Text("units", product.units);
    if (product.scale_factor != 0) {
      a.Double("scale_factor", product.scale_factor);
    }
    if (wide) {
      a.Double("_FillValue", nodata);
    } else {
      a.Int("_FillValue", nodata);
    }
    a.Text("grid_mapping", "polar_stereographic");
  }

  Bytes header;
  header.Padded("CDF\x01");
  header.U32(0);  // no record dimension, so no records
  header.U32(kDimensionTag);
  header.U32(static_cast<std::uint32_t>(dimensions.size()));
  for (const auto& [name, length] : dimensions) {
    header.Name(name);
    header.U32(static_cast<std::uint32_t>(length));
  }
  global.AppendTo(&header);
  header.U32(kVariableTag);
  header.U32(static_cast<std::uint32_t>(variables.size()));
  std::vector<std::size_t> begins;
  for (const Variable& v : variables) {
    header.Name(v.name);
    header.U32(static_cast<std::uint32_t>(v.dimensions.size()));
    for (std::uint32_t id : v.dimensions) header.U32(id);
    v.attributes.AppendTo(&header);
    header.U32(v.type);
    header.U32(static_cast<std::uint32_t>(std::min(v.size, kVsizeMax)));
    begins.push_back(header.size());
    header.U32(0);
  }
  // Each variable's data right after the one before; every size is a
  // multiple of four, as the format wants it.
  std::uint64_t begin = header.size();
  for (std::size_t i = 0; i < variables.size(); ++i) {
    header.Patch(begins[i], static_cast<std::uint32_t>(begin));
    begin += variables[i].size;
  }

  Bytes small;  // the coordinates, the times and the grid mapping's value
  const std::int64_t west = TenThousandths(shape.west_km);
  const std::int64_t south = TenThousandths(shape.south_km);
  for (int i = 0; i < shape.columns; ++i) small.F64(Centre(west, i));
  for (int j = shape.rows - 1; j >= 0; --j) small.F64(Centre(south, j));
  if (series) {
    for (const RasterLayer& layer : layers) {
      small.F64(layer.first_day - kTimeOrigin);
    }
    for (const RasterLayer& layer : layers) {
      small.F64(layer.first_day - kTimeOrigin);
      small.F64(layer.end_day - kTimeOrigin);
    }
  }
  small.U32(static_cast<std::uint32_t>(kIntFill));
  return header.text() + small.text();
}

// The cells of `layer`, north row first, at the end of `out`.
void AppendLayer(NetcdfFile& out, const GridShape& shape,
                 const RasterLayer& layer, bool wide) {
  const std::size_t columns = static_cast<std::size_t>(shape.columns);
  std::vector<std::int32_t> values(columns);
  std::vector<std::int64_t> wide_values(columns);
  const std::size_t row_bytes = columns * (wide ? 8 : 4);
  {
    for (int y = shape.rows; y >= 1; --y) {
      char* p = out.Reserve(row_bytes);
      if (!wide) {
        if (layer.rows) {
          layer.rows(y, values.data());
        } else {
          layer.wide_rows(y, wide_values.data());
          for (int i = 0; i < shape.columns; ++i) {
            values[i] = static_cast<std::int32_t>(wide_values[i]);
          }
        }
        PutRow(values.data(), shape.columns, p);
      } else if (layer.rows) {
        layer.rows(y, values.data());
        for (int i = 0; i < shape.columns; ++i) wide_values[i] = values[i];
        PutWideRow(wide_values.data(), shape.columns, p);
      } else {
        layer.wide_rows(y, wide_values.data());
        PutWideRow(wide_values.data(), shape.columns, p);
      }
      out.Commit(row_bytes);
    }
  }
}

}  // namespace

struct NetcdfSeries::File {
  std::string name;
  NetcdfFile out;
  explicit File(std::string_view n) : name(n), out(name) {}
};

NetcdfSeries::NetcdfSeries(std::string_view NameDatei, const Raster& raster,
                           bool wide)
    : file_(std::make_unique<File>(NameDatei)),
      shape_(raster.shape),
      wide_(wide) {
  const std::string preamble = Preamble(raster, wide);
  file_->out.Create();
  file_->out.Append(preamble);
}

NetcdfSeries::~NetcdfSeries() = default;

void NetcdfSeries::Add(const RasterLayer& layer) {
  AppendLayer(file_->out, shape_, layer, wide_);
}

void NetcdfSeries::Close(InterruptRemoves interrupt) {
  file_->out.Close(interrupt);
}

void WriteNetcdfFile(std::string_view NameDatei, const Raster& raster,
                     InterruptRemoves interrupt) {
  NetcdfSeries series(NameDatei, raster, PastInt(raster.shape, raster.layers));
  for (const RasterLayer& layer : raster.layers) series.Add(layer);
  series.Close(interrupt);
}
