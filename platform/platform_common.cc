// The part of the platform layer that every system shares: the pending I/O
// result, standard output collected in 128-byte pieces when it is no
// terminal, the reader whose end is the stream's end or Ctrl+Z, and the
// hand-over of a file mapping. The system's own file supplies the raw
// streams (platform/system.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

namespace {

// Each thread's own: the scan's checks never see a failure of a thread that
// reads ahead for it, which raises its own.
thread_local IoResult g_pending;

constexpr std::size_t kConsoleBufferSize = 128;
char g_console_buffer[kConsoleBufferSize];
std::size_t g_console_fill = 0;

}  // namespace

// ---- Pending I/O result -------------------------------------------------

void SetIoResult(int code, std::string_view name) {
  g_pending.code = code;
  g_pending.name.assign(name);
}

IoResult TakeIoResult() {
  IoResult result = std::move(g_pending);
  g_pending = IoResult{};
  return result;
}

int PendingIoCode() { return g_pending.code; }

// ---- Console ------------------------------------------------------------

void ConsoleWrite(std::string_view text) {
  std::string bytes = system::OutputBytes(text);
  if (system::OutputAtOnce()) {
    system::WriteOutput(bytes.data(), bytes.size());
    return;
  }
  std::string_view rest(bytes);
  while (!rest.empty()) {
    std::size_t n = std::min(rest.size(), kConsoleBufferSize - g_console_fill);
    std::memcpy(g_console_buffer + g_console_fill, rest.data(), n);
    g_console_fill += n;
    rest.remove_prefix(n);
    if (g_console_fill == kConsoleBufferSize) ConsoleFlush();
  }
}

void ConsoleFlush() {
  std::size_t n = g_console_fill;
  g_console_fill = 0;  // a load whose write failed is not written again
  if (n > 0) system::WriteOutput(g_console_buffer, n);
}

ByteReader::ByteReader(BlockSource source) : source_(std::move(source)) {}

ByteReader::ByteReader(std::string text) : buffer_(std::move(text)) {}

bool ByteReader::Fill() {
  if (ended_) return false;
  pos_ = 0;
  if (!source_ || !source_(&buffer_)) {
    buffer_.clear();
    ended_ = true;
    return false;
  }
  return true;
}

int ByteReader::Peek() {
  if (pos_ >= buffer_.size() && !Fill()) return kEnd;
  unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
  if (c == 26) {  // Ctrl+Z ends the input
    ended_ = true;
    buffer_.clear();
    pos_ = 0;
    return kEnd;
  }
  return c;
}

int ByteReader::Get() {
  int c = Peek();
  if (c != kEnd) ++pos_;
  return c;
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    room_ = std::exchange(other.room_, 0);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

}  // namespace platform
