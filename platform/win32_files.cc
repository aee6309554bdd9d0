// The files of the Windows layer: names reach the system as UTF-16
// through the W functions, and the codes are Windows' own error numbers, as
// GetLastError gives them. A result file being written, and the files listed
// to go at an interrupt, go with the run when Ctrl+C ends it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/io_codes.h"
#include "platform/platform_win32.h"

namespace platform {

// ---- I/O result codes ---------------------------------------------------

int win32::ErrorCode(DWORD err, system::Where where) {
  // Windows' error numbers are the program's codes; standard output that
  // cannot be used at all is 105 on every system.
  if (where == system::Where::kStandardOutput && err == ERROR_INVALID_HANDLE) {
    return io::kFileNotOpenForOutput;
  }
  return static_cast<int>(err);
}

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens `name` (joined form) with CreateFileW; a failure, a NUL character in
// the name included, becomes the pending result.
bool OpenName(std::string_view name, DWORD access, DWORD disposition,
              DWORD flags, HANDLE* handle) {
  if (system::HasNul(name)) {
    SetIoResult(io::kInvalidName, name);
    return false;
  }
  *handle = ::CreateFileW(win32::Wide(name).c_str(), access, kShareReadWrite,
                          nullptr, disposition, flags, nullptr);
  if (*handle != INVALID_HANDLE_VALUE) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), name);
  return false;
}

// A file created for writing: its handle, whether that has delete access,
// and its name.
struct Created {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool can_delete = false;
  std::wstring name;
};

// The result files while they are open (the files of a series stay open
// from segment to segment), for Ctrl+C, which may come from another thread
// at any time: the lock keeps their handles from closing meanwhile.
SRWLOCK g_result_lock = SRWLOCK_INIT;
std::vector<Created*> g_results;

// Takes `file` off the open results; under g_result_lock.
void Unlisted(const Created* file) {
  g_results.erase(std::remove(g_results.begin(), g_results.end(), file),
                  g_results.end());
}
// Set once the run is being ended by Ctrl+C or the like: the result then
// takes no more bytes.
std::atomic<bool> g_ending{false};

// Marks the file for deletion as its handle closes, where the handle has
// delete access.
bool DeleteOnClose(const Created& file) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  return file.can_delete &&
         ::SetFileInformationByHandle(file.h, FileDispositionInfo, &info,
                                      sizeof info);
}

// Cuts the file to length 0 through its own handle.
void CutToZero(const Created& file) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = 0;
  ::SetFileInformationByHandle(file.h, FileEndOfFileInfo, &info, sizeof info);
}

// Closes the file and deletes it: through its handle where it has delete
// access, so that no other program can open the cut file in between and
// keep it. Else it is cut to length 0 before it closes, so that a program
// that holds it without sharing its deletion keeps no cut raster under the
// result's name, and then deleted by its name where nobody holds it.
void CloseAndDelete(Created* file) {
  bool deleted = DeleteOnClose(*file);
  if (!deleted) CutToZero(*file);
  ::CloseHandle(std::exchange(file->h, INVALID_HANDLE_VALUE));
  if (!deleted) ::DeleteFileW(file->name.c_str());
}

// Files that Ctrl+C deletes besides the one being written (results of a
// batch run that are complete under their temporary names).
SRWLOCK g_interrupt_lock = SRWLOCK_INIT;
std::vector<std::wstring>* g_interrupt_names = nullptr;
// Files set aside while results replace them, each with the name that an
// interrupt gives it back: {aside, name}.
std::vector<std::pair<std::wstring, std::wstring>>* g_restore_names = nullptr;
// Held by the thread that runs a step of a replacement: Ctrl+C waits for
// the step's end.
SRWLOCK g_step_lock = SRWLOCK_INIT;

}  // namespace

