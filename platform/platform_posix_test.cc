#include "platform/platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "tests/test_files.h"

namespace {

TEST(PlatformTest, ErrnoToIoCode) {
  ScopedTempDir dir;
  // ENOENT alone does not say what is missing, so the code depends on the disk: "present/file"
  // lacks only the file and gives 2, "absent/file" lacks its directory and gives 3.
  MakeDirs(dir / "present");
  static const struct {
    int err;
    std::string name;
    int code;
  } kCases[] = {
      {ENOENT, dir / "present/file", 2},
      {ENOENT, dir / "present\\file", 2},
      {ENOENT, dir / "absent/file", 3},
      {ENOENT, "file-in-the-working-directory", 2},
      {ENOTDIR, "x", 3},
      {ENAMETOOLONG, "x", 3},
      {EMFILE, "x", 4},
      {ENFILE, "x", 4},
      {EACCES, "x", 5},
      {EPERM, "x", 5},
      {EISDIR, "x", 5},
      {EROFS, "x", 5},
      {ETXTBSY, "x", 32},
      {EBUSY, "x", 32},
      {EPIPE, "", 109},
      {ENOSPC, "", 112},
      {EDQUOT, "", 112},
      {EINVAL, "x", 123},
      {EILSEQ, "x", 123},
      {EINVAL, "", EINVAL},
      {EIO, "", 1117},
      {EBADF, "", EBADF},
      {ENETDOWN, "", 1117},
      {ENETUNREACH, "", 1117},
      {EISCONN, "", 1117},
      {ELOOP, "x", ELOOP},
  };
  for (const auto& c : kCases) {
    // An empty name stands for a failure on a stream already open, any other for a failure of the
    // name itself. The difference shows in EINVAL: with "x" it is 123, without a name it stays
    // EINVAL.
    platform::system::Where where = c.name.empty()
                                        ? platform::system::Where::kOpenFile
                                        : platform::system::Where::kName;
    EXPECT_EQ(platform::posix::ErrorCode(c.err, where, c.name), c.code)
        << c.err << ' ' << c.name;
  }
  // Every other number stands for itself, unless the program's messages
  // give it a meaning of its own: then it is reported as 1117.
  const std::set<int> kNamed = {ENOENT, ENOTDIR, ENAMETOOLONG, EMFILE, ENFILE,
                                EACCES, EPERM,   EISDIR,       EROFS,  ETXTBSY,
                                EBUSY,  EPIPE,   ENOSPC,       EDQUOT, EINVAL,
                                EILSEQ, EIO,     EBADF,        EINTR};
  const std::set<int> kMeaningful = {2,   3,   4,   5,   6,   23,
                                     32,  100, 101, 102, 103, 104,
                                     105, 106, 109, 112, 123, 1117};
  // Error number 6, for example, is not in kNamed but is in kMeaningful, so 1117 is expected; 7 is
  // in neither and stays 7.
  for (int err = 1; err <= 200; ++err) {
    if (kNamed.count(err) > 0) continue;
    EXPECT_EQ(
        platform::posix::ErrorCode(err, platform::system::Where::kOpenFile),
        kMeaningful.count(err) > 0 ? 1117 : err)
        << err << ' ' << std::strerror(err);
  }
  // Standard output that is not open at all.
  EXPECT_EQ(platform::posix::ErrorCode(
                EBADF, platform::system::Where::kStandardOutput),
            105);
  // Unlike EBADF, a broken pipe gives the same code on standard output as on any other open
  // stream.
  EXPECT_EQ(platform::posix::ErrorCode(
                EPIPE, platform::system::Where::kStandardOutput),
            109);
}

TEST(PlatformTest, RenameReplacesAndDirectoriesAreTold) {
  ScopedTempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "old", "old");
  // Joined names: a '\\' reaches the system as '/'.
  EXPECT_TRUE(platform::RenameFile(dir.path() + "\\new", dir / "old"));
  EXPECT_EQ(ReadFile(dir / "old"), "new");
  EXPECT_FALSE(PathExists(dir / "new"));
  // The first case relies on the rename above, which left no "new". The third gives the length 3
  // because a string built from the literal alone would end at the NUL.
  const struct {
    std::string from, to;
    int code;
  } kFailures[] = {
      {"new", "other", 2},
      {"old", "missing/old", 3},
      {"old", std::string("a\0b", 3), 123},
  };
  for (const auto& c : kFailures) {
    EXPECT_FALSE(platform::RenameFile(dir / c.from, dir / c.to)) << c.to;
    // Taken in each round, so that the code compared belongs to this rename.
    EXPECT_EQ(platform::TakeIoResult().code, c.code) << c.to;
  }
  EXPECT_TRUE(platform::DirectoryExists(dir.path()));
  EXPECT_TRUE(platform::DirectoryExists(dir.path() + "\\"));
  EXPECT_FALSE(platform::DirectoryExists(dir / "old"));
  EXPECT_FALSE(platform::DirectoryExists(dir / "missing"));
  // A name cut at its NUL would be the directory itself, which exists; the answer must be false
  // all the same.
  EXPECT_FALSE(platform::DirectoryExists(dir.path() + std::string("\0", 1)));
  platform::RemoveFile(dir / "old");
  EXPECT_FALSE(PathExists(dir / "old"));
}

