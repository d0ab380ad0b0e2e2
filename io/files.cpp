// Opening the operands up front, and reading them in turn.
#include "io/files.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace io {

InputFile::InputFile(InputFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() noexcept {
  if (owned_ && fd_ >= 0) ::close(fd_);
  if (owned_) fd_ = -1;
}

OpenedFiles open_files(std::span<const std::string> operands) {
  OpenedFiles opened;
  if (operands.empty()) opened.files.emplace_back();
  // Every operand is held open from the start, so allow as many descriptors as the system
  // lets this process have, not only the usual soft limit of 1024.
  rlimit limit{};
  if (operands.size() > 64 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  for (const std::string& name : operands) {
    if (name == "-") {
      opened.files.emplace_back();
      continue;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    InputFile file{name, fd};
    struct stat status {};
    if (error == 0 && ::fstat(fd, &status) != 0) error = errno;
    // A directory opens for reading but fails at the first read; refuse it now, with the
    // other operands that cannot be read.
    if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
    if (error != 0) {
      opened.errors.push_back(printable(name) + ": " + std::strerror(error));
    } else {
      opened.files.push_back(std::move(file));
    }
  }
  return opened;
}

Source::Result FileSource::read(std::span<char> buffer) noexcept {
  for (; next_ < files_.size(); ++next_) {
    InputFile& file = files_[next_];
    const Result got = standard_input_ != nullptr && file.standard_input()
                           ? standard_input_->read(buffer)
                           : FdSource{file.fd()}.read(buffer);
    if (got.error != 0 || got.size != 0) {
      file_number_ = next_ + 1;
      return got;
    }
    file.close();
  }
  return {0, 0};
}

std::string_view FileSource::name() const noexcept {
  if (files_.empty()) return "<stdin>";
  const std::size_t index = file_number_ == 0 ? 0 : file_number_ - 1;
  return files_[index].name();
}

}  // namespace io