// Ends the run as Windows' default handler of Ctrl+C and Ctrl+Break does,
// at once and with its exit code; a result file being written goes with it
// (marked, it goes as the process's handles close, while the scan's thread
// may still write to it; else it is cut and closed here, and the writing
// thread takes no more bytes into it), and so do the files listed to go at
// an interrupt.
[[noreturn]] void win32::EndAtCtrlC() {
  g_ending.store(true);
  ::AcquireSRWLockExclusive(&g_result_lock);
  for (Created* result : g_results) {
    if (!DeleteOnClose(*result)) CloseAndDelete(result);
  }
  ::AcquireSRWLockExclusive(&g_step_lock);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names != nullptr) {
    for (const std::wstring& name : *g_interrupt_names)
      ::DeleteFileW(name.c_str());
  }
  if (g_restore_names != nullptr) {
    for (const auto& [aside, name] : *g_restore_names)
      ::MoveFileExW(aside.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void HoldInterrupts() { ::AcquireSRWLockExclusive(&g_step_lock); }

void ReleaseInterrupts() { ::ReleaseSRWLockExclusive(&g_step_lock); }

void RestoreAtInterrupt(std::string_view aside, std::string_view name) {
  if (system::HasNul(aside) || system::HasNul(name)) return;
  std::pair<std::wstring, std::wstring> entry(win32::Wide(aside),
                                              win32::Wide(name));
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_restore_names == nullptr)
    g_restore_names = new std::vector<std::pair<std::wstring, std::wstring>>;
  g_restore_names->push_back(std::move(entry));
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void DropRestoreAtInterrupt(std::string_view aside) {
  if (system::HasNul(aside)) return;
  std::wstring wide = win32::Wide(aside);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_restore_names != nullptr) {
    auto it =
        std::find_if(g_restore_names->begin(), g_restore_names->end(),
                     [&](const auto& entry) { return entry.first == wide; });
    if (it != g_restore_names->end()) g_restore_names->erase(it);
  }
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void RemoveAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;
  std::wstring wide = win32::Wide(name);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names == nullptr)
    g_interrupt_names = new std::vector<std::wstring>;
  g_interrupt_names->push_back(std::move(wide));
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

void DropAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;
  std::wstring wide = win32::Wide(name);
  ::AcquireSRWLockExclusive(&g_interrupt_lock);
  if (g_interrupt_names != nullptr) {
    auto it =
        std::find(g_interrupt_names->begin(), g_interrupt_names->end(), wide);
    if (it != g_interrupt_names->end()) g_interrupt_names->erase(it);
  }
  ::ReleaseSRWLockExclusive(&g_interrupt_lock);
}

namespace {

bool CloseName(HANDLE* handle, std::string_view name) {
  HANDLE closing = std::exchange(*handle, INVALID_HANDLE_VALUE);
  if (::CloseHandle(closing)) return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name);
  return false;
}

}  // namespace

// ---- Files --------------------------------------------------------------

void RemoveFile(std::string_view name) {
  if (!system::HasNul(name)) ::DeleteFileW(win32::Wide(name).c_str());
}

bool DirectoryExists(std::string_view name) {
  if (system::HasNul(name)) return false;
  DWORD attributes = ::GetFileAttributesW(win32::Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char DirectorySeparator() { return '\\'; }

// A rename replaces a file, not a directory nor a read-only file, and needs
// delete access to it, which another program that holds it without sharing
// its deletion refuses (32): the file is opened with that access and
// closed at once.
bool CheckReplaceable(std::string_view name) {
  if (system::HasNul(name)) {
    SetIoResult(ERROR_INVALID_NAME, name);
    return false;
  }
  std::wstring wide = win32::Wide(name);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return true;
    SetIoResult(win32::ErrorCode(err, system::Where::kName), name);
    return false;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    SetIoResult(ERROR_ACCESS_DENIED, name);
    return false;
  }
  HANDLE file =
      ::CreateFileW(wide.c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                    /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), name);
    return false;
  }
  ::CloseHandle(file);
  return true;
}

