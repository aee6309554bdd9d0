// An archive's bytes read forward as tar: gunzipped where they are gzip,
// each layer reading the one before it. The archive lookup's forward search
// and the index's walk open every archive so, and so raise the same for the
// same bytes.
#ifndef RWMAXIMA_PACKED_TAR_LAYERS_H_
#define RWMAXIMA_PACKED_TAR_LAYERS_H_

#include <memory>
#include <string>

#include "packed/byte_source.h"
#include "packed/gzip_reader.h"
#include "packed/tar_reader.h"

struct TarLayers {
  /// Reads `in` as the archive named `line` on the console, keeping the
  /// gzip layer's access points where `marks`. Raises a form that is
  /// neither gzip nor tar (io::kDataError), and one too short to be either
  /// (io::kEndOfFile).
  TarLayers(ByteSource& in, const std::string& line, bool marks);

  std::unique_ptr<ByteSource> file;  // the archive's file, where it is owned
  std::unique_ptr<PeekSource> peek;
  std::unique_ptr<GzipReader> gzip;
  std::unique_ptr<PeekSource> inner;
  std::unique_ptr<TarReader> tar;
};

#endif  // RWMAXIMA_PACKED_TAR_LAYERS_H_
