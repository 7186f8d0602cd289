/*
 * Wraps libvterm so that tests can feed it bytes and read back cells, cursor, scrolled-off lines
 * and replies. Bytes go in through feed; libvterm then calls the static callbacks, which find
 * their object through the user pointer and store what cannot be read back later. Cells and the
 * cursor's position are instead fetched from libvterm on demand.
 */
#include "vterm_display.h"

#include <vterm.h>

#include <cstdio>

namespace zaruz::testing {
namespace {

// The default flag is tested first because libvterm sets it in addition to the color's own type,
// so a default color would otherwise be reported as an index or RGB.
ShownColor shown_color(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return {};
  if (VTERM_COLOR_IS_INDEXED(&color)) return indexed_color(color.indexed.idx);
  return rgb_color((std::uint32_t{color.rgb.red} << 16) | (std::uint32_t{color.rgb.green} << 8) | color.rgb.blue);
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

ShownColor indexed_color(std::uint8_t index) { return {ShownColor::Kind::indexed, index, 0}; }
ShownColor rgb_color(std::uint32_t rgb) { return {ShownColor::Kind::rgb, 0, rgb}; }

std::string describe(const ShownColor& color) {
  char text[32];
  switch (color.kind) {
    case ShownColor::Kind::default_color:
      return "default";
    case ShownColor::Kind::indexed:
      std::snprintf(text, sizeof text, "index %u", unsigned{color.index});
      return text;
    case ShownColor::Kind::rgb:
      std::snprintf(text, sizeof text, "#%06X", color.rgb);
      return text;
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// Chooses the length by range and puts six bits in each continuation byte. U+2550 takes three
// bytes: 0xE0 | 2, 0x80 | 0x15 and 0x80 | 0x10, that is E2 95 90.
void append_utf8(std::string& out, char32_t point) {
  const auto p = static_cast<std::uint32_t>(point);
  if (p < 0x80) {
    out += static_cast<char>(p);
  } else if (p < 0x800) {
    out += static_cast<char>(0xC0U | (p >> 6));
    out += static_cast<char>(0x80U | (p & 0x3FU));
  } else if (p < 0x10000) {
    out += static_cast<char>(0xE0U | (p >> 12));
    out += static_cast<char>(0x80U | ((p >> 6) & 0x3FU));
    out += static_cast<char>(0x80U | (p & 0x3FU));
  } else {
    out += static_cast<char>(0xF0U | (p >> 18));
    out += static_cast<char>(0x80U | ((p >> 12) & 0x3FU));
    out += static_cast<char>(0x80U | ((p >> 6) & 0x3FU));
    out += static_cast<char>(0x80U | (p & 0x3FU));
  }
}

// The screen belongs to vterm_, so vterm_ must stay declared before screen_.
VtermDisplay::VtermDisplay(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), screen_(vterm_obtain_screen(vterm_)), rows_(rows), columns_(columns) {
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &VtermDisplay::on_output, this);
  // Static because libvterm keeps the pointer to this table rather than a copy. The lambdas adapt
  // its typed signatures to the members, which take void pointers so that the header can do
  // without vterm.h.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp property, VTermValue* value, void* user) {
      return on_property(static_cast<int>(property), value, user);
    };
    c.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) { return on_push_line(cols, cells, user); };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that properties reported during the reset reach this
  // object. libvterm wants a reset before the screen is used.
  vterm_screen_reset(screen_, 1);
}

// Frees the screen along with the terminal, so screen_ needs no call of its own.
VtermDisplay::~VtermDisplay() { vterm_free(vterm_); }

void VtermDisplay::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermDisplay::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

ShownCell VtermDisplay::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
  ShownCell cell;
  // libvterm marks a cell that holds nothing with 0; reading it as a space makes erased and
  // written blanks compare equal.
  cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.foreground = shown_color(raw.fg, true);
  cell.background = shown_color(raw.bg, false);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  return cell;
}

std::string VtermDisplay::row_text(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) append_utf8(text, cell(row, column).character);
  return trimmed(text);
}

ShownCursor VtermDisplay::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row, position.col, cursor_visible_};
}

std::string VtermDisplay::take_replies() {
  std::string replies;
  // The swap leaves replies_ empty, so that each reply is handed out once.
  replies.swap(replies_);
  return replies;
}

int VtermDisplay::on_push_line(int columns, const void* cells, void* user) {
  auto* self = static_cast<VtermDisplay*>(user);
  const auto* line = static_cast<const VTermScreenCell*>(cells);
  std::string text;
  // Uses the width passed with the line, not columns_, since that is how many cells the array
  // holds.
  for (int column = 0; column < columns; ++column) {
    append_utf8(text, line[column].chars[0] == 0 ? U' ' : static_cast<char32_t>(line[column].chars[0]));
  }
  self->scrollback_.push_back(trimmed(text));
  return 1;
}

int VtermDisplay::on_property(int property, const void* value, void* user) {
  auto* self = static_cast<VtermDisplay*>(user);
  // Visibility is recorded here because the cursor query gives only a position.
  if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = static_cast<const VTermValue*>(value)->boolean != 0;
  return 1;
}

void VtermDisplay::on_output(const char* bytes, std::size_t length, void* user) {
  // The bytes come with a length and no terminator, and one answer may arrive in several calls,
  // hence the append.
  static_cast<VtermDisplay*>(user)->replies_.append(bytes, length);
}

}  // namespace zaruz::testing
