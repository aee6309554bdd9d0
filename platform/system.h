// What each system's files of the platform layer (posix_*.cc,
// win32_*.cc) and the part that every system shares (platform_common.cc)
// give each other: the raw standard output, and the pieces both systems'
// files use alike.
#ifndef RWMAXIMA_PLATFORM_SYSTEM_H_
#define RWMAXIMA_PLATFORM_SYSTEM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::system {

// ---- Given by the system's file ------------------------------------------

/// Whether standard output takes every write at once (a terminal or a
/// console); otherwise its output is collected in 128-byte pieces.
bool OutputAtOnce();

/// Text as the bytes that standard output carries.
std::string OutputBytes(std::string_view text);

/// Writes all bytes to standard output now; a failure becomes the pending
/// result.
void WriteOutput(const char* data, std::size_t n);

// ---- Shared by the systems' files ----------------------------------------

/// Where a call failed: the code of some system errors depends on it.
enum class Where {
  kName,            // an open, create or test of a name
  kOpenFile,        // a read, write or close of an open file or stream
  kStandardOutput,  // a write to standard output
};

/// Whether a name holds a NUL character, which would make the system see a
/// shorter name: such a name never reaches a system call.
inline bool HasNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

}  // namespace platform::system

#endif  // RWMAXIMA_PLATFORM_SYSTEM_H_
