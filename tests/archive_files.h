// Packed files for the tests, made here: gzip streams (zlib's deflate) and
// tar archives in the header forms that archivers write.
#ifndef RWMAXIMA_TESTS_ARCHIVE_FILES_H_
#define RWMAXIMA_TESTS_ARCHIVE_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

/// One gzip member holding `bytes`.
std::string Gzip(const std::string& bytes, int level = 6);

/// The header forms of a tar member.
enum class TarForm {
  kUstar,    // POSIX ustar; a long name split into prefix and name
  kOld,      // V7: no magic, a name of up to 99 bytes
  kGnuLong,  // GNU: a long name in an 'L' entry before the member
  kPax,      // an 'x' header with the path before the member
};

struct TarMember {
  std::string name;  // as stored, may hold folders
  std::string bytes;
  char type = '0';
  TarForm form = TarForm::kUstar;
};

/// One 512-byte header of a member (its checksum filled in).
std::string TarHeader(const std::string& name, std::uint64_t size, char type,
                      bool ustar);

/// An archive of `members` in order, ended by two zero blocks.
std::string Tar(const std::vector<TarMember>& members);

#endif  // RWMAXIMA_TESTS_ARCHIVE_FILES_H_
