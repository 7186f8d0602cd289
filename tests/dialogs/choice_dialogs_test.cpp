/*
 * Plays scripted keys through the dialogs that offer a few lettered choices, then checks the bytes
 * stored in the target, the text in the menu's slots and the screens on the way. choice_tables
 * describes each dialog as data, and the two ChoiceDialogs tests run every table on each of its
 * displays. Most scripts open a dialog from the menu, choose, and press ENTER at the menu, which
 * saves and leaves. The last two tests cover what a table cannot: a second visit to a dialog, and
 * a display on which the dialog must not open.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialog_run.h"

namespace zaruz {
namespace {

using testing::ByteAt;
using testing::expect_same_screen_at_keys;
using testing::expect_slots;
using testing::expect_stored;
using testing::row_text;
using testing::run_dialogs;
using testing::SlotText;
namespace keys = testing::keys;

constexpr KeyStroke DIGIT_1{0x02, '1'};

// The bytes in stored are offsets into the option block with their values. Any byte not listed
// must keep the value it had before the run.
struct ChoiceRow {
  KeyStroke key;
  std::vector<ByteAt> stored;  // 16-bit fields as their two bytes, low byte first
  std::string shown_in_slot;   // the whole slot; unused when the dialog has no slot
};

struct ChoiceTable {
  const char* name;
  std::vector<DisplayKind> displays;
  KeyStroke menu_key;
  // Empty for a dialog that writes nothing into the menu; then every slot is expected to stay
  // blank.
  std::optional<MenuSlot> slot;
  // Keys pressed at the open prompt that must neither close it nor change its screen.
  std::vector<KeyStroke> dropped;
  std::vector<ChoiceRow> choices;
};

// A and B are missing because they are choices in every table, and C because the time display
// takes it; dropped_with adds C for the others. ESC is missing because it leaves the dialog.
const std::vector<KeyStroke> DROPPED_BY_ALL = {keys::ENTER, keys::D, keys::E,  keys::F,  keys::G,
                                               keys::H,     DIGIT_1, keys::F1, keys::UP, keys::SPACE};

std::vector<KeyStroke> dropped_with(std::vector<KeyStroke> more) {
  more.insert(more.begin(), DROPPED_BY_ALL.begin(), DROPPED_BY_ALL.end());
  return more;
}

// One table per dialog: the choice key, the bytes it stores, the slot text it writes.
const std::vector<ChoiceTable>& choice_tables() {
  // Built at the first call, when DROPPED_BY_ALL is already initialised. Slot texts are padded to
  // the full width, as expect_slots compares whole slots: "OFF" takes 8 spaces to match the 11
  // characters of "ON (NO SEC)". OFF lists only 0x2D, so the length at 0x2E and 0x2F must stay
  // untouched.
  static const std::vector<ChoiceTable> tables = {
      {"archive display (c)",
       {DisplayKind::color},
       keys::C,
       ARCHIVE_DISPLAY_SLOT,
       dropped_with({keys::C}),
       {
           {keys::A, {{0x11, 0x2D}}, "OFF"},
           {keys::B, {{0x11, 0x2B}}, "ON "},
       }},
      {"novice menu (d)",
       {DisplayKind::color},
       keys::D,
       NOVICE_MENU_SLOT,
       dropped_with({keys::C}),
       {
           {keys::A, {{0x16, 0xFF}, {0x17, 0xFF}}, "YES"},
           {keys::B, {{0x16, 0x00}, {0x17, 0x00}}, "NO "},
       }},
      {"mono shading (e)",
       {DisplayKind::black_and_white, DisplayKind::monochrome},
       keys::E,
       std::nullopt,
       dropped_with({keys::C}),
       {
           {keys::A, {{0x18, 0x07}}, ""},
           {keys::B, {{0x18, 0x70}}, ""},
       }},
      {"time display (f)",
       {DisplayKind::color},
       keys::F,
       TIME_DISPLAY_SLOT,
       dropped_with({}),
       {
           {keys::A, {{0x2D, 0x00}}, "OFF        "},
           {keys::B, {{0x2D, 0xFF}, {0x2E, 0x05}, {0x2F, 0x00}}, "ON (NO SEC)"},
           {keys::C, {{0x2D, 0xFF}, {0x2E, 0x08}, {0x2F, 0x00}}, "ON (SEC)   "},
       }},
  };
  return tables;
}

std::vector<SlotText> written(const ChoiceTable& table, const ChoiceRow& choice) {
  if (!table.slot) return {};
  return {{*table.slot, choice.shown_in_slot}};
}

std::string describe(const ChoiceTable& table, DisplayKind display, KeyStroke key) {
  return std::string(table.name) + " on a " + testing::kind_name(display) + " display, key " + testing::key_name(key);
}

TEST(ChoiceDialogs, EachChoiceKeyStoresItsFieldsAndSlotTextWithAnyShiftKey) {
  for (const ChoiceTable& table : choice_tables()) {
    for (const DisplayKind mode : table.displays) {
      for (const ChoiceRow& choice : table.choices) {
        // Shift, Ctrl and Alt change the codes of the key, yet each form must choose the same as
        // the plain letter.
        for (const KeyStroke key : {choice.key, testing::with_shift(choice.key), testing::with_ctrl(choice.key),
                                    testing::with_alt(choice.key)}) {
          const std::string context = describe(table, mode, key);
          const auto run = run_dialogs(mode, {table.menu_key, key, keys::ENTER});
          expect_stored(*run, choice.stored, context);
          expect_slots(*run, written(table, choice), context);
          // Keys count from 0: the menu key, the choice, then ENTER. The screen at key 2 is thus
          // the one after the choice, when the menu must be back.
          testing::expect_menu_at_key(*run, 2, context);
        }
      }
    }
  }
}

TEST(ChoiceDialogs, DroppedKeysLeaveThePromptAndTheChoiceAlone) {
  for (const ChoiceTable& table : choice_tables()) {
    for (const DisplayKind mode : table.displays) {
      for (const ChoiceRow& choice : table.choices) {
        const std::string context = describe(table, mode, choice.key) + " after dropped keys";
        std::vector<KeyStroke> script = {table.menu_key};
        script.insert(script.end(), table.dropped.begin(), table.dropped.end());
        script.insert(script.end(), {choice.key, keys::ENTER});
        const auto run = run_dialogs(mode, script);
        expect_stored(*run, choice.stored, context);
        expect_slots(*run, written(table, choice), context);
        // Covers the screens from the first dropped key up to the choice key itself. With 11
        // dropped keys these are the 12 screens at keys 1 to 12.
        expect_same_screen_at_keys(*run, 1, table.dropped.size() + 1, context);
      }
      std::vector<KeyStroke> script = {table.menu_key};
      script.insert(script.end(), table.dropped.begin(), table.dropped.end());
      // ENTER saves after ESC has closed the dialog, so a value changed by a dropped key would
      // reach the target and be seen.
      script.insert(script.end(), {keys::ESC, keys::ENTER});
      const auto run = run_dialogs(mode, script);
      expect_stored(*run, {}, std::string(table.name) + ": dropped keys, then ESC");
      expect_slots(*run, {}, std::string(table.name) + ": dropped keys, then ESC");
    }
  }
}

TEST(TimeDisplay, ALaterChoiceOverwritesTheWholeSlotAndTurningOffKeepsTheLength) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::vector<ByteAt> stored;
    std::string shown_in_slot;
  };
  // Both visits happen in one run. After C then A the length stays 8 from the first visit, and the
  // shorter "OFF" must leave nothing of "ON (SEC)" in the slot.
  const std::vector<Case> cases = {
      {"C then A",
       {keys::F, keys::C, keys::F, keys::A, keys::ENTER},
       {{0x2D, 0x00}, {0x2E, 8}, {0x2F, 0}},
       "OFF        "},
      {"B then C",
       {keys::F, keys::B, keys::F, keys::C, keys::ENTER},
       {{0x2D, 0xFF}, {0x2E, 8}, {0x2F, 0}},
       "ON (SEC)   "},
  };
  for (const Case& c : cases) {
    const auto run = run_dialogs(DisplayKind::color, c.keys);
    expect_stored(*run, c.stored, c.name);
    expect_slots(*run, {{TIME_DISPLAY_SLOT, c.shown_in_slot}}, c.name);
  }
}

TEST(MonoShading, OnAColorDisplayTheEKeyDoesNotOpenIt) {
  // Whatever option (e) opens on a color display, ESC leaves it; a second ESC then
  // ends the run, or is left over when (e) returned at once.
  testing::ScriptedRun run(DisplayKind::color);
  run.run({keys::E, keys::ESC, keys::ESC});
  const std::vector<std::string> prompt = {
      "The first three lines of the Tarvelin Roster screen give information about the",
      "active directory.  Please choose how you wish this area to be displayed.",
      "(a) - normal video     (b) - reverse video"};
  const TextScreen& shown = run.frame_at_key(1).screen;
  for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
    // No row may equal any line of the prompt, so the dialog would be noticed wherever it was
    // drawn.
    for (const std::string& line : prompt) EXPECT_NE(row_text(shown, row), line) << "row " << row;
  }
  expect_stored(run, {}, "E on a color display");
}

}  // namespace
}  // namespace zaruz
