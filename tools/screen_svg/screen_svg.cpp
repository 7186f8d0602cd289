/*
 * Builds the picture as one growing string that the append helpers extend in document order.
 * render_svg cuts the cells into rows and writes backgrounds first, then text, then the cursor,
 * because SVG paints later elements over earlier ones. Within a row, neighbouring cells are merged
 * into runs by color, while each glyph in a text run keeps its own x. The text group is stretched
 * in height, so its y values use another unit than the rectangles. screen_from_video_buffer is a
 * separate step that fills a screen from raw bytes before rendering.
 */
#include "screen_svg/screen_svg.h"

#include "texts/cp437.h"

namespace zaruz::screen_svg {
namespace {

// Fonts with every glyph of code page 437 come first. The size makes DejaVu's advance
// one cell wide, and the text is stretched by 5/4 in height (a PC's glyphs are tall
// too) so that its box-drawing glyphs fill the cell and lines join across rows;
// text y positions are therefore in units of 4/5 of the picture's.
constexpr std::string_view FONT_FAMILY = "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace";
constexpr std::string_view FONT_SIZE = "16.6";
constexpr std::string_view TEXT_STRETCH = "scale(1 1.25)";
// 20 * 4 / 5 = 16 is exact, and stretched by 1.25 it is 20 again. A CELL_HEIGHT that is no
// multiple of 5 would be rounded here, and text would drift from its background row by row.
constexpr std::size_t TEXT_ROW_HEIGHT = CELL_HEIGHT * 4 / 5;
constexpr std::size_t BASELINE = 12;
constexpr std::size_t CURSOR_HEIGHT = 2;

// Writes one to three bytes, so `point` must not exceed U+FFFF. U+2588, for example, becomes E2 96
// 88.
void append_utf8(std::string& out, char32_t point) {
  const auto code = static_cast<std::uint32_t>(point);
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
  }
}

void append_escaped(std::string& out, char32_t point) {
  switch (point) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      append_utf8(out, point);
  }
}

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '"') {
      out += "&quot;";
    } else {
      // Going through unsigned char keeps a byte of 0x80 or more from becoming negative where char
      // is signed, and then a huge code point.
      append_escaped(out, static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
  }
}

char32_t glyph_of(const Cell& cell) { return CP437_GLYPHS[cell.character]; }
bool is_blank(const Cell& cell) { return glyph_of(cell) == U' ' || glyph_of(cell) == U'\u00A0'; }

void append_number_attribute(std::string& out, std::string_view name, std::size_t value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += std::to_string(value);
  out += '"';
}

void append_rect(std::string& out, std::size_t x, std::size_t y, std::size_t width, std::size_t height,
                 std::uint8_t color) {
  out += "<rect";
  append_number_attribute(out, "x", x);
  append_number_attribute(out, "y", y);
  append_number_attribute(out, "width", width);
  append_number_attribute(out, "height", height);
  out += " fill=\"" + color_hex(color) + "\"/>\n";
}

void append_background_row(std::string& out, std::span<const Cell> row, std::size_t y) {
  for (std::size_t start = 0; start < row.size();) {
    const std::uint8_t color = background_of(row[start].attribute);
    // The blink bit is already masked out, so attributes 0x1F and 0x9F share one run of background
    // 1.
    std::size_t end = start + 1;
    while (end < row.size() && background_of(row[end].attribute) == color) ++end;
    append_rect(out, start * CELL_WIDTH, y, (end - start) * CELL_WIDTH, CELL_HEIGHT, color);
    start = end;
  }
}

// The end (one past the last non-blank cell) of the run of `color` that starts at
// the non-blank cell `start`.
std::size_t run_end(std::span<const Cell> row, std::size_t start, std::uint8_t color) {
  std::size_t end = start + 1;
  // Blanks are passed over without moving `end`; they join the run only when a later glyph of the
  // same color follows. For "AB  C" starting at A the result is 5 if C has A's color and 2 if it
  // differs.
  for (std::size_t next = end; next < row.size(); ++next) {
    if (is_blank(row[next])) continue;
    if (foreground_of(row[next].attribute) != color) break;
    end = next + 1;
  }
  return end;
}

