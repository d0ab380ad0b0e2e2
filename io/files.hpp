// FILE operands as one input stream: opened all at once, read one after another.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/console.hpp"

namespace io {

// One opened input file. Owns its descriptor, except standard input's, which it leaves open.
class InputFile {
 public:
  // Standard input, shown as "<stdin>".
  InputFile() noexcept = default;
  // A file opened as `fd` (or -1, for none), shown as `name`.
  InputFile(std::string name, int fd) noexcept : name_(std::move(name)), fd_(fd), owned_(true) {}
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  [[nodiscard]] std::string_view name() const noexcept { return name_; }
  [[nodiscard]] int fd() const noexcept { return fd_; }
  [[nodiscard]] bool standard_input() const noexcept { return !owned_ && fd_ == 0; }
  // Closes the descriptor early, once the file has been read to its end.
  void close() noexcept;

 private:
  std::string name_ = "<stdin>";
  int fd_ = 0;
  bool owned_ = false;
};

// What opening the operands gave: every file that opened, and one message per operand
// that did not, "NAME: reason" (the reason in the words of strerror).
struct OpenedFiles {
  std::vector<InputFile> files;
  std::vector<std::string> errors;
};

// Opens every operand for reading, in order: "-" is standard input (not checked here, so
// that "-" behaves as no operand does), any other name a file, opened and refused if it is
// a directory. No operand at all means standard input. For many operands the process's
// soft limit of open files is raised to its hard limit.
[[nodiscard]] OpenedFiles open_files(std::span<const std::string> operands);

// The opened files as one source, as cat joins them: each read returns bytes of one file
// only; the end of one file moves on to the next, and the end of the last is the end of
// the input. A failed read is returned as it is; nothing after it is read. Standard input
// is read from its descriptor, or from `standard_input` where one is given.
class FileSource final : public Source {
 public:
  explicit FileSource(std::vector<InputFile> files) noexcept : files_(std::move(files)) {}
  FileSource(std::vector<InputFile> files, Source& standard_input) noexcept
      : files_(std::move(files)), standard_input_(&standard_input) {}
  [[nodiscard]] Result read(std::span<char> buffer) noexcept override;
  // The operand as typed, or "<stdin>"; before the first read, the first file's name.
  [[nodiscard]] std::string_view name() const noexcept override;
  // 1 for the first file, 2 for the second, ...; 0 before the first read.
  [[nodiscard]] std::size_t file_number() const noexcept override { return file_number_; }

 private:
  std::vector<InputFile> files_;
  Source* standard_input_ = nullptr;  // nullptr: standard input's descriptor
  std::size_t next_ = 0;              // the file being read
  std::size_t file_number_ = 0;       // 1 + the file the last read came from
};

}  // namespace io
