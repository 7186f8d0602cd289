#include "system/screen_writer.h"

#include <algorithm>
#include <limits>

namespace zaruz {
namespace {

constexpr std::size_t NO_WAY = std::numeric_limits<std::size_t>::max() / 4;

std::size_t digits(std::size_t value) {
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

// ESC [ n letter, with n left out when it is 1.
std::size_t step_cost(std::size_t count) { return 3 + (count > 1 ? digits(count) : 0); }

void append_step(OutputBuffer& out, std::size_t count, char letter) {
  out.append("\x1B[");
  if (count > 1) out.append_number(static_cast<unsigned>(count));
  out.append(letter);
}

// CUP with its 1s left out.
std::size_t position_cost(std::size_t row, std::size_t column) {
  return 3 + (row > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
}

void append_position(OutputBuffer& out, std::size_t row, std::size_t column) {
  out.append("\x1B[");
  if (row > 0) out.append_number(static_cast<unsigned>(row + 1));
  if (column > 0) {
    out.append(';');
    out.append_number(static_cast<unsigned>(column + 1));
  }
  out.append('H');
}

enum class Vertical { none, line_feeds, down, up };
enum class Horizontal { none, carriage_return, return_then_forward, forward, back, backspaces, rewrite };

}  // namespace

ScreenWriter::ScreenWriter(ColorMode mode, const GlyphTable& glyphs, bool erase_fills_background)
    : mode_(mode), glyphs_(glyphs), erase_fills_background_(erase_fills_background) {
  for (std::size_t attribute = 0; attribute < pens_.size(); ++attribute) {
    pens_[attribute] = pen_for(static_cast<std::uint8_t>(attribute), mode);
  }
}

void ScreenWriter::forget_screen(TerminalSize size) {
  size_ = size;
  known_.fill(false);
  pen_known_ = false;
  cursor_known_ = false;
  cursor_shown_ = CursorShown::unknown;
}

void ScreenWriter::erase_terminal(OutputBuffer& out) {
  out.append("\x1B[0m\x1B[2J");
  forget_screen(size_);
}

std::size_t ScreenWriter::visible_rows() const {
  return static_cast<std::size_t>(std::clamp(size_.rows, 0, static_cast<int>(SCREEN_ROWS)));
}

std::size_t ScreenWriter::visible_columns() const {
  return static_cast<std::size_t>(std::clamp(size_.columns, 0, static_cast<int>(SCREEN_COLUMNS)));
}

void ScreenWriter::update(const TextScreen& screen, std::uint8_t cursor_row, OutputBuffer& out) {
  const std::size_t rows = visible_rows();
  const std::size_t columns = visible_columns();
  const bool cursor_wanted = cursor_row < rows;
  if (!cursor_wanted) show_cursor(false, out);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const std::size_t index = cell_index(row, column);
      if (known_[index] && shown_[index] == screen[index]) continue;
      if (erase_rest_of_row(screen, row, column, out)) break;
      write_cell(row, column, screen[index], out);
    }
  }
  if (cursor_wanted) {
    move_to(cursor_row, 0, out);
    show_cursor(true, out);
  }
}

void ScreenWriter::leave(std::uint8_t cursor_row, OutputBuffer& out) {
  // Always an absolute move: what came before may have moved the cursor unseen.
  cursor_known_ = false;
  const std::size_t last_row = visible_rows() == 0 ? 0 : visible_rows() - 1;
  move_to(std::min<std::size_t>(cursor_row, last_row), 0, out);
  out.append("\x1B[0m");
  pen_known_ = false;
  show_cursor(true, out);
}

void ScreenWriter::write_cell(std::size_t row, std::size_t column, const Cell& cell, OutputBuffer& out) {
  move_to(row, column, out);
  set_pen(cell.attribute, out);
  out.append(glyphs_[cell.character].text());
  const std::size_t index = cell_index(row, column);
  shown_[index] = cell;
  known_[index] = true;
  ++cursor_column_;
  // At the right margin the terminal holds a pending wrap, which terminals treat
  // differently; an absolute move afterwards is always right.
  if (cursor_column_ >= static_cast<std::size_t>(size_.columns)) cursor_known_ = false;
}

// A run of blanks in one attribute up to the terminal's right margin goes out as one
// EL, where the terminal erases in the current background and the pen has no
// reverse video (an erase does not take that).
bool ScreenWriter::erase_rest_of_row(const TextScreen& screen, std::size_t row, std::size_t column, OutputBuffer& out) {
  constexpr std::size_t EL_COST = 3;
  if (!erase_fills_background_ || static_cast<std::size_t>(size_.columns) != SCREEN_COLUMNS) return false;
  const Cell blank = screen[cell_index(row, column)];
  if (blank.character != ' ' || pens_[blank.attribute].reverse) return false;
  std::size_t changed = 0;
  for (std::size_t c = column; c < SCREEN_COLUMNS; ++c) {
    const std::size_t index = cell_index(row, c);
    if (screen[index] != blank) return false;
    if (!known_[index] || shown_[index] != blank) ++changed;
  }
  if (changed <= EL_COST) return false;
  move_to(row, column, out);
  set_pen(blank.attribute, out);
  out.append("\x1B[K");
  for (std::size_t c = column; c < SCREEN_COLUMNS; ++c) {
    shown_[cell_index(row, c)] = blank;
    known_[cell_index(row, c)] = true;
  }
  return true;
}

// Writing the cells between the cursor and `column` again, as they are shown, moves
// the cursor as well, when they are known and need no change of pen.
std::size_t ScreenWriter::rewrite_cost(std::size_t row, std::size_t column) const {
  if (!pen_known_) return NO_WAY;
  std::size_t cost = 0;
  for (std::size_t c = cursor_column_; c < column; ++c) {
    const std::size_t index = cell_index(row, c);
    if (!known_[index] || pens_[shown_[index].attribute] != pen_) return NO_WAY;
    cost += glyphs_[shown_[index].character].length;
  }
  return cost;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): weighs every kind of move in one place.
void ScreenWriter::move_to(std::size_t row, std::size_t column, OutputBuffer& out) {
  const std::size_t absolute = position_cost(row, column);
  if (!cursor_known_) {
    append_position(out, row, column);
  } else if (row != cursor_row_ || column != cursor_column_) {
    Vertical vertical = Vertical::none;
    std::size_t vertical_cost = 0;
    if (row > cursor_row_) {
      const std::size_t lines = row - cursor_row_;
      vertical = lines < step_cost(lines) ? Vertical::line_feeds : Vertical::down;
      vertical_cost = std::min(lines, step_cost(lines));
    } else if (row < cursor_row_) {
      vertical = Vertical::up;
      vertical_cost = step_cost(cursor_row_ - row);
    }

    Horizontal horizontal = Horizontal::none;
    std::size_t horizontal_cost = 0;
    const auto consider = [&](Horizontal way, std::size_t cost) {
      if (horizontal == Horizontal::none || cost < horizontal_cost) {
        horizontal = way;
        horizontal_cost = cost;
      }
    };
    if (column != cursor_column_) {
      if (column == 0) consider(Horizontal::carriage_return, 1);
      if (column > 0) consider(Horizontal::return_then_forward, 1 + step_cost(column));
      if (column > cursor_column_) {
        consider(Horizontal::forward, step_cost(column - cursor_column_));
        if (row == cursor_row_) consider(Horizontal::rewrite, rewrite_cost(row, column));
      } else {
        consider(Horizontal::back, step_cost(cursor_column_ - column));
        consider(Horizontal::backspaces, cursor_column_ - column);
      }
    }

    if (absolute <= vertical_cost + horizontal_cost) {
      append_position(out, row, column);
    } else {
      switch (vertical) {
        case Vertical::none:
          break;
        case Vertical::line_feeds:
          for (std::size_t r = cursor_row_; r < row; ++r) out.append('\n');
          break;
        case Vertical::down:
          append_step(out, row - cursor_row_, 'B');
          break;
        case Vertical::up:
          append_step(out, cursor_row_ - row, 'A');
          break;
      }
      switch (horizontal) {
        case Horizontal::none:
          break;
        case Horizontal::carriage_return:
          out.append('\r');
          break;
        case Horizontal::return_then_forward:
          out.append('\r');
          append_step(out, column, 'C');
          break;
        case Horizontal::forward:
          append_step(out, column - cursor_column_, 'C');
          break;
        case Horizontal::back:
          append_step(out, cursor_column_ - column, 'D');
          break;
        case Horizontal::backspaces:
          for (std::size_t c = column; c < cursor_column_; ++c) out.append('\b');
          break;
        case Horizontal::rewrite:
          for (std::size_t c = cursor_column_; c < column; ++c) {
            out.append(glyphs_[shown_[cell_index(row, c)].character].text());
          }
          break;
      }
    }
  }
  cursor_row_ = row;
  cursor_column_ = column;
  cursor_known_ = true;
}

void ScreenWriter::set_pen(std::uint8_t attribute, OutputBuffer& out) {
  const Pen& wanted = pens_[attribute];
  append_sgr(out, pen_known_ ? &pen_ : nullptr, wanted, mode_);
  pen_ = wanted;
  pen_known_ = true;
}

void ScreenWriter::show_cursor(bool visible, OutputBuffer& out) {
  const CursorShown wanted = visible ? CursorShown::visible : CursorShown::hidden;
  if (cursor_shown_ == wanted) return;
  out.append(visible ? "\x1B[?25h" : "\x1B[?25l");
  cursor_shown_ = wanted;
}

}  // namespace zaruz
