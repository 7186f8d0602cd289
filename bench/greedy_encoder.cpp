/*
 * Turns the picture a terminal shows into another by writing bytes for the cells that look
 * different. encode() drives it: it moves the cursor to such a cell, then either erases the rest
 * of the row or sets the pen and writes the character, perhaps with a repeat. cursor_move() and
 * sgr_change() build rival sequences as text and keep the shorter. shown_, pen_ and cursor_ change
 * along with the bytes and stand for the terminal's own state, so each result must reach the
 * terminal once and in order. An empty optional means that state is not known.
 */
#include "greedy_encoder.h"

#include <utility>

namespace zaruz::bench {
namespace {

using testing::ShownCell;
using testing::ShownColor;

// A blank is one byte, so a count of blanks can be compared directly with this length.
constexpr std::size_t ERASE_BYTES = 3;  // ESC [ K

// A count of 1 or less is left out, and the terminal then takes 1. A zero count would therefore
// still act once, so code that emits the result must pass at least 1.
std::string csi(int count, char letter) {
  std::string sequence = "\x1B[";
  if (count > 1) sequence.append(std::to_string(count));
  sequence.push_back(letter);
  return sequence;
}

// Positions count from 0 and CUP from 1; a first row or column is left out: {0, 79} gives ESC [ ;
// 80 H.
std::string absolute_move(Position to) {
  std::string move = "\x1B[";
  if (to.row > 0) move.append(std::to_string(to.row + 1));
  if (to.column > 0) move.append(";").append(std::to_string(to.column + 1));
  move.push_back('H');
  return move;
}

// A tie goes to `a`. The result may refer to a temporary argument, so it has to be copied within
// the same statement.
const std::string& shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

// 3x/4x or 9x/10x for the first sixteen palette entries, 38;5;n / 48;5;n past
// them, 38;2;r;g;b / 48;2;r;g;b for RGB, 39 / 49 for the default.
std::string color_parameter(const ShownColor& color, bool background) {
  switch (color.kind) {
    case ShownColor::Kind::default_color:
      return background ? "49" : "39";
    case ShownColor::Kind::indexed:
      if (color.index < 8) return std::to_string((background ? 40 : 30) + color.index);
      // Index 9 as a background gives 100 + 9 - 8 = 101.
      if (color.index < 16) return std::to_string((background ? 100 : 90) + color.index - 8);
      return (background ? "48;5;" : "38;5;") + std::to_string(color.index);
    case ShownColor::Kind::rgb: {
      std::string parameter = background ? "48;2" : "38;2";
      for (const unsigned shift : {16U, 8U, 0U}) {
        parameter.append(";").append(std::to_string((color.rgb >> shift) & 0xFFU));
      }
      return parameter;
    }
  }
  return "";
}

std::string sgr(const std::vector<std::string>& parameters) {
  std::string sequence = "\x1B[";
  for (std::size_t i = 0; i < parameters.size(); ++i) sequence.append(i > 0 ? ";" : "").append(parameters[i]);
  sequence.push_back('m');
  return sequence;
}

bool is_plain_blank(const ShownCell& cell) { return cell.character == U' ' && !cell.reverse; }

ShownCell drawn(char32_t character, const Pen& pen) {
  return {character, pen.foreground, pen.background, pen.bold, pen.blink, pen.reverse};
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

bool looks_same(const ShownCell& a, const ShownCell& b) {
  if (a.character != b.character || a.reverse != b.reverse || a.background != b.background) return false;
  // Character and reverse are equal by now, so testing `a` alone settles it for both.
  if (is_plain_blank(a)) return true;
  return a.foreground == b.foreground && a.bold == b.bold && a.blink == b.blink;
}

bool looks_same(const Picture& a, const Picture& b) {
  if (a.rows != b.rows || a.columns != b.columns || a.cursor.visible != b.cursor.visible) return false;
  if (a.cursor.visible && (a.cursor.row != b.cursor.row || a.cursor.column != b.cursor.column)) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    if (!looks_same(a.cells[i], b.cells[i])) return false;
  }
  return true;
}

Pen pen_of(const ShownCell& cell) { return {cell.foreground, cell.background, cell.bold, cell.blink, cell.reverse}; }

std::string sgr_change(const std::optional<Pen>& from, const Pen& to) {
  std::vector<std::string> reset{"0"};
  if (to.bold) reset.emplace_back("1");
  if (to.blink) reset.emplace_back("5");
  if (to.reverse) reset.emplace_back("7");
  if (to.foreground != ShownColor{}) reset.push_back(color_parameter(to.foreground, false));
  if (to.background != ShownColor{}) reset.push_back(color_parameter(to.background, true));
  if (!from) return sgr(reset);
  // Without this return the list of changes would be empty and sgr() would give ESC [ m, which
  // resets the pen.
  if (*from == to) return "";
  std::vector<std::string> changes;
  if (from->bold != to.bold) changes.emplace_back(to.bold ? "1" : "22");
  if (from->blink != to.blink) changes.emplace_back(to.blink ? "5" : "25");
  if (from->reverse != to.reverse) changes.emplace_back(to.reverse ? "7" : "27");
  if (from->foreground != to.foreground) changes.push_back(color_parameter(to.foreground, false));
  if (from->background != to.background) changes.push_back(color_parameter(to.background, true));
  return shorter(sgr(changes), sgr(reset));
}

std::string cursor_move(const std::optional<Position>& from, Position to) {
  const std::string absolute = absolute_move(to);
  if (!from) return absolute;
  if (*from == to) return "";
  std::string vertical;
  if (to.row > from->row) {
    const int lines = to.row - from->row;
    // Up to four lines go as line feeds: four feeds tie with the four bytes of ESC [ 4 B and the
    // first argument wins. This relies on a line feed keeping the column.
    vertical = shorter(std::string(static_cast<std::size_t>(lines), '\n'), csi(lines, 'B'));
  } else if (to.row < from->row) {
    vertical = csi(from->row - to.row, 'A');
  }
  std::string horizontal;
  if (to.column > from->column) {
    horizontal = csi(to.column - from->column, 'C');
  } else if (to.column < from->column) {
    const int back = from->column - to.column;
    horizontal = shorter(csi(back, 'D'), std::string(static_cast<std::size_t>(back), '\b'));
    // From column 40 to 1, CR and ESC [ C take four bytes where ESC [ 39 D takes five.
    std::string margin_first = "\r";
    if (to.column > 0) margin_first.append(csi(to.column, 'C'));
    horizontal = shorter(horizontal, margin_first);
  }
  // The absolute move wins ties: from {10, 1} to {15, 0}, ESC [ 16 H and ESC [ 5 B with a
  // backspace are both five bytes.
  return shorter(absolute, vertical + horizontal);
}

GreedyEncoder::GreedyEncoder(Picture start, bool erase_fills_background, bool repeats)
    : shown_(std::move(start)), erase_fills_background_(erase_fills_background), repeats_(repeats) {}

void GreedyEncoder::move(int row, int column, std::string& out) {
  out += cursor_move(cursor_, {row, column});
  cursor_ = Position{row, column};
}

// Takes the candidate that is cheapest to reach from the current pen. The list must not be empty,
// since `chosen` is dereferenced at the end; among equals the earliest wins.
void GreedyEncoder::set_pen(const std::vector<Pen>& candidates, std::string& out) {
  if (pen_) {
    for (const Pen& candidate : candidates) {
      if (candidate == *pen_) return;
    }
  }
  std::string best;
  const Pen* chosen = nullptr;
  for (const Pen& candidate : candidates) {
    const std::string change = sgr_change(pen_, candidate);
    if (chosen == nullptr || change.size() < best.size()) {
      best = change;
      chosen = &candidate;
    }
  }
  out += best;
  pen_ = *chosen;
}

bool GreedyEncoder::erases_rest_of_row(const Picture& wanted, int row, int column) const {
  const ShownCell& first = wanted.at(row, column);
  // Without background erase, EL leaves default-colored cells, so it cannot produce any other
  // background.
  if (!erase_fills_background_ && first.background != ShownColor{}) return false;
  std::size_t differing = 0;
  for (int c = column; c < wanted.columns; ++c) {
    const ShownCell& cell = wanted.at(row, c);
    if (!is_plain_blank(cell) || cell.background != first.background) return false;
    if (!looks_same(shown_.at(row, c), cell)) ++differing;
  }
  return differing > ERASE_BYTES;
}

// The cell at `column` must still look different in shown_. Cells inside the run that already look
// right are drawn again, but only the different ones count as saved bytes.
int GreedyEncoder::repeat_length(const Picture& wanted, int row, int column) const {
  if (!repeats_) return 1;
  const ShownCell& first = wanted.at(row, column);
  int length = 1;
  std::size_t differing = 0;
  for (int c = column; c < wanted.columns && looks_same(wanted.at(row, c), first); ++c) {
    if (looks_same(shown_.at(row, c), wanted.at(row, c))) continue;
    ++differing;
    length = c + 1 - column;
  }
  std::string glyph;
  testing::append_utf8(glyph, first.character);
  // For a one-byte character, five different cells in a row tie at 1 + 4 bytes and are written
  // singly; six are repeated.
  return glyph.size() + csi(length - 1, 'b').size() < glyph.size() * differing ? length : 1;
}

// `wanted` must have the size of the picture given to the constructor, because its rows and
// columns also index shown_.
std::string GreedyEncoder::encode(const Picture& wanted) {
  std::string out;
  // An empty optional compares unequal to false, so an unknown visibility also sends the sequence.
  if (!wanted.cursor.visible && cursor_visible_ != false) {
    out += "\x1B[?25l";
    cursor_visible_ = false;
  }
  for (int row = 0; row < wanted.rows; ++row) {
    for (int column = 0; column < wanted.columns; ++column) {
      const ShownCell& cell = wanted.at(row, column);
      if (looks_same(shown_.at(row, column), cell)) continue;
      // A plain blank needs only its background: the pen keeps whatever else it has.
      std::vector<Pen> pens{pen_of(cell)};
      if (is_plain_blank(cell) && pen_) {
        Pen kept = *pen_;
        kept.background = cell.background;
        // A reversed blank would show the foreground color.
        kept.reverse = false;
        pens.push_back(kept);
      }
      move(row, column, out);
      if (erases_rest_of_row(wanted, row, column)) {
        // The pen comes before EL because the erased cells take their background from it.
        set_pen(pens, out);
        out += "\x1B[K";
        // Bold and blink go with the colors into erased cells, or not, as terminals
        // differ; on a blank without reverse video they do not show either way.
        for (int c = column; c < wanted.columns; ++c) shown_.at(row, c) = drawn(U' ', *pen_);
        // EL does not move the cursor, so cursor_ stays at the first erased cell.
        break;
      }
      set_pen(pens, out);
      testing::append_utf8(out, cell.character);
      // This has to come before shown_ is updated, or the cell just written would no longer count
      // as different.
      const int length = repeat_length(wanted, row, column);
      if (length > 1) out += csi(length - 1, 'b');
      for (int c = column; c < column + length; ++c) shown_.at(row, c) = drawn(cell.character, *pen_);
      column += length - 1;
      // Terminals differ, too, in whether a REP up to the last column leaves a
      // pending wrap there.
      const bool repeated_to_the_end = length > 1 && column + 2 >= wanted.columns;
      // `column` is now the last cell drawn. At 80 columns, a repeat ending in column 78 or 79
      // makes the position unknown, while a single character in column 78 leaves it known as 79.
      if (column + 1 < wanted.columns && !repeated_to_the_end) {
        cursor_ = Position{row, column + 1};
      } else {
        cursor_.reset();
      }
    }
  }
  if (wanted.cursor.visible) {
    move(wanted.cursor.row, wanted.cursor.column, out);
    if (cursor_visible_ != true) out += "\x1B[?25h";
    cursor_visible_ = true;
  }
  // The cells were updated as they were written. For a hidden cursor this is only the wanted
  // position, and cursor_ keeps the real one.
  shown_.cursor = wanted.cursor;
  return out;
}

}  // namespace zaruz::bench
