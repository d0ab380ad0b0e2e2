// Buffered byte input and output over replaceable byte sources and sinks.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace io {

// Where input bytes come from: a file descriptor in the program, memory in tests.
class Source {
 public:
  struct Result {
    std::size_t size;  // bytes placed at the front of the buffer; 0 means the end of input
    int error;         // 0, or the errno value of a failed read (then size is 0)
  };
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;
  // Reads at least one byte, waiting for it if need be, unless the input has ended or failed.
  // The bytes of one read come from one input file, never from two.
  [[nodiscard]] virtual Result read(std::span<char> buffer) noexcept = 0;
  // The name of the input file the last read came from, as messages show it: "<stdin>" for
  // standard input.
  [[nodiscard]] virtual std::string_view name() const noexcept { return "<stdin>"; }
  // Counts the input files that reads have begun, so that a change of file can be seen.
  [[nodiscard]] virtual std::size_t file_number() const noexcept { return 0; }
};

// Where output bytes go.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;
  // Writes all of `bytes`. Returns 0, or the errno value of the write that failed.
  [[nodiscard]] virtual int write(std::string_view bytes) noexcept = 0;
};

// A file descriptor as a source: retries reads that a signal interrupts, and waits for
// input on a non-blocking descriptor instead of failing.
class FdSource final : public Source {
 public:
  explicit FdSource(int fd) noexcept : fd_(fd) {}
  [[nodiscard]] Result read(std::span<char> buffer) noexcept override;

 private:
  int fd_;
};

// A file descriptor as a sink: writes in full across partial writes, interrupted writes
// and a non-blocking descriptor.
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) noexcept : fd_(fd) {}
  [[nodiscard]] int write(std::string_view bytes) noexcept override;

 private:
  int fd_;
};

// Bytes in memory as a source, handed out at most `chunk` bytes per read, so that tests
// and the fuzzer can place read boundaries anywhere.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t chunk = 65536) noexcept
      : rest_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
  [[nodiscard]] Result read(std::span<char> buffer) noexcept override;

 private:
  std::string_view rest_;
  std::size_t chunk_;
};

// A sink that appends to a string.
class StringSink final : public Sink {
 public:
  [[nodiscard]] int write(std::string_view bytes) noexcept override;
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A file opened for writing at its end, created (mode 0666 less the umask) if it is not
// there; closed when destroyed. Every write goes to the end, whatever else appends.
class AppendFile {
 public:
  explicit AppendFile(const char* path) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();
  // The descriptor, or -1 if the file could not be opened.
  [[nodiscard]] int fd() const noexcept { return fd_; }
  // The errno value of the failed open, or 0.
  [[nodiscard]] int error() const noexcept { return error_; }
  // True if the file held nothing when it was opened.
  [[nodiscard]] bool empty() const noexcept { return empty_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool empty_ = false;
};

// `text` as a message may show it: every byte outside printable ASCII (0x20 to 0x7e) written
// as \xNN with two lower-case hex digits, so that a file name or a typed word cannot break a
// message's line, send codes to a terminal, or put bytes that are not text into a log.
[[nodiscard]] std::string printable(std::string_view text);

// A buffer of N bytes on the heap, allocated once; left uninitialised, since its bytes are
// written before they are read, and so pages never written stay out of memory.
template <std::size_t N>
using Buffer = std::unique_ptr<std::array<char, N>>;

template <std::size_t N>
[[nodiscard]] Buffer<N> new_buffer() {
  return std::make_unique_for_overwrite<std::array<char, N>>();
}

// Whether the text goes between double quotes, where '"' and '\' are escaped too (as \x22 and
// \x5c), so that the quoted text ends at the closing quote and reads back unambiguously.
enum class Quoted : bool { no, yes };

class Output;
// Writes printable(text) to `out`; with Quoted::yes also escapes '"' and '\'.
void write_printable(Output& out, std::string_view text, Quoted quoted = Quoted::no) noexcept;

// True if the file at `path` can be read and begins with `text`.
[[nodiscard]] bool file_starts_with(const char* path, std::string_view text) noexcept;

// True if the descriptor is a terminal.
[[nodiscard]] bool is_terminal(int fd) noexcept;

// Buffered output. An interactive output (a terminal) passes every write on at once; any
// other output is held until the buffer fills or flush() is called. After the first
// failed write everything further is dropped and failed() stays true. The buffer is
// allocated once, with the output, on the heap, so that outputs cost the stack nothing;
// nothing is allocated afterwards.
class Output {
 public:
  static constexpr std::size_t capacity = 65536;

