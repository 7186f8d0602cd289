#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "texts/bounded_text.h"

namespace zaruz {

// The lines for standard error that a run leaves for `main`, which writes them once
// the terminal is itself again. Fixed in size; a line past the capacity is cut.
class Diagnostic {
 public:
  // Appends "zaruz: ", the parts, and a line end.
  void line(std::initializer_list<std::string_view> parts) {
    text_.append("zaruz: ");
    for (const std::string_view part : parts) text_.append(part);
    text_.append('\n');
  }
  // A line without the program's name in front.
  void plain_line(std::string_view text) {
    text_.append(text);
    text_.append('\n');
  }

  [[nodiscard]] std::string_view text() const { return text_.view(); }
  [[nodiscard]] bool empty() const { return text_.length() == 0; }

 private:
  BoundedText<4096> text_;
};

// The system's text for an errno value.
inline std::string_view error_text(int error) { return std::strerror(error); }

}  // namespace zaruz
