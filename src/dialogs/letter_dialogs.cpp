#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dialogs/dialogs.h"
#include "texts/dialog_texts.h"

namespace zaruz {
namespace {

// The letter rule: "a" and "A" give 1, "b" and "B" give 2, and so on. A key with no
// character (Alt with a letter, function and cursor keys) or a control character
// (Ctrl with a letter) gives a number outside 1 to 26.
constexpr int letter_number(KeyStroke key) { return (key.char_code | 0x20) - 0x60; }

struct DriveQuestion {
  std::uint16_t prompt_row;
  ScreenText prompt;
  std::uint8_t cursor_row;
  bool echoes_keys;
  BlockField field;
  MenuSlot slot;
};

// Asked in this order on one screen; the first answer is kept whatever happens to
// the second.
constexpr std::array<DriveQuestion, 2> DRIVE_QUESTIONS = {{
    {FIRST_DRIVE_PROMPT_ROW, FIRST_DRIVE_PROMPT, FIRST_DRIVE_CURSOR_ROW, true, FIRST_HARD_DRIVE, DRIVE1_SLOT},
    {SECOND_DRIVE_PROMPT_ROW, SECOND_DRIVE_PROMPT, SECOND_DRIVE_CURSOR_ROW, false, SECOND_HARD_DRIVE, DRIVE2_SLOT},
}};

// Letters a to f name drives A to F (1 to 6); g names none (0).
constexpr std::array<std::uint8_t, 7> DRIVE_NUMBERS = {1, 2, 3, 4, 5, 6, NO_HARD_DRIVE};

// The slot shows the letter as it was typed; these are the texts it can show.
constexpr std::array<std::uint8_t, 14> DRIVE_LETTERS = {'a', 'b', 'c', 'd', 'e', 'f', 'g',
                                                        'A', 'B', 'C', 'D', 'E', 'F', 'G'};

// `key` names a drive letter.
ScreenText typed_letter(KeyStroke key) {
  const auto letter = static_cast<std::size_t>(letter_number(key) - 1);
  const std::size_t case_offset = key.char_code < 'a' ? DRIVE_NUMBERS.size() : 0;
  return ScreenText(DRIVE_LETTERS).subspan(letter + case_offset, 1);
}

constexpr int SORT_METHODS_ACCEPTED = SORT_LARGEST_FIRST;

// A key with no character is shown as a blank cell rather than as a raw 0 byte.
constexpr std::uint8_t echoed_character(std::uint8_t char_code) {
  return char_code == 0 ? std::uint8_t{' '} : char_code;
}

// Returns false when the question was left with ESC.
bool ask_drive(Console& console, OptionsBlock block, SlotWrites& writes, const DriveQuestion& question) {
  console.print_at_row(question.prompt_row, question.prompt);
  console.set_cursor_row(question.cursor_row);
  for (;;) {
    const KeyStroke key = console.read_key();
    if (key.scan_code == SCAN_ESC) return false;
    if (question.echoes_keys) console.echo_char(echoed_character(key.char_code));
    const int letter = letter_number(key);
    if (letter >= 1 && letter <= static_cast<int>(DRIVE_NUMBERS.size())) {
      block.store(question.field, DRIVE_NUMBERS[static_cast<std::size_t>(letter - 1)]);
      writes.add(question.slot, typed_letter(key));
      return true;
    }
  }
}

SlotWrites choose_sort_method(OptionsBlock block, int method) {
  store_sort_method(block, static_cast<std::uint8_t>(method));
  SlotWrites writes;
  writes.add(SORT_METHOD_SLOT, SORT_METHOD_NAMES[static_cast<std::size_t>(method - 1)]);
  return writes;
}

}  // namespace

SlotWrites edit_drive_letters(Console& console, OptionsBlock block) {
  console.clear_screen();
  SlotWrites writes;
  for (const DriveQuestion& question : DRIVE_QUESTIONS) {
    if (!ask_drive(console, block, writes, question)) break;
  }
  console.hide_cursor();
  return writes;
}

SlotWrites edit_sort_method(Console& console, OptionsBlock block) {
  console.clear_screen();
  console.print_at_row(SORT_METHOD_PROMPT_ROW, SORT_METHOD_PROMPT);
  for (;;) {
    const KeyStroke key = console.read_key();
    if (key.scan_code == SCAN_ESC) return {};
    const int method = letter_number(key);
    // The prompt also lists "(f) - by date", but how VZ treats a sort method of 6 is
    // not known, and a value it does not expect could break it. So "f" and "F" are
    // dropped like any other key, and only a to e are taken.
    if (method >= 1 && method <= SORT_METHODS_ACCEPTED) {
      return choose_sort_method(block, method);
    }
  }
}

}  // namespace zaruz