  // Allocates the buffer: running out of memory here ends the program (std::terminate), as
  // it does everywhere in ohmcalc.
  Output(Sink& sink, bool interactive) noexcept
      : sink_(sink), interactive_(interactive), buffer_(new_buffer<capacity>()) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() = default;

  void write(std::string_view bytes) noexcept;

  // Room to write up to `size` bytes (at most capacity) in place: returns where they go,
  // flushing first if the buffer has less room. commit() then takes what was written. No
  // other call on this output may come between the two. After a failed write the room is
  // still there, but what is written in it is dropped.
  [[nodiscard]] char* reserve(std::size_t size) noexcept {
    assert(size <= capacity);
    if (size > capacity - used_) flush();
#ifndef NDEBUG
    reserved_ = {buffer_->data() + used_, buffer_->data() + used_ + size};
#endif
    return buffer_->data() + used_;
  }
  // Takes the bytes from the last reserve() up to `end` as written; `end` lies within the
  // room reserved.
  void commit(const char* end) noexcept {
    assert(end >= reserved_.begin && end <= reserved_.end);
    if (failed()) return;  // nothing is buffered once a write has failed
    used_ = static_cast<std::size_t>(end - buffer_->data());
    if (interactive_) flush();
  }
  // Passes the buffered bytes on. Returns false if this or an earlier write failed.
  bool flush() noexcept;
  [[nodiscard]] bool failed() const noexcept { return error_ != 0; }
  // The errno value of the failed write, or 0.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  Sink& sink_;
  bool interactive_;
  int error_ = 0;
  std::size_t used_ = 0;
#ifndef NDEBUG
  // The room of the last reserve(), which commit() checks.
  struct {
    const char* begin = nullptr;
    const char* end = nullptr;
  } reserved_;
#endif
  Buffer<capacity> buffer_;
};

// Buffered input, read byte by byte. Before each read from the source, which may wait for
// more input, the paired output is flushed, so a prompt is always out before the program
// waits for its answer; while input is already buffered, nothing is flushed. The buffer is
// allocated once, with the input, on the heap, as an Output's is.
class Input {
 public:
  static constexpr std::size_t capacity = 65536;

  // Allocates the buffer; running out of memory ends the program, as for an Output.
  Input(Source& source, Output& flush_before_read) noexcept
      : source_(source), output_(flush_before_read), buffer_(new_buffer<capacity>()) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() = default;

  // The next byte (0 to 255) without consuming it, or -1 once the input has ended or failed.
  [[nodiscard]] int peek() noexcept {
    if (next_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*next_);
  }
  // Consumes the byte that peek() returned. Requires peek() != -1.
  void advance() noexcept {
    assert(next_ != end_);
    if (*next_++ == '\n') ++line_;
  }
  // The bytes already read and not yet consumed, from the one peek() returns on; empty where
  // peek() would have to read. For scanning a word in place.
  [[nodiscard]] std::string_view buffered() const noexcept {
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  // Consumes the first n bytes of buffered(), none of which may be a line end.
  void consume(std::size_t n) noexcept {
    assert(n <= buffered().size() && buffered().substr(0, n).find('\n') == std::string_view::npos);
    next_ += n;
  }
  // The line, counting from 1 in each input file, of the byte that peek() returns; a line
  // is ended by '\n'.
  [[nodiscard]] std::uint64_t line() const noexcept { return line_; }
  // The name of the input file that line() counts in.
  [[nodiscard]] std::string_view name() const noexcept { return source_.name(); }
  [[nodiscard]] bool failed() const noexcept { return error_ != 0; }
  // The errno value of the failed read, or 0.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  bool refill() noexcept;

  Source& source_;
  Output& output_;
  bool ended_ = false;
  int error_ = 0;
  std::uint64_t line_ = 1;
  std::size_t file_number_ = 0;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  Buffer<capacity> buffer_;
};

}  // namespace io
