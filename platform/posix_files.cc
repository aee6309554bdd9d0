// The files of the POSIX layer: the only part that opens, maps or lists
// them. A name reaches the system with every '\' as '/'; a failing call's
// errno becomes the program's I/O result code here.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/io_codes.h"
#include "platform/platform_posix.h"

namespace platform {

// ---- I/O result codes ---------------------------------------------------

namespace {

// The directory part of a system path: "." for a bare name.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The target of the link `path`, empty if it cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

// The code of a system path that is missing: 2 when only the file is
// missing, 3 when a directory on its path is. A directory that was removed
// (it may still be the working directory) has no links left and counts as
// missing. A dangling link stands for the name it points to.
int MissingCode(std::string path) {
  constexpr int kMostLinks = 40;  // as many as the system follows
  struct stat st;
  for (int links = 0; links < kMostLinks; ++links) {
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target = LinkTarget(path);
    if (target.empty()) break;
    path = target[0] == '/' ? target : ParentOf(path) + "/" + target;
  }
  return ::stat(ParentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                 st.st_nlink > 0
             ? io::kFileNotFound
             : io::kPathNotFound;
}

}  // namespace

int posix::ErrorCode(int err, system::Where where, std::string_view name) {
  using system::Where;
  switch (err) {
    case ENOENT:
      return MissingCode(SystemName(name));
    case ENOTDIR:
    case ENAMETOOLONG:
      return io::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return io::kAccessDenied;
    case ETXTBSY:
    case EBUSY:
      return io::kSharingViolation;
    case EPIPE:
      return io::kBrokenPipe;
    case ENOSPC:
    case EDQUOT:
      return io::kNoSpace;
    case EINVAL:
    case EILSEQ:
      return where == Where::kName ? io::kInvalidName : err;
    case EIO:
      return io::kDeviceIoError;
    case EBADF:
      // A standard output that is not open at all cannot be used for output.
      return where == Where::kStandardOutput ? io::kFileNotOpenForOutput : err;
  }
  // Any other number is reported as it is, unless the program's messages
  // give that number a meaning of its own.
  switch (err) {
    case io::kFileNotFound:
    case io::kPathNotFound:
    case io::kTooManyOpenFiles:
    case io::kAccessDenied:
    case io::kInvalidHandle:
    case io::kDataError:
    case io::kSharingViolation:
    case io::kBrokenPipe:
    case io::kNoSpace:
    case io::kInvalidName:
    case io::kDeviceIoError:
      return io::kDeviceIoError;
  }
  if (err >= io::kEndOfFile && err <= io::kInvalidNumericInput)
    return io::kDeviceIoError;
  return err;
}

namespace {

// A descriptor that closes itself at the end of its scope, unless it was
// closed before.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  /// Closes the descriptor held, if any, and holds `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Gives the descriptor up without closing it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `name` (joined form) with `flags`; a failure, a NUL byte in the
// name included, becomes the pending result.
bool OpenName(std::string_view name, int flags, ScopedFd* fd) {
  if (system::HasNul(name)) {
    SetIoResult(io::kInvalidName, name);
    return false;
  }
  std::string path = SystemName(name);
  int opened;
  do {
    opened = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (opened < 0 && errno == EINTR);
  fd->Reset(opened);
  if (opened >= 0) return true;
  SetIoResult(posix::ErrorCode(errno, system::Where::kName, name), name);
  return false;
}

// Closes `fd` and reports a failure as the pending result. An interrupted
// close has closed the descriptor all the same.
bool CloseName(ScopedFd* fd, std::string_view name) {
  if (::close(fd->Release()) == 0 || errno == EINTR) return true;
  SetIoResult(posix::ErrorCode(errno, system::Where::kOpenFile), name);
  return false;
}

// Whether the system knows a device of the number of the device file `path`
// and lets it be opened there: a number no driver serves, or a device file on
// a file system mounted without devices, cannot be opened. Where the system
// does not list its devices, the answer is yes.
bool DeviceOpens(const std::string& path, const struct stat& st) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_NODEV) != 0)
    return false;
  const char* listing =
      S_ISCHR(st.st_mode) ? "/sys/dev/char" : "/sys/dev/block";
  struct stat unused;
  if (::stat(listing, &unused) != 0) return true;
  std::string device = std::string(listing) + "/" +
                       std::to_string(major(st.st_rdev)) + ":" +
                       std::to_string(minor(st.st_rdev));
  return ::stat(device.c_str(), &unused) == 0;
}

// Whether the file `path` with the attributes `st` can be opened for reading.
// It is not opened to find out: opening a FIFO can block or release its
// writer, opening a device can act on it. So type and permissions decide.
bool OpensForReading(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode))
    return false;  // no socket opens
  if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !DeviceOpens(path, st))
    return false;
  return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

