#pragma once

// The seven color areas of the sample screen: their cells, the keys that step them
// and the areas painted again after them. The painter, the key lookup and the tests
// read this one table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "options_store/options_block.h"

namespace zaruz {

// The cells of rows first_row to last_row, columns first_column to last_column.
struct CellBlock {
  std::uint16_t first_row;
  std::uint16_t last_row;
  std::uint16_t first_column;
  std::uint16_t last_column;
};

// The command characters of the sample's rows 21 to 24, as cell indexes counted
// from the first cell of row 21, row by row, left to right.
inline constexpr std::uint16_t HOTKEY_FIRST_ROW = 21;
inline constexpr std::array<std::uint16_t, 44> HOTKEY_CELLS = {
    0,   14,  26,  39,  53,  68,  79,                                  // row 21: A B O C E F N
    80,  92,  102, 115, 126, 134, 144, 150,                            // row 22: L K M R H S V T
    160, 175, 186, 204, 205, 206, 207, 208,                            // row 23: U X . ENTER
    224, 225, 226, 227, 228, 229, 230, 231,                            //         SPACEBAR
    240, 241, 254, 255, 270, 271, 273, 274, 297, 298, 300, 301, 302};  // row 24: F1 F2 F7 F8 F9 F10

// Area number n is entry n - 1; it is painted with working color n - 1. Its cells
// are its blocks, or HOTKEY_CELLS when `hotkey_cells` is set.
struct ColorArea {
  std::uint8_t foreground_scan;
  std::uint8_t background_scan;
  std::span<const CellBlock> blocks;
  bool hotkey_cells;
  std::span<const std::uint8_t> then_paints;  // area numbers, in painting order
};

namespace detail {
inline constexpr std::array<CellBlock, 1> UPPER_PORTION = {{{0, 2, 0, 79}}};
inline constexpr std::array<CellBlock, 1> MIDDLE_PORTION = {{{3, 20, 0, 79}}};
inline constexpr std::array<CellBlock, 1> LOWER_PORTION = {{{21, 24, 0, 79}}};
inline constexpr std::array<CellBlock, 3> FRONT_MARKS = {{{7, 7, 0, 0}, {10, 10, 0, 0}, {15, 15, 0, 0}}};
inline constexpr std::array<CellBlock, 2> MARKED_ENTRIES = {{{10, 10, 1, 38}, {18, 18, 1, 38}}};
inline constexpr std::array<CellBlock, 1> SELECTOR = {{{12, 12, 1, 12}}};
inline constexpr std::array<std::uint8_t, 3> INSIDE_MIDDLE_PORTION = {5, 6, 7};
inline constexpr std::array<std::uint8_t, 1> INSIDE_LOWER_PORTION = {4};
}  // namespace detail

inline constexpr std::array<ColorArea, AREA_COUNT> COLOR_AREAS = {{
    {0x02, 0x78, detail::UPPER_PORTION, false, {}},
    {0x03, 0x79, detail::MIDDLE_PORTION, false, detail::INSIDE_MIDDLE_PORTION},
    {0x04, 0x7A, detail::LOWER_PORTION, false, detail::INSIDE_LOWER_PORTION},
    {0x05, 0x7B, {}, true, {}},
    {0x06, 0x7C, detail::FRONT_MARKS, false, {}},
    {0x07, 0x7D, detail::MARKED_ENTRIES, false, {}},
    {0x08, 0x7E, detail::SELECTOR, false, {}},
}};

// On entry the outer areas go first, so that each cell ends in the color of the
// innermost area that holds it.
inline constexpr std::array<std::uint8_t, AREA_COUNT> ENTRY_PAINT_ORDER = {1, 2, 3, 5, 6, 7, 4};

}  // namespace zaruz
