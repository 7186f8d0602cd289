#pragma once

// The block's settings as text, one `name=value` per setting. SETTINGS is the one
// table of them: showing, setting, the settings file and the man page's list all
// read it, and its values are the constants the dialogs store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "options_store/options_block.h"
#include "texts/bounded_text.h"

namespace zaruz {

enum class SettingKind {
  named,  // one field holding one of the setting's values
  sort,   // the sort method, stored with its direction by store_sort_method
  color,  // an area's attribute byte: FG/BG, FG/BG/blink, or 0xNN when set
};

// A value's name, as --show prints it, and what it stores (for sort: the method).
struct SettingValue {
  std::string_view name;
  std::uint16_t stored;
};

struct Setting {
  std::string_view name;
  SettingKind kind;
  BlockField field;                      // for sort, SORT_METHOD
  std::span<const SettingValue> values;  // empty for colors
};

// The PC's colors 0 to 15, by the attribute's bits 0-3; a background is one of the
// first eight (bits 4-6), and bit 7 is the blink bit.
inline constexpr std::array<std::string_view, 16> COLOR_NAMES = {
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light-gray",
    "dark-gray", "light-blue", "light-green", "light-cyan", "light-red", "light-magenta", "yellow", "white"};
inline constexpr std::size_t BACKGROUND_COLOR_COUNT = 8;
inline constexpr std::string_view BLINK_NAME = "blink";
inline constexpr std::uint8_t BLINK_BIT = 0x80;

namespace detail {
inline constexpr std::array<SettingValue, 7> DRIVE_VALUES = {{{"A", HARD_DRIVE_A},
                                                              {"B", HARD_DRIVE_A + 1},
                                                              {"C", HARD_DRIVE_A + 2},
                                                              {"D", HARD_DRIVE_A + 3},
                                                              {"E", HARD_DRIVE_A + 4},
                                                              {"F", LAST_HARD_DRIVE},
                                                              {"none", NO_HARD_DRIVE}}};
inline constexpr std::array<SettingValue, 5> SORT_VALUES = {{{"filename", SORT_BY_FILENAME},
                                                             {"filename-dirs-first", SORT_DIRECTORIES_FIRST},
                                                             {"extension", SORT_BY_EXTENSION},
                                                             {"size-smallest-first", SORT_SMALLEST_FIRST},
                                                             {"size-largest-first", SORT_LARGEST_FIRST}}};
inline constexpr std::array<SettingValue, 2> ARCHIVE_VALUES = {{{"off", ARCHIVE_NOT_MARKED}, {"on", ARCHIVE_MARKED}}};
inline constexpr std::array<SettingValue, 2> NOVICE_MENU_VALUES = {
    {{"yes", NOVICE_MENU_SHOWN}, {"no", NOVICE_MENU_NOT_SHOWN}}};
inline constexpr std::array<SettingValue, 2> MONO_SHADING_VALUES = {
    {{"normal", NORMAL_VIDEO}, {"reverse", REVERSE_VIDEO}}};
inline constexpr std::array<SettingValue, 2> TIME_VALUES = {{{"off", TIME_HIDDEN}, {"on", TIME_SHOWN}}};
inline constexpr std::array<SettingValue, 2> TIME_SECONDS_VALUES = {
    {{"no", TIME_WITHOUT_SECONDS}, {"yes", TIME_WITH_SECONDS}}};

// Area n (1 to 7, as in COLOR_AREAS) is the n-th byte of the area colors.
constexpr BlockField area_color_field(std::uint8_t area) {
  return {static_cast<std::uint8_t>(AREA_COLORS_OFFSET + area - 1U), 1};
}
}  // namespace detail

inline constexpr std::size_t SETTING_COUNT = 15;

// In the order of the main menu.
inline constexpr std::array<Setting, SETTING_COUNT> SETTINGS = {{
    {"drive1", SettingKind::named, FIRST_HARD_DRIVE, detail::DRIVE_VALUES},
    {"drive2", SettingKind::named, SECOND_HARD_DRIVE, detail::DRIVE_VALUES},
    {"sort", SettingKind::sort, SORT_METHOD, detail::SORT_VALUES},
    {"archive", SettingKind::named, ARCHIVE_MARK, detail::ARCHIVE_VALUES},
    {"novice-menu", SettingKind::named, NOVICE_MENU, detail::NOVICE_MENU_VALUES},
    {"color-upper", SettingKind::color, detail::area_color_field(1), {}},
    {"color-middle", SettingKind::color, detail::area_color_field(2), {}},
    {"color-lower", SettingKind::color, detail::area_color_field(3), {}},
    {"color-lower-letters", SettingKind::color, detail::area_color_field(4), {}},
    {"color-front-mark", SettingKind::color, detail::area_color_field(5), {}},
    {"color-marked", SettingKind::color, detail::area_color_field(6), {}},
    {"color-selector", SettingKind::color, detail::area_color_field(7), {}},
    {"mono-shading", SettingKind::named, MONO_TOP_ATTRIBUTE, detail::MONO_SHADING_VALUES},
    {"time", SettingKind::named, TIME_DISPLAY, detail::TIME_VALUES},
    {"time-seconds", SettingKind::named, TIME_LENGTH, detail::TIME_SECONDS_VALUES},
}};
static_assert(!SETTINGS.back().name.empty(), "a row of SETTINGS is missing");

// The changes asked for, one slot per setting in table order; a setting given twice
// keeps the last value. Filled only by the parsers below, so every given value is
// one the setting accepts.
struct SettingChanges {
  std::array<bool, SETTING_COUNT> given{};
  std::array<std::uint16_t, SETTING_COUNT> values{};
};

// Why a setting was refused, without the caller's "zaruz: " and location: for
// example "bad value 'date' for sort (one of: filename, ...)". What the user typed is
// quoted by append_quoted, shortened in the middle when long, so it holds no
// control byte.
struct SettingError {
  BoundedText<512> text;
  std::size_t line = 0;  // the refused line of a settings text, counted from 1; 0 otherwise
  [[nodiscard]] std::string_view view() const { return text.view(); }
};

// Receives one piece of text; `context` is the caller's, passed through unchanged.
using TextWriter = void (*)(void* context, std::string_view text);

// Calls `write` once per setting, in table order, with "name=value\n". A value no
// name covers is "unknown-0x" and the field's bytes in lower-case hex (two digits
// for an 8-bit field, four for a 16-bit one). For sort, a method byte that is named
// but stored with a direction other than the one store_sort_method gives it, or an
// unnamed method with such a direction, shows the two bytes, method byte first
// ("unknown-0x0500"); an unnamed method with the usual direction shows the method
// byte alone ("unknown-0x06").
void show_settings(const OptionsBlock& block, TextWriter write, void* context);

// Takes one "name=value" (blanks around the name and the value are ignored, names
// and values in either case) into `changes`. On false `error` says why, with line
// 0, and `changes` is unchanged. A text without a name and "=" is not quoted
// back: the caller shows it ("--set 'sort': expected NAME=VALUE").
bool parse_setting(std::string_view name_equals_value, SettingChanges& changes, SettingError& error);

// Takes every line of a settings text into `changes`, in order: lines end with "\n",
// a last one may lack it, and one "\r" before it is dropped; blank lines and lines
// whose first non-blank character is "#" are skipped. Stops at the first bad line
// and returns false with `error` naming it by its line number (and quoting it when
// it is not NAME=VALUE); `changes` then holds the lines before it and must not be
// applied.
bool parse_settings_text(std::span<const char> text, SettingChanges& changes, SettingError& error);

// Stores each given setting as the matching dialog choice stores it; settings not
// given are left alone. `changes` must come from the parsers.
void apply_settings(OptionsBlock block, const SettingChanges& changes);

}  // namespace zaruz
