#include "grid/geotiff.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "base/errors.h"
#include "platform/io_codes.h"
#include "platform/platform.h"

namespace {

// TIFF field types.
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kDouble = 12;

// Tags, in the ascending order an IFD lists them.
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kBitsPerSample = 258;
constexpr std::uint16_t kCompression = 259;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint16_t kSamplesPerPixel = 277;
constexpr std::uint16_t kPlanarConfiguration = 284;
constexpr std::uint16_t kPredictor = 317;
constexpr std::uint16_t kTileWidth = 322;
constexpr std::uint16_t kTileLength = 323;
constexpr std::uint16_t kTileOffsets = 324;
constexpr std::uint16_t kTileByteCounts = 325;
constexpr std::uint16_t kExtraSamples = 338;
constexpr std::uint16_t kSampleFormat = 339;
constexpr std::uint16_t kModelPixelScale = 33550;
constexpr std::uint16_t kModelTiepoint = 33922;
constexpr std::uint16_t kGeoKeyDirectory = 34735;
constexpr std::uint16_t kGeoDoubleParams = 34736;
constexpr std::uint16_t kGeoAsciiParams = 34737;
constexpr std::uint16_t kGdalMetadata = 42112;
constexpr std::uint16_t kGdalNodata = 42113;

constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kBlackIsZero = 1;
constexpr std::uint16_t kHorizontalDifferencing = 2;
constexpr std::uint16_t kSignedInteger = 2;

// The CRS's names as GDAL writes them from share/radolan-rw.prj: the
// projected CRS's citation, then the geographic one's.
constexpr std::string_view kGeoAscii =
    "RADOLAN_Polar_Stereographic|"
    "GCS Name = GCS_RADOLAN_Sphere|Datum = D_RADOLAN_Sphere|"
    "Ellipsoid = RADOLAN_Sphere|Primem = Greenwich||";
constexpr std::uint16_t kProjectedCitationLength = 28;

// The projection's figures, indexed by the GeoKeys below.
constexpr double kGeoDoubles[] = {
    60,       // 0: latitude of true scale
    10,       // 1: straight vertical longitude
    1,        // 2: scale at the natural origin
    0,        // 3: false easting
    0,        // 4: false northing
    6370040,  // 5: the sphere's semi-major axis, metres
    6370040,  // 6: and its semi-minor axis
    0,        // 7: the prime meridian's longitude
};

constexpr std::uint16_t kUserDefined = 32767;

// A GeoKey: its id, where its value is (0: the key itself, or the tag that
// holds it), its count and its value or its index there.
struct GeoKey {
  std::uint16_t id, location, count, value;
};

constexpr GeoKey kGeoKeys[] = {
    {1024, 0, 1, 1},  // GTModelType: projected
    {1025, 0, 1, 1},  // GTRasterType: PixelIsArea
    {1026, kGeoAsciiParams, kProjectedCitationLength, 0},  // GTCitation
    {2048, 0, 1, kUserDefined},                            // GeographicType
    {2049, kGeoAsciiParams,                                // GeogCitation
     static_cast<std::uint16_t>(kGeoAscii.size() - kProjectedCitationLength),
     kProjectedCitationLength},
    {2050, 0, 1, kUserDefined},      // GeogGeodeticDatum
    {2054, 0, 1, 9102},              // GeogAngularUnits: degree
    {2056, 0, 1, kUserDefined},      // GeogEllipsoid
    {2057, kGeoDoubleParams, 1, 5},  // GeogSemiMajorAxis
    {2058, kGeoDoubleParams, 1, 6},  // GeogSemiMinorAxis
    {2061, kGeoDoubleParams, 1, 7},  // GeogPrimeMeridianLong
    {3072, 0, 1, kUserDefined},      // ProjectedCSType
    {3074, 0, 1, kUserDefined},      // Projection
    {3075, 0, 1, 15},                // ProjCoordTrans: polar stereographic
    {3076, 0, 1, 9036},              // ProjLinearUnits: kilometre
    {3081, kGeoDoubleParams, 1, 0},  // ProjNatOriginLat
    {3082, kGeoDoubleParams, 1, 3},  // ProjFalseEasting
    {3083, kGeoDoubleParams, 1, 4},  // ProjFalseNorthing
    {3092, kGeoDoubleParams, 1, 2},  // ProjScaleAtNatOrigin
    {3095, kGeoDoubleParams, 1, 1},  // ProjStraightVertPoleLong
};

// The GeoKey directory: a header (version 1, revision 1.0, the number of
// keys), then the keys in the order of their ids.
std::vector<std::uint16_t> GeoKeyDirectory() {
  std::vector<std::uint16_t> directory = {
      1, 1, 0, static_cast<std::uint16_t>(std::size(kGeoKeys))};
  for (const GeoKey& key : kGeoKeys) {
    directory.insert(directory.end(),
                     {key.id, key.location, key.count, key.value});
  }
  return directory;
}

// A corner of the grid's shape, in kilometres.
double Kilometres(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The cells of every layer, top row first, and the narrowest signed width
// that holds them all.
struct Cells {
  int columns = 0, rows = 0;
  std::vector<std::vector<std::int64_t>> layers;
  int bits = 16;
};

Cells ReadCells(const Raster& raster) {
  Cells cells;
  cells.columns = raster.shape.columns;
  cells.rows = raster.shape.rows;
  const std::size_t size = static_cast<std::size_t>(cells.columns) * cells.rows;
  std::int64_t low = raster.format.nodata, high = raster.format.nodata;
  std::vector<std::int32_t> row(cells.columns);
  for (const RasterLayer& layer : raster.layers) {
    std::vector<std::int64_t>& values = cells.layers.emplace_back(size);
    for (int r = 0; r < cells.rows; ++r) {
      std::int64_t* out =
          values.data() + static_cast<std::size_t>(r) * cells.columns;
      const int y = cells.rows - r;
      if (layer.rows) {
        layer.rows(y, row.data());
        std::copy(row.begin(), row.end(), out);
      } else {
        layer.wide_rows(y, out);
      }
    }
    auto [min, max] = std::minmax_element(values.begin(), values.end());
    low = std::min(low, *min);
    high = std::max(high, *max);
  }
  auto fits = [&](auto limits) {
    return low >= decltype(limits)::min() && high <= decltype(limits)::max();
  };
  cells.bits = fits(std::numeric_limits<std::int16_t>{})   ? 16
               : fits(std::numeric_limits<std::int32_t>{}) ? 32
                                                           : 64;
  return cells;
}

template <typename Word>
void PutTile(const std::vector<std::int64_t>& values, int columns, int rows,
             int tile_x, int tile_y, unsigned char* out) {
  std::memset(out, 0, sizeof(Word) * kTileSize * kTileSize);
  const int x0 = tile_x * kTileSize, y0 = tile_y * kTileSize;
  const int width = std::min(kTileSize, columns - x0);
  const int height = std::min(kTileSize, rows - y0);
  for (int r = 0; r < height; ++r) {
    const std::int64_t* in = values.data() + std::size_t(y0 + r) * columns + x0;
    // Each cell as its difference to the one before it in the tile's row,
    // the padding as well, modulo the word's range.
    Word before = 0;
    for (int c = 0; c < kTileSize; ++c) {
      Word value = c < width ? static_cast<Word>(in[c]) : 0;
      Word difference = static_cast<Word>(value - before);
      before = value;
      std::memcpy(
          out + (static_cast<std::size_t>(r) * kTileSize + c) * sizeof(Word),
          &difference, sizeof(Word));
    }
  }
}

// `bytes` as a zlib stream. Runs of one byte are the matches sought: after
// the predictor a grid's bytes are mostly runs of zeros and small
// differences, which the Huffman codes pack; searching for longer matches
// as well takes four times as long for about a seventh fewer bytes.
std::string Deflated(const std::vector<unsigned char>& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) !=
      Z_OK) {
    throw std::bad_alloc();  // zlib's only failure with these arguments
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())),
                  '\0');
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // With room for the bound, the stream ends in one call.
  ::deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The deflated tiles, band by band, each band's row by row, deflated on
