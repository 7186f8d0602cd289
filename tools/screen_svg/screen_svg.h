#pragma once

// Turns a PC text screen (code page 437 characters and attribute bytes) into an SVG
// picture in the PC's sixteen colors and a monospace font, for the documentation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace zaruz::screen_svg {

// The sixteen colors of the PC text modes as 0xRRGGBB, by color number.
inline constexpr std::array<std::uint32_t, 16> PC_PALETTE = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// One cell of the picture is CELL_WIDTH by CELL_HEIGHT user units.
inline constexpr std::size_t CELL_WIDTH = 10;
inline constexpr std::size_t CELL_HEIGHT = 20;

// The blink bit is ignored: a picture shows the cell as it stands between blinks.
constexpr std::uint8_t background_of(std::uint8_t attribute) { return (attribute >> 4U) & 0x07U; }
constexpr std::uint8_t foreground_of(std::uint8_t attribute) { return attribute & 0x0FU; }

// "#RRGGBB" of a color number 0 to 15.
std::string color_hex(std::uint8_t color);

struct SvgOptions {
  // Shown as the picture's <title> when not empty.
  std::string_view title;
  // The row of the cursor, drawn at column 0 as an underline in the cell's foreground
  // color; a row past the last one hides it, as on the PC.
  std::size_t cursor_row = HIDDEN_CURSOR_ROW;
};

// The picture of `cells`, laid out `columns` to a row, row by row; `cells.size()` must
// be a multiple of `columns`. Each row gets one <rect> per run of equal background
// and one <text> per run of equal foreground (blank cells never break a run and never
// start or end one), with one x position per character so that every glyph stands
// in its own cell whatever the font's width.
std::string render_svg(std::span<const Cell> cells, std::size_t columns, const SvgOptions& options = {});

inline std::string render_svg(const TextScreen& screen, const SvgOptions& options = {}) {
  return render_svg(std::span<const Cell>(screen), SCREEN_COLUMNS, options);
}

// The screen in the layout of the PC's video buffer: character, then attribute, for
// each cell in turn. Returns false when `bytes` is not exactly 4000 bytes long.
bool screen_from_video_buffer(std::span<const std::uint8_t> bytes, TextScreen& screen);

}  // namespace zaruz::screen_svg
