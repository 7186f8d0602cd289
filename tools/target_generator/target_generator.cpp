#include "target_generator/target_generator.h"

#include <algorithm>
#include <fstream>

namespace zaruz::fixture {

std::array<std::uint8_t, BLOCK_SIZE> demo_block() {
  std::array<std::uint8_t, BLOCK_SIZE> block{};
  for (std::size_t i = 0; i < 10; ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::array<std::uint8_t, 7> colors = {0x1F, 0x17, 0x30, 0x3E, 0x1E, 0x70, 0x4F};
  std::copy(colors.begin(), colors.end(), block.begin() + 10);
  block[0x11] = '-';  // archive mark off
  block[0x12] = 3;    // first hard drive C
  block[0x13] = 4;    // second hard drive D
  block[0x14] = 2;    // sort by filename, directories first
  block[0x15] = 0;
  block[0x16] = 0xFF;  // novice menu on
  block[0x17] = 0xFF;
  block[0x18] = 0x07;  // top lines in normal video on mono
  for (std::size_t i = 0x19; i <= 0x2C; ++i) block[i] = static_cast<std::uint8_t>(0xC0 + i);
  block[0x2D] = 0xFF;  // time shown
  block[0x2E] = 8;     // with seconds
  block[0x2F] = 0;
  return block;
}

std::vector<std::uint8_t> make_target_without_marker(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 0x2545F491U;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525U + 1013904223U;
    auto byte = static_cast<std::uint8_t>(state >> 24U);
    // The marker's first letter never occurs in the filler, so no marker can form.
    if (byte == 'O') byte = 'o';
    bytes[i] = byte;
  }
  const std::array<std::uint8_t, 4> header = {'M', 'Z', 0x90, 0x00};
  std::copy_n(header.begin(), std::min(header.size(), size), bytes.begin());
  return bytes;
}

void put_marker(std::vector<std::uint8_t>& bytes, std::size_t at) {
  for (std::size_t i = 0; i < MARKER_SIZE && at + i < bytes.size(); ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(MARKER[i]);
  }
}

std::vector<std::uint8_t> make_target(std::size_t size, std::size_t signature_at) {
  std::vector<std::uint8_t> bytes = make_target_without_marker(size);
  put_marker(bytes, signature_at);
  const auto block = demo_block();
  for (std::size_t i = 0; i < BLOCK_SIZE && signature_at + MARKER_SIZE + i < size; ++i) {
    bytes[signature_at + MARKER_SIZE + i] = block[i];
  }
  return bytes;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace zaruz::fixture
