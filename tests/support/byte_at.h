#pragma once

#include <cstddef>
#include <cstdint>

namespace zaruz::testing {

// A byte of the block, by its offset from the first byte after the marker.
struct ByteAt {
  std::size_t offset;
  std::uint8_t value;
};

}  // namespace zaruz::testing
