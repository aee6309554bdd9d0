// Put before the C library of the program under test (LD_PRELOAD), makes
// one large allocation on a worker thread fail, as the system refuses memory
// that runs out:
//
//   RWMAXIMA_FAIL_ALLOC=BYTES[,AFTER]
//
// the first malloc of at least BYTES bytes on a thread other than the main
// one, after AFTER such (0 unless given), returns null, so that operator new
// raises std::bad_alloc there; every other allocation is the C library's.
// A test chooses BYTES (and AFTER) so that the allocation that fails is the
// one of the work it means: a buffer of a file read ahead, of an hour
// inflated ahead.
#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::size_t at_least = 0;  // 0: nothing fails
long after = 0;
std::atomic<long> seen{0};

// Read before main: allocations before then are never the one to fail.
__attribute__((constructor)) void ReadSetting() {
  const char* setting = ::getenv("RWMAXIMA_FAIL_ALLOC");
  if (setting == nullptr) return;
  char* end = nullptr;
  unsigned long long bytes = ::strtoull(setting, &end, 10);
  if (end != nullptr && *end == ',') after = ::strtol(end + 1, nullptr, 10);
  at_least = static_cast<std::size_t>(bytes);
}

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (at_least != 0 && size >= at_least && !OnMainThread() &&
      seen.fetch_add(1) == after) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
