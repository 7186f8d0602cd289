/*
 * Prices in bytes the ways to bring the cursor from one cell to another, and writes the chosen one
 * out. cheapest_move sets one absolute position against the best row step plus the best column
 * step, each picked on its own. append_move then turns that choice into bytes, so it needs the
 * same two spots that the choice was made with. The cost functions and the append functions mirror
 * each other and have to change together, or the choice rests on wrong lengths.
 */
#include "system/cursor_move.h"

namespace zaruz {

std::size_t digits(std::size_t value) {
  // Starts at 1, so that 0 counts as one digit.
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

// A count of 0 would go out bare as well and move by one, so the steps below are built just for
// distances of at least 1.
void append_step(OutputBuffer& out, std::size_t count, char letter) {
  out.append("\x1B[");
  if (count > 1) out.append_number(static_cast<unsigned>(count));
  out.append(letter);
}

// ESC, the bracket and the letter are 3 bytes: 1 step costs 3, 12 steps cost 5.
std::size_t step_cost(std::size_t count) { return 3 + (count > 1 ? digits(count) : 0); }

namespace {

// HPA or VPA to a place counted from 0, whose 1 is left out.
std::size_t address_cost(std::size_t place) { return step_cost(place + 1); }

// CUP with its 1s left out.
std::size_t position_cost(CursorSpot to) {
  // The semicolon is paid for only with a column: row 4, column 0 is ESC [ 5 H, 4 bytes; row 0,
  // column 9 is ESC [ ; 1 0 H, 6 bytes.
  return 3 + (to.row > 0 ? digits(to.row + 1) : 0) + (to.column > 0 ? 1 + digits(to.column + 1) : 0);
}

void append_position(OutputBuffer& out, CursorSpot to) {
  out.append("\x1B[");
  if (to.row > 0) out.append_number(static_cast<unsigned>(to.row + 1));
  if (to.column > 0) {
    out.append(';');
    out.append_number(static_cast<unsigned>(to.column + 1));
  }
  out.append('H');
}

void append_repeated(OutputBuffer& out, std::size_t count, char byte) {
  for (std::size_t i = 0; i < count; ++i) out.append(byte);
}

// The cheapest of the steps offered to it; the first one offered wins a tie.
template <typename Step>
struct Cheapest {
  Step step{};
  // An offer has to be below this, so a rewrite priced at NO_REWRITE is not taken. As a quarter of
  // the type's range, it also leaves room for the additions made to it without wrapping round.
  std::size_t cost = NO_REWRITE;
  void offer(Step candidate, std::size_t candidate_cost) {
    if (candidate_cost < cost) {
      step = candidate;
      cost = candidate_cost;
    }
  }
};

Cheapest<RowStep> row_step(CursorSpot from, CursorSpot to, MoveAbilities terminal) {
  Cheapest<RowStep> best;
  if (to.row == from.row) {
    best.offer(RowStep::none, 0);
    return best;
  }
  if (to.row > from.row) {
    const std::size_t lines = to.row - from.row;
    // One byte a line: up to 3 lines this is the shorter, at 4 lines both cost 4 and it wins as
    // the first offered, and from 5 lines on the counted step wins. The column step is priced as
    // if a line feed keeps the column.
    best.offer(RowStep::line_feeds, lines);
    best.offer(RowStep::down, step_cost(lines));
  } else {
    best.offer(RowStep::up, step_cost(from.row - to.row));
  }
  if (terminal.moves_to_row) best.offer(RowStep::address, address_cost(to.row));
  return best;
}

// From `from.column` on the target row.
Cheapest<ColumnStep> column_step(CursorSpot from, CursorSpot to, MoveAbilities terminal, Rewrites rewrites) {
  Cheapest<ColumnStep> best;
  if (to.column == from.column) {
    best.offer(ColumnStep::none, 0);
    return best;
  }
  // Column 0 takes the bare return, since a forward step of 0 columns cannot be written.
  if (to.column == 0) {
    best.offer(ColumnStep::carriage_return, 1);
  } else {
    best.offer(ColumnStep::return_then_forward, 1 + step_cost(to.column));
    best.offer(ColumnStep::return_then_rewrite, 1 + rewrites.from_margin);
  }
  if (to.column > from.column) {
    best.offer(ColumnStep::forward, step_cost(to.column - from.column));
    best.offer(ColumnStep::rewrite, rewrites.from_cursor);
  } else {
    best.offer(ColumnStep::back, step_cost(from.column - to.column));
    // Backspaces win over the counted step for 1 to 3 columns; at 4 both cost 4 and the counted
    // step, offered first, stays.
    best.offer(ColumnStep::backspaces, from.column - to.column);
  }
  if (terminal.moves_to_column) best.offer(ColumnStep::address, address_cost(to.column));
  return best;
}

void append_row_step(OutputBuffer& out, RowStep step, CursorSpot from, CursorSpot to) {
  switch (step) {
    case RowStep::none:
      break;
    case RowStep::line_feeds:
      append_repeated(out, to.row - from.row, '\n');
      break;
    case RowStep::down:
      append_step(out, to.row - from.row, 'B');
      break;
    case RowStep::up:
      append_step(out, from.row - to.row, 'A');
      break;
    case RowStep::address:
      append_step(out, to.row + 1, 'd');
      break;
  }
}

void append_column_step(OutputBuffer& out, ColumnStep step, CursorSpot from, CursorSpot to) {
  switch (step) {
    case ColumnStep::none:
    // The rewritten cells carry the cursor to the target themselves, so nothing is written here.
    case ColumnStep::rewrite:
      break;
    case ColumnStep::carriage_return:
    // Only the return is written; the caller's cells follow from column 0.
    case ColumnStep::return_then_rewrite:
      out.append('\r');
      break;
    case ColumnStep::return_then_forward:
      out.append('\r');
      append_step(out, to.column, 'C');
      break;
    case ColumnStep::forward:
      append_step(out, to.column - from.column, 'C');
      break;
    case ColumnStep::back:
      append_step(out, from.column - to.column, 'D');
      break;
    case ColumnStep::backspaces:
      append_repeated(out, from.column - to.column, '\b');
      break;
    case ColumnStep::address:
      append_step(out, to.column + 1, 'G');
      break;
  }
}

}  // namespace

CursorMove cheapest_move(CursorSpot from, CursorSpot to, MoveAbilities terminal, Rewrites rewrites) {
  const std::size_t absolute = position_cost(to);
  // Relative steps need a known start, so their prices would mean nothing here.
  if (!from.known) return {true, RowStep::none, ColumnStep::none, absolute};
  if (from.row == to.row && from.column == to.column) return {};
  const Cheapest<RowStep> rows = row_step(from, to, terminal);
  const Cheapest<ColumnStep> columns = column_step(from, to, terminal, rewrites);
  // From row 9, column 70 to row 2, column 20 the CUP takes 7 bytes, while 4 for the row and 5 for
  // the column make 9. From row 5, column 10 to row 6, column 0 a line feed and a return take 2
  // bytes against 4.
  if (absolute <= rows.cost + columns.cost) return {true, RowStep::none, ColumnStep::none, absolute};
  return {false, rows.step, columns.step, rows.cost + columns.cost};
}

void append_move(OutputBuffer& out, const CursorMove& move, CursorSpot from, CursorSpot to) {
  if (move.absolute) {
    append_position(out, to);
    return;
  }
  // The row comes first, because a rewrite's cells belong to the target row and would otherwise
  // land on the old one.
  append_row_step(out, move.row_step, from, to);
  append_column_step(out, move.column_step, from, to);
}

bool rewrites_cells(const CursorMove& move) {
  return !move.absolute &&
         (move.column_step == ColumnStep::rewrite || move.column_step == ColumnStep::return_then_rewrite);
}

std::size_t rewrite_start(const CursorMove& move, CursorSpot from) {
  // Means something only for a move that rewrites_cells accepts; for others it just gives the
  // starting column.
  return move.column_step == ColumnStep::return_then_rewrite ? 0 : from.column;
}

}  // namespace zaruz
