#include "system/terminal_platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "system/cell_look.h"

namespace zaruz {

TerminalPlatform::TerminalPlatform() = default;

TerminalPlatform::~TerminalPlatform() { restore(); }

// Everything that may allocate (terminfo, the locale) happens here, at start-up,
// rather than once the menu runs.
DisplayKind TerminalPlatform::display_kind() {
  if (!facts_read_) {
    facts_ = read_terminal_facts();
    facts_read_ = true;
    const char* colorterm = std::getenv("COLORTERM");
    color_mode_ = choose_color_mode(facts_.colors, colorterm == nullptr ? "" : colorterm);
    glyphs_ = make_glyph_table(locale_is_utf8());
    writer_.emplace(color_mode_, glyphs_, facts_.abilities);
    problem_ = display_problem_for(facts_);
  }
  return display_kind_for(facts_);
}

int TerminalPlatform::stop_signal() const { return Signals::stop_signal(); }

bool TerminalPlatform::standard_output_is_terminal() const { return ::isatty(STDOUT_FILENO) == 1; }

void TerminalPlatform::hold_stop_signals() { signals_.hold(); }

int TerminalPlatform::release_stop_signals() { return signals_.release(); }

void TerminalPlatform::set_up() {
  display_kind();
  signals_.install();
  modes_.save();
  // TCSAFLUSH drops what was typed before the menu showed, so a stray ENTER from
  // the shell cannot save.
  modes_.enter_raw(TCSAFLUSH);
  set_up_ = true;

  const TerminalSize size = terminal_size(facts_.size);
  writer_->forget_screen(size);
  out_.clear();
  for (int row = 0; row < size.rows; ++row) out_.append('\n');
  append_key_requests(true);
}

// The kitty keyboard protocol, the keypad's application mode and xterm's
// metaSendsEscape, asked for or given back together.
void TerminalPlatform::append_key_requests(bool on) {
  out_.append(on ? TerminalModes::KEY_REPORTS_ON : TerminalModes::KEY_REPORTS_OFF);
  out_.append(on ? facts_.keypad_on.view() : facts_.keypad_off.view());
  if (facts_.abilities.has_meta_sends_escape)
    out_.append(on ? TerminalModes::META_SENDS_ESCAPE_ON : TerminalModes::META_SENDS_ESCAPE_OFF);
}

void TerminalPlatform::show(const TextScreen& screen, std::uint8_t cursor_row) {
  if (!set_up_) {
    set_up();
  } else {
    out_.clear();
  }
  last_screen_ = screen;
  last_cursor_row_ = cursor_row;
  draw_last_screen(Signals::take_resize());
}

void TerminalPlatform::redraw_all() {
  out_.clear();
  draw_last_screen(true);
}

// Appends to what out_ holds and sends it. A terminal too small for the screen
// shows only why, in its own colors, until a resize makes it large enough; keys
// keep working meanwhile.
void TerminalPlatform::draw_last_screen(bool from_scratch) {
  if (from_scratch) {
    writer_->forget_screen(terminal_size(writer_->size()));
    writer_->erase_terminal(out_);
    too_small_ = false;
  }
  const TerminalSize size = writer_->size();
  if (fits_the_screen(size)) {
    writer_->update(last_screen_, last_cursor_row_, out_);
  } else if (!too_small_) {
    too_small_ = true;
    writer_->draw_too_small_notice(too_small_notice(size), out_);
  }
  send_output();
}

// The rows of a last screen that the terminal was too small to show, as plain
// lines, so that the run's outcome is never silent.
void TerminalPlatform::append_unshown_screen() {
  for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
    std::size_t end = SCREEN_COLUMNS;
    while (end > 0 && is_blank(last_screen_[cell_index(row, end - 1)].character)) --end;
    if (end == 0) continue;
    for (std::size_t column = 0; column < end; ++column) {
      out_.append(glyphs_[last_screen_[cell_index(row, column)].character].text());
    }
    out_.append("\r\n");
  }
}

// Ctrl+Z from another process: give the terminal back as it was, stop, and on
// SIGCONT take it again and draw everything anew.
void TerminalPlatform::suspend() {
  out_.clear();
  append_key_requests(false);
  writer_->leave(last_cursor_row_, out_);
  send_output();
  modes_.put_back();

  Signals::stop_process();

  modes_.enter_raw(TCSADRAIN);
  out_.clear();
  append_key_requests(true);
  send_output();
  redraw_all();
}

// Acts on what the signal handlers noted. True when the run must stop.
bool TerminalPlatform::handle_signals() {
  if (Signals::stop_signal() != 0) return true;
  if (Signals::take_suspend_request()) {
    suspend();
    Signals::take_continued();
  }
  if (Signals::take_continued()) {
    // Stopped by a signal we could not see coming: the shell may have changed the
    // modes and drawn over the screen.
    Signals::take_resize();
    modes_.enter_raw(TCSADRAIN);
    redraw_all();
  }
  if (Signals::take_resize()) redraw_all();
  return Signals::stop_signal() != 0;
}

KeyStroke TerminalPlatform::next_key() {
  if (!set_up_) return ESC_KEY;
  for (;;) {
    if (input_ended_ || handle_signals()) return ESC_KEY;
    KeyStroke key;
    switch (input_.next(key)) {
      case InputLoop::Wait::key:
        return key;
      case InputLoop::Wait::ended:
        input_ended_ = true;
        break;
      case InputLoop::Wait::again:
        break;
    }
  }
}

void TerminalPlatform::write_standard_output(std::span<const std::uint8_t> bytes) {
  const int error = write_all(bytes);
  if (output_error_ == 0) output_error_ = error;
}

int TerminalPlatform::finish_standard_output() {
  if (::close(STDOUT_FILENO) != 0 && output_error_ == 0) output_error_ = errno;
  return output_error_;
}

void TerminalPlatform::send_output() { write_all(out_.bytes()); }

// Gives up only on an error other than an interruption, and returns its errno.
int TerminalPlatform::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (count == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void TerminalPlatform::restore() {
  if (!set_up_) return;
  set_up_ = false;
  out_.clear();
  // The kitty reset goes first: a terminal that does not know it may take it for
  // "restore cursor", and the move that follows puts the cursor right again.
  append_key_requests(false);
  writer_->leave_for_prompt(last_cursor_row_, out_);
  if (too_small_) {
    out_.append('\r');
    append_unshown_screen();
  }
  send_output();
  modes_.put_back();
  signals_.put_back();
}

}  // namespace zaruz
