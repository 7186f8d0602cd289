#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "options_store/file_api.h"
#include "options_store/target_channel.h"

namespace zaruz {

// The opened file itself as the channel: a plain file, a raw image or a block
// device, whose length is the device's own.
class FdChannel final : public TargetChannel {
 public:
  explicit FdChannel(FileApi& files) : files_(files) {}
  void attach(int fd) { fd_ = fd; }

  ssize_t pread(void* buffer, std::size_t count, std::uint64_t offset) override {
    return files_.pread(fd_, buffer, count, static_cast<off_t>(offset));
  }
  ssize_t pwrite(const void* buffer, std::size_t count, std::uint64_t offset) override {
    return files_.pwrite(fd_, buffer, count, static_cast<off_t>(offset));
  }
  int flush() override { return files_.fsync(fd_); }
  int data_length(std::uint64_t& length) override {
    struct stat status {};
    if (files_.fstat(fd_, &status) != 0) return -1;
    return length_of(files_, fd_, status, length) ? 0 : -1;
  }

  // A block device's st_size is 0; its length is its own.
  static bool length_of(FileApi& files, int fd, const struct stat& status, std::uint64_t& length) {
    if (S_ISBLK(status.st_mode)) return files.block_device_size(fd, &length) == 0;
    length = static_cast<std::uint64_t>(status.st_size);
    return true;
  }

 private:
  FileApi& files_;
  int fd_ = -1;
};

}  // namespace zaruz
