#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/key_stroke.h"

namespace zaruz {

// Reads the terminal's bytes from standard input and turns them into keys, waiting
// in poll on standard input and the signals' wake pipe together, so that a signal
// ends a wait at once.
class InputLoop {
 public:
  enum class Wait {
    key,    // `key` holds the next key
    again,  // bytes, a signal or the quiet time came; the caller acts on signals and asks again
    ended,  // the terminal's input has ended for good (end of file, or it went away)
  };

  // The next key among the bytes read so far, or else one wait for more.
  Wait next(KeyStroke& key);

 private:
  static constexpr std::size_t PENDING_CAPACITY = 256;
  // The monotonic clock straight from the system, so that the program needs nothing
  // of the C++ runtime library.
  struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
  };

  std::optional<KeyStroke> decode_pending(std::optional<std::chrono::milliseconds>& limit);
  Wait wait_for_input(std::optional<std::chrono::milliseconds> limit);
  void drop_pending(std::size_t count);

  std::array<std::uint8_t, PENDING_CAPACITY> pending_{};
  std::size_t pending_size_ = 0;
  Clock::time_point last_read_{};
  bool ended_ = false;
};

}  // namespace zaruz
