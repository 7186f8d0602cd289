/*
 * Checks that the sample screen and the tables describing it agree: box characters, hotkey cells,
 * the legend with its digit keys, and the cells of the seven areas. No editor runs here; the tests
 * read SAMPLE_SCREEN and COLOR_AREAS directly and expand areas with cells_of. A change to the
 * sample's layout therefore has to be matched in the area and hotkey tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "area_cells.h"
#include "color_editor/color_areas.h"
#include "console/us_keyboard.h"
#include "texts/sample_screen.h"

namespace zaruz {
namespace {

using testing::cells_of;

// Box characters as code page 437 bytes, the form in which the sample is stored.
constexpr std::uint8_t DOUBLE_VERTICAL = 0xBA;
constexpr std::uint8_t DOUBLE_HORIZONTAL = 0xCD;
constexpr std::uint8_t SINGLE_VERTICAL = 0xB3;

std::uint8_t sample_at(std::size_t row, std::size_t column) { return SAMPLE_SCREEN[cell_index(row, column)]; }

// The end is the start of the next row, which for row 24 is the end of the array. Bytes from 0x80
// up become plain chars, so comparisons with them need the same cast.
std::string sample_row(std::size_t row) {
  std::string text(SAMPLE_SCREEN.begin() + static_cast<std::ptrdiff_t>(cell_index(row, 0)),
                   SAMPLE_SCREEN.begin() + static_cast<std::ptrdiff_t>(cell_index(row + 1, 0)));
  return text;
}

TEST(SampleScreen, FillsTheScreenWithTheBoxCharacters) {
  for (const std::size_t row : {3U, 20U}) {
    EXPECT_EQ(sample_row(row), std::string(SCREEN_COLUMNS, static_cast<char>(DOUBLE_HORIZONTAL))) << "row " << row;
  }
  struct Glyph {
    std::size_t row;
    std::size_t column;
    std::uint8_t code;
  };
  std::vector<Glyph> glyphs = {{0, 40, DOUBLE_VERTICAL}, {0, 60, DOUBLE_VERTICAL}, {1, 40, DOUBLE_VERTICAL},
                               {2, 22, DOUBLE_VERTICAL}, {2, 40, DOUBLE_VERTICAL}, {2, 59, DOUBLE_VERTICAL}};
  for (std::size_t row = 4; row <= 19; ++row) glyphs.push_back({row, 40, SINGLE_VERTICAL});
  for (const Glyph& glyph : glyphs) {
    EXPECT_EQ(sample_at(glyph.row, glyph.column), glyph.code) << "row " << glyph.row << ", column " << glyph.column;
  }
  std::size_t box_characters = 0;
  for (const std::uint8_t code : SAMPLE_SCREEN) {
    if (code >= 0x80) ++box_characters;
  }
  // The count rules out stray box characters elsewhere: 6 in the header and 16 in the column
  // divider, plus two full rules of 80, make 182.
  EXPECT_EQ(box_characters, glyphs.size() + 2 * SCREEN_COLUMNS);
  EXPECT_EQ(sample_row(0).substr(0, 11), "DIR  E:\\*.*");
  EXPECT_EQ(sample_row(24).substr(0, 9), "F1 help  ");
}

TEST(SampleScreen, HotkeyCellsAreTheCapitalsThePeriodAndTheFunctionKeyDigits) {
  std::vector<std::uint16_t> derived;
  for (std::size_t row = HOTKEY_FIRST_ROW; row < SCREEN_ROWS; ++row) {
    for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
      // An int made from an unsigned byte is never negative, as isupper and isdigit require; a
      // plain char from 0x80 up could be.
      const int character = sample_at(row, column);
      // The period counts at one position only and digits only in the last row, so other
      // punctuation and numbers in these rows stay unmarked.
      const bool marked = std::isupper(character) != 0 || (row == 23 && column == 26 && character == '.') ||
                          (row == 24 && std::isdigit(character) != 0);
      // Cells are counted from the first hotkey row, the base that cells_of adds back. The scan
      // runs row by row, so the stored table must be in ascending order to compare equal.
      if (marked) derived.push_back(static_cast<std::uint16_t>(cell_index(row - HOTKEY_FIRST_ROW, column)));
    }
  }
  const std::vector<std::uint16_t> stored(HOTKEY_CELLS.begin(), HOTKEY_CELLS.end());
  EXPECT_EQ(stored, derived);
}

TEST(SampleScreen, TheLegendNamesEachAreaWithTheDigitKeyThatStepsIt) {
  const std::array<std::string, AREA_COUNT> names = {"upper portion of screen",
                                                     "middle portion of screen",
                                                     "lower portion of screen",
                                                     "characters in lower portion",
                                                     "front mark",
                                                     "marked entry",
                                                     "selector"};
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    // Area 1 is named in row 13 and area 7 in row 19, each with its name from column 42 and its
    // digit in column 71.
    const std::string row = sample_row(13 + i);
    EXPECT_EQ(row.substr(42, names[i].size()), names[i]) << "area " << i + 1;
    EXPECT_EQ(row[71], static_cast<char>('1' + i)) << "area " << i + 1;
    // The scan codes are derived from the digit printed on the screen, so the legend cannot
    // promise a key other than the one in the table.
    EXPECT_EQ(COLOR_AREAS[i].foreground_scan, us_keyboard::typed(row[71]).scan_code) << "area " << i + 1;
    EXPECT_EQ(COLOR_AREAS[i].background_scan, us_keyboard::with_alt(row[71]).scan_code) << "area " << i + 1;
  }
}

TEST(SampleScreen, AreasOneToThreeTileTheScreenAndTheSmallAreasLieApartInside) {
  // The outer area that must hold each small area (4 to 7).
  const std::array<std::size_t, AREA_COUNT> outer = {0, 0, 0, 3, 2, 2, 2};
  // Two owner maps, since a small area may share cells with its outer area but not with another
  // small one. 0 stands for no owner, which is why areas are numbered from 1.
  std::vector<int> outer_owner(SCREEN_CELLS, 0);
  std::vector<int> inner_owner(SCREEN_CELLS, 0);
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    const int area = static_cast<int>(i + 1);
    auto& owner = area <= 3 ? outer_owner : inner_owner;
    for (const std::size_t cell : cells_of(COLOR_AREAS[i])) {
      // Has to stop the test, as the cell is used as an index right after.
      ASSERT_LT(cell, SCREEN_CELLS) << "area " << area;
      // An owner already set means an overlap, or a cell listed twice within one area.
      EXPECT_EQ(owner[cell], 0) << "cell " << cell << " in areas " << owner[cell] << " and " << area;
      owner[cell] = area;
    }
  }
  for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) {
    ASSERT_NE(outer_owner[cell], 0) << "cell " << cell << " is in none of the areas 1 to 3";
    const int inner = inner_owner[cell];
    if (inner != 0) {
      // Area 4 must lie wholly in area 3, and areas 5 to 7 in area 2; a small area reaching across
      // a border fails here.
      EXPECT_EQ(static_cast<std::size_t>(outer_owner[cell]), outer[static_cast<std::size_t>(inner - 1)])
          << "cell " << cell << " of area " << inner;
    }
  }
}

TEST(SampleScreen, TheSmallAreasCoverTheirPartsOfTheSample) {
  // Front marks: the only non-blank characters in column 0 of the file list.
  std::vector<std::size_t> marks;
  for (std::size_t row = 4; row <= 19; ++row) {
    if (sample_at(row, 0) != ' ') marks.push_back(cell_index(row, 0));
  }
  // Index 4 is area 5. The lists are compared in order, so the table must give the marks from top
  // to bottom.
  EXPECT_EQ(cells_of(COLOR_AREAS[4]), marks);
  // Marked entries and the selector start at a file name after the front mark
  // column; an entry ends with the last digit of its time.
  for (const std::size_t row : {10U, 18U}) {
    EXPECT_NE(sample_at(row, 1), ' ') << "row " << row;
    // The time fills columns 34 to 38 and column 39 is blank, so an entry runs from column 1 to
    // 38; two such entries make the 76 cells expected below.
    EXPECT_EQ(sample_row(row).substr(34, 5).find_first_not_of("0123456789:"), std::string::npos) << "row " << row;
    EXPECT_EQ(sample_at(row, 39), ' ') << "row " << row;
  }
  // Name and extension take 12 characters from column 1, the width of the selector.
  EXPECT_EQ(sample_row(12).substr(1, 12), "KEYBRD1  COM");
  EXPECT_EQ(cells_of(COLOR_AREAS[5]).size(), 76U);
  EXPECT_EQ(cells_of(COLOR_AREAS[6]).size(), 12U);
}

}  // namespace
}  // namespace zaruz
