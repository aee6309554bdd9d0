// The services rwmaxima needs from the operating system: console streams,
// locale, clock, files and the mapping of system error numbers to the
// program's I/O result codes. Nothing here throws: a failing call stores its
// code as the pending I/O result, which the I/O check of the run turns into
// an error. One implementation per system: platform_posix.cc, platform_win32.cc.
//
// Text: the program holds every text (its own, the answers, the names it
// joins) in one form, the text form of the system. On POSIX that is the
// locale's encoding: LocalText converts the program's own texts, the answers
// are bytes that pass unchanged, and the streams carry bytes. On Windows it
// is UTF-8: LocalText changes nothing, standard input is decoded from its
// code page, the streams encode to theirs, and names reach the system as
// UTF-16.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_H_
#define RWMAXIMA_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// ---- Pending I/O result -------------------------------------------------

/// The code of the last failing console or file operation (0: none) and the
/// name of the file concerned (empty for the console), as the program joined
/// it.
struct IoResult {
  int code = 0;
  std::string name;
};

/// Stores a failure; a later one overwrites it.
void SetIoResult(int code, std::string_view name = {});
/// Returns the pending result and clears it.
IoResult TakeIoResult();
int PendingIoCode();

/// The POSIX build's code for a system error number `err` met on the file
/// `name` (joined form, may be empty); on Windows the error numbers of
/// GetLastError are the codes themselves. A missing directory on the path turns ENOENT
/// into 3, a missing file alone into 2.
int IoCodeOfErrno(int err, std::string_view name);

// ---- Process ------------------------------------------------------------

/// Reads the locale (POSIX: from the environment; Windows: the user's
/// default locale and the streams' code pages), ignores SIGPIPE and notes
/// whether standard output is a terminal or console. Called once before
/// anything else.
void StartProcess();

/// The file name of the running executable, for the last resort.
std::string ExecutableName();

// ---- Text ---------------------------------------------------------------

/// One of the program's own texts (UTF-8 in the source) in the text form:
/// on POSIX the encoding of the locale's LC_CTYPE, where C and POSIX count as
/// UTF-8 and a character the encoding lacks becomes '?'; UTF-8 on Windows.
std::string LocalText(std::string_view utf8);

/// The length of a name as the 259-character limit counts it: code points in
/// a UTF-8 locale, bytes in a single-byte one; UTF-16 units on Windows.
std::size_t NameLength(std::string_view name);

/// The name as the file system sees it: on POSIX every '\' becomes '/'; on
/// Windows, which resolves '\' and '/' itself, the name as joined.
std::string SystemName(std::string_view name);

// ---- Console ------------------------------------------------------------

/// Writes text to standard output (Windows: encoded to the console's output
/// code page on a console, else to the ANSI code page): at once on a
/// terminal, else through a 128-byte buffer that is written whenever it
/// fills.
void ConsoleWrite(std::string_view bytes);
/// Writes out what the buffer holds (program end).
void ConsoleFlush();
/// Writes text to standard error at once (the last resort only; Windows:
/// in the OEM code page).
void ErrorWrite(std::string_view bytes);

/// A byte stream of text read in blocks (Windows: decoded from the console's
/// input code page on a console, else from the ANSI code page). The end of
/// file, a read failure and the character 26 (Ctrl+Z) all end it for good.
class ByteReader {
 public:
  static constexpr int kEnd = -1;

  /// Reads descriptor `fd` (Windows: the value of a handle, which Windows
  /// keeps within 32 bits).
  explicit ByteReader(int fd);
  /// Reads the given bytes (for tests).
  explicit ByteReader(std::string bytes);

  int Peek();
  int Get();

