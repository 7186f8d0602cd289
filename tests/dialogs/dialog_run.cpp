/*
 * Runs the options program on a made-up target with a list of keys, and compares what it leaves
 * behind with what a test expects. run_dialogs comes first: it marks the option bytes, types the
 * keys and runs the program to its end. The expect functions then read the finished run, comparing
 * its target with the original bytes, its menu slots with the expected texts, and the screens
 * recorded at each key. The small functions at the end name keys and make their shifted forms.
 */
#include "dialog_run.h"

#include <array>
#include <cstdio>

namespace zaruz::testing {
namespace {

// Offsets in the option block that get the NOT_CHOSEN mark before a run. Without it, storing a
// value that the byte already had would go unnoticed, so a newly stored field needs its offsets
// here.
constexpr std::array<std::size_t, 11> STORED_OFFSETS = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                        0x17, 0x18, 0x2D, 0x2E, 0x2F};
constexpr std::size_t BLOCK_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;

// expect_slots goes through this whole list, so a slot missing here would never be checked.
constexpr std::array<MenuSlot, 7> ALL_SLOTS = {DRIVE1_SLOT,          DRIVE2_SLOT,      SORT_METHOD_SLOT,
                                               ARCHIVE_DISPLAY_SLOT, NOVICE_MENU_SLOT, COLOR_CHANGE_SLOT,
                                               TIME_DISPLAY_SLOT};

bool same_slot(MenuSlot a, MenuSlot b) { return a.row == b.row && a.column == b.column; }

std::vector<std::uint8_t> marked_target() {
  std::vector<std::uint8_t> target = fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT);
  for (const std::size_t offset : STORED_OFFSETS) target[BLOCK_AT + offset] = NOT_CHOSEN;
  return target;
}

// One entry per differing byte, "file offset (where): actual, not expected".
std::string differences(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
  // The loop below indexes both vectors with one position, so the sizes must agree first.
  if (actual.size() != expected.size()) {
    return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
  }
  std::string listing;
  for (std::size_t at = 0; at < actual.size(); ++at) {
    if (actual[at] == expected[at]) continue;
    std::array<char, 32> where{};
    // The end is exclusive. A difference at BLOCK_AT + 0x2D is listed as "block +0x2D", which
    // matches the offsets in the tests' tables.
    if (at >= BLOCK_AT && at < BLOCK_AT + fixture::BLOCK_SIZE) {
      std::snprintf(where.data(), where.size(), "block +0x%02zX", at - BLOCK_AT);
    } else {
      std::snprintf(where.data(), where.size(), "outside the block");
    }
    std::array<char, 80> line{};
    std::snprintf(line.data(), line.size(), "0x%zX (%s): 0x%02X, not 0x%02X; ", at, where.data(),
                  static_cast<unsigned>(actual[at]), static_cast<unsigned>(expected[at]));
    listing += line.data();
  }
  return listing;
}

}  // namespace

std::unique_ptr<ScriptedRun> run_dialogs(DisplayKind kind, const std::vector<KeyStroke>& keys) {
  auto run = std::make_unique<ScriptedRun>(kind, marked_target());
  for (const KeyStroke key : keys) run->platform.type({key});
  EXPECT_EQ(run_program(*run->state, {}), EXIT_DONE);
  // A leftover key would mean that the program ended early and that the script's key numbers no
  // longer fit the screens.
  EXPECT_EQ(run->platform.keys_left(), 0U);
  return run;
}

void expect_stored(const ScriptedRun& run, const std::vector<ByteAt>& bytes, const std::string& context) {
  // Starts from the whole original file, marks included, so a stray write outside the block fails
  // as well as a wrong option.
  std::vector<std::uint8_t> expected = run.original;
  for (const ByteAt& byte : bytes) expected[BLOCK_AT + byte.offset] = byte.value;
  EXPECT_EQ(differences(run.target(), expected), "") << context;
}

void expect_slots(const ScriptedRun& run, const std::vector<SlotText>& written, const std::string& context) {
  for (const MenuSlot slot : ALL_SLOTS) {
    // A slot that is not in written must still be blank over its full width.
    std::string expected(slot.width, ' ');
    for (const SlotText& text : written) {
      if (same_slot(text.slot, slot)) expected = text.text;
    }
    const auto actual = run.state->menu.text_in_slot(slot);
    EXPECT_EQ(std::string(actual.begin(), actual.end()), expected)
        << context << ": slot at row " << slot.row << ", column " << slot.column;
  }
}

void expect_same_screen_at_keys(const ScriptedRun& run, std::size_t first, std::size_t count,
                                const std::string& context) {
  const auto& first_frame = run.frame_at_key(first);
  // The last key compared is first + count - 1; a count of 1 compares nothing.
  for (std::size_t key = first + 1; key < first + count; ++key) {
    EXPECT_EQ(run.frame_at_key(key).screen, first_frame.screen) << context << ": key " << key;
    EXPECT_EQ(run.frame_at_key(key).cursor_row, first_frame.cursor_row) << context << ": key " << key;
  }
}

void expect_menu_at_key(const ScriptedRun& run, std::size_t key, const std::string& context) {
  const auto& frame = run.frame_at_key(key);
  EXPECT_EQ(row_text(frame.screen, 0), "This is the Tarvelin Roster options program.  You will find an explanation of")
      << context << ": key " << key;
  EXPECT_EQ(row_text(frame.screen, 24),
            "Letter: choose an option     ENTER: save and leave     ESC: leave without saving")
      << context << ": key " << key;
  EXPECT_EQ(frame.cursor_row, HIDDEN_CURSOR_ROW) << context << ": key " << key;
}

// Gives scan code and character in hex, so keys without a printable character can be named too:
// the digit 1 becomes "02/31".
std::string key_name(KeyStroke key) {
  std::array<char, 8> name{};
  std::snprintf(name.data(), name.size(), "%02X/%02X", static_cast<unsigned>(key.scan_code),
                static_cast<unsigned>(key.char_code));
  return name.data();
}

// The text must not be longer than width, or the unsigned subtraction wraps round to a huge count.
std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// Expects a lower-case letter: 'b' - 'a' + 'A' is 'B', which is then typed as on a US keyboard.
KeyStroke with_shift(KeyStroke letter) { return us_keyboard::typed(static_cast<char>(letter.char_code - 'a' + 'A')); }
KeyStroke with_ctrl(KeyStroke letter) { return us_keyboard::with_ctrl(static_cast<char>(letter.char_code)); }
KeyStroke with_alt(KeyStroke letter) { return us_keyboard::with_alt(static_cast<char>(letter.char_code)); }

}  // namespace zaruz::testing
