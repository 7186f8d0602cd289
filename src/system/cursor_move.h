#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "system/output_buffer.h"
#include "system/writer_abilities.h"

namespace zaruz {

// The decimal digits of `value`.
std::size_t digits(std::size_t value);
// ESC [ n letter, with n left out when it is 1 (CUU, ECH, REP...), and its bytes.
void append_step(OutputBuffer& out, std::size_t count, char letter);
std::size_t step_cost(std::size_t count);

// A cell of the terminal, counted from 0 at the top left; `known` is false where
// the cursor's place is not known (at the start, after the right margin's cell).
struct CursorSpot {
  bool known = true;
  std::size_t row = 0;
  std::size_t column = 0;
  friend bool operator==(const CursorSpot&, const CursorSpot&) = default;
};

inline constexpr std::size_t NO_REWRITE = std::numeric_limits<std::size_t>::max() / 4;

// What writing the target row's cells again, as the terminal shows them and with the
// pen it has, would cost in bytes: from the cursor's column up to the target column,
// and from column 0 up to it. NO_REWRITE where that would change how a cell looks.
struct Rewrites {
  std::size_t from_cursor = NO_REWRITE;
  std::size_t from_margin = NO_REWRITE;
};

enum class RowStep : std::uint8_t { none, line_feeds, down, up, address };
enum class ColumnStep : std::uint8_t {
  none,
  carriage_return,
  return_then_forward,
  return_then_rewrite,
  forward,
  rewrite,
  back,
  backspaces,
  address,
};

// One way from a cell to another: a CUP alone, or a row step and then a column step.
struct CursorMove {
  bool absolute = false;
  RowStep row_step = RowStep::none;
  ColumnStep column_step = ColumnStep::none;
  std::size_t cost = 0;  // bytes
  friend bool operator==(const CursorMove&, const CursorMove&) = default;
};

// The shortest move from `from` to `to` (a CUP when `from` is not known, nothing
// when they are the same). On a tie the CUP wins, then the earlier step of the
// enumerations above.
CursorMove cheapest_move(CursorSpot from, CursorSpot to, MoveAbilities terminal, Rewrites rewrites = {});

// Appends `move` from `from` to `to` except the cells of a rewrite, which the caller
// then appends itself, from the column that rewrite_start gives up to `to.column`.
void append_move(OutputBuffer& out, const CursorMove& move, CursorSpot from, CursorSpot to);
std::size_t rewrite_start(const CursorMove& move, CursorSpot from);
bool rewrites_cells(const CursorMove& move);

}  // namespace zaruz
