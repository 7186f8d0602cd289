/*
 * Fills a caller's buffer from the byte source, asking again after short or interrupted reads
 * until `count` bytes have come.
 */
#include "disk_image/image_reader.h"

#include <cerrno>

namespace zaruz {

ImageError ImageReader::read_exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  // Subtracting only after the offset check avoids the wrap that offset + count could suffer.
  if (offset > data_size_ || count > data_size_ - offset) return damage(ImageCause::short_image);
  std::size_t done = 0;
  while (done < count) {
    const long got = source_.read(offset + done, buffer + done, count - done);
    if (got == -EINTR) continue;
    if (got < 0) return {ImageCause::read_failed, static_cast<int>(-got), 0, {}};
    if (got == 0) return damage(ImageCause::short_image);
    done += static_cast<std::size_t>(got);
    bytes_read_ += static_cast<std::uint64_t>(got);
  }
  return {};
}

}  // namespace zaruz
