#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/decimal.h"

namespace zaruz {

// Room for the largest update the writer can make: every cell of the screen with a
// cursor move, a full SGR change and a three-byte character, plus the set-up.
inline constexpr std::size_t OUTPUT_CAPACITY = 160 * 1024;

// The bytes of one update, gathered so they go to the terminal in one write. Fixed
// in size, so nothing is allocated while the menu runs; an append past the end is
// cut off and marks the buffer as overflowed (a fault of the capacity above).
class OutputBuffer {
 public:
  void clear() {
    size_ = 0;
    overflowed_ = false;
  }
  void append(char c) {
    if (size_ == bytes_.size()) {
      overflowed_ = true;
      return;
    }
    bytes_[size_++] = static_cast<std::uint8_t>(c);
  }
  void append(std::string_view text) {
    for (const char c : text) append(c);
  }
  void append_number(unsigned value) { append(Decimal(value).view()); }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool overflowed() const { return overflowed_; }
  [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }

 private:
  // Left uninitialized: only the first size_ bytes are ever read, and the pages of
  // the rest stay untouched, so the capacity costs no resident memory until a
  // large update needs it.
  std::array<std::uint8_t, OUTPUT_CAPACITY> bytes_;
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace zaruz
