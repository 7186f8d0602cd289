/*
 * Builds unsigned integers from header bytes in either byte order, and compares a stretch of bytes
 * with a text. The fixed-width functions narrow the result of the two loops, so neither the host's
 * byte order nor the field's alignment matters. The integer loads check no bounds: the caller must
 * know that the whole field lies in the buffer.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Fields of the container headers, one byte at a time, from a buffer that holds them.
namespace zaruz::container {

// Bytes 12 34 (hex) with width 2 give 0x12, then 0x1234. A width above 8 would shift the first
// bytes out of the value.
inline std::uint64_t load_be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8U) | bytes[at + i];
  return value;
}

// Walks from the last byte down, so the byte at `at` ends lowest: 12 34 gives 0x3412.
inline std::uint64_t load_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8U) | bytes[at + i - 1];
  return value;
}

inline std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(load_be(bytes, at, 4));
}
inline std::uint64_t be64(std::span<const std::uint8_t> bytes, std::size_t at) { return load_be(bytes, at, 8); }
inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(load_le(bytes, at, 2));
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(load_le(bytes, at, 4));
}
inline std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) { return load_le(bytes, at, 8); }
inline std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(load_be(bytes, at, 2));
}

// Whether `bytes` hold `text` at `at`.
inline bool holds(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  // Subtracting only after `at` is known to be inside keeps the test free of wraparound, which `at
  // + text.size()` could suffer.
  if (at > bytes.size() || text.size() > bytes.size() - at) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters for magic bytes above 0x7F, which are negative where char is signed and
    // would never equal an unsigned byte.
    if (bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

}  // namespace zaruz::container
