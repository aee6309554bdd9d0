// The services rwmaxima needs from the operating system: console streams,
// locale, clock and files. Nothing here throws: a failing call stores its
// I/O result code (io_codes.h) as the pending result, which the I/O check of
// the run turns into an error. Each system has its own files behind this
// header (posix_*.cc and win32_*.cc, one for each concern); what they
// share is in platform_common.cc.
//
// Text: the program holds every text (its own, the answers, the names it
// joins) in one form, the system's text form. LocalText gives the program's
// own texts that form; the answers arrive in it; the streams and the file
// system take it.
#ifndef RWMAXIMA_PLATFORM_PLATFORM_H_
#define RWMAXIMA_PLATFORM_PLATFORM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// ---- Pending I/O result -------------------------------------------------

/// The code of the last failing console or file operation of this thread
/// (0: none) and the name of the file concerned (empty for the console), as
/// the program joined it.
struct IoResult {
  int code = 0;
  std::string name;
};

/// Stores a failure; a later one overwrites it.
void SetIoResult(int code, std::string_view name = {});
/// Returns the pending result and clears it.
IoResult TakeIoResult();
int PendingIoCode();

// ---- Process ------------------------------------------------------------

/// Reads the user's locale and what the standard streams are, and sets the
/// process up for the run (a closed pipe is an I/O error, not the end of the
/// process). Called once before anything else.
void StartProcess();

/// The file name of the running executable, for the last resort.
std::string ExecutableName();

/// The words of the command line after the program's name, in the text
/// form.
std::vector<std::string> CommandArguments(int argc, char** argv);

// ---- Text ---------------------------------------------------------------

/// One of the program's own texts (UTF-8 in the source) in the text form; a
/// character the form lacks becomes '?'.
std::string LocalText(std::string_view utf8);

/// The longest name, in characters as NameLength counts them, that the
/// program hands to the file system.
inline constexpr std::size_t kNameLimit = 259;

/// The length of a name in the characters the system counts.
std::size_t NameLength(std::string_view name);

/// The name as the file system takes it.
std::string SystemName(std::string_view name);

// ---- Console ------------------------------------------------------------

/// Writes text to standard output in the stream's encoding: at once on a
/// terminal or console, else through a 128-byte buffer that is written
/// whenever it fills.
void ConsoleWrite(std::string_view text);
/// Writes out what the buffer holds (program end).
void ConsoleFlush();
/// Writes text to standard error at once, as the last resort: in the same
/// encoding wherever standard error goes.
void ErrorWrite(std::string_view text);
/// Writes a batch run's messages and progress to standard error at once: at
/// a console as the console shows its characters, elsewhere as ErrorWrite.
void MessageWrite(std::string_view text);
/// Whether standard error is a terminal or console.
bool ErrorIsTerminal();
/// How many characters a line of the terminal or console on standard error
/// holds; 0 where it is none or does not tell.
std::size_t ErrorColumns();

/// Whether standard output is a pipe whose reader has gone: a write to it
/// failed so, or ProbeOutput found it so.
bool OutputPipeClosed();
/// Looks whether standard output is a pipe whose reader has gone, without
/// writing to it; where it is, stores the pending result a write would
/// have stored.
void ProbeOutput();
/// Ends the process as a write into a pipe whose reader has gone ends a
/// program that does not handle it: by SIGPIPE on POSIX, with exit status 1
/// on Windows.
[[noreturn]] void EndAsClosedPipe();

/// A stream of text in the text form, read in blocks. The end of the stream,
/// a read failure and the character 26 (Ctrl+Z) all end it for good.
class ByteReader {
 public:
  static constexpr int kEnd = -1;

  /// Reads the next block of text into `*block`; returns false at the end of
  /// the stream and after a failure, which it stores as the pending result.
  using BlockSource = std::function<bool(std::string* block)>;

  explicit ByteReader(BlockSource source);
  /// Reads the given text (for tests).
  explicit ByteReader(std::string text);

