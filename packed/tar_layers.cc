/*
 * Peeks at the first block to decide whether to gunzip, then checks the resulting bytes before
 * building the tar reader.
 */
#include "packed/tar_layers.h"

#include <string_view>

#include "base/errors.h"
#include "platform/io_codes.h"

TarLayers::TarLayers(ByteSource& in, const std::string& line, bool marks) {
  peek = std::make_unique<PeekSource>(in);
  ByteSource* bytes = peek.get();
  std::string_view lead = peek->Peek(kTarBlock);
  if (IsGzip(lead)) {
    gzip = std::make_unique<GzipReader>(*peek, line, 0, marks);
    inner = std::make_unique<PeekSource>(*gzip);
    bytes = inner.get();
    lead = inner->Peek(kTarBlock);
  }
  if (!IsTar(lead)) {
    // IsTar also refuses a 511-byte lead, so its length tells an early end from damage.
    RaiseIoError(lead.size() < kTarBlock ? io::kEndOfFile : io::kDataError,
                 line);
  }
  tar = std::make_unique<TarReader>(*bytes, line);
}