TEST(PlatformTest, ReplaceableNames) {
  // A rename replaces any entry but a directory; a missing one is fine.
  ScopedTempDir dir;
  WriteFile(dir / "file", "x");
  MakeDirs(dir / "folder");
  ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
  const struct {
    std::string name;
    int code;  // 0: replaceable
  } kCases[] = {
      {"file", 0},
      {"missing", 0},
      {"link", 0},  // the link itself is replaced, not its target
      {"folder", 5},
      {"missing/file", 3},
      {std::string("a\0b", 3), 123},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::CheckReplaceable(dir / c.name), c.code == 0) << c.name;
    EXPECT_EQ(platform::TakeIoResult().code, c.code) << c.name;
  }
  EXPECT_TRUE(platform::HeldByAnotherProgram(32));
  EXPECT_FALSE(platform::HeldByAnotherProgram(5));
}

TEST(PlatformTest, AnInterruptPutsTheFilesSetAsideBack) {
  // A child process lists a new file to go and the earlier one set aside to
  // come back, and one set aside whose restore it drops; then, with
  // interrupts held, it signals itself and renames a file: the step ends
  // before the signal does.
  ScopedTempDir dir;
  WriteFile(dir / "result", "new");
  WriteFile(dir / "result.old", "earlier");
  WriteFile(dir / "kept.old", "earlier kept");
  WriteFile(dir / "step", "moved whole");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::StartProcess();
    platform::RemoveAtInterrupt(dir / "result");
    platform::RestoreAtInterrupt(dir / "result.old", dir / "result");
    platform::RestoreAtInterrupt(dir / "kept.old", dir / "kept");
    platform::DropRestoreAtInterrupt(dir / "kept.old");
    platform::HoldInterrupts();
    ::raise(SIGTERM);
    platform::RenameFile(dir / "step", dir / "step.done");
    platform::ReleaseInterrupts();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadFile(dir / "result"), "earlier");
  EXPECT_FALSE(PathExists(dir / "result.old"));
  EXPECT_EQ(ReadFile(dir / "kept.old"), "earlier kept");
  EXPECT_FALSE(PathExists(dir / "kept"));
  EXPECT_EQ(ReadFile(dir / "step.done"), "moved whole");
}

