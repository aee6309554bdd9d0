/*
 * Builds gzip and tar bytes in memory, so that tests can pack data without outside tools. Tar
 * walks the members in order and puts each together from 512-byte blocks: for the long-name forms
 * an extra entry with the full name, then the member's header and its padded content. The archive
 * comes out uncompressed; passing it to Gzip gives a compressed one.
 */
#include "tests/archive_files.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

std::string Gzip(const std::string& bytes, int level) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Room for the worst case lets a single Z_FINISH call end the stream.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    throw std::runtime_error("deflate");
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

namespace {

void PutOctal(std::string& header, std::size_t at, std::size_t length,
              std::uint64_t value) {
  // Zero-padded digits fill all but the last byte, which takes the NUL: 0644 in 8 bytes becomes
  // "0000644".
  std::snprintf(header.data() + at, length, "%0*llo",
                static_cast<int>(length - 1),
                static_cast<unsigned long long>(value));
}

std::string Padded(const std::string& bytes) {
  // The outer modulo keeps full blocks and empty input unpadded; 513 bytes gain 511.
  return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
}

}  // namespace

std::string TarHeader(const std::string& name, std::uint64_t size, char type,
                      bool ustar) {
  std::string header(512, '\0');
  std::string stored = name, prefix;
  if (ustar && stored.size() > 100) {
    // The search starts before the last character, so a folder's trailing slash never leaves the
    // name empty.
    std::size_t slash = stored.rfind('/', stored.size() - 2);
    if (slash != std::string::npos && slash <= 155) {
      prefix = stored.substr(0, slash);
      stored = stored.substr(slash + 1);
    }
  }
  std::memcpy(header.data(), stored.data(),
              std::min<std::size_t>(stored.size(), 100));
  PutOctal(header, 100, 8, 0644);
  PutOctal(header, 108, 8, 1000);
  PutOctal(header, 116, 8, 1000);
  PutOctal(header, 124, 12, size);
  PutOctal(header, 136, 12, 1467331200);
  header[156] = type;
  if (ustar) {
    // Two literals, since "\000" would be read as one octal escape.
    std::memcpy(header.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memcpy(header.data() + 345, prefix.data(), prefix.size());
  }
  // The checksum counts its own field as spaces, so every other field must be set before this.
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  header[155] = ' ';
  return header;
}

std::string Tar(const std::vector<TarMember>& members) {
  std::string out;
  for (const TarMember& m : members) {
    switch (m.form) {
      case TarForm::kUstar:
      case TarForm::kOld:
        break;
      case TarForm::kGnuLong:
        out += TarHeader("././@LongLink", m.name.size() + 1, 'L', false);
        out += Padded(m.name + '\0');
        break;
      case TarForm::kPax: {
        std::string record = " path=" + m.name + "\n";
        std::size_t length = record.size();
        // The length counts its own digits.
        while (std::to_string(length).size() + record.size() != length) {
          // With a 92-byte name the record has 99 bytes, and the length goes 99, 101, 102 and
          // stays.
          length = std::to_string(length).size() + record.size();
        }
        record = std::to_string(length) + record;
        out += TarHeader("PaxHeaders/x", record.size(), 'x', true);
        out += Padded(record);
        break;
      }
    }
    std::string stored = m.form == TarForm::kUstar || m.form == TarForm::kOld
                             ? m.name
                             : "short-name";
    out += TarHeader(stored, m.bytes.size(), m.type, m.form != TarForm::kOld);
    out += Padded(m.bytes);
  }
  return out + std::string(1024, '\0');
}
