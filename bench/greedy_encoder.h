#pragma once

// The yardstick of the benchmark's bytes: a plain greedy encoder that takes a
// terminal from what it shows to the next picture. It is no lower bound (a cleverer
// writer can beat it) but a real encoding; the benchmark feeds its bytes to a second
// libvterm terminal and checks that it shows what the program's terminal shows.
//
// Row by row, left to right, every cell that looks different is written, except
// that where the rest of a row is blanks of one background and more than three of
// them look different, one EL erases them (with a pen without reverse video, which
// terminals differ in giving the erased cells). Each jump is the cheapest single
// move of CUP, CUU/CUD, line feeds, CUF/CUB, CR, CR then CUF and backspaces, each
// pen change the shorter of changing what differs and a reset that sets all that is
// not default. After the right margin's cell the next move is a CUP, since
// terminals differ in how they hold the pending wrap there. The cursor's visibility
// is set once it is known to differ. On a terminal that does not erase in the
// current background (no "bce" in terminfo) only blanks of the default background
// are erased. Where terminfo lists REP ("rep"), a run of cells that look alike,
// up to the last of them that looks different, goes out as its character and one
// REP, when that is shorter than the characters that look different.

#include <optional>
#include <string>
#include <vector>

#include "vterm_display.h"

namespace zaruz::bench {

// What a terminal shows: its cells row by row and its cursor.
struct Picture {
  int rows = 0;
  int columns = 0;
  std::vector<testing::ShownCell> cells;
  testing::ShownCursor cursor;
  [[nodiscard]] const testing::ShownCell& at(int row, int column) const {
    return cells[static_cast<std::size_t>(row * columns + column)];
  }
  testing::ShownCell& at(int row, int column) { return cells[static_cast<std::size_t>(row * columns + column)]; }
};

Picture picture_of(const testing::VtermDisplay& display);
// A terminal that shows nothing: blanks in the default colors.
Picture blank_picture(int rows, int columns);

// What a user can tell apart: a blank without reverse video shows only its
// background.
bool looks_same(const testing::ShownCell& a, const testing::ShownCell& b);
// Every cell looks the same, and so does the cursor (where it is, when visible).
bool looks_same(const Picture& a, const Picture& b);

// The attributes SGR sets; a cell's character is not part of them.
struct Pen {
  testing::ShownColor foreground;
  testing::ShownColor background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

Pen pen_of(const testing::ShownCell& cell);

// The shortest SGR sequence that turns pen `from` into `to`; with no `from` (the
// terminal's pen unknown) a reset that sets everything. Empty when they are equal.
std::string sgr_change(const std::optional<Pen>& from, const Pen& to);

struct Position {
  int row = 0;
  int column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The shortest move from `from` to `to` of those named above; with no `from` a CUP.
std::string cursor_move(const std::optional<Position>& from, Position to);

class GreedyEncoder {
 public:
  // A terminal that shows `start`, its pen, cursor and cursor visibility unknown.
  GreedyEncoder(Picture start, bool erase_fills_background, bool repeats = false);

  // The bytes that take the terminal from what it shows to `wanted`.
  std::string encode(const Picture& wanted);

  // What the terminal shows after the bytes so far: the cells as libvterm holds
  // them, up to what does not show, and the cursor as wanted.
  [[nodiscard]] const Picture& shown() const { return shown_; }

 private:
  void move(int row, int column, std::string& out);
  void set_pen(const std::vector<Pen>& candidates, std::string& out);
  [[nodiscard]] bool erases_rest_of_row(const Picture& wanted, int row, int column) const;
  // How many cells from `column` on one REP draws with the cell there; 1 for none.
  [[nodiscard]] int repeat_length(const Picture& wanted, int row, int column) const;

  Picture shown_;
  bool erase_fills_background_;
  bool repeats_;
  std::optional<Pen> pen_;
  std::optional<Position> cursor_;
  std::optional<bool> cursor_visible_;
};

}  // namespace zaruz::bench
