#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zaruz {

// The bytes of an opened target as the store reads and writes them: the opened file
// itself, or the disk that a server makes of an image in a container format. Each
// call returns as the POSIX call of the same name does, and leaves errno so.
class TargetChannel {
 public:
  TargetChannel(const TargetChannel&) = delete;
  TargetChannel& operator=(const TargetChannel&) = delete;

  virtual ssize_t pread(void* buffer, std::size_t count, std::uint64_t offset) = 0;
  virtual ssize_t pwrite(const void* buffer, std::size_t count, std::uint64_t offset) = 0;
  // Makes what was written durable, as fsync does.
  virtual int flush() = 0;
  // The length of the bytes now; 0 on success, -1 with errno set otherwise.
  virtual int data_length(std::uint64_t& length) = 0;
  // That the `count` bytes at `offset` will soon be read: a channel whose reads are
  // round trips may start the read now. Only a hint; a write drops what it fetched.
  virtual void will_read(std::uint64_t /*offset*/, std::size_t /*count*/) {}
  // Forgets whatever was fetched ahead, so that no later read is served from before
  // it: a look that must see the bytes as they are now comes after this.
  virtual void drop_read_ahead() {}

 protected:
  // Owned by value where it is made and never deleted through this interface.
  TargetChannel() = default;
  ~TargetChannel() = default;
};

}  // namespace zaruz
