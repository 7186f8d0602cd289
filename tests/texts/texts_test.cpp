/*
 * Pins the fixed screen texts to their exact lengths and columns, since they are laid out as rows
 * of 80 characters without line ends. The tests turn each text into a string and cut rows out of
 * it with row_of. The menu slots are checked against the template, so a label that moves without
 * its slot fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "texts/main_texts.h"

namespace zaruz {
namespace {

std::string as_string(ScreenText text) { return {text.begin(), text.end()}; }

// A text may end inside its last row, which then comes back shorter; a row that starts past the
// end makes substr throw.
std::string row_of(const std::string& text, std::size_t row) {
  return text.substr(row * SCREEN_COLUMNS, SCREEN_COLUMNS);
}

TEST(FixedTexts, MessagesHaveTheirExactLengthsAndNoLineEnd) {
  EXPECT_EQ(as_string(BAD_VIDEO_MODE_TEXT).size(), 78U);
  EXPECT_EQ(as_string(TARGET_NOT_OPENED_TEXT).size(), 159U);
  EXPECT_EQ(as_string(OPTIONS_NOT_FOUND_TEXT), "Cannot find options data.");
  const std::string open_failure = as_string(TARGET_NOT_OPENED_TEXT);
  // Offset 80 is the start of the second row.
  EXPECT_EQ(open_failure.substr(80, 9), "ZARUZ.EXE");
  EXPECT_EQ(open_failure.find('\n'), std::string::npos);
}

TEST(FixedTexts, MenuTemplateIsEightFullRowsWithColonsInColumn38) {
  const std::string menu = as_string(MENU_TEMPLATE_TEXT);
  // Eight rows of 80. The test stops here on a shorter text, as row_of could throw below.
  ASSERT_EQ(menu.size(), 640U);
  EXPECT_EQ(row_of(menu, 0), std::string(80, '\xCD'));
  EXPECT_EQ(row_of(menu, 7), std::string(80, '\xCD'));
  for (std::size_t row = 1; row <= 6; ++row) EXPECT_EQ(row_of(menu, row)[38], ':') << "menu row " << row;
  EXPECT_EQ(row_of(menu, 1).substr(41, 8), "DRIVE1 -");
  EXPECT_EQ(row_of(menu, 1).substr(55, 8), "DRIVE2 -");
}

TEST(FixedTexts, SlotsStartBlankRightAfterTheirLabels) {
  const std::string menu_text = as_string(MENU_TEMPLATE_TEXT);
  for (const MenuSlot slot : {DRIVE1_SLOT, DRIVE2_SLOT, SORT_METHOD_SLOT, ARCHIVE_DISPLAY_SLOT, NOVICE_MENU_SLOT,
                              COLOR_CHANGE_SLOT, TIME_DISPLAY_SLOT}) {
    // A slot holds a screen row, so MENU_ROW is taken off to get the row within the template.
    EXPECT_EQ(row_of(menu_text, slot.row - MENU_ROW).substr(slot.column, slot.width), std::string(slot.width, ' '))
        << "slot at column " << slot.column;
  }
  // "DRIVE1 -" fills columns 41 to 48, so its hyphen is at 48 and the first blank at 49.
  EXPECT_EQ(row_of(menu_text, 1).substr(48, 2), "- ");
  EXPECT_EQ(row_of(menu_text, 1).substr(62, 2), "- ");
}

TEST(FixedTexts, ClosingAndBannerRows) {
  const std::string closing = as_string(CLOSING_TEXT);
  EXPECT_EQ(row_of(closing, 0).find_first_not_of(' '), 23U);
  EXPECT_EQ(closing.substr(80).find_first_not_of(' '), 19U);
  EXPECT_EQ(closing.substr(80), "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!");
  EXPECT_LE(as_string(BANNER_TEXT).size(), 80U);
  // 240 is 3 * 80: the fourth row, which ends with the text and has no padding.
  EXPECT_EQ(as_string(INTRO_TEXT).substr(240), "session without saving any changes, hit the ESC key.");
}

}  // namespace
}  // namespace zaruz
