#include "scripted_platform.h"

namespace zaruz::testing {

std::string row_text(const TextScreen& screen, std::size_t row) {
  std::string text;
  for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
    text.push_back(static_cast<char>(screen[cell_index(row, column)].character));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const char* kind_name(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::unusable:
      return "unusable";
    case DisplayKind::monochrome:
      return "monochrome";
    case DisplayKind::black_and_white:
      return "black and white";
    case DisplayKind::color:
      return "color";
  }
  return "?";
}

}  // namespace zaruz::testing
