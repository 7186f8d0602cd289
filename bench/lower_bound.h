#pragma once

// The fewest bytes that could take a terminal from one picture to another without
// erase sequences: every changed cell's character in UTF-8, one SGR change per run
// of equal attributes among the changed cells (the shortest that does it), one
// cursor move per jump over unchanged cells (the shortest of CUP, CUU/CUD/CUF/CUB,
// CR, LF and BS), and a cursor visibility change where the cursor's differs.

#include <cstddef>
#include <vector>

#include "vterm_display.h"

namespace zaruz::bench {

// What a terminal shows: its cells row by row and its cursor.
struct Picture {
  int rows = 0;
  int columns = 0;
  std::vector<testing::ShownCell> cells;
  testing::ShownCursor cursor;
};

Picture picture_of(const testing::VtermDisplay& display);
// A terminal that shows nothing: blanks in the default colors.
Picture blank_picture(int rows, int columns);

struct LowerBound {
  std::size_t changed_cells = 0;
  std::size_t character_bytes = 0;
  std::size_t attribute_bytes = 0;
  std::size_t move_bytes = 0;
  std::size_t cursor_bytes = 0;  // visibility
  [[nodiscard]] std::size_t total() const { return character_bytes + attribute_bytes + move_bytes + cursor_bytes; }
};

// From `before` to `after`. With `cursor_known` false the first move is an absolute
// one (the cursor's column is not known, as after start-up's line feeds). The pen
// is taken to start as the first changed cell's old one, the cheapest case.
LowerBound lower_bound(const Picture& before, const Picture& after, bool cursor_known);

// The bytes of the shortest SGR sequence that turns `from` into `to`'s pen; 0 when
// they are the same.
std::size_t sgr_cost(const testing::ShownCell& from, const testing::ShownCell& to);

// The bytes of the shortest cursor move from (row, column) to (to_row, to_column).
std::size_t move_cost(int row, int column, int to_row, int to_column);
// CUP with its 1s left out.
std::size_t absolute_move_cost(int row, int column);

}  // namespace zaruz::bench
