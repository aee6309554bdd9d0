// What each system's file of the platform layer (platform_posix.cc,
// platform_win32.cc) supplies to the part that every system shares
// (platform_common.cc): the raw standard streams.
#ifndef RWMAXIMA_PLATFORM_SYSTEM_H_
#define RWMAXIMA_PLATFORM_SYSTEM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::system {

/// Whether standard output takes every write at once (a terminal or a
/// console); otherwise its output is collected in 128-byte pieces.
bool OutputAtOnce();

/// Text as the bytes that standard output carries (Windows: in its code
/// page).
std::string OutputBytes(std::string_view text);

/// Writes all bytes to standard output now; a failure becomes the pending
/// result.
void WriteOutput(const char* data, std::size_t n);

/// Reads the next block of text from the stream `fd` into `*block` (Windows:
/// decoded from its code page). Returns false at the end of the stream and
/// after a failure, which becomes the pending result.
bool ReadBlock(int fd, std::string* block);

}  // namespace platform::system

#endif  // RWMAXIMA_PLATFORM_SYSTEM_H_
