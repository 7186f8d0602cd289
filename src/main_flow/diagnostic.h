#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace zaruz {

// The lines for standard error that a run leaves for `main`, which writes them once
// the terminal is itself again. Fixed in size; a line past the capacity is cut.
class Diagnostic {
 public:
  // Appends "zaruz: ", the parts, and a line end.
  void line(std::initializer_list<std::string_view> parts) {
    append("zaruz: ");
    for (const std::string_view part : parts) append(part);
    append("\n");
  }
  // A line without the program's name in front.
  void plain_line(std::string_view text) {
    append(text);
    append("\n");
  }

  [[nodiscard]] std::string_view text() const { return {text_.data(), length_}; }
  [[nodiscard]] bool empty() const { return length_ == 0; }

 private:
  void append(std::string_view part) {
    const std::size_t room = text_.size() - length_;
    const std::size_t count = part.size() < room ? part.size() : room;
    if (count > 0) std::memcpy(text_.data() + length_, part.data(), count);
    length_ += count;
  }

  std::array<char, 4096> text_{};
  std::size_t length_ = 0;
};

// The system's text for an errno value.
inline std::string_view error_text(int error) { return std::strerror(error); }

}  // namespace zaruz
