#pragma once

#include <cerrno>

namespace zaruz {

// Makes `call` again for as long as it fails with EINTR, for the calls whose result
// a signal must not change; returns what the last call returned, with its errno.
template <typename Call>
auto retry_on_eintr(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace zaruz
