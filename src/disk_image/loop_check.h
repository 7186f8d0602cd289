#pragma once

#include <cstdint>

namespace zaruz {

// Brent's cycle finding, so that a chain's loop is found in a bounded number of
// steps with nothing stored but one cluster.
class LoopCheck {
 public:
  LoopCheck() = default;
  explicit LoopCheck(std::uint32_t first) : saved_(first) {}
  // False when `next` closes a loop.
  bool step(std::uint32_t next) {
    if (next == saved_) return false;
    if (++length_ == power_) {
      saved_ = next;
      power_ *= 2;
      length_ = 0;
    }
    return true;
  }

 private:
  std::uint32_t saved_ = 0;
  std::uint64_t power_ = 1;
  std::uint64_t length_ = 0;
};

}  // namespace zaruz
