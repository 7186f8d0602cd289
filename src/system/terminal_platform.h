#pragma once

#include <optional>

#include "console/platform.h"
#include "system/glyphs.h"
#include "system/input_loop.h"
#include "system/output_buffer.h"
#include "system/screen_writer.h"
#include "system/signals.h"
#include "system/terminal_facts.h"
#include "system/terminal_modes.h"

namespace zaruz {

// The console's platform on a Linux terminal: standard input and output, which must
// both be the terminal. Nothing is written to the terminal and none of its modes is
// changed before the first `show`; that call scrolls what the terminal showed into
// its scrollback, switches it to raw input, asks for the kitty keyboard protocol and
// takes over SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGTSTP and SIGCONT.
// `restore` (also run by the destructor) undoes all of that and leaves the last
// screen on the display, its last row erased in the terminal's own colors for the
// shell's prompt. While the terminal is smaller than 80 x 25 it shows a notice
// instead of the screen, and the screen again once it is large enough. One instance
// at a time: the signal handlers are global.
class TerminalPlatform final : public Platform {
 public:
  TerminalPlatform();
  ~TerminalPlatform();
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  DisplayKind display_kind() override;
  [[nodiscard]] std::string_view display_problem() const override { return problem_.view(); }
  [[nodiscard]] bool standard_output_is_terminal() const override;
  void show(const TextScreen& screen, std::uint8_t cursor_row) override;
  // A resize redraws and is not a key. A stop signal, or the end of the terminal's
  // input, makes this return ESC at once on every call.
  KeyStroke next_key() override;
  void write_standard_output(std::span<const std::uint8_t> bytes) override;
  int finish_standard_output() override;
  [[nodiscard]] int stop_signal() const override;
  void hold_stop_signals() override;
  int release_stop_signals() override;

  // Puts the terminal's modes, pen and cursor back as they were found, the cursor
  // visible at column 0 of the last cursor row (row 24 when it was hidden), and the
  // signals' old handlers. Safe to call more than once.
  void restore();

 private:
  void set_up();
  void append_key_requests(bool on);
  void redraw_all();
  void draw_last_screen(bool from_scratch);
  void append_unshown_screen();
  void suspend();
  bool handle_signals();
  int write_all(std::span<const std::uint8_t> bytes);
  void send_output();

  TerminalFacts facts_;
  FactText problem_;
  bool facts_read_ = false;
  bool set_up_ = false;
  bool too_small_ = false;
  bool input_ended_ = false;
  int output_error_ = 0;
  TerminalModes modes_;
  Signals signals_;
  InputLoop input_;
  ColorMode color_mode_ = ColorMode::monochrome;
  GlyphTable glyphs_{};
  std::optional<ScreenWriter> writer_;
  OutputBuffer out_;
  TextScreen last_screen_{};
  std::uint8_t last_cursor_row_ = HIDDEN_CURSOR_ROW;
};

}  // namespace zaruz
