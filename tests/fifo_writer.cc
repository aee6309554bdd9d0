/*
 * Forks a child that feeds the bytes into the FIFO while the test goes on, and kills and reaps it
 * when the object is destroyed.
 */
#include "tests/fifo_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

FifoWriter::FifoWriter(const std::string& path, const std::string& bytes) {
  pid_ = ::fork();
  if (pid_ != 0) {
    if (pid_ < 0) ADD_FAILURE() << "fork";
    return;
  }
  // Only system calls from here on: the test process may have threads.
  ::signal(SIGPIPE, SIG_DFL);
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) ::_exit(1);
  // A write may take fewer bytes than offered, so the next one starts at `done`.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(1);
    done += static_cast<std::size_t>(n);
  }
  ::_exit(::close(fd) == 0 ? 0 : 1);
}

FifoWriter::~FifoWriter() {
  // After a failed fork pid_ is -1, and kill would then signal every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}
