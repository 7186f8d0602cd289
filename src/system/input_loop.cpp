/*
 * Turns raw terminal bytes into keys, one per call. next first tries the bytes already held and
 * waits in poll only when they give no whole key, so keys that came in one read are handed out
 * without waiting. An unfinished sequence stays in the buffer, and the time since the last read
 * decides when it is judged as it stands.
 */
#include "system/input_loop.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/key_decoder.h"
#include "system/signals.h"

namespace zaruz {

InputLoop::Clock::time_point InputLoop::Clock::now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

InputLoop::Wait InputLoop::next(KeyStroke& key) {
  // Once set, the end is final: no later call polls or reads again.
  if (ended_) return Wait::ended;
  std::optional<std::chrono::milliseconds> limit;
  if (const std::optional<KeyStroke> decoded = decode_pending(limit)) {
    key = *decoded;
    return Wait::key;
  }
  return wait_for_input(limit);
}

// The next whole key among the bytes read, if there is one. When the bytes begin a
// sequence, `limit` says how long to wait before judging them as they stand.
std::optional<KeyStroke> InputLoop::decode_pending(std::optional<std::chrono::milliseconds>& limit) {
  while (pending_size_ > 0) {
    const auto quiet_for = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_read_);
    const DecodedKey decoded = decode_key({pending_.data(), pending_size_}, quiet_for);
    if (decoded.status == DecodeStatus::need_more) {
      // A full buffer has no room for the rest of the sequence, and a read of 0 bytes would look
      // like end of file. Dropping one byte lets decoding go on.
      if (pending_size_ == pending_.size()) {
        drop_pending(1);
        continue;
      }
      limit = ESC_QUIET_TIME - quiet_for;
      return std::nullopt;
    }
    drop_pending(decoded.length);
    if (decoded.status == DecodeStatus::key) return decoded.key;
  }
  return std::nullopt;
}

// Waits for input, a signal or the end of `limit`, and reads what came.
InputLoop::Wait InputLoop::wait_for_input(std::optional<std::chrono::milliseconds> limit) {
  const int wake = Signals::wake_fd();
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
  int timeout = -1;
  // A limit already past becomes 0, because a negative timeout would wait forever. The extra
  // millisecond keeps the wait from ending just short of the quiet time.
  if (limit) timeout = static_cast<int>(std::max<std::int64_t>(limit->count(), 0) + 1);
  const int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
  if (ready < 0) {
    // A signal that interrupts poll is no end; the caller gets again.
    ended_ = errno != EINTR && errno != EAGAIN;
  } else {
    if (wake >= 0 && (fds[1].revents & POLLIN) != 0) Signals::drain_wake_pipe();
    // Input is looked at before hang-up, so bytes still waiting when the terminal goes away are
    // read first.
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t count = ::read(STDIN_FILENO, pending_.data() + pending_size_, pending_.size() - pending_size_);
      if (count > 0) {
        pending_size_ += static_cast<std::size_t>(count);
        last_read_ = Clock::now();
      } else {
        ended_ = !(count < 0 && (errno == EINTR || errno == EAGAIN));
      }
    } else {
      // On a timeout no flags are set, so this stays false.
      ended_ = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
  }
  return ended_ ? Wait::ended : Wait::again;
}

void InputLoop::drop_pending(std::size_t count) {
  // The ranges may overlap, hence memmove; count must not exceed pending_size_, or the subtraction
  // wraps.
  std::memmove(pending_.data(), pending_.data() + count, pending_size_ - count);
  pending_size_ -= count;
}

}  // namespace zaruz