// An indexer or a virus scanner that has a fresh file open refuses its
// rename for a moment with either code.
bool HeldByAnotherProgram(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

bool RenameFile(std::string_view from, std::string_view to) {
  if (system::HasNul(from) || system::HasNul(to)) {
    SetIoResult(ERROR_INVALID_NAME, to);
    return false;
  }
  if (::MoveFileExW(win32::Wide(from).c_str(), win32::Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kName), to);
  return false;
}

bool NameCanExist(std::string_view name) {
  // Windows refuses longer names (no long-path support); Wine would not.
  return !system::HasNul(name) && NameLength(name) <= kNameLimit;
}

bool NamesMayHoldQuotes() { return false; }

bool FileExists(std::string_view name) {
  if (!NameCanExist(name)) return false;
  std::wstring wide = win32::Wide(name);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  DWORD err =
      attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  win32::ExistenceStep step = win32::ExistenceByAttributes(attributes, err);
  if (step == win32::ExistenceStep::kReparseTag) {
    // The listing's entry of the name shows the reparse point's tag without
    // opening it, so a cloud placeholder is not downloaded here. The exact
    // name only: a wildcard would list other entries.
    DWORD tag = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = wide.find_first_of(L"*?") == std::wstring::npos
                      ? ::FindFirstFileW(wide.c_str(), &entry)
                      : INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) {
      ::FindClose(find);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        tag = entry.dwReserved0;
    }
    step = win32::ExistenceByReparseTag(attributes, tag);
  }
  switch (step) {
    case win32::ExistenceStep::kExists:
      return true;
    case win32::ExistenceStep::kMissing:
    case win32::ExistenceStep::kReparseTag:
      return false;
    case win32::ExistenceStep::kOpenTarget: {
      // The attributes are the link's own: the target decides. Without
      // FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
      HANDLE h =
          ::CreateFileW(wide.c_str(), GENERIC_READ, kShareReadWrite, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      bool opened = h != INVALID_HANDLE_VALUE;
      err = opened ? ERROR_SUCCESS : ::GetLastError();
      if (opened) ::CloseHandle(h);
      return win32::ExistenceByTarget(opened, err);
    }
    case win32::ExistenceStep::kListParent: {
      // The exact name only: a wildcard would list other entries.
      if (wide.find_first_of(L"*?") != std::wstring::npos) return false;
      WIN32_FIND_DATAW entry;
      HANDLE find = ::FindFirstFileW(wide.c_str(), &entry);
      bool found = find != INVALID_HANDLE_VALUE;
      if (found) ::FindClose(find);
      return win32::ExistenceByListing(found,
                                       found ? entry.dwFileAttributes : 0);
    }
  }
  return false;
}

namespace {

// A handle that closes itself at the end of its scope, unless it was closed
// before.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return h_; }
  bool is_open() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  /// Closes the handle held, if any, and holds `h`.
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (is_open()) ::CloseHandle(h_);
    h_ = h;
  }
  /// Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// The identity of the open file `h`, and its attributes: its size and the
// times of its creation, its last write and its last change, which a write,
// a rename or a replacement by another file all set. (The file ID would need
// the volume's serial number too, a costly round for every file: under Wine a
// request to its mount manager.)
bool IdentityOfHandle(HANDLE h, FileIdentity* identity,
                      DWORD* attributes = nullptr) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard,
                                      sizeof standard))
    return false;
  *identity = {static_cast<std::uint64_t>(basic.CreationTime.QuadPart),
               static_cast<std::uint64_t>(basic.ChangeTime.QuadPart),
               static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
               basic.LastWriteTime.QuadPart};
  if (attributes != nullptr) *attributes = basic.FileAttributes;
  return true;
}

// What a worker leaves to the scan: an entry whose reading could start a
// download from the cloud or is not the file's own bytes, and any that is not
// a plain file.
// (The two recall attributes, as Windows defines them; older headers lack
// them.)
constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;
constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_REPARSE_POINT |
                            FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_DEVICE |
                            kRecallOnOpen | kRecallOnDataAccess;

enum class Entry { kMissing, kPlain, kDirectory, kOther };

// Names compared as Windows compares them, whatever their case: upper-cased
// by the file system's rules (not a language's: no LCMAP_LINGUISTIC_CASING),
// one character for one. LCMapStringEx is kernel32's; CharUpperBuffW would
// load user32, and a console program that loads it is sent no logoff or
// shutdown event.
std::wstring Upper(std::wstring text) {
  if (text.empty()) return text;
  int n = win32::ConversionLength(text.size());
  std::wstring upper(text.size(), L'\0');
  int got =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), n,
                      upper.data(), n, /*lpVersionInformation=*/nullptr,
                      /*lpReserved=*/nullptr, /*sortHandle=*/0);
  if (got <= 0) return text;
  upper.resize(static_cast<std::size_t>(got));
  return upper;
}

// One listing of the folder of the hour being read ahead, kept until the
// workers reach the next folder: the workers pick their files from it, so
// that no name is tested on its own besides the scan's two tests an hour.
class FolderListing {
 public:
  // What the listing of `folder` (upper case) shows of `file` (upper case).
  Entry Look(const std::wstring& folder, const std::wstring& file) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!listed_ || folder != folder_) List(folder);
    auto it = entries_.find(file);
    return it == entries_.end() ? Entry::kMissing : it->second;
  }

 private:
  void List(const std::wstring& folder) {
    folder_ = folder;
    listed_ = true;
    entries_.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic,
                                     &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      DWORD a = data.dwFileAttributes;
      entries_[Upper(data.cFileName)] =
          (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                  (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0
              ? Entry::kDirectory
          : (a & kNotPlain) == 0 ? Entry::kPlain
                                 : Entry::kOther;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }

  std::mutex lock_;
  bool listed_ = false;
  std::wstring folder_;
  std::unordered_map<std::wstring, Entry> entries_;
};

FolderListing g_listing;

}  // namespace

