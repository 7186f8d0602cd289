#pragma once

#include <cstddef>
#include <cstdint>

namespace zaruz {

// The bytes of a disk image, as the image reader sees them: a file on the POSIX
// side, memory in tests.
class ByteSource {
 public:
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Reads up to `count` bytes at `offset` into `buffer`. Returns how many were read,
  // which may be fewer than asked and is 0 at or past the end, or a negated errno
  // value (-EINTR asks the caller to try again).
  virtual long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;

  // That the reader will soon read the `count` bytes at `offset`: a source whose
  // reads are round trips may start them now, side by side. Only a hint.
  virtual void will_read(std::uint64_t /*offset*/, std::size_t /*count*/) {}

  // The source's size in bytes; it must not change while a reader uses the source.
  [[nodiscard]] virtual std::uint64_t size() const = 0;

 protected:
  // Owned by value where it is made and never deleted through this interface.
  ByteSource() = default;
  ~ByteSource() = default;
};

}  // namespace zaruz