// ---- Files --------------------------------------------------------------

// Linux compares names byte for byte, and its own limits on a name's length
// are far beyond the program's: a name over kNameLimit fails where it is
// opened, not in the existence test.
std::string NameKey(std::string_view name) { return std::string(name); }

bool NameCanExist(std::string_view name) { return !system::HasNul(name); }

bool NamesMayHoldQuotes() { return true; }

bool DirectoryExists(std::string_view name) {
  if (system::HasNul(name)) return false;
  struct stat st;
  return ::stat(SystemName(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char DirectorySeparator() { return '/'; }

bool RenameFile(std::string_view from, std::string_view to) {
  if (system::HasNul(from) || system::HasNul(to)) {
    SetIoResult(io::kInvalidName, to);
    return false;
  }
  if (::rename(SystemName(from).c_str(), SystemName(to).c_str()) == 0) {
    return true;
  }
  SetIoResult(posix::ErrorCode(errno, system::Where::kName, to), to);
  return false;
}

void RemoveFile(std::string_view name) {
  if (!system::HasNul(name)) ::unlink(SystemName(name).c_str());
}

// A rename replaces any entry but a directory, where the folder lets the
// process change its entries: it must be writable and searchable, and where
// it is sticky (as /tmp is) the entry must be the process's own or the
// folder's owner's.
bool CheckReplaceable(std::string_view name) {
  if (system::HasNul(name)) {
    SetIoResult(io::kInvalidName, name);
    return false;
  }
  std::string path = SystemName(name);
  struct stat st;
  int err = 0;
  if (::lstat(path.c_str(), &st) != 0) {
    err = errno;
    if (err == ENOENT && MissingCode(path) == io::kFileNotFound) return true;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (std::string parent = ParentOf(path);
             ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) !=
             0) {
    err = errno;
  } else if (struct stat folder; ::stat(parent.c_str(), &folder) == 0 &&
                                 (folder.st_mode & S_ISVTX) != 0 &&
                                 ::geteuid() != 0 && st.st_uid != ::geteuid() &&
                                 folder.st_uid != ::geteuid()) {
    err = EPERM;
  } else {
    return true;
  }
  SetIoResult(posix::ErrorCode(err, system::Where::kName, name), name);
  return false;
}

// Linux has no sharing violations: only a file the system itself is busy
// with for a moment (EBUSY, ETXTBSY) gives the code of one.
bool HeldByAnotherProgram(int code) { return code == io::kSharingViolation; }

bool FileExists(std::string_view name) {
  if (system::HasNul(name)) return false;
  std::string path = SystemName(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != EACCES) return false;
    // The attributes cannot be read: a listing of the directory decides.
    std::string entry =
        path.substr(path.find_last_of('/') + 1);  // npos + 1 is 0
    DIR* listing = ::opendir(ParentOf(path).c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (struct dirent* e = ::readdir(listing)) {
      if (entry == e->d_name) {
        found = e->d_type != DT_DIR;
        break;
      }
    }
    ::closedir(listing);
    return found;
  }
  if (!S_ISLNK(st.st_mode)) return !S_ISDIR(st.st_mode);
  // A link is judged by its target, which must be no directory and open for
  // reading.
  return ::stat(path.c_str(), &st) == 0 && OpensForReading(path, st);
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
              st.st_mtim.tv_nsec};
}

// Which of two names an open will find, looked at as a worker may: the first
// where it is there and no directory, else the second. Only what the look
// shows a regular file is taken (a link by its target); anything else, and
// any look that fails for another reason than a missing entry, is left to
// the caller's own open.
const std::string_view* FirstPlainName(const std::string_view* names) {
  for (int i = 0; i < 2; ++i) {
    if (system::HasNul(names[i])) return nullptr;
    struct stat st;
    if (::stat(SystemName(names[i]).c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return nullptr;
    }
    if (S_ISDIR(st.st_mode)) continue;
    return S_ISREG(st.st_mode) ? &names[i] : nullptr;
  }
  return nullptr;
}

bool FetchOpenFile(int fd, std::size_t limit, FetchedFile* into) {
  struct stat before, after;
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
      before.st_size < 0 || static_cast<std::uint64_t>(before.st_size) > limit)
    return false;
  auto size = static_cast<std::size_t>(before.st_size);
  if (into->bytes.size() < size) into->bytes.resize(size);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (std::size_t done = 0; done < size;) {
    ssize_t got = ::read(fd, into->bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  if (::fstat(fd, &after) != 0 || !(IdentityOf(after) == IdentityOf(before)))
    return false;
  into->size = size;
  into->identity = IdentityOf(before);
  return true;
}

}  // namespace

std::vector<std::string> ListFolder(std::string_view folder) {
  std::vector<std::string> names;
  if (system::HasNul(folder)) return names;
  int saved = errno;
  std::string path = folder.empty() ? std::string(".") : SystemName(folder);
  if (DIR* listing = ::opendir(path.c_str())) {
    while (struct dirent* e = ::readdir(listing)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || e->d_type == DT_DIR) continue;
      struct stat st;
      if (e->d_type != DT_REG &&
          (::stat((path + "/" + e->d_name).c_str(), &st) != 0 ||
           S_ISDIR(st.st_mode))) {
        continue;
      }
      names.emplace_back(name);
    }
    ::closedir(listing);
  }
  errno = saved;
  return names;
}

bool ReadFirstPlainFile(std::string_view first, std::string_view second,
                        std::size_t limit, FetchedFile* into) {
  int saved = errno;
  const std::string_view names[2] = {first, second};
  bool fetched = false;
  if (const std::string_view* name = FirstPlainName(names)) {
    // Non-blocking all the same, and the type checked again on the open
    // file: the entry may have changed since it was looked at.
    ScopedFd fd(::open(SystemName(*name).c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    fetched = fd.get() >= 0 && FetchOpenFile(fd.get(), limit, into);
  }
  errno = saved;
  return fetched;
}

struct InputFile::Handle {
  ScopedFd fd;
};

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

bool InputFile::Open(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  return OpenName(name, O_RDONLY | O_NOCTTY, &handle_->fd);
}

long InputFile::Read(void* buffer, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(handle_->fd.get(), buffer, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    SetIoResult(posix::ErrorCode(errno, system::Where::kOpenFile), name_);
    return -1;
  }
}

bool InputFile::Seek(std::uint64_t offset) {
  if (::lseek(handle_->fd.get(), static_cast<off_t>(offset), SEEK_SET) >= 0)
    return true;
  SetIoResult(posix::ErrorCode(errno, system::Where::kOpenFile), name_);
  return false;
}

bool InputFile::Map(FileMapping* mapping) {
  struct stat st;
  if (::fstat(handle_->fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= 0) {
    mapping->Release();
    return false;
  }
  auto size = static_cast<std::size_t>(st.st_size);
  void* base = MAP_FAILED;
  if (mapping->base_ != nullptr && mapping->room_ >= size) {
    // The whole range at once, so that nothing of the file before is left.
    base = ::mmap(mapping->base_, mapping->room_, PROT_READ,
                  MAP_SHARED | MAP_FIXED, handle_->fd.get(), 0);
    if (base == MAP_FAILED) {
      mapping->Release();
      return false;
    }
  } else {
    mapping->Release();
    // Room for an RW file with a long header, so that the range is kept.
    constexpr std::size_t kRoom = 4u << 20;
    static const std::size_t page =
        static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t room = size > kRoom ? (size + page - 1) / page * page : kRoom;
    base = ::mmap(nullptr, room, PROT_READ, MAP_SHARED, handle_->fd.get(), 0);
    if (base == MAP_FAILED) return false;
    mapping->room_ = room;
  }
  mapping->base_ = base;
  mapping->size_ = size;
  mapping->path_ = SystemName(name_);
  mapping->device_ = st.st_dev;
  mapping->inode_ = st.st_ino;
  return true;
}

std::size_t InputFile::Size() {
  struct stat st;
  if (::fstat(handle_->fd.get(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

bool InputFile::Identity(FileIdentity* identity) {
  struct stat st;
  if (::fstat(handle_->fd.get(), &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

bool InputFile::Close() { return CloseName(&handle_->fd, name_); }

bool FileMapping::Shrunk() const {
  if (base_ == nullptr) return false;
  int saved = errno;
  struct stat st;
  bool shrunk = ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ &&
                st.st_ino == inode_ &&
                static_cast<std::size_t>(st.st_size) < size_;
  errno = saved;
  return shrunk;
}

void FileMapping::Release() {
  if (base_ != nullptr) ::munmap(base_, room_);
  base_ = nullptr;
  size_ = room_ = 0;
  path_.clear();
}

namespace {

// Where a bus error inside TouchMapped returns to; null outside it.
sigjmp_buf* g_touch_return = nullptr;

// A read of a mapped page that its file cannot back raises SIGBUS.
void OnBusError(int signal_number) {
  if (g_touch_return != nullptr) siglongjmp(*g_touch_return, 1);
  // Not a mapped read: the fault it is, as without this handler.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

bool TouchMapped(void (*touch)(void*), void* context) {
  // The handler runs with SIGBUS left unblocked, so the jump out of it need
  // not restore the signal mask: no system call on the way in or out.
  static const bool guarded = [] {
    struct sigaction action {};
    action.sa_handler = OnBusError;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)guarded;
  sigjmp_buf touch_return;
  bool whole = true;
  if (sigsetjmp(touch_return, 0) == 0) {
    g_touch_return = &touch_return;
    touch(context);
  } else {
    whole = false;
  }
  g_touch_return = nullptr;
  return whole;
}

struct OutputFile::Handle {
  ScopedFd fd;
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

bool OutputFile::Create(std::string_view name) {
  name_.assign(name);
  handle_ = std::make_unique<Handle>();
  return OpenName(name, O_WRONLY | O_CREAT | O_TRUNC, &handle_->fd);
}

bool OutputFile::Write(const void* data, std::size_t n) {
  int err =
      posix::WriteAll(handle_->fd.get(), static_cast<const char*>(data), n);
  if (err == 0) return true;
  SetIoResult(posix::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* data,
                         std::size_t n) {
  int err = 0;
  if (::lseek(handle_->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    err = errno;
  } else {
    err = posix::WriteAll(handle_->fd.get(), static_cast<const char*>(data), n);
  }
  if (err == 0) return true;
  SetIoResult(posix::ErrorCode(err, system::Where::kOpenFile), name_);
  return false;
}

bool OutputFile::Close() { return CloseName(&handle_->fd, name_); }

void OutputFile::Remove() {
  handle_.reset();
  ::unlink(SystemName(name_).c_str());
}

}  // namespace platform
