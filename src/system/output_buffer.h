#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "texts/bounded_text.h"

namespace zaruz {

// Room for the largest update the writer can make: every cell of the screen with a
// cursor move, a full SGR change and a three-byte character, plus the set-up. The
// writer proves at compile time that its largest update fits.
inline constexpr std::size_t OUTPUT_CAPACITY = std::size_t{160} * 1024;

// The bytes of one update, gathered so they go to the terminal in one write. Fixed
// in size, so nothing is allocated while the menu runs; its pages stay untouched
// until a large update needs them.
class OutputBuffer {
 public:
  void clear() { text_.clear(); }
  void append(char c) { text_.append(c); }
  void append(std::string_view text) { text_.append(text); }
  void append_number(unsigned value) { text_.append_number(value); }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(text_.view().data()), text_.length()};
  }
  [[nodiscard]] std::string_view text() const { return text_.view(); }
  // Whether an append went past the capacity, which the writer's bound rules out.
  [[nodiscard]] bool overflowed() const { return text_.cut(); }

 private:
  BoundedText<OUTPUT_CAPACITY, BufferFill::untouched> text_;
};

}  // namespace zaruz
