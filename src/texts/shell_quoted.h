#pragma once

// A name as a message offers it to be pasted into a shell: one word that reads back
// as the very bytes, whatever they are. Names shown only to be read go through
// quoted.h instead.

#include <cstddef>
#include <string_view>

#include "texts/quoted.h"

namespace zaruz {

enum class ShellQuoting {
  always,       // in quotes, as where a message has always quoted it
  when_needed,  // bare when every byte is one that no shell takes for anything else
};

// The most that append_shell_quoted appends for `length` bytes: each byte as "\xHH"
// or "'\''", and "$''" around them.
constexpr std::size_t shell_quoted_capacity(std::size_t length) { return 4 * length + 3; }

namespace detail {

constexpr bool is_bare_in_shell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+:,./-").find(c) != std::string_view::npos;
}

constexpr bool is_bare_word(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_bare_in_shell(c)) return false;
  }
  return true;
}

// Whether a byte of `text` is one that single quotes would hand to the terminal raw.
constexpr bool needs_escapes(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const ShownUnit unit = shown_unit(text, at, false);
    if (unit.escaped) return true;
    at += unit.length;
  }
  return false;
}

}  // namespace detail

// Appends `text` as one word for a POSIX shell: in single quotes, with a quote
// inside as '\''. A text with a control character (C0, DEL, the C1 range) or a byte
// that is not well-formed UTF-8 goes in the $'...' of bash, zsh and ksh instead, with
// those bytes as \xHH and a backslash and a quote as \\ and \', so that no control
// byte reaches the terminal; well-formed UTF-8 stays as it is in either form.
template <typename Text>
void append_shell_quoted(Text& out, std::string_view text, ShellQuoting quoting = ShellQuoting::always) {
  if (quoting == ShellQuoting::when_needed && detail::is_bare_word(text)) {
    out.append(text);
    return;
  }
  if (!detail::needs_escapes(text)) {
    out.append('\'');
    for (const char c : text) {
      if (c == '\'') {
        out.append("'\\''");
      } else {
        out.append(c);
      }
    }
    out.append('\'');
    return;
  }
  constexpr std::string_view HEX = "0123456789ABCDEF";
  out.append("$'");
  for (std::size_t at = 0; at < text.size();) {
    const detail::ShownUnit unit = detail::shown_unit(text, at, false);
    if (unit.escaped) {
      const auto byte = static_cast<unsigned char>(text[at]);
      out.append("\\x");
      out.append(HEX[byte >> 4U]);
      out.append(HEX[byte & 0xFU]);
    } else {
      for (std::size_t i = 0; i < unit.length; ++i) {
        const char c = text[at + i];
        if (c == '\\' || c == '\'') out.append('\\');
        out.append(c);
      }
    }
    at += unit.length;
  }
  out.append('\'');
}

}  // namespace zaruz