std::string NameKey(std::string_view name) {
  return win32::Utf8(Upper(win32::Wide(name)));
}

std::vector<std::string> ListFolder(std::string_view folder) {
  std::vector<std::string> names;
  std::string pattern(folder);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE find =
      ::FindFirstFileExW(win32::Wide(pattern).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    names.push_back(win32::Utf8(entry.cFileName));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

bool ReadFirstPlainFile(std::string_view first, std::string_view second,
                        std::size_t limit, FetchedFile* into) {
  DWORD saved = ::GetLastError();
  std::wstring chosen;
  for (std::string_view name : {first, second}) {
    if (system::HasNul(name)) break;
    std::wstring wide = win32::Wide(name);
    std::size_t split = wide.find_last_of(L"\\/:");
    std::size_t start = split == std::wstring::npos ? 0 : split + 1;
    Entry entry =
        g_listing.Look(Upper(wide.substr(0, start)), Upper(wide.substr(start)));
    if (entry == Entry::kMissing || entry == Entry::kDirectory) continue;
    if (entry == Entry::kPlain) chosen = std::move(wide);
    break;
  }
  bool fetched = false;
  if (!chosen.empty()) {
    // Held only while it is read, and shared with every other program, also
    // with one that deletes or renames it meanwhile.
    ScopedHandle h(::CreateFileW(
        chosen.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr));
    // A change while the file is read leaves its times changed, so the
    // scan's own look at the open file tells it: the identity is taken once,
    // before the read.
    FileIdentity identity;
    DWORD attributes = 0;
    fetched = h.is_open() &&
              IdentityOfHandle(h.get(), &identity, &attributes) &&
              (attributes & kNotPlain) == 0 && identity.size <= limit;
    if (fetched) {
      auto size = static_cast<std::size_t>(identity.size);
      if (into->bytes.size() < size) into->bytes.resize(size);
      for (std::size_t done = 0; fetched && done < size;) {
        DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        fetched = ::ReadFile(h.get(), into->bytes.data() + done, piece, &got,
                             nullptr) &&
                  got > 0;
        done += got;
      }
      into->size = size;
      into->identity = identity;
    }
  }
  ::SetLastError(saved);
  return fetched;
}

struct InputFile::Handle {
  ScopedHandle h;
};

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

bool InputFile::Open(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  HANDLE opened = INVALID_HANDLE_VALUE;
  bool open =
      OpenName(name, GENERIC_READ, OPEN_EXISTING,
               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &opened);
  handle_->h.Reset(opened);
  return open;
}

long InputFile::Read(void* buffer, std::size_t n) {
  DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD got = 0;
  if (::ReadFile(handle_->h.get(), buffer, piece, &got, nullptr))
    return static_cast<long>(got);
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name_);
  return -1;
}

bool InputFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (::SetFilePointerEx(handle_->h.get(), to, nullptr, FILE_BEGIN))
    return true;
  SetIoResult(win32::ErrorCode(::GetLastError(), system::Where::kOpenFile),
              name_);
  return false;
}

// Windows reads every file instead of mapping it: guarding a mapped view
// against a page that cannot be read needs structured exception handling,
// which this compiler does not offer. So nothing is ever mapped here.
bool InputFile::Map(FileMapping*) { return false; }

std::size_t InputFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_->h.get(), &size) || size.QuadPart < 0) return 0;
  return static_cast<std::size_t>(size.QuadPart);
}

bool InputFile::Identity(FileIdentity* identity) {
  return IdentityOfHandle(handle_->h.get(), identity);
}

bool InputFile::Close() {
  HANDLE closing = handle_->h.Release();
  return CloseName(&closing, name_);
}

bool FileMapping::Shrunk() const { return false; }

void FileMapping::Release() {
  base_ = nullptr;
  size_ = room_ = 0;
}

bool TouchMapped(void (*touch)(void*), void* context) {
  touch(context);
  return true;
}

struct OutputFile::Handle : Created {};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!handle_ || handle_->h == INVALID_HANDLE_VALUE) return;
  ::AcquireSRWLockExclusive(&g_result_lock);
  Unlisted(handle_.get());
  ::CloseHandle(handle_->h);
  ::ReleaseSRWLockExclusive(&g_result_lock);
}

