#pragma once

// The one way a string from outside (an argument, a setting's name or value, a file
// name, a name found in a folder) is shown on standard error, which is often a
// terminal that would obey any control byte it is sent.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zaruz {

enum class Quoting {
  always,       // 'text', as where a message has always quoted it
  when_needed,  // bare, unless it is empty, has a byte that cannot go out as it is,
                // or begins or ends with a blank
  never,        // bare, with only the escapes: for the program's own texts
};

namespace detail {

// One character of the text as it is shown: `length` bytes of the text, `width`
// bytes of output, and whether the bytes go out as octal escapes or after a
// backslash.
struct ShownUnit {
  std::size_t length;
  std::size_t width;
  bool escaped;
  bool backslashed = false;
};

constexpr std::size_t OCTAL_ESCAPE_WIDTH = 4;  // "\ooo"

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The length of a well-formed UTF-8 sequence at `at` that is neither a control
// character (U+0080 to U+009F, which terminals take as C1 controls) nor a surrogate
// nor past U+10FFFF; 0 when there is none.
constexpr std::size_t printable_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
    point = lead & 0x1FU;
    least = 0xA0;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    point = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    point = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto follow = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(follow)) return 0;
    point = (point << 6U) | (follow & 0x3FU);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

constexpr ShownUnit shown_unit(std::string_view text, std::size_t at, bool in_quotes) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x20U && byte < 0x7FU) {
    const bool backslashed = in_quotes && (byte == '\\' || byte == '\'');
    return {1, backslashed ? 2U : 1U, false, backslashed};
  }
  if (byte >= 0x80U) {
    const std::size_t length = printable_sequence(text, at);
    if (length != 0) return {length, length, false};
  }
  return {1, OCTAL_ESCAPE_WIDTH, true};
}

template <typename Text>
void append_unit(Text& out, std::string_view text, std::size_t at, ShownUnit unit) {
  if (unit.escaped) {
    const auto byte = static_cast<unsigned char>(text[at]);
    out.append('\\');
    out.append(static_cast<char>('0' + ((byte >> 6U) & 7U)));
    out.append(static_cast<char>('0' + ((byte >> 3U) & 7U)));
    out.append(static_cast<char>('0' + (byte & 7U)));
    return;
  }
  if (unit.backslashed) out.append('\\');
  for (std::size_t i = 0; i < unit.length; ++i) out.append(text[at + i]);
}

constexpr bool needs_quotes(std::string_view text, Quoting quoting) {
  if (quoting != Quoting::when_needed) return quoting == Quoting::always;
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return true;
  for (std::size_t at = 0; at < text.size();) {
    const ShownUnit unit = shown_unit(text, at, false);
    if (unit.escaped) return true;
    at += unit.length;
  }
  return false;
}

constexpr std::size_t content_width(std::string_view text, bool in_quotes) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const ShownUnit unit = shown_unit(text, at, in_quotes);
    width += unit.width;
    at += unit.length;
  }
  return width;
}

}  // namespace detail

inline constexpr std::string_view SHORTENED_MARK = "...";

// The width of `text` shown in full.
constexpr std::size_t quoted_width(std::string_view text, Quoting quoting) {
  const bool in_quotes = detail::needs_quotes(text, quoting);
  return detail::content_width(text, in_quotes) + (in_quotes ? 2 : 0);
}

// The least width that append_quoted keeps to: the quotes and the mark.
constexpr std::size_t least_quoted_width(std::string_view text, Quoting quoting) {
  return SHORTENED_MARK.size() + (detail::needs_quotes(text, quoting) ? 2 : 0);
}

// Appends `text` as shown: control bytes (C0, DEL, the C1 range) and bytes that are
// not well-formed UTF-8 as octal escapes ("\033"); in quotes also a backslash and a
// quote escaped, so that the quoted form reads back as one string. Shown in more
// than `most` bytes, it is shortened in the middle to "head...tail", escapes and
// characters kept whole, the quotes kept; `most` below least_quoted_width is taken
// as that.
template <typename Text>
void append_quoted(Text& out, std::string_view text, Quoting quoting, std::size_t most = SIZE_MAX) {
  const bool in_quotes = detail::needs_quotes(text, quoting);
  const std::size_t quotes = in_quotes ? 2 : 0;
  const std::size_t full = detail::content_width(text, in_quotes);
  if (in_quotes) out.append('\'');
  if (full + quotes <= most) {
    for (std::size_t at = 0; at < text.size();) {
      const detail::ShownUnit unit = detail::shown_unit(text, at, in_quotes);
      detail::append_unit(out, text, at, unit);
      at += unit.length;
    }
  } else {
    const std::size_t room = most > quotes + SHORTENED_MARK.size() ? most - quotes - SHORTENED_MARK.size() : 0;
    const std::size_t head_room = room - room / 2;
    const std::size_t tail_room = room / 2;
    std::size_t at = 0;
    std::size_t head = 0;
    for (;;) {
      const detail::ShownUnit unit = detail::shown_unit(text, at, in_quotes);
      if (head + unit.width > head_room) break;
      detail::append_unit(out, text, at, unit);
      head += unit.width;
      at += unit.length;
    }
    out.append(SHORTENED_MARK);
    // The tail is the shortest run of whole units at the end that fits its room.
    std::size_t before_tail = head;
    std::size_t tail_start = at;
    while (full - before_tail > tail_room) {
      const detail::ShownUnit unit = detail::shown_unit(text, tail_start, in_quotes);
      before_tail += unit.width;
      tail_start += unit.length;
    }
    while (tail_start < text.size()) {
      const detail::ShownUnit unit = detail::shown_unit(text, tail_start, in_quotes);
      detail::append_unit(out, text, tail_start, unit);
      tail_start += unit.length;
    }
  }
  if (in_quotes) out.append('\'');
}

}  // namespace zaruz
