// Pieces of the POSIX platform layer that its files share and its tests
// reach directly: the mapping of system error numbers to I/O result codes,
// the writing and the reading of a stream. Only the layer's files
// (posix_*.cc) and its test include this file.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_
#define RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform::posix {

/// The I/O result code of the system error number `err` where the call
/// failed; `name` is the name the call was given (joined form). A missing
/// directory on the name's path turns ENOENT into 3, a missing file alone
/// into 2.
int ErrorCode(int err, system::Where where, std::string_view name = {});

/// Reads the next block of the stream `fd` into `*block`; false at its end
/// and after a failure, which becomes the pending result.
bool ReadBlock(int fd, std::string* block);

/// Writes all `n` bytes at `data` to `fd`, repeating on EINTR and after
/// partial writes. Returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t n);

/// Looks at standard output once, as the process starts: whether it is a
/// terminal, whose lines are written at once.
void StartConsole();

/// Takes the user's locale, as the process starts: the encoding of the
/// program's own texts and the date and time settings.
void ReadLocale();

}  // namespace platform::posix

#endif  // RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_
