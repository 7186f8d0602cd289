#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zaruz::testing {

// What a picture from screen_svg shows in each cell, read back from its SVG text.
struct PictureCell {
  std::string background;  // "#RRGGBB" of the rect that covers the cell
  std::string foreground;  // fill of the text that draws the cell; empty when none does
  char32_t glyph = U' ';   // blank when no text draws the cell
};

struct Picture {
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<PictureCell> cells;
  std::size_t rects = 0;
  std::size_t texts = 0;
  int cursor_row = -1;  // -1 when no cursor is drawn
  std::string cursor_fill;
  std::vector<std::string> problems;  // what does not parse, or cells covered twice or never

  [[nodiscard]] const PictureCell& at(std::size_t row, std::size_t column) const {
    return cells[row * columns + column];
  }
};

// Reads the picture back from its <svg> size, <rect> and <text> elements.
Picture parse_picture(const std::string& svg);

}  // namespace zaruz::testing