// `pool`'s compute lane where there is one.
std::vector<std::string> DeflatedTiles(const Cells& cells, WorkerPool* pool) {
  const int across = (cells.columns + kTileSize - 1) / kTileSize;
  const int down = (cells.rows + kTileSize - 1) / kTileSize;
  const std::size_t per_band = static_cast<std::size_t>(across) * down;
  const std::size_t tile_bytes =
      std::size_t{kTileSize} * kTileSize * (cells.bits / 8);
  std::vector<std::string> tiles(per_band * cells.layers.size());
  auto deflate = [&](std::size_t i) {
    const std::vector<std::int64_t>& values = cells.layers[i / per_band];
    const int tx = static_cast<int>(i % per_band % across);
    const int ty = static_cast<int>(i % per_band / across);
    std::vector<unsigned char> tile(tile_bytes);
    switch (cells.bits) {
      case 16:
        PutTile<std::int16_t>(values, cells.columns, cells.rows, tx, ty,
                              tile.data());
        break;
      case 32:
        PutTile<std::int32_t>(values, cells.columns, cells.rows, tx, ty,
                              tile.data());
        break;
      default:
        PutTile<std::int64_t>(values, cells.columns, cells.rows, tx, ty,
                              tile.data());
        break;
    }
    tiles[i] = Deflated(tile);
  };
  if (pool == nullptr) {
    for (std::size_t i = 0; i < tiles.size(); ++i) deflate(i);
    return tiles;
  }
  for (const std::exception_ptr& raised :
       pool->ForEach(WorkerPool::Lane::kCompute, tiles.size(), deflate)) {
    if (raised) std::rethrow_exception(raised);
  }
  return tiles;
}

