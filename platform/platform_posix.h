// Pieces of the POSIX platform layer that its tests reach directly: the
// mapping of system error numbers to I/O result codes and the reading of a
// stream. Only platform_posix.cc and its test include this file.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_
#define RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_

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

}  // namespace platform::posix

#endif  // RWMAXIMA_PLATFORM_PLATFORM_POSIX_H_
