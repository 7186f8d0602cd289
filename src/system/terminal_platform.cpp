#include "system/terminal_platform.h"

#include <time.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "system/key_decoder.h"

namespace zaruz {
namespace {

constexpr std::string_view KITTY_KEYS_ON = "\x1B[>1u";
constexpr std::string_view KITTY_KEYS_OFF = "\x1B[<u";

// What the signal handlers leave for the main loop, which is the only one to act on
// it. The pipe wakes the loop out of poll.
volatile std::sig_atomic_t stop_signal_number = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

// The signals that ask the program to stop; the first entries of HANDLED_SIGNALS.
constexpr std::array<int, 4> STOP_SIGNALS = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array<int, 7> HANDLED_SIGNALS = {STOP_SIGNALS[0], STOP_SIGNALS[1], STOP_SIGNALS[2], STOP_SIGNALS[3],
                                                SIGWINCH,        SIGTSTP,         SIGCONT};

constexpr bool is_stop_signal(int signal) {
  for (const int stop : STOP_SIGNALS) {
    if (stop == signal) return true;
  }
  return false;
}

void wake_main_loop() {
  if (wake_pipe[1] < 0) return;
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_signal(int signal) {
  switch (signal) {
    case SIGWINCH:
      resized = 1;
      break;
    case SIGTSTP:
      suspend_asked = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    default:
      if (stop_signal_number == 0) stop_signal_number = signal;
      break;
  }
  wake_main_loop();
}

void drain_wake_pipe() {
  char bytes[64];
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

TerminalPlatform::TerminalPlatform() = default;

TerminalPlatform::~TerminalPlatform() { restore(); }

TerminalPlatform::Clock::time_point TerminalPlatform::Clock::now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// Everything that may allocate (terminfo, the locale) happens here, at start-up,
// rather than once the menu runs.
DisplayKind TerminalPlatform::display_kind() {
  if (!facts_read_) {
    facts_ = read_terminal_facts();
    facts_read_ = true;
    const char* colorterm = std::getenv("COLORTERM");
    color_mode_ = choose_color_mode(facts_.colors, colorterm == nullptr ? "" : colorterm);
    glyphs_ = make_glyph_table(locale_is_utf8());
    writer_.emplace(color_mode_, glyphs_, writer_abilities(facts_));
    problem_ = display_problem_for(facts_);
  }
  return display_kind_for(facts_);
}

int TerminalPlatform::stop_signal() const { return stop_signal_number; }

bool TerminalPlatform::standard_output_is_terminal() const { return ::isatty(STDOUT_FILENO) == 1; }

void TerminalPlatform::hold_stop_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : STOP_SIGNALS) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &mask_before_hold_);
}

void TerminalPlatform::release_stop_signals() { ::pthread_sigmask(SIG_SETMASK, &mask_before_hold_, nullptr); }

void TerminalPlatform::set_up() {
  display_kind();
  install_signal_handlers();
  modes_saved_ = ::tcgetattr(STDIN_FILENO, &saved_modes_) == 0;
  // TCSAFLUSH drops what was typed before the menu showed, so a stray ENTER from
  // the shell cannot save.
  enter_raw_mode(TCSAFLUSH);
  set_up_ = true;

  const TerminalSize size = terminal_size(facts_.size);
  writer_->forget_screen(size);
  out_.clear();
  for (int row = 0; row < size.rows; ++row) out_.append('\n');
  out_.append(KITTY_KEYS_ON);
}

void TerminalPlatform::enter_raw_mode(int when) {
  if (!modes_saved_) return;
  termios raw = saved_modes_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, when, &raw);
}

void TerminalPlatform::install_signal_handlers() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal must end the wait in poll at once.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
    ::sigaction(HANDLED_SIGNALS[i], &action, &saved_actions_[i]);
    // A stop signal that the caller ignores (nohup, a background job's SIGINT)
    // stays ignored.
    if (saved_actions_[i].sa_handler == SIG_IGN && is_stop_signal(HANDLED_SIGNALS[i])) {
      ::sigaction(HANDLED_SIGNALS[i], &saved_actions_[i], nullptr);
    }
  }
}

void TerminalPlatform::put_back_signal_handlers() {
  for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) ::sigaction(HANDLED_SIGNALS[i], &saved_actions_[i], nullptr);
  for (int& end : wake_pipe) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

