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

}  // namespace zaruz::testing
