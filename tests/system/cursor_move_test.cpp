/*
 * Checks that the cursor move chosen between two screen spots is the cheapest and that the bytes
 * written for it match its stated cost. Each case goes through cheapest_move, whose result is
 * compared field by field, and then through append_move, whose output is compared as text. Spots
 * count rows and columns from 0, while the escape sequences count from 1. PrintTo stands outside
 * the unnamed namespace, beside CursorMove's own, where GoogleTest finds it for its messages.
 */
#include "system/cursor_move.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace zaruz {

// For the failures' messages.
void PrintTo(const CursorMove& move, std::ostream* out) {
  *out << (move.absolute ? "CUP" : "steps") << " row " << static_cast<int>(move.row_step) << " column "
       << static_cast<int>(move.column_step) << ", " << move.cost << " bytes";
}

namespace {

CursorSpot at(std::size_t row, std::size_t column) { return {true, row, column}; }
// With known false the cursor could be anywhere, so relative steps are out and the expected move
// is an absolute one.
constexpr CursorSpot NOWHERE{false, 0, 0};

std::string describe(CursorSpot spot) {
  if (!spot.known) return "unknown";
  return std::to_string(spot.row) + "," + std::to_string(spot.column);
}

// Spells control bytes out, so that a failure message shows them instead of moving the cursor of
// the terminal it is printed on.
std::string printable(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    if (byte == '\x1B') {
      text += "ESC";
    } else if (byte == '\n') {
      text += "LF";
    } else if (byte == '\r') {
      text += "CR";
    } else if (byte == '\b') {
      text += "BS";
    } else {
      text += byte;
    }
  }
  return text;
}

