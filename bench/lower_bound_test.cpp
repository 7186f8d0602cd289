// The benchmark's lower bounds decide whether a goal is met, so their prices of an
// SGR change and a cursor move are checked here against the sequences themselves.
#include "lower_bound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zaruz::bench {
namespace {

using testing::indexed_color;
using testing::rgb_color;
using testing::ShownCell;

// The character and the attributes not set here keep ShownCell's defaults, so two pens differ only
// in their colors and boldness.
ShownCell pen(testing::ShownColor foreground, testing::ShownColor background, bool bold = false) {
  ShownCell cell;
  cell.foreground = foreground;
  cell.background = background;
  cell.bold = bold;
  return cell;
}

TEST(SgrCost, IsTheLengthOfTheShortestSequence) {
  struct Case {
    const char* name;
    ShownCell from;
    ShownCell to;
    std::string shortest;
  };
  const ShownCell plain;
  const std::vector<Case> cases = {
      {"same pen", pen(indexed_color(248), indexed_color(19)), pen(indexed_color(248), indexed_color(19)), ""},
      {"256-color foreground", pen(indexed_color(248), indexed_color(19)), pen(indexed_color(231), indexed_color(19)),
       "\x1B[38;5;231m"},
      {"both colors", plain, pen(indexed_color(248), indexed_color(19)), "\x1B[38;5;248;48;5;19m"},
      {"ANSI foreground", plain, pen(indexed_color(1), {}), "\x1B[31m"},
      {"bright ANSI background", plain, pen({}, indexed_color(9)), "\x1B[101m"},
      {"RGB foreground", plain, pen(rgb_color(0xFFFF55), {}), "\x1B[38;2;255;255;85m"},
      {"reset beats undoing each", pen(indexed_color(1), indexed_color(2), true), plain, "\x1B[0m"},
      {"bold off", pen({}, {}, true), plain, "\x1B[0m"},
  };
  // Only lengths are compared, so another sequence of the same length would pass too. The
  // 256-color foreground case expects 11 bytes; the ANSI one expects 5, where the 256-color form
  // of color 1 would take 9.
  for (const Case& c : cases) EXPECT_EQ(sgr_cost(c.from, c.to), c.shortest.size()) << c.name;
}

TEST(MoveCost, IsTheCheapestOfAbsoluteAndRelativeMoves) {
  struct Case {
    int row, column, to_row, to_column;
    std::string shortest;
  };
  // Rows and columns count from 0 here but from 1 in CUP. From (7, 1) to (10, 0) three LFs and a
  // CR take 4 bytes against CUP's 5; from (10, 1) to (15, 0) five LFs and a CR would take 6, so
  // CUP wins. LF is priced as keeping the column, as the last case shows.
  const std::vector<Case> cases = {
      {5, 5, 5, 5, ""},
      {0, 0, 0, 1, "\x1B[C"},
      {0, 0, 0, 30, "\x1B[30C"},
      {7, 1, 10, 0, "\n\n\n\r"},
      {10, 1, 15, 0, "\x1B[16H"},
      {5, 10, 5, 8, "\b\b"},
      {5, 40, 5, 0, "\r"},
      {3, 0, 0, 0, "\x1B[H"},
      {20, 70, 2, 3, "\x1B[3;4H"},
      {2, 3, 3, 3, "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_cost(c.row, c.column, c.to_row, c.to_column), c.shortest.size())
        << "from " << c.row << "," << c.column << " to " << c.to_row << "," << c.to_column;
  }
}

Picture filled(ShownCell cell) {
  Picture picture = blank_picture(25, 80);
  for (ShownCell& each : picture.cells) each = cell;
  return picture;
}

TEST(LowerBound, ThreeScatteredCellsPayTheirCharactersOneSgrAndTheirJumps) {
  ShownCell old_pen = pen(indexed_color(226), indexed_color(19));
  old_pen.character = U'R';
  Picture before = filled(old_pen);
  // `after` is copied from `before` with this cursor, so no visibility change is due.
  before.cursor = {24, 0, false};
  Picture after = before;
  ShownCell new_pen = old_pen;
  new_pen.foreground = indexed_color(231);
  for (const int row : {7, 10, 15}) after.cells[static_cast<std::size_t>(row * 80)] = new_pen;

  const LowerBound bound = lower_bound(before, after, true);
  EXPECT_EQ(bound.changed_cells, 3U);
  EXPECT_EQ(bound.character_bytes, 3U);
  EXPECT_EQ(bound.attribute_bytes, std::string("\x1B[38;5;231m").size());
  // Each written character leaves the cursor in column 1, so the jumps cost 4, 4 and 5 bytes, 13
  // in all. Nothing is expected for a return to the cursor's place at (24, 0) after the last cell.
  EXPECT_EQ(bound.move_bytes, std::string("\x1B[8H" "\n\n\n\r" "\x1B[16H").size());
  EXPECT_EQ(bound.cursor_bytes, 0U);
}

TEST(LowerBound, AWholeScreenFromBlankNeedsOneMoveAndAutowrapCarriesTheRest) {
  ShownCell box = pen(indexed_color(248), indexed_color(19));
  box.character = U'\u2550';  // three bytes in UTF-8
  Picture after = filled(box);
  after.cursor.visible = false;

  // All 25 x 80 = 2000 cells change, at 3 bytes each. The unknown cursor forces an absolute first
  // move, 3 bytes to the top left; the 24 row changes after it add nothing to the moves.
  const LowerBound bound = lower_bound(blank_picture(25, 80), after, false);
  EXPECT_EQ(bound.changed_cells, 2000U);
  EXPECT_EQ(bound.character_bytes, 6000U);
  EXPECT_EQ(bound.attribute_bytes, std::string("\x1B[38;5;248;48;5;19m").size());
  EXPECT_EQ(bound.move_bytes, std::string("\x1B[H").size());
  EXPECT_EQ(bound.cursor_bytes, std::string("\x1B[?25l").size());
}

TEST(LowerBound, NothingChangedCostsNothing) {
  const Picture picture = filled(pen(indexed_color(248), indexed_color(19)));
  EXPECT_EQ(lower_bound(picture, picture, true).total(), 0U);
}

}  // namespace
}  // namespace zaruz::bench