std::string XmlText(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The scale of cells in millimetres with `decimals` decimals, as GDAL's
// metadata writes it.
std::string ScaleText(int decimals) {
  return "0." + std::string(static_cast<std::size_t>(decimals) - 1, '0') + "1";
}

// The band descriptions as GDAL keeps them, and with decimals in the
// raster's format each band's scale, offset and unit, by which GDAL gives
// its integers as millimetres; empty where there is neither.
std::string GdalMetadata(const Raster& raster) {
  std::string items;
  for (std::size_t band = 0; band < raster.layers.size(); ++band) {
    const std::string sample = std::to_string(band);
    if (!raster.layers[band].name.empty()) {
      items += "  <Item name=\"DESCRIPTION\" sample=\"" + sample +
               "\" role=\"description\">" + XmlText(raster.layers[band].name) +
               "</Item>\n";
    }
    if (raster.format.decimals > 0) {
      items += "  <Item name=\"OFFSET\" sample=\"" + sample +
               "\" role=\"offset\">0</Item>\n"
               "  <Item name=\"SCALE\" sample=\"" +
               sample + "\" role=\"scale\">" +
               ScaleText(raster.format.decimals) +
               "</Item>\n"
               "  <Item name=\"UNITTYPE\" sample=\"" +
               sample + "\" role=\"unittype\">mm</Item>\n";
    }
  }
  if (items.empty()) return {};
  return "<GDALMetadata>\n" + items + "</GDALMetadata>\n";
}

// A classic little-endian TIFF of one image: the header, the IFD, the
// values too long for their entries, then the tiles.
class TiffFile {
 public:
  void Short(std::uint16_t tag, std::vector<std::uint16_t> values) {
    std::string bytes;
    for (std::uint16_t v : values) Append(&bytes, v);
    Entry(tag, kShort, values.size(), bytes);
  }
  void Long(std::uint16_t tag, std::vector<std::uint32_t> values) {
    std::string bytes;
    for (std::uint32_t v : values) Append(&bytes, v);
    Entry(tag, kLong, values.size(), bytes);
  }
  void Double(std::uint16_t tag, const std::vector<double>& values) {
    std::string bytes;
    for (double v : values) Append(&bytes, v);
    Entry(tag, kDouble, values.size(), bytes);
  }
  void Ascii(std::uint16_t tag, std::string_view text) {
    std::string bytes(text);
    bytes += '\0';
    const std::size_t count = bytes.size();
    Entry(tag, kAscii, count, std::move(bytes));
  }

  // The directory of tiles already written at `offsets` with `counts`, to
  // be written at `at`, the end of the file: a byte to make its offset even
  // where needed, the IFD, then the values too long for their entries.
  // `ifd` is where the IFD begins.
  std::string Directory(std::size_t at,
                        const std::vector<std::uint32_t>& offsets,
                        const std::vector<std::uint32_t>& counts,
                        std::size_t* ifd) {
    Long(kTileOffsets, offsets);
    Long(kTileByteCounts, counts);
    std::sort(entries_.begin(), entries_.end(),
              [](const Field& a, const Field& b) { return a.tag < b.tag; });
    std::string file(at & 1, '\0');
    *ifd = at + file.size();
    std::size_t end = *ifd + 2 + 12 * entries_.size() + 4;
    for (Field& f : entries_) {
      if (f.bytes.size() <= 4) continue;
      f.offset = end;
      end += f.bytes.size() + (f.bytes.size() & 1);
    }
    AppendIfd(&file);
    return file;
  }

  // The file, its tiles after the tags; the entries of kTileOffsets and
  // kTileByteCounts are made here.
  std::string Bytes(const std::vector<std::string>& tiles) {
    std::vector<std::uint32_t> counts, offsets(tiles.size());
    for (const std::string& tile : tiles)
      counts.push_back(static_cast<std::uint32_t>(tile.size()));
    Long(kTileOffsets, offsets);  // the room, filled below
    Long(kTileByteCounts, counts);
    std::sort(entries_.begin(), entries_.end(),
              [](const Field& a, const Field& b) { return a.tag < b.tag; });
    const std::size_t ifd_size = 2 + 12 * entries_.size() + 4;
    std::size_t data = 8 + ifd_size;  // where the long values begin
    std::size_t end = data;
    for (Field& f : entries_) {
      if (f.bytes.size() <= 4) continue;
      f.offset = end;
      end += f.bytes.size() + (f.bytes.size() & 1);  // word-aligned
    }
    std::size_t at = end;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      offsets[i] = static_cast<std::uint32_t>(at);
      at += tiles[i].size();
    }
    for (Field& f : entries_) {
      if (f.tag != kTileOffsets) continue;
      f.bytes.clear();
      for (std::uint32_t v : offsets) Append(&f.bytes, v);
    }

    std::string file;
    file.reserve(at);
    file += "II";
    Append(&file, std::uint16_t{42});
    Append(&file, std::uint32_t{8});
    AppendIfd(&file);
    for (const std::string& tile : tiles) file += tile;
    return file;
  }

 private:
  // The IFD, then the values too long for their entries, at their offsets.
  void AppendIfd(std::string* out) const {
    std::string& file = *out;
    Append(&file, static_cast<std::uint16_t>(entries_.size()));
    for (const Field& f : entries_) {
      Append(&file, f.tag);
      Append(&file, f.type);
      Append(&file, static_cast<std::uint32_t>(f.count));
      if (f.bytes.size() <= 4) {
        std::string inline_value = f.bytes;
        inline_value.resize(4, '\0');
        file += inline_value;
      } else {
        Append(&file, static_cast<std::uint32_t>(f.offset));
      }
    }
    Append(&file, std::uint32_t{0});  // no further image
    for (const Field& f : entries_) {
      if (f.bytes.size() <= 4) continue;
      file += f.bytes;
      if (f.bytes.size() & 1) file += '\0';
    }
  }

  struct Field {
    std::uint16_t tag, type;
    std::size_t count;
    std::string bytes;
    std::size_t offset = 0;
  };

  template <typename Value>
  static void Append(std::string* bytes, Value value) {
    static_assert(std::endian::native == std::endian::little);
    char raw[sizeof(Value)];
    std::memcpy(raw, &value, sizeof(Value));
    bytes->append(raw, sizeof(Value));
  }

  void Entry(std::uint16_t tag, std::uint16_t type, std::size_t count,
             std::string bytes) {
    entries_.push_back({tag, type, count, std::move(bytes)});
  }

  std::vector<Field> entries_;
};

