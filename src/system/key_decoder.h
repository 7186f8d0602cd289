#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/key_stroke.h"

namespace zaruz {

// How long the input must stay quiet after a lone ESC (or an unfinished sequence)
// before it counts as the ESC key itself rather than the start of a sequence.
inline constexpr std::chrono::milliseconds ESC_QUIET_TIME{30};

// The longest escape sequence the decoder waits for; a longer one is dropped.
inline constexpr std::size_t LONGEST_SEQUENCE = 48;

enum class DecodeStatus {
  key,        // `key` is the next key; `length` bytes make it
  dropped,    // the first `length` bytes are an unknown sequence or text no PC key gives
  need_more,  // the bytes begin a sequence; wait for more bytes (or the quiet time)
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::need_more;
  KeyStroke key{};
  std::size_t length = 0;
};

// Decodes the first key in `pending`, the bytes read from the terminal and not yet
// used, as the PC keyboard service would report it on a US keyboard. `quiet_for` is
// the time since the last byte was read: once it reaches ESC_QUIET_TIME an
// unfinished sequence is judged as it stands (a lone ESC is the ESC key, ESC and one
// byte the Alt key). Understands plain bytes, ESC as Alt, xterm and VTE CSI and SS3
// sequences with modifiers, the Linux console's own, and the kitty keyboard
// protocol. An escape sequence is always taken whole, as one key or dropped.
// `pending` must not be empty. Pure: it reads nothing and keeps no state.
DecodedKey decode_key(std::span<const std::uint8_t> pending, std::chrono::milliseconds quiet_for);

}  // namespace zaruz
