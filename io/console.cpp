// Buffering over file descriptors, with the retries that POSIX reads and writes need.
#include "io/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

namespace io {
namespace {

// A non-blocking descriptor reports EAGAIN instead of waiting; wait here, so that such a
// descriptor behaves like a blocking one.
bool wait_until_ready(int fd, short events) noexcept {
  pollfd p{fd, events, 0};
  // The timeout of -1 waits without limit. A signal only restarts the wait; any other failure
  // leaves errno for the caller to return.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // The events that poll() reports are not looked at: a hang-up or an error ends the wait too, and
  // the caller's next read or write then meets it.
  return true;
}

bool is_retryable(int error) noexcept {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

Source::Result FdSource::read(std::span<char> buffer) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    const int error = errno;
    if (!is_retryable(error)) return {0, error};
    // An interrupted read is retried at once; only a descriptor with nothing to give is waited
    // for. If the wait itself fails, errno is the one poll() set, not the read's.
    if (error != EINTR && !wait_until_ready(fd_, POLLIN)) return {0, errno};
  }
}

int FdSink::write(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      // A partial write drops only what was taken, so the next turn goes on from the first
      // unwritten byte.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = errno;
    if (!is_retryable(error)) return error;
    if (error != EINTR && !wait_until_ready(fd_, POLLOUT)) return errno;
  }
  return 0;
}

Source::Result MemorySource::read(std::span<char> buffer) noexcept {
  // copy() also stops at the end of rest_, so once that is empty the size is 0, which readers take
  // as the end of input.
  const std::size_t size = rest_.copy(buffer.data(), std::min(buffer.size(), chunk_));
  rest_.remove_prefix(size);
  return {size, 0};
}

int StringSink::write(std::string_view bytes) noexcept {
  try {
    text_.append(bytes);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

AppendFile::AppendFile(const char* path) noexcept
    : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  struct stat status {};
  // If fstat() fails, the file counts as not empty.
  empty_ = ::fstat(fd_, &status) == 0 && status.st_size == 0;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Writes one byte of `text` as printable() shows it, in 1 or 4 bytes; returns the end.
char* show_byte(char c, Quoted quoted, char* out) noexcept {
  // Where char is signed, a byte from 0x80 up would be negative and spoil the range test and the
  // shift below.
  const auto byte = static_cast<unsigned char>(c);
  const bool quote = quoted == Quoted::yes && (c == '"' || c == '\\');
  if (byte >= 0x20 && byte <= 0x7e && !quote) {
    *out = c;
    return out + 1;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'x';
  // High half first: 0x1b gives hex[1] and hex[11], so the text is \x1b.
  out[2] = hex[byte >> 4U];
  out[3] = hex[byte & 0xfU];
  return out + 4;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    std::array<char, 4> bytes{};
    shown.append(bytes.data(), show_byte(c, Quoted::no, bytes.data()));
  }
  return shown;
}

void write_printable(Output& out, std::string_view text, Quoted quoted) noexcept {
  for (const char c : text) {
    std::array<char, 4> bytes{};
    const char* const end = show_byte(c, quoted, bytes.data());
    out.write({bytes.data(), static_cast<std::size_t>(end - bytes.data())});
  }
}

bool file_starts_with(const char* path, std::string_view text) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FdSource source{fd};
  std::array<char, 512> buffer{};
  while (!text.empty()) {
    // Never asks for more than is left to match, so the substr() below is as long as the bytes
    // read.
    const std::size_t want = std::min(buffer.size(), text.size());
    const Source::Result got = source.read({buffer.data(), want});
    // The end of the file or a failed read leaves some of `text` unmatched, so the result is
    // false.
    if (got.size == 0 || text.substr(0, got.size) != std::string_view{buffer.data(), got.size}) {
      break;
    }
    text.remove_prefix(got.size);
  }
  ::close(fd);
  return text.empty();
}

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

void Output::write(std::string_view bytes) noexcept {
  if (failed()) return;
  // With 65000 bytes held there is room for 536; a write of 600 flushes first and is then
  // buffered.
  if (bytes.size() > capacity - used_) {
    if (!flush()) return;
    // Too large to buffer even when empty: pass it on directly.
    if (bytes.size() > capacity) {
      error_ = sink_.write(bytes);
      return;
    }
  }
  bytes.copy(buffer_->data() + used_, bytes.size());
  used_ += bytes.size();
  if (interactive_) flush();
}

bool Output::flush() noexcept {
  if (!failed() && used_ != 0) {
    error_ = sink_.write({buffer_->data(), used_});
    // Reset even when the sink failed, so that reserve() still has the whole buffer to offer.
    used_ = 0;
  }
  return !failed();
}

bool Input::refill() noexcept {
  if (ended_ || failed()) return false;
  output_.flush();
  const Source::Result got = source_.read(*buffer_);
  if (got.error != 0) {
    error_ = got.error;
    return false;
  }
  if (got.size == 0) {
    ended_ = true;
    return false;
  }
  // Compared only after a read that gave bytes, since that read may have moved on to another file.
  if (source_.file_number() != file_number_) {
    file_number_ = source_.file_number();
    line_ = 1;
  }
  // The early returns above leave next_ equal to end_, so peek() keeps returning -1.
  next_ = buffer_->data();
  end_ = next_ + got.size;
  return true;
}

}  // namespace io
