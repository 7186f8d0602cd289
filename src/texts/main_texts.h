#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "texts/screen_text.h"

namespace zaruz {

// A one-line message for write_message, ended by "$".
template <std::size_t Length>
consteval auto message_text(const char (&text)[Length]) {
  std::array<std::uint8_t, Length> out{};
  for (std::size_t i = 0; i + 1 < Length; ++i) {
    if (text[i] == '$') detail::text_layout_error("a message cannot show the end mark");
    out[i] = static_cast<std::uint8_t>(text[i]);
  }
  out[Length - 1] = TEXT_END;
  return out;
}

inline constexpr auto INTRO_TEXT = lay_out_rows<4>({
    "This is the Tarvelin Roster options program.  You will find an explanation of",
    "each option in the User's Manual.  Please choose as many options as you like.",
    "When you are satisfied with your choices, hit the ENTER key.  To cancel the",
    "session without saving any changes, hit the ESC key.",
});
inline constexpr std::uint16_t INTRO_ROW = 0;

// The main menu box as it stands at the start of a run: every value slot blank.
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
inline constexpr std::uint16_t MENU_ROW = 6;

inline constexpr auto BANNER_TEXT = lay_out_rows<1>({
    "Letter: choose an option     ENTER: save and leave     ESC: leave without saving",
});
inline constexpr std::uint16_t BANNER_ROW = 24;

inline constexpr auto CLOSING_TEXT = lay_out_rows<2>({
    "                       - CHOICE OF OPTIONS COMPLETED -",
    "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!",
});
inline constexpr std::uint16_t CLOSING_ROW = 11;
inline constexpr std::uint8_t CLOSING_CURSOR_ROW = 24;

inline constexpr auto BAD_VIDEO_MODE_TEXT =
    message_text("Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color).");

// The first 80 characters fill one console row, so "ZARUZ.EXE" begins the second.
inline constexpr auto TARGET_NOT_OPENED_TEXT = message_text(
    "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and             "
    "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.");

inline constexpr auto OPTIONS_NOT_FOUND_TEXT = message_text("Cannot find options data.");

}  // namespace zaruz

namespace zaruz {

// The closing screen of a save that did not happen, in place of CLOSING_TEXT. The
// reason rows are filled in at the end of the run, with the system's error text.
inline constexpr char NOT_SAVED_TITLE[] = "                     - YOUR OPTIONS WERE NOT SAVED -";
inline constexpr char CHANGED_BY_ANOTHER_PROGRAM_REASON[] =
    "VZ.EXE was changed by another program after it was read.";
inline constexpr char WRITE_FAILED_REASON[] = "Writing VZ.EXE failed: ";
inline constexpr char FLUSH_FAILED_REASON[] = "VZ.EXE could not be written to the disk: ";
inline constexpr char CLOSE_FAILED_REASON[] = "Closing VZ.EXE failed: ";
inline constexpr char NOTHING_WRITTEN_NOTE[] = "Nothing was written to VZ.EXE.";
inline constexpr char RESTORED_NOTE[] = "VZ.EXE was put back as it was before.";
inline constexpr char NOT_RESTORED_NOTE[] = "VZ.EXE could not be put back as it was; it may be damaged.";
inline constexpr char CLOSE_FAILED_NOTE[] = "The new options reached the disk, but VZ.EXE may not have been closed cleanly.";

inline constexpr auto TARGET_IN_USE_TEXT = message_text("VZ.EXE is in use by another program.");

}  // namespace zaruz