TEST(CheapestMove, IsTheShortestWayAndItsBytesAreItsCost) {
  struct Case {
    CursorSpot from;
    CursorSpot to;
    MoveAbilities terminal;
    Rewrites rewrites;
    CursorMove move;
    const char* bytes;  // without the rewritten cells
  };
  constexpr MoveAbilities PLAIN{};
  // Both abilities on: moving straight to a column (HPA) and straight to a row (VPA).
  constexpr MoveAbilities ADDRESSES{true, true};
  using enum RowStep;
  using C = ColumnStep;
  // Row 1 and column 1 are the defaults of this sequence and are left out, which makes home only 3
  // bytes.
  const CursorMove cup_home{true, none, C::none, 3};
  // clang-format off
  const Case cases[] = {
      {NOWHERE,      at(0, 0),   PLAIN, {}, cup_home, "\x1B[H"},
      {NOWHERE,      at(24, 0),  PLAIN, {}, {true, none, C::none, 5}, "\x1B[25H"},
      {NOWHERE,      at(0, 79),  PLAIN, {}, {true, none, C::none, 6}, "\x1B[;80H"},
      {NOWHERE,      at(24, 79), PLAIN, {}, {true, none, C::none, 8}, "\x1B[25;80H"},
      {at(5, 5),     at(5, 5),   PLAIN, {}, {false, none, C::none, 0}, ""},
      {at(0, 0),     at(0, 1),   PLAIN, {}, {false, none, C::forward, 3}, "\x1B[C"},
      {at(0, 0),     at(0, 30),  PLAIN, {}, {false, none, C::forward, 5}, "\x1B[30C"},
      {at(7, 2),     at(10, 0),  PLAIN, {}, {false, line_feeds, C::carriage_return, 4}, "\n\n\n\r"},
      {at(10, 1),    at(15, 0),  PLAIN, {}, {true, none, C::none, 5}, "\x1B[16H"},
      {at(5, 10),    at(5, 8),   PLAIN, {}, {false, none, C::backspaces, 2}, "\b\b"},
      {at(5, 40),    at(5, 35),  PLAIN, {}, {false, none, C::back, 4}, "\x1B[5D"},
      {at(5, 40),    at(5, 0),   PLAIN, {}, {false, none, C::carriage_return, 1}, "\r"},
      {at(5, 40),    at(5, 1),   PLAIN, {}, {false, none, C::return_then_forward, 4}, "\r\x1B[C"},
      {at(3, 0),     at(0, 0),   PLAIN, {}, cup_home, "\x1B[H"},
      {at(20, 70),   at(2, 3),   PLAIN, {}, {true, none, C::none, 6}, "\x1B[3;4H"},
      {at(2, 3),     at(3, 3),   PLAIN, {}, {false, line_feeds, C::none, 1}, "\n"},
      {at(9, 3),     at(7, 3),   PLAIN, {}, {false, up, C::none, 4}, "\x1B[2A"},
      {at(2, 3),     at(9, 3),   PLAIN, {}, {false, down, C::none, 4}, "\x1B[7B"},
      {at(11, 46),   at(12, 45), PLAIN, {}, {false, line_feeds, C::backspaces, 2}, "\n\b"},
      // HPA and VPA, where the terminal has them.
      {at(10, 5),    at(10, 60), PLAIN, {}, {false, none, C::forward, 5}, "\x1B[55C"},
      {at(10, 70),   at(10, 30), PLAIN, {}, {false, none, C::back, 5}, "\x1B[40D"},
      {at(10, 70),   at(10, 30), ADDRESSES, {}, {false, none, C::back, 5}, "\x1B[40D"},
      {at(10, 7),    at(12, 40), ADDRESSES, {}, {false, line_feeds, C::forward, 7}, "\n\n\x1B[33C"},
      {at(20, 9),    at(3, 9),   PLAIN, {}, {false, up, C::none, 5}, "\x1B[17A"},
      {at(20, 9),    at(3, 9),   ADDRESSES, {}, {false, address, C::none, 4}, "\x1B[4d"},
      {at(20, 79),   at(20, 0),  ADDRESSES, {}, {false, none, C::carriage_return, 1}, "\r"},
      {at(4, 2),     at(4, 70),  ADDRESSES, {}, {false, none, C::forward, 5}, "\x1B[68C"},
      {at(4, 70),    at(4, 8),   ADDRESSES, {}, {false, none, C::address, 4}, "\x1B[9G"},
      {at(4, 70),    at(19, 8),  ADDRESSES, {}, {true, none, C::none, 7}, "\x1B[20;9H"},
      {at(4, 70),    at(0, 8),   ADDRESSES, {}, {true, none, C::none, 5}, "\x1B[;9H"},
      {at(4, 70),    at(4, 8),   PLAIN, {}, {false, none, C::return_then_forward, 5}, "\r\x1B[8C"},
      // Writing known cells again moves the cursor too.
      {at(10, 41),   at(10, 43), PLAIN, {2, NO_REWRITE}, {false, none, C::rewrite, 2}, ""},
      {at(10, 41),   at(10, 45), PLAIN, {4, NO_REWRITE}, {false, none, C::forward, 4}, "\x1B[4C"},
      {at(10, 41),   at(10, 45), PLAIN, {}, {false, none, C::forward, 4}, "\x1B[4C"},
      {at(10, 41),   at(11, 43), PLAIN, {2, NO_REWRITE}, {false, line_feeds, C::rewrite, 3}, "\n"},
      {at(10, 79),   at(11, 2),  PLAIN, {NO_REWRITE, 2}, {false, line_feeds, C::return_then_rewrite, 4}, "\n\r"},
      {at(10, 5),    at(10, 3),  PLAIN, {NO_REWRITE, 3}, {false, none, C::backspaces, 2}, "\b\b"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string input =
        "from " + describe(c.from) + " to " + describe(c.to) + (c.terminal.moves_to_column ? " with HPA and VPA" : "");
    const CursorMove move = cheapest_move(c.from, c.to, c.terminal, c.rewrites);
    // Compares the kind of move as well as the cost, so another move of equal length fails.
    EXPECT_EQ(move, c.move) << input << ": cost " << move.cost;
    // A new buffer for each case, so that its text holds the bytes of this move alone.
    auto out = std::make_unique<OutputBuffer>();
    append_move(*out, move, c.from, c.to);
    EXPECT_EQ(printable(out->text()), printable(c.bytes)) << input;
    // append_move leaves out the rewritten cells, so their number is added here, one byte each.
    // From 10,79 to 11,2 it writes LF and CR, then columns 0 and 1 are to be rewritten: 2 + 2 is
    // the cost of 4.
    const std::size_t rewritten = rewrites_cells(move) ? c.to.column - rewrite_start(move, c.from) : 0;
    EXPECT_EQ(out->text().size() + rewritten, move.cost) << input << ": the cost is not the bytes";
  }
}

}  // namespace
}  // namespace zaruz