TEST(PlatformTest, ExistenceTest) {
  ScopedTempDir dir;
  WriteFile(dir / "file", "x");
  MakeDirs(dir / "dir");
  // A relative link target is resolved from the directory that holds the link, so "file" means the
  // one written above, whatever the working directory is.
  ASSERT_EQ(::symlink("file", (dir / "link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("dir", (dir / "link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Links count as what they lead to, and a FIFO counts as a file while a directory does not. The
  // name with a NUL would match "file" if it were cut there; 300 characters exceed the usual limit
  // of 255 bytes for one path component.
  static const struct {
    std::string name;
    bool exists;
  } kCases[] = {
      {dir / "file", true},
      {dir.path() + "\\file", true},
      {dir / "fifo", true},
      {dir / "dir", false},
      {dir / "missing", false},
      {dir / "missing/file", false},
      {dir / "file/below-a-file", false},
      {dir / "link-to-file", true},
      {dir / "link-to-dir", false},
      {dir / "dangling", false},
      {dir / "loop", false},
      {dir / std::string("file\0x", 6), false},
      {dir / std::string(300, 'n'), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::FileExists(c.name), c.exists) << c.name;
  }
  // A name that is missing, too long or caught in a loop is an answer here, not a failure, so no
  // code may remain.
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

TEST(PlatformTest, NamesForTheSystem) {
  EXPECT_EQ(platform::SystemName("d:\\rw\\2016\\07\\f"), "d:/rw/2016/07/f");
  EXPECT_EQ(platform::NameLength("abc"), 3u);
  EXPECT_EQ(platform::NameLength("\xC3\xA4\xC3\xB6x"), 3u);  // UTF-8: äöx
  // Names are told apart byte for byte, and a long one fails only where it
  // is opened.
  EXPECT_EQ(platform::NameKey("raa01-rw_10000-1408030950-dwd---bin.GZ"),
            "raa01-rw_10000-1408030950-dwd---bin.GZ");
  EXPECT_TRUE(platform::NameCanExist(std::string(300, 'n')));
  EXPECT_FALSE(platform::NameCanExist(std::string("a\0b", 3)));
}

TEST(PlatformTest, ByteReaderEndsForGood) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The literal is split because "\x1Acd" would read c and d as further hex digits. Five bytes fit
  // into the pipe's buffer, so the write does not wait for a reader.
  ASSERT_EQ(::write(fds[1],
                    "ab\x1A"
                    "cd",
                    5),
            5);
  // The write end stays open until the last Get, so the end reported comes from the 0x1A and not
  // from a closed pipe.
  platform::ByteReader in([&](std::string* block) {
    return platform::posix::ReadBlock(fds[0], block);
  });
  EXPECT_EQ(in.Get(), 'a');
  EXPECT_EQ(in.Peek(), 'b');
  EXPECT_EQ(in.Get(), 'b');
  EXPECT_EQ(in.Get(), platform::ByteReader::kEnd);
  EXPECT_EQ(in.Get(), platform::ByteReader::kEnd);  // "cd" is never seen
  ::close(fds[0]);
  ::close(fds[1]);

  platform::ByteReader closed{platform::ByteReader::BlockSource()};
  EXPECT_EQ(closed.Get(), platform::ByteReader::kEnd);
}

// A plain open of a FIFO for reading waits for a writer, so a check that opened the link's target
// that way would hang here.
TEST(PlatformTest, ExistenceOfALinkToAFifo) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
  // A FIFO without a writer: the test neither blocks nor fails on it.
  EXPECT_TRUE(platform::FileExists(dir / "to-fifo"));
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

TEST(PlatformTest, MissingNamesBehindLinks) {
  ScopedTempDir dir;
  MakeDirs(dir / "present");
  ASSERT_EQ(::symlink("present/nothing", (dir / "to-missing-file").c_str()), 0);
  ASSERT_EQ(::symlink("absent/nothing", (dir / "to-missing-dir").c_str()), 0);
  ASSERT_EQ(::symlink("to-missing-dir", (dir / "chain").c_str()), 0);
  // An absolute target must be taken as it stands, not joined to the directory of the link.
  ASSERT_EQ(
      ::symlink((dir / "present/nothing").c_str(), (dir / "absolute").c_str()),
      0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  static const struct {
    std::string name;
    int code;
  } kCases[] = {
      {dir / "to-missing-file", 2},
      {dir / "to-missing-dir", 3},
      {dir / "chain", 3},
      {dir / "absolute", 2},
      {dir / "loop", 2},  // followed no further than the system would
  };
  for (const auto& c : kCases) {
    // Nothing is opened here: ENOENT is handed in, and the code follows from where the links lead.
    // "chain" needs two steps to reach the absent directory, hence 3.
    EXPECT_EQ(platform::posix::ErrorCode(ENOENT, platform::system::Where::kName,
                                         c.name),
              c.code)
        << c.name;
  }
}

TEST(PlatformTest, ASeekMovesWhereTheNextReadBegins) {
  ScopedTempDir dir;
  std::string path = dir / "f";
  WriteFile(path, "0123456789");
  platform::InputFile f;
  ASSERT_TRUE(f.Open(path));
  char buffer[16];
  // Forward, back, and past the end, where a read gives the end.
  const struct {
    std::uint64_t offset;
    std::string read;
  } kSeeks[] = {
      {4, "456789"}, {2, "23456789"}, {10, ""}, {100, ""}, {0, "0123456789"}};
  for (const auto& seek : kSeeks) {
    ASSERT_TRUE(f.Seek(seek.offset)) << seek.offset;
    long got = f.Read(buffer, sizeof buffer);
    ASSERT_GE(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), seek.read)
        << seek.offset;
  }
  EXPECT_TRUE(f.Close());
}

TEST(PlatformTest, MappedReadsOfACutFileStopAndReportIt) {
  ScopedTempDir dir;
  std::string path = dir / "f";
  WriteFile(path, std::string(5 * 4096, 'x'));
  platform::InputFile f;
  platform::FileMapping mapping;
  ASSERT_TRUE(f.Open(path));
  ASSERT_TRUE(f.Map(&mapping));
  ASSERT_EQ(mapping.size(), 5 * 4096u);
  // The file now ends 10 bytes into its second page. The mapping keeps its 20480 bytes, but
  // touching a page wholly past the file's end raises SIGBUS.
  ASSERT_EQ(::truncate(path.c_str(), 4096 + 10), 0);
  EXPECT_EQ(f.Size(), 4096u + 10);
  // Reads page by page: the first two pages are still backed, the third not.
  struct Pages {
    const platform::FileMapping* file;
    int read = 0;
  } pages = {&mapping};
  // The lambda captures nothing, since only then does it convert to the plain function pointer
  // that TouchMapped takes; its state travels through the context pointer.
  auto touch = [](void* context) {
    auto* p = static_cast<Pages*>(context);
    for (std::size_t at = 0; at < p->file->size(); at += 4096) {
      if (p->file->data()[at] != 'x') return;
      // Counted after the access, so the page that faults is not included: offsets 0 and 4096
      // succeed, 8192 does not, and the count stays 2.
      ++p->read;
    }
  };
  EXPECT_FALSE(platform::TouchMapped(touch, &pages));
  EXPECT_EQ(pages.read, 2);
  // A mapping that is whole, after one that was not.
  platform::FileMapping small;
  WriteFile(dir / "g", std::string(4096, 'x'));
  platform::InputFile g;
  ASSERT_TRUE(g.Open(dir / "g"));
  ASSERT_TRUE(g.Map(&small));
  // The assignment also sets the count back to 0 through the member's default.
  pages = {&small};
  EXPECT_TRUE(platform::TouchMapped(touch, &pages));
  EXPECT_EQ(pages.read, 1);
  // What cannot be mapped is read.
  platform::InputFile empty;
  WriteFile(dir / "e", "");
  ASSERT_TRUE(empty.Open(dir / "e"));
  // A mapping of length 0 is refused by the system; Map reports that by false alone and leaves no
  // pending result, so the caller can go on to read.
  EXPECT_FALSE(empty.Map(&small));
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

TEST(PlatformTest, AMappingKeepsItsRangeForTheNextFileAndTellsACut) {
  ScopedTempDir dir;
  std::string a = dir.Put("a", std::string(3 * 4096, 'a'));
  std::string b = dir.Put("b", std::string(2 * 4096 + 5, 'b'));
  std::string big = dir.Put("big", std::string(5u << 20, 'c'));
  platform::FileMapping mapping;
  // The file is closed before the mapping is looked at, so the mapping must stay valid without it.
  auto map = [&](const std::string& path) {
    platform::InputFile f;
    EXPECT_TRUE(f.Open(path));
    EXPECT_TRUE(f.Map(&mapping));
    EXPECT_TRUE(f.Close());
  };
  map(a);
  // Kept only to compare addresses: b, with 8197 bytes, fits into the 12288 that a took.
  const std::uint8_t* range = mapping.data();
  map(b);
  // The shorter file in the same range, nothing of the one before left.
  EXPECT_EQ(mapping.data(), range);
  EXPECT_EQ(mapping.size(), 2 * 4096u + 5);
  EXPECT_EQ(mapping.data()[0], 'b');
  EXPECT_EQ(mapping.data()[2 * 4096 + 4], 'b');
  EXPECT_FALSE(mapping.Shrunk());
  // A file cut within its last page shows zeros there: only its length,
  // asked by its name, tells the cut. A name that now names another file
  // tells nothing of the one mapped.
  ASSERT_EQ(::truncate(b.c_str(), 2 * 4096 + 1), 0);
  // At 8193 bytes the file still reaches into its third page, so every mapped page stays readable
  // and no access would fault.
  EXPECT_TRUE(mapping.Shrunk());
  ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(mapping.Shrunk());
  // A file longer than the range gets a range of its own.
  map(big);
  EXPECT_EQ(mapping.size(), 5u << 20);
  EXPECT_EQ(mapping.data()[(5u << 20) - 1], 'c');
  EXPECT_EQ(platform::PendingIoCode(), 0);
}

// Standard error as `fd` while the object lives.
class StandardErrorAs {
 public:
  explicit StandardErrorAs(int fd) : saved_(::dup(STDERR_FILENO)) {
    ::dup2(fd, STDERR_FILENO);
  }
  ~StandardErrorAs() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(PlatformTest, TheWidthOfTheTerminalOnStandardError) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  for (unsigned short columns : {80, 132, 23}) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    StandardErrorAs err(terminal);
    EXPECT_TRUE(platform::ErrorIsTerminal());
    EXPECT_EQ(platform::ErrorColumns(), columns);
  }
  // A pipe tells no width.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    StandardErrorAs err(pipe_ends[1]);
    EXPECT_FALSE(platform::ErrorIsTerminal());
    EXPECT_EQ(platform::ErrorColumns(), 0u);
  }
  for (int fd : {pipe_ends[0], pipe_ends[1], terminal, master}) ::close(fd);
}

TEST(PlatformTest, APipeWithoutItsReaderIsSeenWithoutAWrite) {
  // Nothing is printed while standard output is the pipe: the results are
  // taken first and checked once it is back.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  platform::ProbeOutput();
  int with_reader = platform::TakeIoResult().code;
  bool closed_with_reader = platform::OutputPipeClosed();
  ::close(pipe_ends[0]);
  platform::ProbeOutput();
  int without_reader = platform::TakeIoResult().code;
  bool closed_without_reader = platform::OutputPipeClosed();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pipe_ends[1]);
  EXPECT_EQ(with_reader, 0);
  EXPECT_FALSE(closed_with_reader);
  EXPECT_EQ(without_reader, 109);
  EXPECT_TRUE(closed_without_reader);
}

}  // namespace