bool OutputFile::Create(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  if (!system::HasNul(name)) handle_->name = win32::Wide(name);
  // A hidden or system file is created with its own attributes, or
  // CREATE_ALWAYS would refuse it.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (!system::HasNul(name)) {
    attributes =
        win32::CreateAttributes(::GetFileAttributesW(handle_->name.c_str()));
  }
  // With delete access a failed result is deleted through its own handle.
  // Another program that holds the file without sharing its deletion, or a
  // folder that allows writing but not deleting, refuses that access; the
  // file is then created without it.
  ::AcquireSRWLockExclusive(&g_result_lock);
  bool created = OpenName(name, GENERIC_WRITE | DELETE, CREATE_ALWAYS,
                          attributes, &handle_->h);
  handle_->can_delete = created;
  if (!created && (PendingIoCode() == io::kSharingViolation ||
                   PendingIoCode() == io::kAccessDenied)) {
    TakeIoResult();
    created =
        OpenName(name, GENERIC_WRITE, CREATE_ALWAYS, attributes, &handle_->h);
  }
  if (created) g_results.push_back(handle_.get());
  ::ReleaseSRWLockExclusive(&g_result_lock);
  return created;
}

bool OutputFile::Write(const void* data, std::size_t n) {
  // A run being ended writes nothing more: the process ends meanwhile.
  if (g_ending.load()) ::Sleep(INFINITE);
  DWORD err = win32::WriteAll(handle_->h, static_cast<const char*>(data), n);
  if (g_ending.load()) {
    // Ended while this write went on: what it wrote after the result was
    // cut is cut too.
    ::AcquireSRWLockShared(&g_result_lock);
    if (std::find(g_results.begin(), g_results.end(), handle_.get()) !=
        g_results.end())
      CutToZero(*handle_);
    ::ReleaseSRWLockShared(&g_result_lock);
    ::Sleep(INFINITE);
  }
  if (err == 0) return true;
  SetIoResult(win32::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* data,
                         std::size_t n) {
  if (g_ending.load()) ::Sleep(INFINITE);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD err = 0;
  if (!::SetFilePointerEx(handle_->h, at, nullptr, FILE_BEGIN)) {
    err = ::GetLastError();
  } else {
    err = win32::WriteAll(handle_->h, static_cast<const char*>(data), n);
  }
  if (g_ending.load()) ::Sleep(INFINITE);
  if (err == 0) return true;
  SetIoResult(win32::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::Close() {
  ::AcquireSRWLockExclusive(&g_result_lock);
  Unlisted(handle_.get());
  bool closed = CloseName(&handle_->h, name_);
  ::ReleaseSRWLockExclusive(&g_result_lock);
  return closed;
}

void OutputFile::Remove() {
  if (!handle_) return;
  ::AcquireSRWLockExclusive(&g_result_lock);
  Unlisted(handle_.get());
  if (handle_->h != INVALID_HANDLE_VALUE) {
    CloseAndDelete(handle_.get());
  } else {
    ::DeleteFileW(handle_->name.c_str());  // its closing failed
  }
  handle_.reset();
  ::ReleaseSRWLockExclusive(&g_result_lock);
}

// ---- Decisions on what the system returned ------------------------------

win32::ExistenceStep win32::ExistenceByAttributes(DWORD attributes, DWORD err) {
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The name may be there all the same: its directory entry tells.
    return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION
               ? ExistenceStep::kListParent
               : ExistenceStep::kMissing;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return ExistenceStep::kReparseTag;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? ExistenceStep::kMissing
                                               : ExistenceStep::kExists;
}

win32::ExistenceStep win32::ExistenceByReparseTag(DWORD attributes, DWORD tag) {
  // Junctions and mount points share one tag. A tag that could not be read
  // leaves the judgement to the target, as for a link.
  if (tag == 0 || tag == IO_REPARSE_TAG_SYMLINK ||
      tag == IO_REPARSE_TAG_MOUNT_POINT) {
    return ExistenceStep::kOpenTarget;
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? ExistenceStep::kMissing
                                               : ExistenceStep::kExists;
}

bool win32::ExistenceByTarget(bool opened, DWORD err) {
  // Held by another program without sharing: the target is there.
  return opened || err == ERROR_SHARING_VIOLATION;
}

bool win32::ExistenceByListing(bool found, DWORD attributes) {
  return found && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DWORD win32::CreateAttributes(DWORD existing) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & kKept) == 0) {
    return FILE_ATTRIBUTE_NORMAL;
  }
  return existing & kKept;
}

}  // namespace platform
