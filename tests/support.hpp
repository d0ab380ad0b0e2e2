// Test support: scripted sources, failing sinks, an in-memory run of the dialogue, and
// the texts of the worked examples.
#pragma once

#include <sched.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arithmetic/propagation.hpp"
#include "arithmetic/sources.hpp"
#include "dialogue/dialogue.hpp"
#include "io/console.hpp"

namespace support {

// The first two CPUs of `mask`, for a test that narrows the process's affinity; requires
// CPU_COUNT(&mask) >= 2.
[[nodiscard]] inline cpu_set_t first_two_cpus(const cpu_set_t& mask) {
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  return two;
}

// The bytes of a file, or "" if it cannot be read.
[[nodiscard]] inline std::string read_file(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream{path, std::ios::binary}.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream{path, std::ios::binary} << content;
}

// A scratch folder under /tmp, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::array<char, 32> name_template{"/tmp/ohmcalc-test-XXXXXX"};
    path_ = ::mkdtemp(name_template.data());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
    }
  }
  [[nodiscard]] std::string at(const std::string& name) const { return path_ + "/" + name; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The error sources of the default bench, for formats that name them.
inline const std::vector<arithmetic::Source> default_sources = arithmetic::error_sources({});

// Every quantity at readings r with the reading sources of `bench`.
inline arithmetic::Derived derive(const arithmetic::Readings& r,
                                  const arithmetic::Instruments& bench = {}) {
  return arithmetic::derive(r, arithmetic::error_sources(bench));
}

inline const std::string P1 = "(k=1)  U'/1.5=";
inline const std::string P2 = "(k=1)  I'/0.05 -6=";
inline const std::string P3 = "(k=2) U''/1.5=";
inline const std::string P4 = "(k=2) I''/0.05 -6=";

// The report for readings typed as 2, 4, 3, 2.
inline const std::string report1 =
    " U'=3.000000 (+/-) 1.500000\n"
    " I'=0.500000 (+/-) 0.050000\n"
    "U''=4.500000 (+/-) 1.500000\n"
    "I''=0.400000 (+/-) 0.050000\n"
    "dI/I=0.200000 (+/-) 0.128062\n"
    "dU/U=0.500000 (+/-) 0.901388\n"
    "  R=9.000000 (+/-) 3.132092\n"
    "1/R=0.111111 (+/-) 0.038668\n"
    "ra=3.000000 (+/-) 4.253234\n"
    "rv=45.000000 (+/-) 35.178118\n";

// The report for readings typed as 20, 14, 30, 4.
inline const std::string report2 =
    " U'=30.000000 (+/-) 1.500000\n"
    " I'=1.000000 (+/-) 0.050000\n"
    "U''=45.000000 (+/-) 1.500000\n"
    "I''=0.500000 (+/-) 0.050000\n"
    "dI/I=0.500000 (+/-) 0.055902\n"
    "dU/U=0.500000 (+/-) 0.090139\n"
    "  R=45.000000 (+/-) 2.704163\n"
    "1/R=0.022222 (+/-) 0.001335\n"
    "ra=15.000000 (+/-) 2.250000\n"
    "rv=90.000000 (+/-) 13.076697\n";

// The rounded report for readings typed as 2, 4, 3, 2 (JCGM 100, 7.2.6: two significant
// digits of the uncertainty, the value to the same place).
inline const std::string rounded1 =
    "  U' = 3.0 +/- 1.5 V\n"
    "  I' = 0.500 +/- 0.050 A\n"
    " U'' = 4.5 +/- 1.5 V\n"
    " I'' = 0.400 +/- 0.050 A\n"
    "dI/I = 0.20 +/- 0.13\n"
    "dU/U = 0.50 +/- 0.90\n"
    "   R = 9.0 +/- 3.1 Ohm\n"
    " 1/R = 0.111 +/- 0.039 S\n"
    "  ra = 3.0 +/- 4.3 Ohm\n"
    "  rv = 45 +/- 35 Ohm\n";

struct Transcript {
  std::string out;
  std::string diagnostics;
  int status;
};

// Runs the dialogue on `input`, handed out `chunk` bytes per read.
inline Transcript run_in_memory(std::string_view input, std::size_t chunk,
                                const dialogue::Settings& settings = {}) {
  io::MemorySource source{input, chunk};
  io::StringSink out_sink;
  io::StringSink diagnostics_sink;
  io::Output out{out_sink, false};
  io::Output diagnostics{diagnostics_sink, false};
  io::Input in{source, out};
  const int status = dialogue::run(in, out, diagnostics, settings);
  return {out_sink.text(), diagnostics_sink.text(), status};
}

// Hands out one scripted chunk per read, then the end of input or `error`, and records
// what the watched sink held at each read: the output a waiting program has shown.
class ScriptedSource final : public io::Source {
 public:
  ScriptedSource(std::vector<std::string> chunks, const io::StringSink& watched, int error = 0)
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
  const io::StringSink& watched_;
  int error_;
};

// Accepts `room` bytes, then fails as a full disk does, and counts the failed writes.
class FullSink final : public io::Sink {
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

}  // namespace support
