// The process of the POSIX layer: its start, its command line and name, the
// signals that end the run with the files listed to go at an interrupt, the
// processors it may use and the time its threads take.
#include <errno.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/platform_posix.h"

namespace platform {

// ---- Process ------------------------------------------------------------

namespace {

// A name that an interrupt deletes: a node of a list that only grows, each
// published whole before the handler can see it, so that the handler reads
// no node while it is being built. A dropped name stays as a dead node.
// A node with an `aside` name is a file set aside, which the handler renames
// back to `path` once every name to delete has gone.
struct InterruptName {
  std::string path;  // the system's name, made before the node is published
  std::string aside;
  std::atomic<bool> live{true};
  InterruptName* next = nullptr;
};
std::atomic<InterruptName*> g_interrupt_names{nullptr};

void Publish(InterruptName* node) {
  node->next = g_interrupt_names.load(std::memory_order_relaxed);
  g_interrupt_names.store(node, std::memory_order_release);
}

// The live node of `path` (to delete) or of `aside` (to restore).
InterruptName* LiveNode(const std::string& path, const std::string& aside) {
  for (InterruptName* n = g_interrupt_names.load(std::memory_order_acquire);
       n != nullptr; n = n->next) {
    if (n->live.load(std::memory_order_relaxed) && n->aside == aside &&
        (aside.empty() ? n->path == path : true)) {
      return n;
    }
  }
  return nullptr;
}

// SIGINT, SIGTERM and SIGHUP: the listed files go and the files set aside
// get their names back, then the signal ends the process as it would have
// without this handler. Only unlink, rename and the signal calls run here,
// which a handler may make.
void OnInterrupt(int signal_number) {
  int saved = errno;
  InterruptName* first = g_interrupt_names.load(std::memory_order_acquire);
  for (InterruptName* n = first; n != nullptr; n = n->next) {
    if (n->live.load(std::memory_order_acquire) && n->aside.empty())
      ::unlink(n->path.c_str());
  }
  for (InterruptName* n = first; n != nullptr; n = n->next) {
    if (n->live.load(std::memory_order_acquire) && !n->aside.empty())
      ::rename(n->aside.c_str(), n->path.c_str());
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered once the handler returns
  errno = saved;
}

// Catches the three signals, except one the process was started to ignore
// (nohup ignores SIGHUP), which it goes on ignoring.
void CatchInterrupts() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 ||
        old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void StartProcess() {
  ::signal(SIGPIPE, SIG_IGN);
  CatchInterrupts();
  posix::ReadLocale();
  posix::StartConsole();
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

void RemoveAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;  // never created
  auto* node = new InterruptName;
  node->path = SystemName(name);
  Publish(node);
}

void DropAtInterrupt(std::string_view name) {
  if (system::HasNul(name)) return;
  if (InterruptName* n = LiveNode(SystemName(name), {}))
    n->live.store(false, std::memory_order_release);
}

void RestoreAtInterrupt(std::string_view aside, std::string_view name) {
  if (system::HasNul(aside) || system::HasNul(name)) return;
  auto* node = new InterruptName;
  node->path = SystemName(name);
  node->aside = SystemName(aside);
  Publish(node);
}

void DropRestoreAtInterrupt(std::string_view aside) {
  if (system::HasNul(aside)) return;
  if (InterruptName* n = LiveNode({}, SystemName(aside)))
    n->live.store(false, std::memory_order_release);
}

namespace {

// The signals that OnInterrupt takes, and the mask they were held back
// from.
sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&signals, signal_number);
  return signals;
}
sigset_t g_mask_before_hold;

}  // namespace

// A signal held back in this thread's mask is delivered as soon as the mask
// lets it through again; the other threads of the run have ended by then.
void HoldInterrupts() {
  sigset_t signals = InterruptSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, &g_mask_before_hold);
}

void ReleaseInterrupts() {
  ::pthread_sigmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
}

std::string ExecutableName() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "rwmaxima";
  std::string_view full(path, static_cast<std::size_t>(n));
  std::size_t slash = full.find_last_of('/');
  return std::string(slash == std::string_view::npos ? full
                                                     : full.substr(slash + 1));
}

int ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 0;
}

void ReturnFreedMemory() { ::malloc_trim(0); }

std::int64_t ThreadCpuTime() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace platform
