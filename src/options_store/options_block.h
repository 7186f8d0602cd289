#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zaruz {

inline constexpr std::size_t WINDOW_SIZE = 2500;
inline constexpr std::array<std::uint8_t, 12> OPTIONS_SIGNATURE = {'O', 'P', 'T', 'D', 'A', 'T',
                                                                   'A', 'K', 'E', 'L', 'V', 'O'};
// The bytes of the block that the program knows, from the first byte after the
// signature on.
inline constexpr std::size_t OPTIONS_BLOCK_SIZE = 48;

// A field of the block: its offset from the first byte after the signature and its
// width in bytes (16-bit fields are little-endian).
struct BlockField {
  std::uint8_t offset;
  std::uint8_t width;
};

inline constexpr std::size_t AREA_COUNT = 7;
inline constexpr std::uint8_t AREA_COLORS_OFFSET = 0x0A;
inline constexpr BlockField ARCHIVE_MARK{0x11, 1};
inline constexpr BlockField FIRST_HARD_DRIVE{0x12, 1};
inline constexpr BlockField SECOND_HARD_DRIVE{0x13, 1};
inline constexpr BlockField SORT_METHOD{0x14, 1};
inline constexpr BlockField SORT_DESCENDING{0x15, 1};
inline constexpr BlockField NOVICE_MENU{0x16, 2};
inline constexpr BlockField MONO_TOP_ATTRIBUTE{0x18, 1};
inline constexpr BlockField TIME_DISPLAY{0x2D, 1};
inline constexpr BlockField TIME_LENGTH{0x2E, 2};

// The values the fields hold. The dialogs and the settings as text both store these,
// so the two can never disagree.
inline constexpr std::uint8_t ARCHIVE_NOT_MARKED = '-';
inline constexpr std::uint8_t ARCHIVE_MARKED = '+';
inline constexpr std::uint8_t NO_HARD_DRIVE = 0;
inline constexpr std::uint8_t HARD_DRIVE_A = 1;
inline constexpr std::uint8_t LAST_HARD_DRIVE = 6;  // drives A to F are 1 to 6
inline constexpr std::uint8_t SORT_BY_FILENAME = 1;
inline constexpr std::uint8_t SORT_DIRECTORIES_FIRST = 2;
inline constexpr std::uint8_t SORT_BY_EXTENSION = 3;
inline constexpr std::uint8_t SORT_SMALLEST_FIRST = 4;
inline constexpr std::uint8_t SORT_LARGEST_FIRST = 5;
inline constexpr std::uint8_t SORT_ASCENDING = 0;
inline constexpr std::uint8_t SORT_DESCENDING_ORDER = 1;
inline constexpr std::uint16_t NOVICE_MENU_SHOWN = 0xFFFF;
inline constexpr std::uint16_t NOVICE_MENU_NOT_SHOWN = 0x0000;
inline constexpr std::uint8_t NORMAL_VIDEO = 0x07;
inline constexpr std::uint8_t REVERSE_VIDEO = 0x70;
inline constexpr std::uint8_t TIME_HIDDEN = 0x00;
inline constexpr std::uint8_t TIME_SHOWN = 0xFF;
inline constexpr std::uint16_t TIME_WITHOUT_SECONDS = 5;
inline constexpr std::uint16_t TIME_WITH_SECONDS = 8;

// A view of the block's 48 bytes inside the image window; it does not own them.
// Stores are blind and take effect in the window at once.
class OptionsBlock {
 public:
  explicit OptionsBlock(std::span<std::uint8_t, OPTIONS_BLOCK_SIZE> bytes) : bytes_(bytes) {}

  void store(BlockField field, std::uint16_t value) {
    bytes_[field.offset] = static_cast<std::uint8_t>(value & 0xFFU);
    if (field.width == 2) bytes_[field.offset + 1U] = static_cast<std::uint8_t>(value >> 8U);
  }

  [[nodiscard]] std::uint16_t load(BlockField field) const {
    std::uint16_t value = bytes_[field.offset];
    if (field.width == 2) value = static_cast<std::uint16_t>(value | (bytes_[field.offset + 1U] << 8U));
    return value;
  }

  // Area 1 is index 0.
  [[nodiscard]] std::uint8_t area_color(std::size_t index) const { return bytes_[AREA_COLORS_OFFSET + index]; }
  void store_area_color(std::size_t index, std::uint8_t attribute) { bytes_[AREA_COLORS_OFFSET + index] = attribute; }

 private:
  std::span<std::uint8_t, OPTIONS_BLOCK_SIZE> bytes_;
};

// The sort method and its direction always go together: descending exactly for
// largest first.
inline void store_sort_method(OptionsBlock block, std::uint8_t method) {
  block.store(SORT_METHOD, method);
  block.store(SORT_DESCENDING, SORT_ASCENDING);
  if (method == SORT_LARGEST_FIRST) block.store(SORT_DESCENDING, SORT_DESCENDING_ORDER);
}

}  // namespace zaruz
