// The console of the POSIX layer: standard output and error written whole,
// standard input read in blocks, as bytes.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/io_codes.h"
#include "platform/platform_posix.h"

namespace platform {

namespace {

bool g_stdout_is_terminal = false;
bool g_stdout_pipe_closed = false;

}  // namespace

// Writes all bytes to `fd`, repeating on EINTR and after partial writes.
// Returns 0 or the errno of the failure.
int posix::WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return 0;
}

void posix::StartConsole() {
  g_stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
}

// ---- Console ------------------------------------------------------------

bool system::OutputAtOnce() { return g_stdout_is_terminal; }

std::string system::OutputBytes(std::string_view text) {
  return std::string(text);
}

void system::WriteOutput(const char* data, std::size_t n) {
  int err = posix::WriteAll(STDOUT_FILENO, data, n);
  if (err == EPIPE) g_stdout_pipe_closed = true;
  if (err != 0)
    SetIoResult(posix::ErrorCode(err, system::Where::kStandardOutput));
}

void ErrorWrite(std::string_view bytes) {
  posix::WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
}

void MessageWrite(std::string_view bytes) { ErrorWrite(bytes); }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t ErrorColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool OutputPipeClosed() { return g_stdout_pipe_closed; }

void ProbeOutput() {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // The writing end of a pipe without a reader polls as an error.
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) {
    g_stdout_pipe_closed = true;
    SetIoResult(posix::ErrorCode(EPIPE, system::Where::kStandardOutput));
  }
}

void EndAsClosedPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  ::raise(SIGPIPE);
  std::_Exit(1);  // only where the signal could not end the process
}

bool posix::ReadBlock(int fd, std::string* block) {
  block->resize(4096);
  for (;;) {
    ssize_t n = ::read(fd, block->data(), block->size());
    if (n > 0) {
      block->resize(static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) SetIoResult(posix::ErrorCode(errno, system::Where::kOpenFile));
    return false;
  }
}

ByteReader& StandardInput() {
  static ByteReader reader(
      [](std::string* block) { return posix::ReadBlock(STDIN_FILENO, block); });
  return reader;
}

}  // namespace platform