// Every tag but the tiles' offsets and sizes, of `raster`'s layers as bands
// of `cell_bits`.
TiffFile Tags(const Raster& raster, int cell_bits) {
  const auto bands = static_cast<std::uint16_t>(raster.layers.size());
  const auto bits = static_cast<std::uint16_t>(cell_bits);
  const double west = Kilometres(raster.shape.west_km);
  const double north = Kilometres(raster.shape.south_km) + raster.shape.rows;

  TiffFile tiff;
  tiff.Long(kImageWidth, {static_cast<std::uint32_t>(raster.shape.columns)});
  tiff.Long(kImageLength, {static_cast<std::uint32_t>(raster.shape.rows)});
  tiff.Short(kBitsPerSample, std::vector<std::uint16_t>(bands, bits));
  tiff.Short(kCompression, {kDeflate});
  tiff.Short(kPhotometric, {kBlackIsZero});
  tiff.Short(kSamplesPerPixel, {bands});
  tiff.Short(kPlanarConfiguration,
             {static_cast<std::uint16_t>(bands > 1 ? 2 : 1)});
  tiff.Short(kPredictor, {kHorizontalDifferencing});
  tiff.Short(kTileWidth, {kTileSize});
  tiff.Short(kTileLength, {kTileSize});
  // Bands past the first are of no colour.
  if (bands > 1)
    tiff.Short(kExtraSamples, std::vector<std::uint16_t>(bands - 1, 0));
  tiff.Short(kSampleFormat, std::vector<std::uint16_t>(bands, kSignedInteger));
  tiff.Double(kModelPixelScale, {1, 1, 0});
  tiff.Double(kModelTiepoint, {0, 0, 0, west, north, 0});
  tiff.Short(kGeoKeyDirectory, GeoKeyDirectory());
  tiff.Double(kGeoDoubleParams, std::vector<double>(std::begin(kGeoDoubles),
                                                    std::end(kGeoDoubles)));
  tiff.Ascii(kGeoAsciiParams, kGeoAscii);
  if (std::string metadata = GdalMetadata(raster); !metadata.empty())
    tiff.Ascii(kGdalMetadata, metadata);
  tiff.Ascii(kGdalNodata, std::to_string(raster.format.nodata));
  return tiff;
}

}  // namespace