  int Peek();
  int Get();

 private:
  bool Fill();

  BlockSource source_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

/// Standard input, read by the program's own reader.
ByteReader& StandardInput();

// ---- Clock and locale ---------------------------------------------------

struct LocalMoment {
  int year, month, day, hour, minute, second, millisecond;
};
/// The current local date and time.
LocalMoment Now();

/// The names of the days (Sunday first) and months (January first) that a
/// date pattern shows for %a, %A, %b and %B.
struct DateNames {
  std::array<std::string, 7> short_days, days;
  std::array<std::string, 12> short_months, months;
};

/// The locale's date and time patterns (strftime language) and its morning
/// and afternoon designators, read once at start. Where the locale gives
/// none, the German forms stand.
struct DateTimeFormats {
  std::string date = "%d.%m.%Y";
  std::string time = "%H:%M:%S";  // or a 12-hour pattern with %p
  std::string am, pm;
  /// Whether day and month always show two digits, or follow the pattern's
  /// padding ("%-d": no leading zero).
  bool pad_day_month = true;
  /// The locale's own day and month names; none where the C library names
  /// them.
  std::optional<DateNames> names;
};
const DateTimeFormats& LocaleFormats();

// ---- Files --------------------------------------------------------------

/// Whether `name` (joined form) is an entry that is not a directory; a link is
/// judged by its target. Never fails and reads nothing of a file.
bool FileExists(std::string_view name);

/// What tells a file from every other and from itself after a change: where
/// a second look finds the same identity, it finds the same bytes.
struct FileIdentity {
  // Two numbers the system keeps for the file that tell it from every other:
  // on POSIX its file system and its inode, on Windows the times of its
  // creation and of its last change (platform/win32_files.cc says why).
  std::uint64_t key_1 = 0, key_2 = 0;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;  // of the last change
  bool operator==(const FileIdentity&) const = default;
};

/// The names of the entries of the folder `folder` (joined form, empty for
/// the working directory) that are not directories, a link judged by its
/// target, in the system's text form; none where it cannot be listed. Never
/// fails and leaves no pending result.
std::vector<std::string> ListFolder(std::string_view folder);

/// The key under which the file system finds the entry `name` of a folder:
/// two names with the same key name the same entry, as the existence test
/// and an open tell names apart (on Windows whatever their case).
std::string NameKey(std::string_view name);

/// Whether the file system could hold an entry of the name `name` (joined
/// form) at all: false for a name it refuses whatever is on disk (one with a
/// NUL character; on Windows one over kNameLimit), which the existence test
/// finds missing. Never fails.
bool NameCanExist(std::string_view name);

/// Whether a file's name can hold the character '"'.
bool NamesMayHoldQuotes();

/// Whether `name` (joined form) is a directory; a link is judged by its
/// target. Never fails.
bool DirectoryExists(std::string_view name);

/// The separator that ends a directory's name where the program adds one.
char DirectorySeparator();

/// Gives the file `from` the name `to`, replacing a file of that name in a
/// single step. Failures store the pending I/O result (named `to`).
bool RenameFile(std::string_view from, std::string_view to);

/// Deletes the file `name` if it can; never fails.
void RemoveFile(std::string_view name);

/// Names of files that an interrupt of the process (Ctrl+C; on Linux also
/// SIGTERM and SIGHUP) deletes before the process ends, so that no file
/// that is not complete keeps a result's name. A name stays listed until
/// DropAtInterrupt.
void RemoveAtInterrupt(std::string_view name);
void DropAtInterrupt(std::string_view name);

/// Whether a rename could give another file the name `name` (joined form),
/// as a batch run replaces its results: true where no entry has that name,
/// or where the one that has it is a file that the rename may replace; else
/// stores the pending I/O result (named `name`) and returns false. Reads
/// nothing of the file and leaves it as it was.
bool CheckReplaceable(std::string_view name);

/// Whether the I/O result `code` is one that another program gives for a
/// moment while it holds a file (an indexer, a virus scanner, a GIS program
/// that closes it), so that the same call may succeed a little later.
bool HeldByAnotherProgram(int code);

/// A file `name` (joined form) set aside as `aside` while a set of results
/// replaces it: until DropRestoreAtInterrupt, an interrupt gives `aside` its
/// name back, after it has deleted the names of RemoveAtInterrupt (among
/// them the new file under `name`, where there is one).
void RestoreAtInterrupt(std::string_view aside, std::string_view name);
void DropRestoreAtInterrupt(std::string_view aside);

/// Holds interrupts back until ReleaseInterrupts: one that comes meanwhile
/// ends the process only then, so that a step of a replacement (a rename
/// and the lists of names an interrupt deletes or restores) is whole when
/// it does. Only the thread that calls it may be running the program's
/// work; not nested.
void HoldInterrupts();
void ReleaseInterrupts();

/// An hour's file read whole ahead of the scan.
struct FetchedFile {
  std::vector<std::uint8_t> bytes;  // the file's bytes first; room kept
  std::size_t size = 0;             // the file's length
  FileIdentity identity;            // as it was while it was read
};

/// For a worker thread that reads files ahead of their use: reads the file
/// that an open of `first`, else of `second`, would find (joined forms; the
/// first is taken where it is there and no directory) into `into` and
/// returns true, where that file is a plain regular file of at most `limit`
/// bytes that did not change while it was read. Returns false for anything
/// else (no such file, a FIFO, a device, an entry the system leaves to an
/// open of its own, a failure), and then nothing of `into` counts. Never
/// blocks on a FIFO or device, never stores a pending result; safe on any
/// thread.
bool ReadFirstPlainFile(std::string_view first, std::string_view second,
                        std::size_t limit, FetchedFile* into);

/// How many processors this process may run on (its affinity, as
/// `taskset` sets it); 0 where the system does not tell.
int ProcessorCount();

/// Gives the memory freed on the heap back to the system where the heap
/// keeps it for later use: a run's part that ends with a period's worth of
/// buffers freed (a month of --split) leaves them to the next part otherwise
/// only where the same thread allocates again.
void ReturnFreedMemory();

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

