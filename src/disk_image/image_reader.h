#pragma once

#include <cstddef>
#include <cstdint>

#include "disk_image/byte_source.h"
#include "disk_image/image_error.h"

namespace zaruz {

// Exact reads of the image's data, which is the source without a VHD footer, and
// the count of all bytes read. The source must outlive the reader.
class ImageReader {
 public:
  explicit ImageReader(ByteSource& source) : source_(source) {}

  // Starts over with the source's whole size as the data.
  void reset() { data_size_ = source_.size(); }
  // Leaves the last `count` bytes out of the data, such as a footer.
  void drop_tail(std::uint64_t count) { data_size_ -= count < data_size_ ? count : data_size_; }

  [[nodiscard]] std::uint64_t data_size() const { return data_size_; }
  [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }

  // Reads exactly `count` bytes at `offset`; data that ends before them is
  // short_image.
  ImageError read_exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);
  // Passes on the hint of a read to come, within the data.
  void will_read(std::uint64_t offset, std::size_t count) {
    if (offset < data_size_ && count <= data_size_ - offset) source_.will_read(offset, count);
  }

 private:
  ByteSource& source_;
  std::uint64_t data_size_ = 0;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace zaruz
