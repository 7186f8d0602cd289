#pragma once

// A disk image of any size told in a few bytes, so that a fuzzer's input of a few KiB
// can stand for a disk of many MiB: its size, the longest read the source answers
// (0 for any), then patches of bytes over zeros.
//   size:u32le  read_limit:u8 (in units of 16 bytes)  { offset:u32le  length:u16le  bytes }
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk_image/byte_source.h"

namespace zaruz::fuzzing {

struct Patch {
  std::uint64_t offset;
  std::vector<std::uint8_t> bytes;
};

class SparseImage final : public ByteSource {
 public:
  SparseImage(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return;
    size_ = load(data, 4);
    read_limit_ = std::size_t{data[4]} * 16;
    std::size_t at = 5;
    while (at + 6 <= size) {
      const std::uint64_t offset = load(data + at, 4);
      const std::size_t length = std::min<std::size_t>(load(data + at + 4, 2), size - at - 6);
      at += 6;
      patches_.push_back({offset, std::vector<std::uint8_t>(data + at, data + at + length)});
      at += length;
    }
  }

  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (offset >= size_) return 0;
    count = std::min<std::uint64_t>(count, size_ - offset);
    if (read_limit_ != 0) count = std::min(count, read_limit_);
    std::memset(buffer, 0, count);
    for (const Patch& patch : patches_) {
      const std::uint64_t from = std::max(offset, patch.offset);
      const std::uint64_t to = std::min(offset + count, patch.offset + patch.bytes.size());
      if (from < to) std::memcpy(buffer + (from - offset), patch.bytes.data() + (from - patch.offset), to - from);
    }
    return static_cast<long>(count);
  }

  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  static std::uint64_t load(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
  }

  std::uint64_t size_ = 0;
  std::size_t read_limit_ = 0;
  std::vector<Patch> patches_;
};

// The description of an image of `size` bytes that holds `patches` over zeros.
inline std::vector<std::uint8_t> describe(std::uint32_t size, const std::vector<Patch>& patches) {
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(size, 4);
  put(0, 1);
  for (const Patch& patch : patches) {
    put(patch.offset, 4);
    put(patch.bytes.size(), 2);
    out.insert(out.end(), patch.bytes.begin(), patch.bytes.end());
  }
  return out;
}

}  // namespace zaruz::fuzzing
