#pragma once

#include <array>
#include <cstdint>

#include "console/text_screen.h"
#include "system/cell_look.h"
#include "system/cursor_move.h"
#include "system/glyphs.h"
#include "system/output_buffer.h"
#include "system/palette.h"
#include "system/terminal_facts.h"
#include "system/terminal_size.h"
#include "system/writer_abilities.h"

namespace zaruz {

// The most bytes that one cell of an update costs: an absolute move
// ("\x1B[25;80H"), a change of every SGR attribute to RGB colors
// ("\x1B[0;1;5;7;38;2;255;255;255;48;2;255;255;255m") and a three-byte glyph; and
// what a row adds at most beside its cells (an erase or a repeat).
inline constexpr std::size_t MOST_BYTES_PER_CELL = 8 + 44 + sizeof(Glyph::bytes);
inline constexpr std::size_t MOST_BYTES_PER_ROW = 32;
inline constexpr std::size_t MOST_UPDATE_BYTES = SCREEN_CELLS * MOST_BYTES_PER_CELL + SCREEN_ROWS * MOST_BYTES_PER_ROW;
static_assert(MOST_UPDATE_BYTES + 1024 <= OUTPUT_CAPACITY, "the largest update, with the set-up, must fit the output");

// Turns text screens into ECMA-48 output. It remembers what the terminal shows (each
// cell, the pen, the cursor) and sends only what looks different, choosing the
// cheapest cursor moves and SGR changes. The screen stands at the terminal's top
// left; cells outside a smaller terminal are left out. Every escape sequence that
// the terminal platform sends beside its key requests comes from here. Sequences
// used: CUP, CUU/CUD/CUF/CUB, CR, LF, BS, SGR, EL, ED and DECTCEM, and those of the
// abilities given, so the terminal must not translate LF into CR LF (raw output).
class ScreenWriter {
 public:
  ScreenWriter(ColorMode mode, const GlyphTable& glyphs, const WriterAbilities& abilities);

  // Forgets everything the terminal shows, for a terminal of `size`; the next update
  // draws every cell that fits.
  void forget_screen(TerminalSize size);

  // Appends an erase of the whole terminal in its default colors, and forgets it.
  void erase_terminal(OutputBuffer& out);

  // Appends what makes the terminal show `screen` with the cursor visible at column
  // 0 of `cursor_row`, or hidden when that row is HIDDEN_CURSOR_ROW or does not fit.
  // Appends nothing when the terminal shows all of that already.
  void update(const TextScreen& screen, std::uint8_t cursor_row, OutputBuffer& out);

  // Appends `notice` instead of the screen, for a terminal too small for it: from
  // the top left in the terminal's own colors, the cursor hidden, each line cut at
  // the right margin rather than wrapped. Forgets the screen, so that the next
  // update draws it all.
  void draw_too_small_notice(const TooSmallNotice& notice, OutputBuffer& out);

  // Appends what leaves the terminal fit for the shell: the cursor visible at column
  // 0 of `cursor_row` (of the screen's last row when it is hidden, and of the last
  // row that fits, if that does not), the default pen.
  void leave(std::uint8_t cursor_row, OutputBuffer& out);
  // As `leave`, and then the cursor's row erased in the terminal's own colors, for
  // the shell's prompt that lands on it at the end of the run.
  void leave_for_prompt(std::uint8_t cursor_row, OutputBuffer& out);

  [[nodiscard]] TerminalSize size() const { return size_; }

 private:
  enum class CursorShown { unknown, visible, hidden };

  // A run of cells from one column of a row, all of which look like its first.
  struct Run {
    std::size_t column = 0;
    std::size_t length = 0;   // up to the last cell that needs drawing
    std::size_t reaches = 0;  // the column after the run's last cell, drawn or not
    std::size_t to_draw = 0;  // cells in it that need drawing
  };

  [[nodiscard]] DrawnCell drawn(const Cell& cell) const { return {cell.character, pens_[cell.attribute]}; }
  [[nodiscard]] bool shows(std::size_t index, const Cell& cell) const;
  [[nodiscard]] Run run_from(const TextScreen& screen, std::size_t row, std::size_t column) const;
  [[nodiscard]] bool erasable(const Cell& cell) const;
  [[nodiscard]] Pen pen_to_draw(const Cell& cell) const;
  [[nodiscard]] std::size_t pen_cost(const Pen& wanted) const;
  std::size_t draw_from(const TextScreen& screen, std::size_t row, std::size_t column, OutputBuffer& out);
  bool erase_rest_of_row(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out);
  bool erase_start_of_row(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out);
  bool erase_characters(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out);
  bool repeat(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out);
  void write_cell(std::size_t row, std::size_t column, const Cell& cell, OutputBuffer& out);
  void remember(const TextScreen& screen, std::size_t row, std::size_t from, std::size_t to);
  void advance_cursor(std::size_t columns);
  void move_to(std::size_t row, std::size_t column, OutputBuffer& out);
  [[nodiscard]] std::size_t rewrite_cost(std::size_t row, std::size_t from, std::size_t to) const;
  void set_pen(const Pen& wanted, OutputBuffer& out);
  void show_cursor(bool visible, OutputBuffer& out);
  [[nodiscard]] std::size_t visible_rows() const;
  [[nodiscard]] std::size_t visible_columns() const;

  ColorMode mode_;
  const GlyphTable& glyphs_;
  WriterAbilities abilities_;
  std::array<Pen, 256> pens_{};

  TerminalSize size_;
  TextScreen shown_{};
  std::array<bool, SCREEN_CELLS> known_{};
  Pen pen_{};
  bool pen_known_ = false;
  CursorSpot cursor_{false, 0, 0};
  CursorShown cursor_shown_ = CursorShown::unknown;
};

}  // namespace zaruz
