// Line editing with libedit for a program whose standard input and output are a terminal.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "io/console.hpp"

struct editline;  // libedit's EditLine
struct history;   // libedit's History

namespace io {

// Standard input, output and error of a terminal, with input edited a line at a time by
// libedit: Left/Right, Backspace/Delete, Home/End and Ctrl-A/Ctrl-E, Up/Down through the
// lines typed in this run (no history file), Ctrl-D on an empty line as the end of input.
//
// output() and errors() are standard output and standard error. What is written to them
// passes on at once, except the text after the last line end on the screen: that is the
// prompt, held back and handed to libedit, which shows it when the next line is read and
// redraws it while the line is edited. So the screen shows the same as without editing.
// Writing to the other stream first lets out what is held back, so that everything appears
// in the order written. When a read follows a read with nothing written between them (an
// empty line was entered), the last prompt is shown again.
//
// SIGINT, SIGQUIT, SIGTERM and SIGHUP restore the terminal's settings as they were when the
// Terminal was made, and then end the program by the same signal.
class Terminal final : public Source {
 public:
  // Requires standard input and output to be terminals (io::is_terminal). If libedit cannot
  // be set up, ready() is false and the Terminal must not be used.
  Terminal() noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() override;

  [[nodiscard]] bool ready() const noexcept { return editor_ != nullptr; }
  // One edited line (with its line end), handed out in pieces if the buffer is smaller.
  [[nodiscard]] Result read(std::span<char> buffer) noexcept override;
  [[nodiscard]] Sink& output() noexcept { return output_; }
  [[nodiscard]] Sink& errors() noexcept { return errors_; }

 private:
  // One of the two output streams of the terminal; both share what is held back.
  class Stream final : public Sink {
   public:
    Stream(Terminal& terminal, int fd) noexcept : terminal_(terminal), fd_(fd) {}
    [[nodiscard]] int write(std::string_view bytes) noexcept override;
    // Writes out the held-back text, if this stream holds it.
    [[nodiscard]] int release() noexcept;

   private:
    Terminal& terminal_;
    FdSink fd_;
  };

  static char* prompt_of(editline* editor) noexcept;

  Stream output_{*this, 1};
  Stream errors_{*this, 2};
  std::string held_;           // the text after the screen's last line end
  Stream* held_by_ = nullptr;  // the stream it was written to
  bool written_since_read_ = true;
  editline* editor_ = nullptr;
  history* history_ = nullptr;
  std::string prompt_;          // what libedit shows before the line being edited
  const char* line_ = nullptr;  // the rest of the last line read, not yet handed out
  std::size_t left_ = 0;
};

}  // namespace io
