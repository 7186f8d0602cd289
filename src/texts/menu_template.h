#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "texts/main_texts.h"

namespace zaruz {

// A value slot of the main menu box, by its screen position with the box printed
// at MENU_ROW.
struct MenuSlot {
  std::uint16_t row;
  std::uint16_t column;
  std::uint16_t width;
};

inline constexpr MenuSlot DRIVE1_SLOT{7, 50, 1};
inline constexpr MenuSlot DRIVE2_SLOT{7, 64, 1};
inline constexpr MenuSlot SORT_METHOD_SLOT{8, 41, 32};
inline constexpr MenuSlot ARCHIVE_DISPLAY_SLOT{9, 41, 3};
inline constexpr MenuSlot NOVICE_MENU_SLOT{10, 41, 3};
inline constexpr MenuSlot COLOR_CHANGE_SLOT{11, 41, 15};
inline constexpr MenuSlot TIME_DISPLAY_SLOT{12, 41, 11};

// The main menu box, writable for the whole run: dialogs overwrite their slots in
// place and the menu shows the new text the next time it is drawn.
class MenuTemplate {
 public:
  // Copies `text` over the whole slot, character for character. A text shorter than
  // the slot leaves the rest of the slot as it was, so callers pass slot-wide texts.
  void write_slot(MenuSlot slot, std::span<const std::uint8_t> text) {
    const std::size_t start = slot_start(slot);
    for (std::size_t i = 0; i < slot.width && i < text.size(); ++i) text_[start + i] = text[i];
  }

  [[nodiscard]] std::span<const std::uint8_t> slot_text(MenuSlot slot) const {
    return std::span<const std::uint8_t>(text_).subspan(slot_start(slot), slot.width);
  }

  // The box as a "$"-ended text for print_at_row.
  [[nodiscard]] const std::uint8_t* text() const { return text_.data(); }

 private:
  static constexpr std::size_t slot_start(MenuSlot slot) {
    return SCREEN_COLUMNS * (slot.row - MENU_ROW) + slot.column;
  }

  std::array<std::uint8_t, MENU_TEMPLATE_TEXT.size()> text_ = MENU_TEMPLATE_TEXT;
};

// A slot-wide text: `Text` padded on the right with blanks to `Width` characters.
template <std::size_t Width, std::size_t Length>
consteval std::array<std::uint8_t, Width> slot_text(const char (&text)[Length]) {
  static_assert(Length - 1 <= Width, "slot text wider than its slot");
  std::array<std::uint8_t, Width> out{};
  for (std::size_t i = 0; i < Width; ++i) {
    out[i] = i + 1 < Length ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
  return out;
}

}  // namespace zaruz
