// The terminal through libedit: a held-back prompt, edited lines, and fatal signals that
// leave the terminal as it was found.
#include "io/terminal.hpp"

#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

namespace io {
namespace {

// The settings a fatal signal restores before it ends the program. A signal handler can
// reach nothing but static storage; these are written once, before the handlers are
// installed, and only read afterwards.
int saved_fd = -1;         // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
termios saved_settings{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

constexpr std::array fatal_signals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restore_and_die(int signal_number) {
  ::tcsetattr(saved_fd, TCSANOW, &saved_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// More than any prompt; a longer unfinished line is shown as it comes, not held back.
constexpr std::size_t held_max = 4096;

[[nodiscard]] bool is_blank(std::string_view line) noexcept {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Ctrl-D: the end of input on an empty line, as at a terminal without editing (and without
// the "^D" that libedit's own binding writes); elsewhere it deletes the character under the
// cursor.
unsigned char end_or_delete(editline* editor, int /*key*/) noexcept {
  const LineInfo* line = el_line(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  el_cursor(editor, 1);
  el_deletestr(editor, 1);
  return CC_REFRESH;
}

}  // namespace

int Terminal::Stream::write(std::string_view bytes) noexcept {
  terminal_.written_since_read_ = true;
  if (terminal_.held_by_ != this) {
    if (terminal_.held_by_ != nullptr) {
      if (const int error = terminal_.held_by_->release(); error != 0) return error;
    }
    terminal_.held_by_ = this;
  }
  const std::size_t end = bytes.rfind('\n');
  if (end != std::string_view::npos) {
    if (const int error = release(); error != 0) return error;
    if (const int error = fd_.write(bytes.substr(0, end + 1)); error != 0) return error;
    bytes.remove_prefix(end + 1);
  }
  if (terminal_.held_.size() + bytes.size() > held_max) {
    if (const int error = release(); error != 0) return error;
    return fd_.write(bytes);
  }
  try {
    terminal_.held_.append(bytes);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

int Terminal::Stream::release() noexcept {
  if (terminal_.held_by_ != this) return 0;
  const int error = fd_.write(terminal_.held_);
  terminal_.held_.clear();
  return error;
}

Terminal::Terminal() noexcept {
  if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  saved_fd = STDIN_FILENO;
  for (const int signal_number : fatal_signals) std::signal(signal_number, restore_and_die);
  editor_ = el_init("ohmcalc", stdin, stdout, stderr);
  history_ = history_init();
  if (editor_ == nullptr || history_ == nullptr) {
    if (editor_ != nullptr) el_end(editor_);
    if (history_ != nullptr) history_end(history_);
    editor_ = nullptr;
    history_ = nullptr;
    return;
  }
  HistEvent event{};
  history(history_, &event, H_SETSIZE, 1000);
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_EDITOR, "emacs");
  // libedit's own handlers leave its editing mode on a signal (and take it up again on
  // SIGCONT), then pass the signal on to restore_and_die.
  el_set(editor_, EL_SIGNAL, 1);
  el_set(editor_, EL_PROMPT, &Terminal::prompt_of);
  el_set(editor_, EL_HIST, history, history_);
  el_set(editor_, EL_ADDFN, "ohmcalc-end-or-delete", "end of input on an empty line",
         end_or_delete);
  el_set(editor_, EL_BIND, "^D", "ohmcalc-end-or-delete", nullptr);
  // Delete, Home and End as terminals send them, whatever the terminfo entry names.
  for (const char* key : {"\033[3~"}) el_set(editor_, EL_BIND, key, "ed-delete-next-char", nullptr);
  for (const char* key : {"\033[H", "\033OH", "\033[1~", "\033[7~"}) {
    el_set(editor_, EL_BIND, key, "ed-move-to-beg", nullptr);
  }
  for (const char* key : {"\033[F", "\033OF", "\033[4~", "\033[8~"}) {
    el_set(editor_, EL_BIND, key, "ed-move-to-end", nullptr);
  }
}

Terminal::~Terminal() {
  if (editor_ != nullptr) el_end(editor_);
  if (history_ != nullptr) history_end(history_);
}

char* Terminal::prompt_of(editline* editor) noexcept {
  Terminal* terminal = nullptr;
  el_get(editor, EL_CLIENTDATA, &terminal);
  return terminal->prompt_.data();
}

Source::Result Terminal::read(std::span<char> buffer) noexcept {
  if (left_ == 0) {
    if (written_since_read_) {
      // libedit shows the held-back text itself, as the prompt.
      prompt_.swap(held_);
      held_.clear();
      written_since_read_ = false;
    }
    // Editing mode before the prompt shows, not at the first key as el_gets would: a key
    // typed as soon as the prompt is seen is then not echoed by the terminal as well.
    el_set(editor_, EL_PREP_TERM, 1);
    int count = 0;
    errno = 0;
    line_ = el_gets(editor_, &count);
    if (line_ == nullptr || count <= 0) {
      line_ = nullptr;
      return {0, count < 0 ? (errno != 0 ? errno : EIO) : 0};
    }
    left_ = static_cast<std::size_t>(count);
    if (!is_blank({line_, left_})) {
      HistEvent event{};
      history(history_, &event, H_ENTER, line_);
    }
  }
  const std::size_t size = std::min(buffer.size(), left_);
  std::copy_n(line_, size, buffer.data());
  line_ += size;
  left_ -= size;
  return {size, 0};
}

}  // namespace io
