#pragma once

// Fixed screen texts are written in the source as rows of UTF-8 (so a reader sees
// the PC's box characters) and turned into code page 437 bytes at compile time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "texts/cp437.h"

namespace zaruz {

inline constexpr std::size_t SCREEN_COLUMNS = 80;
inline constexpr std::size_t SCREEN_ROWS = 25;
inline constexpr std::size_t SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;

// A text of code page 437 bytes as print_at_row and write_message take it.
using ScreenText = std::span<const std::uint8_t>;

// ASCII text as the bytes it is in code page 437 too.
inline ScreenText as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

namespace detail {

// Not constexpr: reaching it while a text is built at compile time stops the
// compilation at the line that names the reason.
inline void text_layout_error(const char* /*reason*/) {}

// Decodes one UTF-8 sequence at `at` and returns its code page 437 byte. A glyph
// that code page 437 lacks, or malformed UTF-8, stops the compilation.
constexpr std::uint8_t next_cp437(std::string_view row, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(row[at]);
  char32_t point = 0;
  std::size_t length = 1;
  if (lead < 0x80) {
    point = lead;
  } else if ((lead & 0xE0U) == 0xC0U) {
    point = lead & 0x1FU;
    length = 2;
  } else if ((lead & 0xF0U) == 0xE0U) {
    point = lead & 0x0FU;
    length = 3;
  } else {
    text_layout_error("only one- to three-byte UTF-8 sequences are expected");
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto follow = static_cast<unsigned char>(row.at(at + i));
    if ((follow & 0xC0U) != 0x80U) text_layout_error("malformed UTF-8");
    point = (point << 6) | (follow & 0x3FU);
  }
  at += length;
  if (point >= 0x20 && point < 0x7F) return static_cast<std::uint8_t>(point);
  for (std::size_t code = 0x80; code < 0x100; ++code) {
    if (CP437_GLYPHS[code] == point) return static_cast<std::uint8_t>(code);
  }
  text_layout_error("glyph is not in code page 437");
  return '?';
}

template <std::size_t Capacity>
constexpr std::size_t append_row(std::array<std::uint8_t, Capacity>& out, std::size_t at, std::string_view row,
                                 bool pad) {
  const std::size_t row_start = at;
  for (std::size_t i = 0; i < row.size();) {
    const std::uint8_t byte = next_cp437(row, i);
    if (at - row_start == SCREEN_COLUMNS) text_layout_error("row is wider than 80 columns");
    out[at++] = byte;
  }
  while (pad && at - row_start < SCREEN_COLUMNS) out[at++] = ' ';
  return at;
}

}  // namespace detail

// A laid-out text and its length; the bytes after `length` are never shown.
template <std::size_t Capacity>
struct LaidOutText {
  std::array<std::uint8_t, Capacity> bytes{};
  std::size_t length = 0;
  // NOLINTNEXTLINE(google-explicit-constructor): a laid-out text is a screen text.
  constexpr operator ScreenText() const { return {bytes.data(), length}; }
};

// A text for print_at_row: every row but the last is padded with blanks to 80
// columns so that the next row begins at column 0.
template <std::size_t Rows>
consteval auto lay_out_rows(const std::array<std::string_view, Rows>& rows) {
  LaidOutText<Rows * SCREEN_COLUMNS> out;
  for (std::size_t r = 0; r < Rows; ++r) out.length = detail::append_row(out.bytes, out.length, rows[r], r + 1 < Rows);
  return out;
}

// The whole screen, all 25 rows padded to 80 columns.
consteval auto lay_out_full_screen(const std::array<std::string_view, SCREEN_ROWS>& rows) {
  std::array<std::uint8_t, SCREEN_CELLS> out{};
  std::size_t at = 0;
  for (const std::string_view row : rows) at = detail::append_row(out, at, row, true);
  return out;
}

// A message for write_screen_message, wrapped as DOS wraps it: every 80 columns.
template <std::size_t Length>
consteval auto message_text(const char (&text)[Length]) {
  std::array<std::uint8_t, Length - 1> out{};
  for (std::size_t i = 0; i + 1 < Length; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

// A slot-wide text: `text` padded on the right with blanks to `Width` characters.
template <std::size_t Width, std::size_t Length>
consteval std::array<std::uint8_t, Width> padded_to_slot(const char (&text)[Length]) {
  static_assert(Length - 1 <= Width, "slot text wider than its slot");
  std::array<std::uint8_t, Width> out{};
  for (std::size_t i = 0; i < Width; ++i) {
    out[i] = i + 1 < Length ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
  return out;
}

}  // namespace zaruz
