// The I/O result codes the program reports. They are Windows' error numbers
// (GetLastError) and the runtime's own codes 100 to 106; each system's file
// of the platform layer maps its failures onto them, and the message table
// (base/errors.cc) says what each one means.
#ifndef RWMAXIMA_PLATFORM_IO_CODES_H_
#define RWMAXIMA_PLATFORM_IO_CODES_H_

namespace io {

inline constexpr int kFileNotFound = 2;
/// Also a name over the length limit.
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
/// Data that fails its own checks (corrupt compressed data, for example).
inline constexpr int kDataError = 23;
inline constexpr int kSharingViolation = 32;
/// The runtime's codes.
inline constexpr int kEndOfFile = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpenForOutput = 105;
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kBrokenPipe = 109;
inline constexpr int kNoSpace = 112;
inline constexpr int kInvalidName = 123;
inline constexpr int kDeviceIoError = 1117;

}  // namespace io

#endif  // RWMAXIMA_PLATFORM_IO_CODES_H_
