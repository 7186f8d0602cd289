#pragma once

// The keys of a US PC keyboard and the codes the PC keyboard service gives for them:
// the one table that the terminal's key decoder, the dialogs' key names and the
// tests' typed keys all read.

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/key_stroke.h"

namespace zaruz::us_keyboard {

// A key of the typewriter block as the US keyboard has it. `ctrl_char` is what the
// keyboard service gives with Ctrl held; NO_CHAR where it gives nothing.
struct TypingKey {
  char plain;
  char shifted;
  std::uint8_t scan_code;
  std::uint8_t ctrl_char;
  std::uint8_t alt_scan_code;
};

inline constexpr std::uint8_t NO_CHAR = 0xFF;

// clang-format off
inline constexpr std::array<TypingKey, 48> TYPING_KEYS = {{
    {'`', '~', 0x29, NO_CHAR, 0x29},  {'1', '!', 0x02, NO_CHAR, 0x78}, {'2', '@', 0x03, 0x00, 0x79},
    {'3', '#', 0x04, NO_CHAR, 0x7A},  {'4', '$', 0x05, NO_CHAR, 0x7B}, {'5', '%', 0x06, NO_CHAR, 0x7C},
    {'6', '^', 0x07, 0x1E, 0x7D},     {'7', '&', 0x08, NO_CHAR, 0x7E}, {'8', '*', 0x09, NO_CHAR, 0x7F},
    {'9', '(', 0x0A, NO_CHAR, 0x80},  {'0', ')', 0x0B, NO_CHAR, 0x81}, {'-', '_', 0x0C, 0x1F, 0x82},
    {'=', '+', 0x0D, NO_CHAR, 0x83},  {'q', 'Q', 0x10, 0x11, 0x10},    {'w', 'W', 0x11, 0x17, 0x11},
    {'e', 'E', 0x12, 0x05, 0x12},     {'r', 'R', 0x13, 0x12, 0x13},    {'t', 'T', 0x14, 0x14, 0x14},
    {'y', 'Y', 0x15, 0x19, 0x15},     {'u', 'U', 0x16, 0x15, 0x16},    {'i', 'I', 0x17, 0x09, 0x17},
    {'o', 'O', 0x18, 0x0F, 0x18},     {'p', 'P', 0x19, 0x10, 0x19},    {'[', '{', 0x1A, 0x1B, 0x1A},
    {']', '}', 0x1B, 0x1D, 0x1B},     {'a', 'A', 0x1E, 0x01, 0x1E},    {'s', 'S', 0x1F, 0x13, 0x1F},
    {'d', 'D', 0x20, 0x04, 0x20},     {'f', 'F', 0x21, 0x06, 0x21},    {'g', 'G', 0x22, 0x07, 0x22},
    {'h', 'H', 0x23, 0x08, 0x23},     {'j', 'J', 0x24, 0x0A, 0x24},    {'k', 'K', 0x25, 0x0B, 0x25},
    {'l', 'L', 0x26, 0x0C, 0x26},     {';', ':', 0x27, NO_CHAR, 0x27}, {'\'', '"', 0x28, NO_CHAR, 0x28},
    {'\\', '|', 0x2B, 0x1C, 0x2B},    {'z', 'Z', 0x2C, 0x1A, 0x2C},    {'x', 'X', 0x2D, 0x18, 0x2D},
    {'c', 'C', 0x2E, 0x03, 0x2E},     {'v', 'V', 0x2F, 0x16, 0x2F},    {'b', 'B', 0x30, 0x02, 0x30},
    {'n', 'N', 0x31, 0x0E, 0x31},     {'m', 'M', 0x32, 0x0D, 0x32},    {',', '<', 0x33, NO_CHAR, 0x33},
    {'.', '>', 0x34, NO_CHAR, 0x34},  {'/', '?', 0x35, NO_CHAR, 0x35}, {' ', ' ', 0x39, 0x20, 0x39},
}};
// clang-format on

// For each printable ASCII character, the key that types it (with or without Shift).
inline constexpr std::array<std::uint8_t, 0x7F> TYPING_KEY_OF = [] {
  std::array<std::uint8_t, 0x7F> index{};
  for (std::size_t key = 0; key < TYPING_KEYS.size(); ++key) {
    index[static_cast<unsigned char>(TYPING_KEYS[key].plain)] = static_cast<std::uint8_t>(key);
    index[static_cast<unsigned char>(TYPING_KEYS[key].shifted)] = static_cast<std::uint8_t>(key);
  }
  return index;
}();

// `character` must be printable ASCII; every such character has its key.
constexpr const TypingKey* typing_key_for(std::uint32_t character) { return &TYPING_KEYS[TYPING_KEY_OF[character]]; }

constexpr bool every_printable_has_a_key() {
  for (std::size_t c = 0x20; c < 0x7F; ++c) {
    const TypingKey& key = TYPING_KEYS[TYPING_KEY_OF[c]];
    if (static_cast<std::size_t>(key.plain) != c && static_cast<std::size_t>(key.shifted) != c) return false;
  }
  return true;
}
static_assert(every_printable_has_a_key());

// A key outside the typewriter block: what the keyboard service gives alone and
// with Shift, Ctrl or Alt held.
struct NamedKey {
  KeyStroke plain;
  KeyStroke shifted;
  KeyStroke ctrl;
  KeyStroke alt;
};

constexpr NamedKey scan_only(std::uint8_t plain, std::uint8_t shifted, std::uint8_t ctrl, std::uint8_t alt) {
  return {{plain, 0}, {shifted, 0}, {ctrl, 0}, {alt, 0}};
}

// clang-format off
enum Named : std::uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  HOME, UP, PAGE_UP, LEFT, CENTER, RIGHT, END, DOWN, PAGE_DOWN, INSERT, DELETE,
  ENTER, TAB, BACKSPACE, ESCAPE, NAMED_COUNT
};

