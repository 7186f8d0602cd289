#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "texts/decimal.h"

namespace zaruz {

// Whether a buffer's unused bytes are zeroed. `untouched` leaves a large buffer's
// pages unwritten, so it costs no resident memory until a large text needs them; such
// a buffer cannot be a constant.
enum class BufferFill { zeroed, untouched };

// Text put together in a fixed buffer, so that nothing is allocated. An append past
// the capacity is dropped and marks the text as cut; a caller for whom a cut would
// lose meaning checks `cut()` or `room()` first.
template <std::size_t Capacity, BufferFill Fill = BufferFill::zeroed>
class BoundedText {
 public:
  constexpr void append(char c) {
    if (length_ == Capacity) {
      cut_ = true;
      return;
    }
    storage_.chars[length_++] = c;
  }
  constexpr void append(std::string_view text) {
    for (const char c : text) append(c);
  }
  constexpr void append_number(std::size_t value) { append(Decimal(value).view()); }

  // The free space, for a reader that fills it in place, and then how much it filled.
  [[nodiscard]] std::span<char> unused() { return {storage_.chars.data() + length_, Capacity - length_}; }
  constexpr void grow(std::size_t count) { length_ += count < Capacity - length_ ? count : Capacity - length_; }

  // Drops what follows the first `length` characters; a cut stays marked.
  constexpr void keep(std::size_t length) {
    if (length < length_) length_ = length;
  }

  constexpr void clear() {
    length_ = 0;
    cut_ = false;
  }

  [[nodiscard]] constexpr std::string_view view() const { return {storage_.chars.data(), length_}; }
  [[nodiscard]] constexpr std::size_t length() const { return length_; }
  [[nodiscard]] constexpr std::size_t room() const { return Capacity - length_; }
  [[nodiscard]] constexpr bool cut() const { return cut_; }
  [[nodiscard]] static constexpr std::size_t capacity() { return Capacity; }

 private:
  struct Zeroed {
    std::array<char, Capacity> chars{};
  };
  struct Untouched {
    // Left uninitialized: only the first length_ characters are ever read.
    std::array<char, Capacity> chars;
  };

  std::conditional_t<Fill == BufferFill::zeroed, Zeroed, Untouched> storage_;
  std::size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace zaruz