void TerminalPlatform::show(const TextScreen& screen, std::uint8_t cursor_row) {
  if (!set_up_) {
    set_up();
  } else {
    out_.clear();
  }
  last_screen_ = screen;
  last_cursor_row_ = cursor_row;
  const bool from_scratch = resized != 0;
  resized = 0;
  draw_last_screen(from_scratch);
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
    const FactText notice = too_small_notice(size);
    out_.append("\x1B[H\x1B[?25l");
    std::string_view text = notice.view();
    const auto columns = static_cast<std::size_t>(std::max(size.columns, 0));
    if (text.size() > columns) text.remove_suffix(text.size() - columns);
    out_.append(text);
    writer_->forget_screen(size);
  }
  send_output();
}

// Ctrl+Z from another process: give the terminal back as it was, stop, and on
// SIGCONT take it again and draw everything anew.
void TerminalPlatform::suspend() {
  out_.clear();
  out_.append(KITTY_KEYS_OFF);
  writer_->leave(last_cursor_row_, out_);
  send_output();
  if (modes_saved_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);

  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &default_action, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);

  enter_raw_mode(TCSADRAIN);
  out_.clear();
  out_.append(KITTY_KEYS_ON);
  send_output();
  redraw_all();
}

// Acts on what the signal handlers noted. True when the run must stop.
bool TerminalPlatform::handle_signals() {
  if (stop_signal_number != 0) return true;
  if (suspend_asked != 0) {
    suspend_asked = 0;
    suspend();
    continued = 0;
  }
  if (continued != 0) {
    // Stopped by a signal we could not see coming: the shell may have changed the
    // modes and drawn over the screen.
    continued = 0;
    resized = 0;
    enter_raw_mode(TCSADRAIN);
    redraw_all();
  }
  if (resized != 0) {
    resized = 0;
    redraw_all();
  }
  return stop_signal_number != 0;
}

KeyStroke TerminalPlatform::next_key() {
  if (!set_up_) return ESC_KEY;
  for (;;) {
    if (input_ended_ || handle_signals()) return ESC_KEY;
    std::optional<std::chrono::milliseconds> limit;
    while (pending_size_ > 0) {
      const auto quiet_for = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_read_);
      const DecodedKey decoded = decode_key({pending_.data(), pending_size_}, quiet_for);
      if (decoded.status == DecodeStatus::need_more) {
        if (pending_size_ == pending_.size()) {
          drop_pending(1);
          continue;
        }
        limit = ESC_QUIET_TIME - quiet_for;
        break;
      }
      drop_pending(decoded.length);
      if (decoded.status == DecodeStatus::key) return decoded.key;
    }
    if (!wait_for_input(limit)) input_ended_ = true;
  }
}

// Waits for input, a signal or the end of `limit`, and reads what came. False once
// the terminal's input has ended (end of file, or the terminal went away).
bool TerminalPlatform::wait_for_input(std::optional<std::chrono::milliseconds> limit) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  int timeout = -1;
  if (limit) timeout = static_cast<int>(std::max<std::int64_t>(limit->count(), 0) + 1);
  const int ready = ::poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout);
  if (ready < 0) return errno == EINTR || errno == EAGAIN;
  if (wake_pipe[0] >= 0 && (fds[1].revents & POLLIN) != 0) drain_wake_pipe();
  if ((fds[0].revents & POLLIN) != 0) {
    const ssize_t count = ::read(STDIN_FILENO, pending_.data() + pending_size_, pending_.size() - pending_size_);
    if (count > 0) {
      pending_size_ += static_cast<std::size_t>(count);
      last_read_ = Clock::now();
      return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN);
  }
  return (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void TerminalPlatform::drop_pending(std::size_t count) {
  std::memmove(pending_.data(), pending_.data() + count, pending_size_ - count);
  pending_size_ -= count;
}

void TerminalPlatform::write_standard_output(std::span<const std::uint8_t> bytes) { write_all(bytes); }

void TerminalPlatform::send_output() { write_all(out_.bytes()); }

// Gives up only when the terminal has gone (an error other than an interruption).
void TerminalPlatform::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (count == 0 || errno != EINTR) {
      return;
    }
  }
}

void TerminalPlatform::restore() {
  if (!set_up_) return;
  set_up_ = false;
  out_.clear();
  // The kitty reset goes first: a terminal that does not know it may take it for
  // "restore cursor", and the move that follows puts the cursor right again.
  out_.append(KITTY_KEYS_OFF);
  writer_->leave(last_cursor_row_ < HIDDEN_CURSOR_ROW ? last_cursor_row_ : std::uint8_t{24}, out_);
  // The shell's prompt lands on the cursor's row: in the terminal's own colors.
  out_.append("\x1B[2K");
  send_output();
  if (modes_saved_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
  put_back_signal_handlers();
}

}  // namespace zaruz
