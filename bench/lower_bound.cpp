/*
 * Adds up the bytes of an update from one picture to another without building them. lower_bound()
 * walks the cells row by row and charges each changed one for a move if the cursor is not there
 * yet, for the SGR change from the last written cell's pen, and for its character in UTF-8. The
 * cost functions follow the text of the sequences and take the cheaper of the alternatives they
 * compare. Every cell is priced as a character of its own, without erasing or repeating, and
 * nothing is kept between calls.
 */
#include "lower_bound.h"

#include <algorithm>
#include <string>

namespace zaruz::bench {
namespace {

using testing::ShownCell;
using testing::ShownColor;

std::size_t digits(int value) { return std::to_string(value).size(); }

// ESC [ n letter, with n left out when it is 1.
std::size_t step_cost(int count) { return 3 + (count > 1 ? digits(count) : 0); }

std::size_t utf8_length(char32_t point) {
  if (point < 0x80) return 1;
  if (point < 0x800) return 2;
  if (point < 0x10000) return 3;
  return 4;
}

// The parameter text that sets one color: 3x/4x or 9x/10x for the first sixteen
// palette entries, 38;5;n / 48;5;n past them, 38;2;r;g;b / 48;2;r;g;b for RGB.
std::size_t color_parameter_cost(const ShownColor& color) {
  switch (color.kind) {
    case ShownColor::Kind::default_color:
      return 2;
    case ShownColor::Kind::indexed:
      if (color.index < 16) return 2;
      // The five bytes are 38;5; or 48;5;, so index 248 costs eight.
      return 5 + digits(color.index);
    case ShownColor::Kind::rgb:
      // 0xFFFF55 is 38;2;255;255;85, or 5 + 3 + 1 + 3 + 1 + 2 = 15 bytes. Red is taken without a
      // mask, so no bits may be set above the low 24.
      return 5 + digits(static_cast<int>(color.rgb >> 16)) + 1 + digits(static_cast<int>((color.rgb >> 8) & 0xFFU)) +
             1 + digits(static_cast<int>(color.rgb & 0xFFU));
  }
  return 0;
}

// A background of index 8 to 15 is 10x: one byte more.
std::size_t background_parameter_cost(const ShownColor& color) {
  const bool bright = color.kind == ShownColor::Kind::indexed && color.index >= 8 && color.index < 16;
  return color_parameter_cost(color) + (bright ? 1 : 0);
}

bool same_pen(const ShownCell& a, const ShownCell& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold && a.blink == b.blink &&
         a.reverse == b.reverse;
}

// An exact comparison: a blank whose foreground alone differs counts as changed, although the
// difference does not show.
bool same_cell(const ShownCell& a, const ShownCell& b) { return a.character == b.character && same_pen(a, b); }

std::size_t sequence_cost(const std::vector<std::size_t>& parameters) {
  if (parameters.empty()) return 0;
  // Parameters of 1, 2 and 2 bytes, as in ESC [ 0;31;42 m, cost 3 + 2 + 5 = 10.
  std::size_t cost = 3 + parameters.size() - 1;  // ESC [ ... m and the separators
  for (const std::size_t parameter : parameters) cost += parameter;
  return cost;
}

}  // namespace

Picture picture_of(const testing::VtermDisplay& display) {
  Picture picture{display.rows(), display.columns(), {}, display.cursor()};
  picture.cells.reserve(static_cast<std::size_t>(picture.rows * picture.columns));
  for (int row = 0; row < picture.rows; ++row) {
    for (int column = 0; column < picture.columns; ++column) picture.cells.push_back(display.cell(row, column));
  }
  return picture;
}

Picture blank_picture(int rows, int columns) {
  return {rows, columns, std::vector<ShownCell>(static_cast<std::size_t>(rows * columns)), {}};
}

// From bold with two palette colors to the default pen, undoing each costs 3 + 2 + 6 = 11 bytes
// and a lone reset 4.
std::size_t sgr_cost(const ShownCell& from, const ShownCell& to) {
  if (same_pen(from, to)) return 0;
  // Changing only what differs, or a reset and then all that is not default.
  std::vector<std::size_t> changes;
  if (from.bold != to.bold) changes.push_back(to.bold ? 1 : 2);
  if (from.blink != to.blink) changes.push_back(to.blink ? 1 : 2);
  if (from.reverse != to.reverse) changes.push_back(to.reverse ? 1 : 2);
  if (from.foreground != to.foreground) changes.push_back(color_parameter_cost(to.foreground));
  if (from.background != to.background) changes.push_back(background_parameter_cost(to.background));
  std::vector<std::size_t> reset{1};
  if (to.bold) reset.push_back(1);
  if (to.blink) reset.push_back(1);
  if (to.reverse) reset.push_back(1);
  if (to.foreground != ShownColor{}) reset.push_back(color_parameter_cost(to.foreground));
  if (to.background != ShownColor{}) reset.push_back(background_parameter_cost(to.background));
  return std::min(sequence_cost(changes), sequence_cost(reset));
}

std::size_t absolute_move_cost(int row, int column) {
  // Row 0 and column 0 are left out; {0, 79} costs 3 + 1 + 2 = 6, the semicolon included.
  return 3 + (row > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
}

std::size_t move_cost(int row, int column, int to_row, int to_column) {
  if (row == to_row && column == to_column) return 0;
  std::size_t vertical = 0;
  if (to_row > row) vertical = std::min(static_cast<std::size_t>(to_row - row), step_cost(to_row - row));
  if (to_row < row) vertical = step_cost(row - to_row);
  std::size_t horizontal = 0;
  if (to_column > column) {
    horizontal = step_cost(to_column - column);
  } else if (to_column < column) {
    horizontal = std::min(step_cost(column - to_column), static_cast<std::size_t>(column - to_column));
    // CR alone reaches column 0, and CR with a CUF any other. From column 40 to 1 that is 1 + 3 =
    // 4 bytes against 5 for CUB.
    horizontal = std::min(horizontal, to_column == 0 ? std::size_t{1} : 1 + step_cost(to_column));
  }
  return std::min(absolute_move_cost(to_row, to_column), vertical + horizontal);
}

// Both pictures must have the same size, as one index serves both. When the cursor is not known,
// the first move is priced as absolute.
LowerBound lower_bound(const Picture& before, const Picture& after, bool cursor_known) {
  LowerBound bound;
  int row = before.cursor.row;
  int column = before.cursor.column;
  bool known = cursor_known;
  const ShownCell* pen = nullptr;
  for (int r = 0; r < after.rows; ++r) {
    for (int c = 0; c < after.columns; ++c) {
      const auto index = static_cast<std::size_t>(r * after.columns + c);
      const ShownCell& wanted = after.cells[index];
      if (same_cell(before.cells[index], wanted)) continue;
      ++bound.changed_cells;
      // Autowrap carries the cursor from the last column to the next row's first.
      const bool adjacent = known && ((row == r && column == c) || (c == 0 && row == r - 1 && column == after.columns));
      // After the last column `column` equals the width, which is no real position, so it is
      // brought back to the last column before a move is measured.
      if (!adjacent) bound.move_bytes += known ? move_cost(row, std::min(column, after.columns - 1), r, c)
                                               : absolute_move_cost(r, c);
      // Before anything is written the pen is taken to be that of the old cell at this place.
      bound.attribute_bytes += sgr_cost(pen == nullptr ? before.cells[index] : *pen, wanted);
      // Points into `after`, which outlives the loop.
      pen = &wanted;
      bound.character_bytes += utf8_length(wanted.character);
      row = r;
      column = c + 1;
      known = true;
    }
  }
  if (after.cursor.visible) {
    // A cursor left past the last column matches no wanted column, so a move is charged.
    const bool there = known && row == after.cursor.row && column == after.cursor.column;
    if (!there) bound.move_bytes += known ? move_cost(row, std::min(column, after.columns - 1), after.cursor.row,
                                                      after.cursor.column)
                                          : absolute_move_cost(after.cursor.row, after.cursor.column);
  }
  // ESC [ ? 25 h and ESC [ ? 25 l are six bytes each.
  if (after.cursor.visible != before.cursor.visible) bound.cursor_bytes += 6;  // DECTCEM
  return bound;
}

}  // namespace zaruz::bench
