#pragma once

#include <cstddef>
#include <cstdint>

namespace zaruz {

// How much of the inner file the program reads: the window of the options store.
inline constexpr std::size_t INNER_HEAD_SIZE = 2500;

inline constexpr std::size_t MAX_DRIVES = 24;  // C: to Z:
inline constexpr std::size_t MAX_PARTITIONS = 4 + MAX_DRIVES;
inline constexpr std::size_t MAX_DIRECTORY_DEPTH = 64;
inline constexpr std::uint32_t MAX_ENTRIES_PER_SEARCH = 1048576;
inline constexpr std::size_t MAX_MATCHES = 8;
inline constexpr std::size_t MAX_SECTOR_SIZE = 4096;
inline constexpr std::size_t MAX_FAT_COUNT = 4;
// The largest FAT that the check for a save reads whole.
inline constexpr std::uint64_t MAX_CHECKED_FAT_BYTES = std::uint64_t{64} * 1024 * 1024;
// A drive letter, a colon, 64 folders and a file, each "\" and up to 12 characters.
inline constexpr std::size_t DOS_PATH_CAPACITY = 2 + (MAX_DIRECTORY_DEPTH + 1) * 13 + 1;
// The head spans at most this many clusters of the smallest size, 512 bytes.
inline constexpr std::size_t MAX_HEAD_EXTENTS = (INNER_HEAD_SIZE + 511) / 512;

}  // namespace zaruz