 private:
  bool Fill();

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

/// Standard input, read by the program's own reader on descriptor 0.
ByteReader& StandardInput();

// ---- Clock and locale ---------------------------------------------------

struct LocalMoment {
  int year, month, day, hour, minute, second, millisecond;
};
/// The current local date and time.
LocalMoment Now();

/// The locale's date and time patterns (strftime language) and its morning
/// and afternoon designators, read once at start. For C and POSIX, the
/// German forms.
struct DateTimeFormats {
  std::string date;   // e.g. "%d.%m.%Y"
  std::string time;   // e.g. "%H:%M:%S", or a 12-hour pattern with %p
  std::string am, pm;
  /// Whether day and month always have two digits (POSIX), or follow the
  /// pattern's padding ("%-d": no leading zero), as Windows' short date does.
  bool pad_day_month = true;
};
const DateTimeFormats& LocaleFormats();

// ---- Files --------------------------------------------------------------

/// Whether `name` (joined form) is an entry that is not a directory; a link is
/// judged by its target. Never fails and reads nothing of a file.
bool FileExists(std::string_view name);

/// FileExists, which also tells through `regular` whether the entry (a
/// link: its target) is a regular file, so that the read-ahead needs no
/// second look at it. Windows tells no regular files.
bool FileExists(std::string_view name, bool* regular);

/// Asks the kernel to start reading `name` into the page cache, if it is a
/// regular file; returns whether it was. Never fails and leaves no pending
/// result. Windows reads ahead through the sequential-scan flag of every
/// open instead and hints nothing here.
bool HintWillRead(std::string_view name);
/// HintWillRead for a name that FileExists has just found a regular file:
/// the open file is checked again, but the name is not looked at first.
bool HintRegularFile(std::string_view name);

/// The processor time this thread has used, in nanoseconds, counting what
/// the system spent for it (page faults, copies out of the page cache).
std::int64_t ThreadCpuTime();

/// The bytes of a file mapped into memory for reading, for as long as this
/// object holds them; the file itself may be closed meanwhile. Its range of
/// addresses is kept for the next file mapped into it, which then replaces
/// the one before in a single step.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { Release(); }
  FileMapping(FileMapping&& other) noexcept { *this = std::move(other); }
  FileMapping& operator=(FileMapping&& other) noexcept;

  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(base_); }
  std::size_t size() const { return size_; }
  /// Whether the file mapped is now shorter than when it was mapped, as far
  /// as its name still names it: a cut within the last page shows zeros
  /// instead of stopping a read.
  bool Shrunk() const;
  void Release();

 private:
  friend class InputFile;
  void* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t room_ = 0;  // the length of the range of addresses
  std::string path_;      // the file's system name and identity
  std::uint64_t device_ = 0, inode_ = 0;
};

/// Calls `touch(context)`, which reads mapped files, and returns true; or,
/// should `touch` read a page that its file no longer backs (the file was
/// cut after it was mapped) or that cannot be read from it, stops `touch` at
/// that point and returns false. `touch` must hold nothing that needs to be
/// destroyed. The guard is set up at the first call and stays for the run.
bool TouchMapped(void (*touch)(void*), void* context);

/// A file opened for reading. Failures store the pending I/O result.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(std::string_view name);
  /// Reads up to `n` bytes; returns the count, 0 at the end of the file, -1
  /// after a failure.
  long Read(void* buffer, std::size_t n);
  /// Maps the whole file, as long as it is now, into `mapping`. Returns
  /// false, with no pending result, where that cannot be done (a file that
  /// is empty or not a regular one): such a file is read with Read.
  bool Map(FileMapping* mapping);
  /// The file's length now; 0 where it cannot be told.
  std::size_t Size();
  bool Close();

 private:
  int fd_ = -1;
  std::string name_;
};

/// A file created (or truncated) for writing. Failures store the pending I/O
/// result.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(std::string_view name);
  /// Writes all `n` bytes, or stores the failure and returns false.
  bool Write(const void* data, std::size_t n);
  bool Close();
  /// Closes the file if it is open and deletes it.
  void Remove();

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace platform

#endif  // RWMAXIMA_PLATFORM_PLATFORM_H_
