#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "texts/main_texts.h"

namespace zaruz {

// The main menu box, writable for the whole run: the screens behind the menu leave
// texts for its slots, and the menu shows them the next time it is drawn.
class MenuTemplate {
 public:
  // Copies `text` over the slot, character for character. A text shorter than the
  // slot leaves the rest of the slot as it was, so the texts are slot-wide.
  void write_slot(MenuSlot slot, ScreenText text) {
    const std::size_t start = slot_start(slot);
    for (std::size_t i = 0; i < slot.width && i < text.size(); ++i) text_[start + i] = text[i];
  }

  void write_slots(const SlotWrites& writes) {
    for (std::size_t i = 0; i < writes.count; ++i) write_slot(writes.writes[i].slot, writes.writes[i].text);
  }

  [[nodiscard]] ScreenText text_in_slot(MenuSlot slot) const { return text().subspan(slot_start(slot), slot.width); }

  [[nodiscard]] ScreenText text() const { return text_; }

 private:
  static constexpr std::size_t slot_start(MenuSlot slot) {
    return SCREEN_COLUMNS * (slot.row - MENU_ROW) + slot.column;
  }

  static_assert(MENU_TEMPLATE_TEXT.length == MENU_TEMPLATE_TEXT.bytes.size(), "the box is eight full rows");
  std::array<std::uint8_t, MENU_TEMPLATE_TEXT.length> text_ = MENU_TEMPLATE_TEXT.bytes;
};

}  // namespace zaruz
