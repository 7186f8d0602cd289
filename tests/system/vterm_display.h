#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zaruz::testing {

// A color as the terminal holds it for a cell: the terminal's default, an index of
// its palette (SGR 30-37, 90-97, 38;5), or RGB (SGR 38;2).
struct ShownColor {
  enum class Kind { default_color, indexed, rgb };
  Kind kind = Kind::default_color;
  std::uint8_t index = 0;
  std::uint32_t rgb = 0;  // 0xRRGGBB, for Kind::rgb
  friend bool operator==(const ShownColor&, const ShownColor&) = default;
};

ShownColor indexed_color(std::uint8_t index);
ShownColor rgb_color(std::uint32_t rgb);
std::string describe(const ShownColor& color);

struct ShownCell {
  char32_t character = U' ';  // a blank or erased cell reads as a space
  ShownColor foreground;
  ShownColor background;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct ShownCursor {
  int row = 0;
  int column = 0;
  bool visible = true;
};

// A terminal emulated by libvterm, fed with bytes, read back cell by cell: what a
// user would see. Lines that scroll off the top are kept as text.
class VtermDisplay {
 public:
  VtermDisplay(int rows, int columns);
  ~VtermDisplay();
  VtermDisplay(const VtermDisplay&) = delete;
  VtermDisplay& operator=(const VtermDisplay&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] ShownCell cell(int row, int column) const;
  // The row as UTF-8, without its trailing blanks.
  [[nodiscard]] std::string row_text(int row) const;
  [[nodiscard]] ShownCursor cursor() const;
  // The lines pushed into the scrollback so far, oldest first, without trailing blanks.
  [[nodiscard]] const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Bytes the terminal sends back (answers to queries), taken once.
  std::string take_replies();

 private:
  static int on_push_line(int columns, const void* cells, void* user);
  static int on_property(int property, const void* value, void* user);
  static void on_output(const char* bytes, std::size_t length, void* user);

  VTerm* vterm_;
  VTermScreen* screen_;
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
  std::vector<std::string> scrollback_;
  std::string replies_;
};

// Appends a code point as UTF-8.
void append_utf8(std::string& out, char32_t point);

}  // namespace zaruz::testing
