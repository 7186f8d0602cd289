#pragma once

// The texts of the main menu, the closing screens and the start-up messages, and
// the positions of the menu's value slots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "texts/screen_text.h"

namespace zaruz {

inline constexpr std::uint16_t INTRO_ROW = 0;
inline constexpr auto INTRO_TEXT = lay_out_rows<4>({
    "This is the Tarvelin Roster options program.  You will find an explanation of",
    "each option in the User's Manual.  Please choose as many options as you like.",
    "When you are satisfied with your choices, hit the ENTER key.  To cancel the",
    "session without saving any changes, hit the ESC key.",
});

// The main menu box as it stands at the start of a run: every value slot blank.
inline constexpr std::uint16_t MENU_ROW = 6;
inline constexpr auto MENU_TEMPLATE_TEXT = lay_out_rows<8>({
    "════════════════════════════════════════════════════════════════════════════════",
    "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -",
    "(b) - Default sorting method          :",
    "(c) - Display of archive attribute    :",
    "(d) - Novice menu on startup          :",
    "(e) - Change colors (shading for mono):",
    "(f) - Turn time display on/off        :",
    "════════════════════════════════════════════════════════════════════════════════",
});

// A value slot of the menu box, by its screen position with the box at MENU_ROW.
struct MenuSlot {
  std::uint16_t row;
  std::uint16_t column;
  std::uint16_t width;
};

inline constexpr MenuSlot DRIVE1_SLOT{7, 50, 1};
inline constexpr MenuSlot DRIVE2_SLOT{7, 64, 1};
inline constexpr MenuSlot SORT_METHOD_SLOT{8, 41, 32};
inline constexpr MenuSlot ARCHIVE_DISPLAY_SLOT{9, 41, 3};
inline constexpr MenuSlot NOVICE_MENU_SLOT{10, 41, 3};
inline constexpr MenuSlot COLOR_CHANGE_SLOT{11, 41, 15};
inline constexpr MenuSlot TIME_DISPLAY_SLOT{12, 41, 11};

// What a screen behind the menu leaves for the menu's slots, in the order written.
// The texts are fixed ones, alive for the whole run.
struct SlotWrite {
  MenuSlot slot;
  ScreenText text;
};
struct SlotWrites {
  std::array<SlotWrite, 2> writes{};
  std::size_t count = 0;
  constexpr void add(MenuSlot slot, ScreenText text) {
    if (count < writes.size()) writes[count++] = {slot, text};
  }
};

inline constexpr std::uint16_t BANNER_ROW = 24;
inline constexpr auto BANNER_TEXT = lay_out_rows<1>({
    "Letter: choose an option     ENTER: save and leave     ESC: leave without saving",
});

inline constexpr std::uint16_t CLOSING_ROW = 11;
inline constexpr std::uint8_t CLOSING_CURSOR_ROW = 24;
inline constexpr auto CLOSING_TEXT = lay_out_rows<2>({
    "                       - CHOICE OF OPTIONS COMPLETED -",
    "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!",
});

inline constexpr auto BAD_VIDEO_MODE_TEXT =
    message_text("Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color).");

// The first 80 characters fill one console row, so "ZARUZ.EXE" begins the second.
inline constexpr auto TARGET_NOT_OPENED_TEXT = message_text(
    "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and             "
    "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.");

inline constexpr auto OPTIONS_NOT_FOUND_TEXT = message_text("Cannot find options data.");

inline constexpr auto TARGET_IN_USE_TEXT = message_text("VZ.EXE is in use by another program.");

// The closing screen of a save that did not happen, in place of CLOSING_TEXT: the
// title, the reason (some with the system's error text after them) and a note.
inline constexpr auto NOT_SAVED_TITLE = message_text("                     - YOUR OPTIONS WERE NOT SAVED -");
inline constexpr auto CHANGED_BY_ANOTHER_PROGRAM_REASON =
    message_text("VZ.EXE was changed by another program after it was read.");
inline constexpr auto CHANGED_WHILE_SAVING_REASON =
    message_text("VZ.EXE was changed by another program while it was being saved.");
inline constexpr auto CHECK_FAILED_REASON = message_text("Checking VZ.EXE failed: ");
inline constexpr auto WRITE_FAILED_REASON = message_text("Writing VZ.EXE failed: ");
inline constexpr auto FLUSH_FAILED_REASON = message_text("VZ.EXE could not be written to the disk: ");
inline constexpr auto NOTHING_WRITTEN_NOTE = message_text("Nothing was written to VZ.EXE.");
inline constexpr auto RESTORED_NOTE = message_text("VZ.EXE was put back as it was before.");
inline constexpr auto NOT_RESTORED_NOTE = message_text("VZ.EXE could not be put back as it was; it may be damaged.");
inline constexpr auto WRITTEN_ELSEWHERE_NOTE =
    message_text("The options went to a file that is no longer VZ.EXE; nothing was put back.");
inline constexpr auto LENGTH_CHANGED_NOTE =
    message_text("Another program changed the length of VZ.EXE meanwhile; nothing was put back.");
inline constexpr auto WRITTEN_OVER_NOTE =
    message_text("Another program wrote into the options meanwhile; nothing was put back.");
inline constexpr auto ENTRY_CHANGED_NOTE =
    message_text("Another program changed VZ.EXE's directory entry meanwhile; nothing was put back.");
inline constexpr auto CHAIN_CHANGED_NOTE =
    message_text("Another program changed where VZ.EXE lies in the image meanwhile; nothing was put back.");

}  // namespace zaruz
