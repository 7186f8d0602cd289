/*
 * Writes two slots of a MenuTemplate in one batch and reads the rows back, to show that the labels
 * around them and a slot not written stay as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "main_flow/menu_template.h"

namespace zaruz {
namespace {

std::string row_of(ScreenText text, std::size_t row) {
  return std::string(text.begin(), text.end()).substr(row * SCREEN_COLUMNS, SCREEN_COLUMNS);
}

TEST(MenuTemplate, SlotWritesLandAtTheirScreenPositionOnly) {
  MenuTemplate menu;
  static constexpr auto SORT_TEXT = padded_to_slot<32>("BY EXTENSION");
  static constexpr auto DRIVE_TEXT = padded_to_slot<1>("C");
  SlotWrites writes;
  writes.add(SORT_METHOD_SLOT, SORT_TEXT);
  writes.add(DRIVE2_SLOT, DRIVE_TEXT);
  menu.write_slots(writes);
  // The 32-byte slot starts in column 41, behind two blanks: 14 characters and 27 blanks make up
  // the 41 columns from 39 to the row's end.
  EXPECT_EQ(row_of(menu.text(), 2).substr(39), "  BY EXTENSION" + std::string(27, ' '));
  EXPECT_EQ(row_of(menu.text(), 2).substr(0, 39), "(b) - Default sorting method          :");
  EXPECT_EQ(row_of(menu.text(), 1).substr(48, 17), "-      DRIVE2 - C");
  const ScreenText slot = menu.text_in_slot(DRIVE1_SLOT);
  EXPECT_EQ(std::string(slot.begin(), slot.end()), " ");
}

}  // namespace
}  // namespace zaruz
