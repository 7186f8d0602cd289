#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/output_buffer.h"

namespace zaruz {

// How a terminal can show the PC's sixteen colors.
enum class ColorMode {
  true_color,  // SGR 38;2 / 48;2 with the PC palette's exact RGB
  xterm_256,   // SGR 38;5 / 48;5 with the nearest index of the xterm 256-color cube
  ansi_16,     // SGR 30-37, 90-97, 40-47
  ansi_8,      // SGR 30-37, 40-47; a bright foreground as bold
  monochrome,  // the terminal's own colors; reverse video and bold only
};

// The mode for a terminal of `colors` colors (terminfo's "colors"; below 8 means
// none) whose COLORTERM variable reads `colorterm` (empty when unset).
ColorMode choose_color_mode(int colors, std::string_view colorterm);

// What the terminal is asked to show for one attribute byte. A color is an RGB value
// 0xRRGGBB in true-color mode, an xterm index in 256-color mode, an ANSI color 0-15
// in the 16 and 8 color modes, and DEFAULT_COLOR in monochrome.
struct Pen {
  std::int32_t foreground;
  std::int32_t background;
  bool bold;
  bool blink;
  bool reverse;
  friend bool operator==(const Pen&, const Pen&) = default;
};

inline constexpr std::int32_t DEFAULT_COLOR = -1;

// The PC palette: color 0 to 15 as 0xRRGGBB.
inline constexpr std::uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The xterm 256-color index nearest each PC color.
inline constexpr std::uint8_t XTERM_256_INDEX[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                                     240, 63, 83, 87, 203, 207, 227, 231};

// Turns the PC's color number (bit 0 blue, bit 1 green, bit 2 red) into the ANSI one
// (bit 0 red, bit 1 green, bit 2 blue); bit 3, brightness, stays.
constexpr std::int32_t ansi_color(std::uint8_t pc_color) {
  return static_cast<std::int32_t>(((pc_color & 1U) << 2) | (pc_color & 2U) | ((pc_color & 4U) >> 2) | (pc_color & 8U));
}

// The pen for an attribute: bits 0-3 foreground, 4-6 background, 7 blink. On a
// monochrome terminal any background other than black shows as reverse video and a
// bright foreground as bold.
Pen pen_for(std::uint8_t attribute, ColorMode mode);

// Appends the SGR sequence that turns pen `from` into pen `to`, with only the
// parameters that differ; with no `from` (the terminal's pen unknown) it starts
// with a reset and sets everything. Appends nothing when the pens are equal.
void append_sgr(OutputBuffer& out, const Pen* from, const Pen& to, ColorMode mode);

// The number of bytes that append_sgr appends for the same pens.
std::size_t sgr_length(const Pen* from, const Pen& to, ColorMode mode);

}  // namespace zaruz
