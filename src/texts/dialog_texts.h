#pragma once

// The prompts of the option dialogs, each printed from column 0 of its first row on
// a cleared screen, and the texts the dialogs write over their menu slots.

#include <array>
#include <cstdint>

#include "texts/main_texts.h"
#include "texts/screen_text.h"

namespace zaruz {

// Option (c), rows 8 to 11.
inline constexpr std::uint16_t ARCHIVE_DISPLAY_PROMPT_ROW = 8;
inline constexpr auto ARCHIVE_DISPLAY_PROMPT = lay_out_rows<4>({
    "Please give your choice for indicating the archive attribute of a file.",
    "",
    "(a)  Nonarchive option: Do not indicate archive attribute",
    "(b)  Archive option: + means archive, - means not archive",
});

// Option (d), rows 8 to 11.
inline constexpr std::uint16_t NOVICE_MENU_PROMPT_ROW = 8;
inline constexpr auto NOVICE_MENU_PROMPT = lay_out_rows<4>({
    "Do you want to have the novice menu appear AUTOMATICALLY on the screen when you",
    "start Tarvelin Roster?  (It can always be called up with the F2 function key.)",
    "",
    "(a) - yes          (b) - no",
});

// Option (e) on a display without color, rows 10 to 13.
inline constexpr std::uint16_t MONO_SHADING_PROMPT_ROW = 10;
inline constexpr auto MONO_SHADING_PROMPT = lay_out_rows<4>({
    "The first three lines of the Tarvelin Roster screen give information about the",
    "active directory.  Please choose how you wish this area to be displayed.",
    "",
    "(a) - normal video     (b) - reverse video",
});

// Option (f), rows 10 and 11.
inline constexpr std::uint16_t TIME_DISPLAY_PROMPT_ROW = 10;
inline constexpr auto TIME_DISPLAY_PROMPT = lay_out_rows<2>({
    "Please choose an option for the display of the time and date.",
    "(a) - do not display  (b) - display without seconds  (c) - display with seconds",
});

// Option (a), first question, rows 0 to 5; the answer is echoed at row 7.
inline constexpr std::uint16_t FIRST_DRIVE_PROMPT_ROW = 0;
inline constexpr std::uint8_t FIRST_DRIVE_CURSOR_ROW = 7;
inline constexpr auto FIRST_DRIVE_PROMPT = lay_out_rows<6>({
    "Please specify the letter that corresponds to your first hard drive.",
    "",
    "(a) - hard drive is the A drive    (b) - hard drive is the B drive",
    "(c) - hard drive is the C drive    (d) - hard drive is the D drive",
    "(e) - hard drive is the E drive    (f) - hard drive is the F drive",
    "(g) - none",
});

// Option (a), second question, rows 12 to 17, printed below the first one.
inline constexpr std::uint16_t SECOND_DRIVE_PROMPT_ROW = 12;
inline constexpr std::uint8_t SECOND_DRIVE_CURSOR_ROW = 19;
inline constexpr auto SECOND_DRIVE_PROMPT = lay_out_rows<6>({
    "Please specify the letter that corresponds to your second hard drive.",
    "",
    "(a) - hard drive is the A drive    (b) - hard drive is the B drive",
    "(c) - hard drive is the C drive    (d) - hard drive is the D drive",
    "(e) - hard drive is the E drive    (f) - hard drive is the F drive",
    "(g) - none",
});

// Option (b), rows 8 to 12.
inline constexpr std::uint16_t SORT_METHOD_PROMPT_ROW = 8;
inline constexpr auto SORT_METHOD_PROMPT = lay_out_rows<5>({
    "Please specify how you would like Tarvelin Roster to INITIALLY sort your files.",
    "",
    "(a) - by filename                         (b) - by filename (directories first)",
    "(c) - by extension                        (d) - by size (smallest first)",
    "(e) - by size (largest first)             (f) - by date",
});

// Slot texts, each exactly as wide as its slot.
inline constexpr auto ARCHIVE_OFF_TEXT = padded_to_slot<ARCHIVE_DISPLAY_SLOT.width>("OFF");
inline constexpr auto ARCHIVE_ON_TEXT = padded_to_slot<ARCHIVE_DISPLAY_SLOT.width>("ON");
inline constexpr auto NOVICE_MENU_YES_TEXT = padded_to_slot<NOVICE_MENU_SLOT.width>("YES");
inline constexpr auto NOVICE_MENU_NO_TEXT = padded_to_slot<NOVICE_MENU_SLOT.width>("NO");
inline constexpr auto TIME_OFF_TEXT = padded_to_slot<TIME_DISPLAY_SLOT.width>("OFF");
inline constexpr auto TIME_WITHOUT_SECONDS_TEXT = padded_to_slot<TIME_DISPLAY_SLOT.width>("ON (NO SEC)");
inline constexpr auto TIME_WITH_SECONDS_TEXT = padded_to_slot<TIME_DISPLAY_SLOT.width>("ON (SEC)");

// One entry per sort method, in the order of the methods: method m is entry m - 1.
// The sixth is kept although the sort dialog does not offer it (see edit_sort_method).
using SortMethodName = std::array<std::uint8_t, SORT_METHOD_SLOT.width>;
inline constexpr std::array<SortMethodName, 6> SORT_METHOD_NAMES = {
    padded_to_slot<SORT_METHOD_SLOT.width>("BY FILENAME"),
    padded_to_slot<SORT_METHOD_SLOT.width>("BY FILENAME (DIRECTORIES FIRST)"),
    padded_to_slot<SORT_METHOD_SLOT.width>("BY EXTENSION"),
    padded_to_slot<SORT_METHOD_SLOT.width>("BY SIZE (SMALLEST FIRST)"),
    padded_to_slot<SORT_METHOD_SLOT.width>("BY SIZE (LARGEST FIRST)"),
    padded_to_slot<SORT_METHOD_SLOT.width>("BY DATE"),
};

}  // namespace zaruz
