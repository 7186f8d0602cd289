#pragma once

#include <cstdint>

namespace zaruz {

// A key as the PC keyboard service reports it. `char_code` is 0 for keys that give
// no character (Alt combinations, function and cursor keys).
struct KeyStroke {
  std::uint8_t scan_code = 0;
  std::uint8_t char_code = 0;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

}  // namespace zaruz
