/*
 * Adapts a channel to the byte-source interface, bounded by a size fixed at construction.
 */
#pragma once

#include <cerrno>
#include <cstdint>

#include "disk_image/byte_source.h"
#include "options_store/target_channel.h"

namespace zaruz {

// A reader's view of `size` bytes of a channel.
class ChannelSource final : public ByteSource {
 public:
  ChannelSource(TargetChannel& channel, std::uint64_t size) : channel_(channel), size_(size) {}
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (offset >= size_) return 0;
    // The subtraction cannot wrap, as offset is below size_ here: with size_ 1000 and offset 900,
    // a count of 512 becomes 100.
    if (count > size_ - offset) count = static_cast<std::size_t>(size_ - offset);
    const ssize_t got = channel_.pread(buffer, count, offset);
    return got < 0 ? -errno : static_cast<long>(got);
  }
  void will_read(std::uint64_t offset, std::size_t count) override {
    // A hint that runs past the end is dropped whole, not shortened as a read is.
    if (offset < size_ && count <= size_ - offset) channel_.will_read(offset, count);
  }
  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  TargetChannel& channel_;
  std::uint64_t size_;
};

}  // namespace zaruz
