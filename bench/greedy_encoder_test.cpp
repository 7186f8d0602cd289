// The benchmark's yardstick must be a real encoding and as short as it claims: its
// bytes are fed to libvterm here and compared with the pictures they stand for, and
// its SGR changes and moves with the shortest sequences by hand.
#include "greedy_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zaruz::bench {
namespace {

using testing::indexed_color;
using testing::rgb_color;
using testing::ShownCell;
using testing::ShownColor;
using testing::VtermDisplay;

// Blink and reverse stay off; tests that need them set them on the result.
Pen pen(ShownColor foreground, ShownColor background, bool bold = false) { return {foreground, background, bold}; }

ShownCell cell(char32_t character, const Pen& p) {
  return {character, p.foreground, p.background, p.bold, p.blink, p.reverse};
}

// Text for failure messages. The code point is printed in decimal, so U'A' reads U+65.
std::string describe(const ShownCell& c) {
  return "U+" + std::to_string(static_cast<unsigned>(c.character)) + " " + testing::describe(c.foreground) + " on " +
         testing::describe(c.background) + (c.bold ? " bold" : "") + (c.blink ? " blink" : "") +
         (c.reverse ? " reverse" : "");
}

// Each case is settled by length. Turning bold off alone takes five bytes as ESC [ 22 m but four
// as a reset; once two colors must survive, the reset has to set them again and 22 wins.
TEST(SgrChange, IsTheShortestSequence) {
  struct Case {
    const char* name;
    // Empty stands for a terminal whose pen is not known, where only a reset is possible.
    std::optional<Pen> from;
    Pen to;
    std::string shortest;
  };
  const Pen plain;
  Pen reverse;
  reverse.reverse = true;
  Pen blinking = pen(indexed_color(3), indexed_color(0));
  blinking.blink = true;
  // clang-format off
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
      {"bold off, colors kept", pen(indexed_color(1), indexed_color(2), true), pen(indexed_color(1), indexed_color(2)),
       "\x1B[22m"},
      {"reverse on", plain, reverse, "\x1B[7m"},
      {"blink and colors", plain, blinking, "\x1B[5;33;40m"},
      {"back to default colors", pen(indexed_color(1), indexed_color(2)), pen({}, indexed_color(2)), "\x1B[39m"},
      {"unknown pen", std::nullopt, pen(indexed_color(15), indexed_color(1), true), "\x1B[0;1;97;41m"},
      {"unknown pen to default", std::nullopt, plain, "\x1B[0m"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(sgr_change(c.from, c.to), c.shortest) << c.name;
}

// From {7, 2} to {10, 0}, three line feeds and a CR make four bytes against five for ESC [ 11 H.
// From {20, 70} to {2, 3} the absolute move's six bytes beat going up 18 rows and across
// separately.
TEST(CursorMove, IsTheShortestOfAbsoluteAndRelativeMoves) {
  struct Case {
    std::optional<Position> from;
    Position to;
    std::string shortest;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {Position{5, 5}, {5, 5}, ""},
      {Position{0, 0}, {0, 1}, "\x1B[C"},
      {Position{0, 0}, {0, 30}, "\x1B[30C"},
      {Position{7, 2}, {10, 0}, "\n\n\n\r"},
      {Position{10, 1}, {15, 0}, "\x1B[16H"},
      {Position{5, 10}, {5, 8}, "\b\b"},
      {Position{5, 40}, {5, 0}, "\r"},
      {Position{5, 40}, {5, 1}, "\r\x1B[C"},
      {Position{3, 0}, {0, 0}, "\x1B[H"},
      {Position{20, 70}, {2, 3}, "\x1B[3;4H"},
      {Position{2, 3}, {3, 3}, "\n"},
      {Position{9, 3}, {7, 3}, "\x1B[2A"},
      {std::nullopt, {0, 0}, "\x1B[H"},
      {std::nullopt, {24, 0}, "\x1B[25H"},
      {std::nullopt, {0, 79}, "\x1B[;80H"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The cases have no names, so the two positions identify a failure.
    const std::string from = c.from ? std::to_string(c.from->row) + "," + std::to_string(c.from->column) : "unknown";
    EXPECT_EQ(cursor_move(c.from, c.to), c.shortest) << "from " << from << " to " << c.to.row << "," << c.to.column;
  }
}

TEST(LooksSame, APlainBlankShowsOnlyItsBackground) {
  const Pen white_on_blue = pen(indexed_color(7), indexed_color(4));
  // Differs from the white blank in foreground and boldness but shares its background, so the two
  // must look the same.
  ShownCell bold_blank = cell(U' ', pen(indexed_color(1), indexed_color(4), true));
  EXPECT_TRUE(looks_same(cell(U' ', white_on_blue), bold_blank));
  EXPECT_FALSE(looks_same(cell(U' ', white_on_blue), cell(U' ', pen(indexed_color(7), indexed_color(5)))));
  // The same differences on a letter do show, first the foreground and then boldness.
  EXPECT_FALSE(looks_same(cell(U'A', white_on_blue), cell(U'A', pen(indexed_color(1), indexed_color(4)))));
  EXPECT_FALSE(looks_same(cell(U'A', white_on_blue), cell(U'A', pen(indexed_color(7), indexed_color(4), true))));
  ShownCell reversed = cell(U' ', white_on_blue);
  reversed.reverse = true;
  ShownCell reversed_red = reversed;
  reversed_red.foreground = indexed_color(1);
  EXPECT_FALSE(looks_same(reversed, reversed_red)) << "a reversed blank shows its foreground";
  EXPECT_FALSE(looks_same(reversed, cell(U' ', white_on_blue)));
}

// Everything hidden, so that the bytes are the cells' alone.
Picture hidden_cursor(Picture picture) {
  // The parameter is a copy, so the caller's picture keeps its cursor. With the cursor hidden,
  // encode() adds no final move.
  picture.cursor.visible = false;
  return picture;
}

TEST(GreedyEncoder, WritesChangedCellsAndErasesBlankRowEnds) {
  const Pen white_on_blue = pen(indexed_color(7), indexed_color(4));
  const Pen red_on_blue = pen(indexed_color(1), indexed_color(4));
  Picture wanted = hidden_cursor(blank_picture(3, 80));
  for (int column = 0; column < 80; ++column) wanted.at(0, column) = cell(U' ', white_on_blue);
  wanted.at(0, 0) = cell(U'A', white_on_blue);
  wanted.at(0, 1) = cell(U'\u2550', white_on_blue);
  wanted.at(1, 0) = cell(U'X', red_on_blue);
  // These blanks ask for a white foreground between two red letters. The encoder may write them
  // with the red pen, since only their blue background shows.
  wanted.at(1, 1) = cell(U' ', white_on_blue);
  wanted.at(1, 2) = cell(U' ', white_on_blue);
  wanted.at(1, 3) = cell(U'Y', red_on_blue);

  // After the EL the cursor is still at {0, 2}, so line feed and CR, two bytes, lead to X. That X
  // needs only its foreground changed, as the background is blue already.
  GreedyEncoder encoder(blank_picture(3, 80), true);
  EXPECT_EQ(encoder.encode(wanted),
            "\x1B[?25l"
            "\x1B[H\x1B[0;37;44mA\u2550\x1B[K"
            "\n\r\x1B[31mX  Y")
      << "the row's end is one EL; the blanks between X and Y need no pen of their own";
  // The blanks are held with the pen that drew them, not the one asked for, and must still count
  // as unchanged.
  EXPECT_EQ(encoder.encode(wanted), "") << "nothing changed";

  // The Y left the cursor at {1, 4}; a line feed and a CR reach {2, 0}, and only then is the
  // cursor shown.
  wanted.cursor = {2, 0, true};
  EXPECT_EQ(encoder.encode(wanted), "\n\r\x1B[?25h");
}

TEST(GreedyEncoder, WithoutBackgroundEraseErasesOnlyDefaultBlanks) {
  Picture start = blank_picture(2, 80);
  // The red background makes the default blanks wanted in the second row look different, so that
  // they have to be erased.
  for (ShownCell& each : start.cells) each = cell(U' ', pen({}, indexed_color(1)));
  Picture wanted = hidden_cursor(start);
  for (int column = 0; column < 80; ++column) {
    wanted.at(0, column) = cell(U' ', pen({}, indexed_color(4)));
    wanted.at(1, column) = cell(U' ', {});
  }
  wanted.at(0, 0) = cell(U'A', pen({}, indexed_color(4)));
  wanted.at(1, 0) = cell(U'B', {});
  const std::string first_row =
      "\x1B[?25l"
      "\x1B[H\x1B[0;44mA";
  // This part is the same for both encoders: its blanks have the default background, which EL can
  // give on either terminal.
  const std::string second_row = "\x1B[0mB\x1B[K";
  // With background erase, the cursor waits at {0, 1} after the EL, and a line feed and a
  // backspace reach the next row.
  EXPECT_EQ(GreedyEncoder(start, true).encode(wanted), first_row +
                                                           "\x1B[K"
                                                           "\n\b" +
                                                           second_row);
  // Here the 79 blanks are written out. The last one fills the right margin, so the cursor is
  // unknown and a CUP has to follow.
  EXPECT_EQ(GreedyEncoder(start, false).encode(wanted), first_row + std::string(79, ' ') + "\x1B[2H" + second_row);
}

TEST(GreedyEncoder, RepeatsARunOnlyWhereTheTerminalListsRep) {
  const Pen white_on_blue = pen(indexed_color(7), indexed_color(4));
  Picture start = blank_picture(2, 80);
  // Every cell of the row differs from the wanted line, so the whole row can be one repeat: 3 + 5
  // bytes instead of 240.
  for (int column = 0; column < 80; ++column) start.at(0, column) = cell(U'=', white_on_blue);
  Picture wanted = hidden_cursor(start);
  for (int column = 0; column < 80; ++column) wanted.at(0, column) = cell(U'\u2550', white_on_blue);
  for (int column = 0; column < 80; ++column) wanted.at(1, column) = cell(U' ', white_on_blue);
  wanted.at(1, 0) = cell(U'A', white_on_blue);
  // The letter in the last column stops the blanks from being the row's end. Their repeat ends in
  // column 78, which already makes the cursor unknown, hence the CUP before B.
  wanted.at(1, 79) = cell(U'B', white_on_blue);
  std::string rule;
  for (int column = 0; column < 80; ++column) rule += "\u2550";
  EXPECT_EQ(GreedyEncoder(start, false, true).encode(wanted),
            "\x1B[?25l"
            "\x1B[H\x1B[0;37;44m\u2550\x1B[79b"
            "\x1B[2HA \x1B[77b\x1B[2;80HB")
      << "after a REP to the last column the cursor is not known";
  // Written singly, the blanks leave the cursor known, so B follows without a move.
  EXPECT_EQ(GreedyEncoder(start, false, false).encode(wanted),
            "\x1B[?25l"
            "\x1B[H\x1B[0;37;44m" +
                rule + "\x1B[2HA" + std::string(78, ' ') + "B");

  Picture partly = hidden_cursor(wanted);
  // Columns 10, 11 and 13 differ while 12 is already right. The run spans all four: the character
  // and ESC [ 3 b take seven bytes against nine for three characters.
  partly.at(0, 10) = cell(U'=', white_on_blue);
  partly.at(0, 11) = cell(U'=', white_on_blue);
  partly.at(0, 13) = cell(U'=', white_on_blue);
  GreedyEncoder encoder(partly, false, true);
  EXPECT_EQ(encoder.encode(hidden_cursor(wanted)), "\x1B[?25l\x1B[;11H\x1B[0;37;44m\u2550\x1B[3b")
      << "the run ends at the last cell that looks different";
}

TEST(GreedyEncoder, JumpsByTheCheapestMoveAndNeverPastTheRightMargin) {
  const Pen yellow_on_blue = pen(indexed_color(226), indexed_color(19));
  Picture before = hidden_cursor(blank_picture(25, 80));
  for (ShownCell& each : before.cells) each = cell(U'R', yellow_on_blue);
  Picture after = before;
  // The letter stays the same, so only the foreground makes these cells look different.
  const ShownCell changed = cell(U'R', pen(indexed_color(231), indexed_color(19)));
  // The first cell is at the right margin, so the second needs a CUP although it is the next one
  // in order. From {4, 1} to {7, 0} both ways cost four bytes and CUP wins the tie; from {7, 1} to
  // {10, 0} CUP grows to five and the line feeds win.
  for (const Position at : {Position{3, 79}, Position{4, 0}, Position{7, 0}, Position{10, 0}, Position{15, 0}}) {
    after.at(at.row, at.column) = changed;
  }

  GreedyEncoder encoder(before, true);
  EXPECT_EQ(encoder.encode(after),
            "\x1B[?25l"
            "\x1B[4;80H\x1B[0;38;5;231;48;5;19mR"
            "\x1B[5HR"
            "\x1B[8HR"
            "\n\n\n\bR"
            "\x1B[16HR");
}

// A small deterministic generator, so that a failure can be replayed.
class Steps {
 public:
  // Gives 0 to `below` - 1, so `below` must be positive. The unsigned state wraps around by
  // definition, and the shift drops the low bits, which repeat soonest in a generator of this
  // kind.
  int next(int below) {
    state_ = state_ * 1664525U + 1013904223U;
    return static_cast<int>((state_ >> 8) % static_cast<unsigned>(below));
  }

 private:
  // The fixed start gives every new Steps the same sequence.
  std::uint32_t state_ = 4321;
};

// Screens of the kind the benchmark reads back: text in a few pens, box lines,
// blank row ends in one background, now and then reverse video or blink.
Picture random_picture(Steps& steps, Picture picture) {
  std::vector<Pen> pens = {
      {},
      pen(indexed_color(7), indexed_color(4)),
      pen(indexed_color(15), indexed_color(1), true),
      pen(indexed_color(231), indexed_color(19)),
      pen(rgb_color(0xFFFF55), rgb_color(0x0000AA)),
      pen(indexed_color(0), indexed_color(7)),
  };
  // push_back may be given an element of the same vector, even when it has to reallocate. The copy
  // is then changed through back(), leaving pens[1] as it was.
  pens.push_back(pens[1]);
  pens.back().reverse = true;
  pens.push_back(pens[3]);
  pens.back().blink = true;
  // The no-break space is not a plain blank to the encoder and must not be erased as one. The
  // array's size has to match the 8 used to index it below.
  const char32_t characters[] = {U'A', U'x', U' ', U' ', U'\u2550', U'\u2502', U'\u00A0', U'\u263A'};
  // There may be no change at all, and the same row can be drawn more than once.
  for (int changes = steps.next(picture.rows); changes > 0; --changes) {
    const int row = steps.next(picture.rows);
    const Pen& base = pens[static_cast<std::size_t>(steps.next(static_cast<int>(pens.size())))];
    // The extra 1 lets text reach the right margin. When the start column lies at or past this
    // value, only blanks are written.
    const int text_until = steps.next(picture.columns + 1);
    for (int column = steps.next(picture.columns); column < picture.columns; ++column) {
      if (column >= text_until) {
        picture.at(row, column) = cell(U' ', base);
        continue;
      }
      const Pen& p =
          steps.next(4) == 0 ? pens[static_cast<std::size_t>(steps.next(static_cast<int>(pens.size())))] : base;
      picture.at(row, column) = cell(characters[steps.next(8)], p);
    }
  }
  // Braces evaluate their elements from left to right, so the generator is called in a fixed
  // order. The cursor is visible two times in three.
  picture.cursor = {steps.next(picture.rows), steps.next(picture.columns), steps.next(3) != 0};
  return picture;
}

TEST(GreedyEncoder, ItsBytesMakeLibvtermShowEveryPicture) {
  struct Setup {
    // Position serves as a size here: `row` holds the number of rows and `column` that of columns.
    Position size;
    bool erase_fills_background;
    bool repeats;
  };
  // At 25 by 80, background erase and REP are tried in all four combinations.
  for (const Setup& setup : {Setup{{25, 80}, true, false}, Setup{{25, 80}, false, false}, Setup{{6, 20}, true, false},
                             Setup{{25, 80}, true, true}, Setup{{25, 80}, false, true}}) {
    const Position size = setup.size;
    VtermDisplay display(size.row, size.column);
    GreedyEncoder encoder(blank_picture(size.row, size.column), setup.erase_fills_background, setup.repeats);
    Steps steps;
    Picture wanted = blank_picture(size.row, size.column);
    for (int round = 0; round < 80; ++round) {
      // Each picture grows out of the last one, so the encoder has to work from partly matching
      // screens.
      wanted = random_picture(steps, wanted);
      // The encoder and the display live through all rounds, so an error in the tracked pen or
      // cursor can surface in a later one.
      display.feed(encoder.encode(wanted));
      const Picture shown = picture_of(display);
      const std::string when = "round " + std::to_string(round) + " on " + std::to_string(size.column) + "x" +
                               std::to_string(size.row) + (setup.erase_fills_background ? " with" : " without") +
                               " background erase" + (setup.repeats ? ", with REP" : "");
      ASSERT_TRUE(looks_same(shown, wanted)) << when;
      for (std::size_t i = 0; i < shown.cells.size(); ++i) {
        // The encoder's own picture is checked too, because the next round's differences are taken
        // from it.
        ASSERT_TRUE(looks_same(shown.cells[i], encoder.shown().cells[i]))
            << when << ", cell " << i << ": " << describe(shown.cells[i]) << " where the encoder holds "
            << describe(encoder.shown().cells[i]);
      }
      // A line feed in the bottom row or a wrap past its last cell would push a row out here.
      ASSERT_TRUE(display.scrollback().empty()) << when << ": the encoder scrolled the terminal";
    }
  }
}

}  // namespace
}  // namespace zaruz::bench
