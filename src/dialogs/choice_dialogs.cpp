#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dialogs/dialogs.h"
#include "texts/dialog_texts.h"

namespace zaruz {
namespace {

struct FieldValue {
  BlockField field;
  std::uint16_t value;
};

// A choice key, the fields it writes in their order, and the text it writes over the
// dialog's slot (none when empty).
struct Choice {
  std::uint8_t scan_code;
  std::array<FieldValue, 2> writes;
  std::size_t write_count;
  std::span<const std::uint8_t> shown_in_slot;
};

struct ChoiceDialog {
  std::uint16_t prompt_row;
  ScreenText prompt;
  MenuSlot slot;
  std::span<const Choice> choices;
};

constexpr std::array<Choice, 2> ARCHIVE_DISPLAY_CHOICES = {{
    {SCAN_A, {{{ARCHIVE_MARK, ARCHIVE_NOT_MARKED}}}, 1, ARCHIVE_OFF_TEXT},
    {SCAN_B, {{{ARCHIVE_MARK, ARCHIVE_MARKED}}}, 1, ARCHIVE_ON_TEXT},
}};

constexpr std::array<Choice, 2> NOVICE_MENU_CHOICES = {{
    {SCAN_A, {{{NOVICE_MENU, NOVICE_MENU_SHOWN}}}, 1, NOVICE_MENU_YES_TEXT},
    {SCAN_B, {{{NOVICE_MENU, NOVICE_MENU_NOT_SHOWN}}}, 1, NOVICE_MENU_NO_TEXT},
}};

// No slot text: the (e) slot belongs to the color editor.
constexpr std::array<Choice, 2> MONO_SHADING_CHOICES = {{
    {SCAN_A, {{{MONO_TOP_ATTRIBUTE, NORMAL_VIDEO}}}, 1, {}},
    {SCAN_B, {{{MONO_TOP_ATTRIBUTE, REVERSE_VIDEO}}}, 1, {}},
}};

// Turning the time off leaves the length alone, so VZ keeps the one last chosen.
constexpr std::array<Choice, 3> TIME_DISPLAY_CHOICES = {{
    {SCAN_A, {{{TIME_DISPLAY, TIME_HIDDEN}}}, 1, TIME_OFF_TEXT},
    {SCAN_B, {{{TIME_DISPLAY, TIME_SHOWN}, {TIME_LENGTH, TIME_WITHOUT_SECONDS}}}, 2, TIME_WITHOUT_SECONDS_TEXT},
    {SCAN_C, {{{TIME_DISPLAY, TIME_SHOWN}, {TIME_LENGTH, TIME_WITH_SECONDS}}}, 2, TIME_WITH_SECONDS_TEXT},
}};

constexpr ChoiceDialog ARCHIVE_DISPLAY_DIALOG{ARCHIVE_DISPLAY_PROMPT_ROW, ARCHIVE_DISPLAY_PROMPT, ARCHIVE_DISPLAY_SLOT,
                                              ARCHIVE_DISPLAY_CHOICES};
constexpr ChoiceDialog NOVICE_MENU_DIALOG{NOVICE_MENU_PROMPT_ROW, NOVICE_MENU_PROMPT, NOVICE_MENU_SLOT,
                                          NOVICE_MENU_CHOICES};
constexpr ChoiceDialog MONO_SHADING_DIALOG{MONO_SHADING_PROMPT_ROW, MONO_SHADING_PROMPT, COLOR_CHANGE_SLOT,
                                           MONO_SHADING_CHOICES};
constexpr ChoiceDialog TIME_DISPLAY_DIALOG{TIME_DISPLAY_PROMPT_ROW, TIME_DISPLAY_PROMPT, TIME_DISPLAY_SLOT,
                                           TIME_DISPLAY_CHOICES};

const Choice* find_choice(std::span<const Choice> choices, std::uint8_t scan_code) {
  for (const Choice& choice : choices) {
    if (choice.scan_code == scan_code) return &choice;
  }
  return nullptr;
}

SlotWrites make_choice(const Choice& choice, OptionsBlock block, MenuSlot slot) {
  for (std::size_t i = 0; i < choice.write_count; ++i) block.store(choice.writes[i].field, choice.writes[i].value);
  SlotWrites writes;
  if (!choice.shown_in_slot.empty()) writes.add(slot, choice.shown_in_slot);
  return writes;
}

// The cursor stays hidden where the menu left it.
SlotWrites run_choice_dialog(Console& console, OptionsBlock block, const ChoiceDialog& dialog) {
  console.clear_screen();
  console.print_at_row(dialog.prompt_row, dialog.prompt);
  for (;;) {
    const KeyStroke key = console.read_key();
    if (key.scan_code == SCAN_ESC) return {};
    // By scan code alone, so a letter chooses alike with Shift, Caps Lock, Ctrl or Alt.
    if (const Choice* choice = find_choice(dialog.choices, key.scan_code)) {
      return make_choice(*choice, block, dialog.slot);
    }
  }
}

}  // namespace

SlotWrites edit_archive_display(Console& console, OptionsBlock block) {
  return run_choice_dialog(console, block, ARCHIVE_DISPLAY_DIALOG);
}

SlotWrites edit_novice_menu(Console& console, OptionsBlock block) {
  return run_choice_dialog(console, block, NOVICE_MENU_DIALOG);
}

SlotWrites edit_mono_shading(Console& console, OptionsBlock block) {
  return run_choice_dialog(console, block, MONO_SHADING_DIALOG);
}

SlotWrites edit_time_display(Console& console, OptionsBlock block) {
  return run_choice_dialog(console, block, TIME_DISPLAY_DIALOG);
}

}  // namespace zaruz
