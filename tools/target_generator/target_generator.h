#pragma once

// Writes synthetic stand-ins for "vz.exe": a small executable-like header, filler
// bytes, the options marker and a block of plausible settings. Used by the demo and
// by the tests; no byte comes from a real program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zaruz::fixture {

inline constexpr std::size_t DEMO_TARGET_SIZE = 24576;
inline constexpr std::size_t DEMO_SIGNATURE_AT = 0x2F0;
inline constexpr char MARKER[] = "OPTDATAKELVO";
inline constexpr std::size_t MARKER_SIZE = 12;
inline constexpr std::size_t BLOCK_SIZE = 48;

// The 48 bytes that follow the marker in the demo target.
std::array<std::uint8_t, BLOCK_SIZE> demo_block();

// `size` bytes of deterministic filler that never contains the marker, with a marker
// and the demo block at `signature_at` when that fits (the block is cut at the end
// of the file if it does not).
std::vector<std::uint8_t> make_target(std::size_t size, std::size_t signature_at);

// `size` bytes of filler with no marker at all.
std::vector<std::uint8_t> make_target_without_marker(std::size_t size);

// Puts a marker at `at`, overwriting what is there.
void put_marker(std::vector<std::uint8_t>& bytes, std::size_t at);

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zaruz::fixture
