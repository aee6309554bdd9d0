// A writer into a FIFO for the tests on POSIX systems.
#ifndef RWMAXIMA_TESTS_FIFO_WRITER_H_
#define RWMAXIMA_TESTS_FIFO_WRITER_H_

#include <sys/types.h>

#include <string>

/// A process that writes `bytes` into the FIFO `path` once a reader has
/// opened it (its open waits for one), then closes it. The destructor ends
/// it, whether a reader came or not, and waits for its end; so the test never
/// opens the FIFO itself, and a reader that stops early ends only the writer.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& bytes);
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  pid_t pid_ = -1;
};

#endif  // RWMAXIMA_TESTS_FIFO_WRITER_H_