inline constexpr std::array<NamedKey, NAMED_COUNT> NAMED_KEYS = {{
    scan_only(0x3B, 0x54, 0x5E, 0x68), scan_only(0x3C, 0x55, 0x5F, 0x69), scan_only(0x3D, 0x56, 0x60, 0x6A),
    scan_only(0x3E, 0x57, 0x61, 0x6B), scan_only(0x3F, 0x58, 0x62, 0x6C), scan_only(0x40, 0x59, 0x63, 0x6D),
    scan_only(0x41, 0x5A, 0x64, 0x6E), scan_only(0x42, 0x5B, 0x65, 0x6F), scan_only(0x43, 0x5C, 0x66, 0x70),
    scan_only(0x44, 0x5D, 0x67, 0x71), scan_only(0x85, 0x87, 0x89, 0x8B), scan_only(0x86, 0x88, 0x8A, 0x8C),
    scan_only(0x47, 0x47, 0x77, 0x97), scan_only(0x48, 0x48, 0x8D, 0x98), scan_only(0x49, 0x49, 0x84, 0x99),
    scan_only(0x4B, 0x4B, 0x73, 0x9B), scan_only(0x4C, 0x4C, 0x8F, 0x4C), scan_only(0x4D, 0x4D, 0x74, 0x9D),
    scan_only(0x4F, 0x4F, 0x75, 0x9F), scan_only(0x50, 0x50, 0x91, 0xA0), scan_only(0x51, 0x51, 0x76, 0xA1),
    scan_only(0x52, 0x52, 0x92, 0xA2), scan_only(0x53, 0x53, 0x93, 0xA3),
    {{0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, {0x1C, 0x00}},
    {{0x0F, 0x09}, {0x0F, 0x00}, {0x94, 0x00}, {0xA5, 0x00}},
    {{0x0E, 0x08}, {0x0E, 0x08}, {0x0E, 0x7F}, {0x0E, 0x00}},
    {{0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x00}},
}};
// clang-format on

// A key by the character it types, with or without Shift, Ctrl or Alt.
constexpr KeyStroke typed(char c) {
  const TypingKey& key = *typing_key_for(static_cast<std::uint32_t>(c));
  return {key.scan_code, static_cast<std::uint8_t>(c)};
}
constexpr KeyStroke with_ctrl(char c) {
  const TypingKey& key = *typing_key_for(static_cast<std::uint32_t>(c));
  return {key.scan_code, key.ctrl_char == NO_CHAR ? std::uint8_t{0} : key.ctrl_char};
}
constexpr KeyStroke with_alt(char c) { return {typing_key_for(static_cast<std::uint32_t>(c))->alt_scan_code, 0}; }
constexpr KeyStroke named(Named key) { return NAMED_KEYS[key].plain; }

}  // namespace zaruz::us_keyboard

namespace zaruz {

// The scan codes the program decides on.
inline constexpr std::uint8_t SCAN_ESC = us_keyboard::named(us_keyboard::ESCAPE).scan_code;
inline constexpr std::uint8_t SCAN_ENTER = us_keyboard::named(us_keyboard::ENTER).scan_code;
inline constexpr std::uint8_t SCAN_A = us_keyboard::typed('a').scan_code;
inline constexpr std::uint8_t SCAN_B = us_keyboard::typed('b').scan_code;
inline constexpr std::uint8_t SCAN_C = us_keyboard::typed('c').scan_code;
inline constexpr std::uint8_t SCAN_D = us_keyboard::typed('d').scan_code;
inline constexpr std::uint8_t SCAN_E = us_keyboard::typed('e').scan_code;
inline constexpr std::uint8_t SCAN_F = us_keyboard::typed('f').scan_code;

inline constexpr KeyStroke ESC_KEY = us_keyboard::named(us_keyboard::ESCAPE);

}  // namespace zaruz