// `run` must not be empty, since its first cell supplies the color. Each cell adds one x and one
// character, which keeps the two in step: two cells from column 3 get x values 30 and 40.
void append_text_run(std::string& out, std::span<const Cell> run, std::size_t first_column, std::size_t row) {
  out += "<text x=\"";
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i != 0) out += ' ';
    out += std::to_string((first_column + i) * CELL_WIDTH);
  }
  out += '"';
  // Row 3 gives 3 * 16 + 12 = 60, which the stretch turns into 75, inside the cell row from 60 to
  // 80.
  append_number_attribute(out, "y", row * TEXT_ROW_HEIGHT + BASELINE);
  out += " fill=\"" + color_hex(foreground_of(run.front().attribute)) + "\">";
  for (const Cell& cell : run) append_escaped(out, glyph_of(cell));
  out += "</text>\n";
}

void append_text_row(std::string& out, std::span<const Cell> cells, std::size_t row) {
  for (std::size_t start = 0; start < cells.size();) {
    if (is_blank(cells[start])) {
      ++start;
      continue;
    }
    const std::size_t end = run_end(cells, start, foreground_of(cells[start].attribute));
    append_text_run(out, cells.subspan(start, end - start), start, row);
    start = end;
  }
}

// Drawn outside the stretched group, so y is in picture units: on row 24 the bar runs from 25 * 20
// - 2 = 498 to the row's lower edge at 500.
void append_cursor(std::string& out, const Cell& cell, std::size_t row) {
  out += "<rect id=\"cursor\"";
  append_number_attribute(out, "x", 0);
  append_number_attribute(out, "y", (row + 1) * CELL_HEIGHT - CURSOR_HEIGHT);
  append_number_attribute(out, "width", CELL_WIDTH);
  append_number_attribute(out, "height", CURSOR_HEIGHT);
  out += " fill=\"" + color_hex(foreground_of(cell.attribute)) + "\"/>\n";
}

}  // namespace

std::string color_hex(std::uint8_t color) {
  constexpr std::string_view DIGITS = "0123456789ABCDEF";
  const std::uint32_t rgb = PC_PALETTE[color & 0x0FU];
  std::string hex = "#";
  // The exit is inside the body because `shift` is unsigned: a `shift >= 0` condition would hold
  // forever, as 0 - 4 wraps around.
  for (unsigned shift = 20;; shift -= 4) {
    hex.push_back(DIGITS[(rgb >> shift) & 0x0FU]);
    if (shift == 0) break;
  }
  return hex;
}

std::string render_svg(std::span<const Cell> cells, std::size_t columns, const SvgOptions& options) {
  // Zero columns give zero rows instead of a division by zero, and the loops below then do
  // nothing.
  const std::size_t rows = columns == 0 ? 0 : cells.size() / columns;
  const std::size_t width = columns * CELL_WIDTH;
  const std::size_t height = rows * CELL_HEIGHT;

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  append_number_attribute(out, "width", width);
  append_number_attribute(out, "height", height);
  out += " viewBox=\"0 0 " + std::to_string(width) + ' ' + std::to_string(height) + "\">\n";
  if (!options.title.empty()) {
    out += "<title>";
    append_escaped(out, options.title);
    out += "</title>\n";
  }

  out += "<g shape-rendering=\"crispEdges\">\n";
  for (std::size_t row = 0; row < rows; ++row) {
    append_background_row(out, cells.subspan(row * columns, columns), row * CELL_HEIGHT);
  }
  out += "</g>\n";

  out += "<g font-family=\"";
  out += FONT_FAMILY;
  out += "\" font-size=\"";
  out += FONT_SIZE;
  out += "\" transform=\"";
  out += TEXT_STRETCH;
  // Without preserved white space, blanks inside a run would collapse and the characters after
  // them would take the wrong x positions.
  out += "\" xml:space=\"preserve\" style=\"white-space:pre\">\n";
  for (std::size_t row = 0; row < rows; ++row) append_text_row(out, cells.subspan(row * columns, columns), row);
  out += "</g>\n";
  // The test both hides a cursor past the last row and keeps the index into `cells` in range.
  if (options.cursor_row < rows) append_cursor(out, cells[options.cursor_row * columns], options.cursor_row);
  out += "</svg>\n";
  return out;
}

bool screen_from_video_buffer(std::span<const std::uint8_t> bytes, TextScreen& screen) {
  // Checked before the first write, so `screen` is unchanged on failure.
  if (bytes.size() != 2 * SCREEN_CELLS) return false;
  for (std::size_t i = 0; i < SCREEN_CELLS; ++i) screen[i] = {bytes[2 * i], bytes[2 * i + 1]};
  return true;
}

}  // namespace zaruz::screen_svg
