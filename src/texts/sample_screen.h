#pragma once

// The color editor's mock-up of VZ's directory screen, with the editor's
// instructions and the legend of its seven color areas, and the texts the editor
// writes over the (e) slot of the main menu.

#include <cstdint>

#include "texts/main_texts.h"
#include "texts/screen_text.h"

namespace zaruz {

// All 2000 cells of the screen and no "$": print_at_row at row 0 writes every
// character and stops at the screen's last cell.
inline constexpr std::uint16_t SAMPLE_SCREEN_ROW = 0;
inline constexpr auto SAMPLE_SCREEN = lay_out_full_screen({
    "DIR  E:\\*.*                             ║  753152 FREE on E ║         FREE on",
    "  287232 BYTES USED IN  22 FILES ( 0 RO)║       0 BYTES USED IN   0 MARKED FILES",
    "       0 DIRECTORIES  ║   0 SYS  0 HID  ║  753152 WB FREE  ║ SPEC:",
    "════════════════════════════════════════════════════════════════════════════════",
    " EXE2BIN  EXE    85566  01-06-86  03:17 │ SETUP            3456  01-21-86  11:26",
    " FREEON           3616  10-13-86  21:34 │ TRANSFER COM     5436  10-16-86  18:09",
    " GBASE    EXE    92752  10-20-86  04:48 │ UNDO     COM    85566  01-06-86* 03:17",
    "RGRAPHICS COM    23456  01-21-86  11:26 │",
    " INSERT   COM    15436  10-16-86  18:07 │           To change colors:",
    " INVOL    DTA     3334  10-16-86  18:07 │ Key alone will change foreground color",
    "EJUNK            25487  10-16-86  08:07 │ ALT + key will change background color",
    " JOIN     COM     4188  11-16-86  08:27 │ ENTER key to save changes-ESC to abort",
    " KEYBRD1  COM      436  12-16-86  14:37 │    AREA                     KEY",
    " KEYBRD2  COM     5436  12-16-86  15:37 │ upper portion of screen      1 (top)",
    " KEYBRD3  COM     4444  12-16-86  16:27 │ middle portion of screen     2",
    "RKBD      COM       36  12-16-86  17:07 │ lower portion of screen      3",
    " RESTORE  EXE       16  12-15-86  10:11 │ characters in lower portion  4",
    " MEMOFILE TXT     1236  12-17-86  10:07 │ front mark                   5",
    " RETURN   COM    12345  12-17-86  10:07 │ marked entry                 6",
    " SAVE     EXE     2752  10-20-86  04:48 │ selector                     7",
    "════════════════════════════════════════════════════════════════════════════════",
    "Attr(alt)     Browse     cOmp(alt)     Copy(alt)     Erase(alt)     Free     ruN",
    "Locate    maKe dir    Mark(alt)    Rename    sHell    Sort    saVe    Trans(alt)",
    "Update all     X tree     . display dir     ENTER mark file     SPACEBAR exit",
    "F1 help       F2 novice       F7/F8 update l/r dir       F9/F10 change l/r dir",
});

inline constexpr auto NO_CHANGES_TEXT = padded_to_slot<COLOR_CHANGE_SLOT.width>("No changes made");
inline constexpr auto CHANGES_MADE_TEXT = padded_to_slot<COLOR_CHANGE_SLOT.width>("Changes made   ");

}  // namespace zaruz