  const std::uint8_t* data() const {
    return static_cast<const std::uint8_t*>(base_);
  }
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
  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(std::string_view name);
  /// Reads up to `n` bytes; returns the count, 0 at the end of the file, -1
  /// after a failure.
  long Read(void* buffer, std::size_t n);
  /// Moves to `offset` bytes from the file's start, where the next Read
  /// begins (past the end, Read gives the end).
  bool Seek(std::uint64_t offset);
  /// Maps the whole file, as long as it is now, into `mapping`. Returns
  /// false, with no pending result, where that cannot be done (a file that
  /// is empty or not a regular one, or a system that maps nothing): such a
  /// file is read with Read.
  bool Map(FileMapping* mapping);
  /// The file's length now; 0 where it cannot be told.
  std::size_t Size();
  /// The open file's identity now; false where it cannot be told.
  bool Identity(FileIdentity* identity);
  bool Close();

 private:
  struct Handle;  // the system's own handle of the open file
  std::unique_ptr<Handle> handle_;
  std::string name_;
};

/// A file created (or truncated) for writing. Failures store the pending I/O
/// result.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(std::string_view name);
  /// Writes all `n` bytes, or stores the failure and returns false.
  bool Write(const void* data, std::size_t n);
  /// Writes all `n` bytes at `offset` over what is there, as the last
  /// write before Close; or stores the failure and returns false.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  bool Close();
  /// Closes the file if it is open and deletes it.
  void Remove();

 private:
  struct Handle;  // the system's own handle of the open file
  std::unique_ptr<Handle> handle_;
  std::string name_;
};

}  // namespace platform

#endif  // RWMAXIMA_PLATFORM_PLATFORM_H_