std::string GeoTiffBytes(const Raster& raster, WorkerPool* pool) {
  Cells cells = ReadCells(raster);
  const std::vector<std::string> tiles = DeflatedTiles(cells, pool);
  return Tags(raster, cells.bits).Bytes(tiles);
}

struct GeoTiffSeries::File {
  std::string name;
  platform::OutputFile out;
  std::uint64_t size = 0;  // bytes written
  std::vector<std::uint32_t> offsets, counts;
  std::vector<std::string> names;  // of the bands so far
};

GeoTiffSeries::GeoTiffSeries(std::string_view NameDatei, const Raster& raster,
                             int bits, WorkerPool* pool)
    : file_(std::make_unique<File>()),
      raster_(raster),
      bits_(bits),
      pool_(pool) {
  raster_.layers.clear();
  file_->name.assign(NameDatei);
  CheckNameLimit(file_->name);
  if (!file_->out.Create(file_->name)) IoCheck();
  // A file cut short by an interrupt goes with it.
  platform::RemoveAtInterrupt(file_->name);
  // The header, its directory's offset set as the file is closed.
  Put(std::string("II\x2A\0\0\0\0\0", 8));
}

GeoTiffSeries::~GeoTiffSeries() = default;

void GeoTiffSeries::Put(std::string_view bytes) {
  if (!file_->out.Write(bytes.data(), bytes.size())) Fail();
  file_->size += bytes.size();
  // Offsets of a classic TIFF are 32 bits.
  if (file_->size > 0xFFFFFFFFu) {
    platform::SetIoResult(io::kNoSpace, file_->name);
    Fail();
  }
}

void GeoTiffSeries::Fail() {
  file_->out.Remove();
  platform::DropAtInterrupt(file_->name);
  IoCheck();
}

void GeoTiffSeries::Add(const RasterLayer& layer) {
  Raster one;
  one.shape = raster_.shape;
  one.format = raster_.format;
  one.layers.push_back(layer);
  Cells cells = ReadCells(one);
  cells.bits = bits_;
  for (const std::string& tile : DeflatedTiles(cells, pool_)) {
    file_->offsets.push_back(static_cast<std::uint32_t>(file_->size));
    file_->counts.push_back(static_cast<std::uint32_t>(tile.size()));
    Put(tile);
  }
  raster_.layers.push_back(
      {layer.name, {}, {}, layer.first_day, layer.end_day});
}

void GeoTiffSeries::Close(InterruptRemoves interrupt) {
  std::size_t ifd = 0;
  Put(Tags(raster_, bits_)
          .Directory(file_->size, file_->offsets, file_->counts, &ifd));
  const std::uint32_t at = static_cast<std::uint32_t>(ifd);
  char bytes[4];
  std::memcpy(bytes, &at, 4);
  if (!file_->out.WriteAt(4, bytes, 4) || !file_->out.Close()) Fail();
  if (interrupt == InterruptRemoves::kWhileWriting) {
    platform::DropAtInterrupt(file_->name);
  }
}

void WriteGeoTiffFile(std::string_view NameDatei, const Raster& raster,
                      InterruptRemoves interrupt, WorkerPool* pool) {
  CheckNameLimit(NameDatei);
  const std::string bytes = GeoTiffBytes(raster, pool);
  platform::OutputFile fi;
  if (!fi.Create(NameDatei)) IoCheck();
  // A file cut short by an interrupt goes with it.
  platform::RemoveAtInterrupt(NameDatei);
  if (!fi.Write(bytes.data(), bytes.size()) || !fi.Close()) {
    fi.Remove();
    platform::DropAtInterrupt(NameDatei);
    IoCheck();
  }
  if (interrupt == InterruptRemoves::kWhileWriting) {
    platform::DropAtInterrupt(NameDatei);
  }
}
