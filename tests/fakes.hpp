// Scripted sources and failing sinks for driving the console layer and the dialogue.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/console.hpp"

namespace fakes {

// Hands out one scripted chunk per read, then the end of input or `error`, and records
// what the watched sink held at each read: the output a waiting program has shown.
class ScriptedSource final : public dialogue::Source {
 public:
  ScriptedSource(std::vector<std::string> chunks, const dialogue::StringSink& watched,
                 int error = 0)
      : chunks_(std::move(chunks)), watched_(watched), error_(error) {}

  Result read(std::span<char> buffer) noexcept override {
    shown_at_read.push_back(watched_.text());
    if (next_ == chunks_.size()) return {0, error_};
    const std::string& chunk = chunks_[next_++];
    return {chunk.copy(buffer.data(), buffer.size()), 0};
  }

  std::vector<std::string> shown_at_read;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  const dialogue::StringSink& watched_;
  int error_;
};

// Accepts `room` bytes, then fails as a full disk does, and counts the failed writes.
class FullSink final : public dialogue::Sink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  int write(std::string_view bytes) noexcept override {
    if (bytes.size() > room_) {
      ++failed_writes;
      return ENOSPC;
    }
    room_ -= bytes.size();
    return 0;
  }
  int failed_writes = 0;

 private:
  std::size_t room_;
};

}  // namespace fakes
