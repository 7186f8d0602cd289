#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zaruz {

// A number's decimal digits, for the texts that show numbers; nothing allocated.
class Decimal {
 public:
  constexpr explicit Decimal(std::size_t value) {
    do {
      digits_[--start_] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  [[nodiscard]] constexpr std::string_view view() const { return {digits_.data() + start_, digits_.size() - start_}; }

 private:
  std::array<char, 20> digits_{};
  std::size_t start_ = digits_.size();
};

}  // namespace zaruz
