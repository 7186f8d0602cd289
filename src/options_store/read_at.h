#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "options_store/retry.h"
#include "options_store/target_channel.h"

namespace zaruz {

// Reads from `offset` until `into` is full or the file ends; the count read, or -1
// with errno.
inline ssize_t read_at(TargetChannel& channel, std::span<std::uint8_t> into, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < into.size()) {
    const ssize_t count =
        retry_on_eintr([&] { return channel.pread(into.data() + total, into.size() - total, offset + total); });
    if (count < 0) return -1;
    if (count == 0) break;
    total += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(total);
}

}  // namespace zaruz
