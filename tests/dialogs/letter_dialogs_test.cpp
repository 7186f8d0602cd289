/*
 * Checks the two dialogs that are answered with a letter from a longer list, the drive letters and
 * the sort method, key by key. Each test scripts a run from the main menu, ends it with a save or
 * ESC, and then compares the stored bytes, the menu slots and, where it matters, the screens
 * between the keys. Bytes that a dialog may store start as NOT_CHOSEN, so even a stored 0 shows as
 * a change. The two drive questions treat a key they do not accept differently: the first echoes
 * it, the second shows nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_run.h"
#include "texts/dialog_texts.h"

namespace zaruz {
namespace {

using testing::ByteAt;
using testing::expect_same_screen_at_keys;
using testing::expect_slots;
using testing::expect_stored;
using testing::key_name;
using testing::padded;
using testing::run_dialogs;
using testing::with_alt;
using testing::with_ctrl;
using testing::with_shift;
namespace keys = testing::keys;

constexpr KeyStroke DIGIT_1{0x02, '1'};
// A keystroke whose scan code and character code are both zero; the first drive question must drop
// it like any other key it does not know.
constexpr KeyStroke NO_KEY_CODES{0x00, 0x00};
// Offsets into the options block, as expect_stored takes them.
constexpr std::size_t FIRST_DRIVE = 0x12;
constexpr std::size_t SECOND_DRIVE = 0x13;
constexpr std::size_t SORT_METHOD_AT = 0x14;
constexpr std::size_t SORT_DESCENDING_AT = 0x15;

// The menu repeats a drive letter in the case it was typed, so the expected slot text comes from
// the key's character code and not from the drive number.
std::string typed(KeyStroke key) { return std::string(1, static_cast<char>(key.char_code)); }

// Joins lists of keys in order, so that a vector of dropped keys can stand in the middle of a
// script.
std::vector<KeyStroke> script(std::initializer_list<std::vector<KeyStroke>> parts) {
  std::vector<KeyStroke> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

struct DriveRow {
  KeyStroke key;
  // 1 to 6 for the drives A to F, and 0 for the answer "none".
  std::uint8_t drive;
};

// Each of the 14 keys is tried once at each question, with g at the other one. As g stores 0 over
// NOT_CHOSEN, both bytes must change in each run, and a value written to the wrong question's byte
// is noticed.
TEST(DriveLetters, EachLetterInEitherCaseStoresItsDriveAndShowsAsTyped) {
  const std::vector<DriveRow> lower = {{keys::A, 1}, {keys::B, 2}, {keys::C, 3}, {keys::D, 4},
                                       {keys::E, 5}, {keys::F, 6}, {keys::G, 0}};
  std::vector<DriveRow> rows = lower;
  // Goes through `lower` and not `rows`, since push_back may move the elements of the vector it
  // grows.
  for (const DriveRow& row : lower) rows.push_back({with_shift(row.key), row.drive});
  for (const DriveRow& row : rows) {
    const std::string first = "first answer " + key_name(row.key);
    const auto as_first = run_dialogs(DisplayKind::color, {keys::A, row.key, keys::G, keys::ENTER});
    expect_stored(*as_first, {{FIRST_DRIVE, row.drive}, {SECOND_DRIVE, 0}}, first);
    expect_slots(*as_first, {{DRIVE1_SLOT, typed(row.key)}, {DRIVE2_SLOT, "g"}}, first);

    const std::string second = "second answer " + key_name(row.key);
    const auto as_second = run_dialogs(DisplayKind::color, {keys::A, keys::G, row.key, keys::ENTER});
    expect_stored(*as_second, {{FIRST_DRIVE, 0}, {SECOND_DRIVE, row.drive}}, second);
    expect_slots(*as_second, {{DRIVE1_SLOT, "g"}, {DRIVE2_SLOT, typed(row.key)}}, second);
  }
}

// The four keys are read in turn at the menu, at the empty question, with the echo up, and at the
// menu again. That is why the checks look at frames 1, 2 and 3.
TEST(DriveLetters, AKeyDroppedAtTheFirstQuestionIsEchoedAtRow7AndStoresNothing) {
  struct Case {
    KeyStroke key;
    // The character code itself, drawn even for control codes: ENTER leaves 0x0D and Ctrl+A leaves
    // 0x01. Keys without a character, such as Up or F1, leave a blank.
    std::uint8_t echoed;
  };
  const std::vector<Case> cases = {
      {keys::H, 'h'},     {with_shift(keys::H), 'H'}, {DIGIT_1, '1'},           {keys::ENTER, 0x0D},
      {keys::SPACE, ' '}, {with_ctrl(keys::A), 0x01}, {with_alt(keys::A), ' '}, {keys::UP, ' '},
      {keys::F1, ' '},    {NO_KEY_CODES, ' '},
  };
  for (const Case& c : cases) {
    const std::string context = "dropped " + key_name(c.key);
    const auto run = run_dialogs(DisplayKind::color, {keys::A, c.key, keys::ESC, keys::ENTER});
    expect_stored(*run, {}, context);
    expect_slots(*run, {}, context);
    // Starts from the screen before the dropped key and changes one cell, so the comparison also
    // proves that nothing else was redrawn.
    TextScreen expected = run->frame_at_key(1).screen;
    expected[cell_index(7, 0)].character = c.echoed;
    EXPECT_EQ(run->frame_at_key(2).screen, expected) << context;
    EXPECT_EQ(run->frame_at_key(2).cursor_row, 7) << context;
    testing::expect_menu_at_key(*run, 3, context);
  }
}

TEST(DriveLetters, EachKeyAtTheFirstQuestionOverwritesTheEchoOfTheLast) {
  const auto run = run_dialogs(DisplayKind::color, {keys::A, keys::H, DIGIT_1, keys::UP, keys::ESC, keys::ENTER});
  std::string echoes;
  // Frame n shows the echo of key n - 1: 'h' at key 2, '1' at key 3, and at key 4 the blank that
  // Up puts over the '1'.
  for (std::size_t key = 2; key <= 4; ++key) {
    echoes.push_back(static_cast<char>(run->frame_at_key(key).screen[cell_index(7, 0)].character));
  }
  EXPECT_EQ(echoes, "h1 ");
  // The other columns must be blank, which shows that the echo stays in column 0 and does not
  // advance with each key.
  for (std::size_t column = 1; column < SCREEN_COLUMNS; ++column) {
    EXPECT_EQ(run->frame_at_key(4).screen[cell_index(7, column)].character, ' ') << "column " << column;
  }
}

TEST(DriveLetters, KeysDroppedAtTheSecondQuestionLeaveNoTrace) {
  const std::vector<KeyStroke> dropped = {keys::H,           DIGIT_1,  keys::ENTER, with_ctrl(keys::A),
                                          with_alt(keys::B), keys::UP, keys::F1,    keys::SPACE};
  const auto run = run_dialogs(DisplayKind::color, script({{keys::A, keys::C}, dropped, {keys::D, keys::ENTER}}));
  expect_stored(*run, {{FIRST_DRIVE, 3}, {SECOND_DRIVE, 4}}, "dropped keys at the second question");
  expect_slots(*run, {{DRIVE1_SLOT, "c"}, {DRIVE2_SLOT, "d"}}, "dropped keys at the second question");
  // The eight dropped keys are keys 2 to 9, and key 10 is the accepted d. The count is one more
  // than the dropped keys so that the screen after the last of them is compared too.
  expect_same_screen_at_keys(*run, 2, dropped.size() + 1, "dropped keys at the second question");
}

// The first answer is kept as soon as it is given, and ESC at the second question does not take it
// back. The second byte keeps what it held: NOT_CHOSEN in the first case, and 4 from the earlier
// visit in the other, where E replaces C as the first drive.
TEST(DriveLetters, EscAtTheSecondQuestionKeepsTheFirstAnswerAndTheEarlierSecond) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::vector<ByteAt> stored;
    std::string drive1;
    std::string drive2;
  };
  const std::vector<Case> cases = {
      {"no second drive chosen before", {keys::A, keys::E, keys::ESC, keys::ENTER}, {{FIRST_DRIVE, 5}}, "e", " "},
      {"a second drive chosen in an earlier visit",
       {keys::A, keys::C, keys::D, keys::A, with_shift(keys::E), keys::ESC, keys::ENTER},
       {{FIRST_DRIVE, 5}, {SECOND_DRIVE, 4}},
       "E",
       "d"},
  };
  for (const Case& c : cases) {
    const auto run = run_dialogs(DisplayKind::color, c.keys);
    expect_stored(*run, c.stored, c.name);
    expect_slots(*run, {{DRIVE1_SLOT, c.drive1}, {DRIVE2_SLOT, c.drive2}}, c.name);
  }
}

// In the first case A is read at the menu (25), H and C at the first question (7), H and D at the
// second (19), and ENTER at the menu again (25). The closing screen has no key of its own, so its
// row, 24, is taken from the last frame.
TEST(DriveLetters, TheCursorShowsAtRows7And19AndIsHiddenOnEveryWayOut) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::vector<std::uint8_t> cursor_rows;  // as each key was read, then on the closing screen
  };
  const std::vector<Case> cases = {
      {"both answered", {keys::A, keys::H, keys::C, keys::H, keys::D, keys::ENTER}, {25, 7, 7, 19, 19, 25, 24}},
      {"ESC at the first question", {keys::A, keys::ESC, keys::ESC}, {25, 7, 25, 24}},
      {"ESC at the second question", {keys::A, keys::C, keys::ESC, keys::ESC}, {25, 7, 19, 25, 24}},
  };
  for (const Case& c : cases) {
    const auto run = run_dialogs(DisplayKind::color, c.keys);
    std::vector<std::uint8_t> rows;
    for (std::size_t key = 0; key < run->platform.keys_read(); ++key) rows.push_back(run->frame_at_key(key).cursor_row);
    rows.push_back(run->platform.frames().back().cursor_row);
    EXPECT_EQ(rows, c.cursor_rows) << c.name;
  }
}

struct SortRow {
  KeyStroke key;
  std::uint8_t method;
  // Set to 1 for "largest first" alone; the other methods must store 0, not leave the byte as it
  // was.
  std::uint8_t descending;
  std::string name;
};

TEST(SortMethod, EachLetterAToEInEitherCaseStoresItsMethodAndName) {
  const std::vector<SortRow> lower = {{keys::A, 1, 0, "BY FILENAME"},
                                      {keys::B, 2, 0, "BY FILENAME (DIRECTORIES FIRST)"},
                                      {keys::C, 3, 0, "BY EXTENSION"},
                                      {keys::D, 4, 0, "BY SIZE (SMALLEST FIRST)"},
                                      {keys::E, 5, 1, "BY SIZE (LARGEST FIRST)"}};
  std::vector<SortRow> rows = lower;
  for (const SortRow& row : lower) rows.push_back({with_shift(row.key), row.method, row.descending, row.name});
  for (const SortRow& row : rows) {
    const std::string context = "sort key " + key_name(row.key);
    const auto run = run_dialogs(DisplayKind::color, {keys::B, row.key, keys::ENTER});
    expect_stored(*run, {{SORT_METHOD_AT, row.method}, {SORT_DESCENDING_AT, row.descending}}, context);
    expect_slots(*run, {{SORT_METHOD_SLOT, padded(row.name, 32)}}, context);
  }
}

// The prompt offers "(f) - by date", yet the dialog does not accept f in either case; this test
// holds it to that.
TEST(SortMethod, KeysOutsideAToEAreDroppedByDateAmongThem) {
  const std::vector<KeyStroke> dropped = {
      keys::F,           with_shift(keys::F), keys::G,  keys::H,  DIGIT_1,    keys::ENTER, with_ctrl(keys::A),
      with_alt(keys::A), with_alt(keys::E),   keys::UP, keys::F1, keys::SPACE};
  const auto chosen = run_dialogs(DisplayKind::color, script({{keys::B}, dropped, {keys::C, keys::ENTER}}));
  expect_stored(*chosen, {{SORT_METHOD_AT, 3}, {SORT_DESCENDING_AT, 0}}, "dropped keys, then c");
  expect_slots(*chosen, {{SORT_METHOD_SLOT, padded("BY EXTENSION", 32)}}, "dropped keys, then c");
  // Twelve keys are dropped, so keys 1 to 13 are compared; the thirteenth is the c that ends the
  // dialog.
  expect_same_screen_at_keys(*chosen, 1, dropped.size() + 1, "dropped keys, then c");

  // The same keys followed by ESC must leave the file untouched. This would catch a dropped key
  // that stored something which the later c had covered up in the run above.
  const auto left = run_dialogs(DisplayKind::color, script({{keys::B}, dropped, {keys::ESC, keys::ENTER}}));
  expect_stored(*left, {}, "dropped keys, then ESC");
  expect_slots(*left, {}, "dropped keys, then ESC");
}

// Both cases look for remains of an earlier choice. After E, the descending byte must go from 1
// back to 0. After B, the 31 characters of "BY FILENAME (DIRECTORIES FIRST)" must give way to the
// 12 of "BY EXTENSION" with blanks behind them.
TEST(SortMethod, ALaterChoiceResetsDescendingAndReplacesTheWholeName) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::uint8_t method;
    std::string slot;
  };
  const std::vector<Case> cases = {
      {"E then A", {keys::B, with_shift(keys::E), keys::B, keys::A, keys::ENTER}, 1, "BY FILENAME"},
      {"B then C", {keys::B, keys::B, keys::B, keys::C, keys::ENTER}, 3, "BY EXTENSION"},
  };
  for (const Case& c : cases) {
    const auto run = run_dialogs(DisplayKind::color, c.keys);
    expect_stored(*run, {{SORT_METHOD_AT, c.method}, {SORT_DESCENDING_AT, 0}}, c.name);
    expect_slots(*run, {{SORT_METHOD_SLOT, padded(c.slot, 32)}}, c.name);
  }
}

// No key of the dialog chooses this entry, so the tests that go through the keys cannot notice
// when it changes or goes missing.
TEST(SortMethod, TheNamesTableKeepsByDateAsItsSixthEntry) {
  const auto& names = SORT_METHOD_NAMES;
  ASSERT_EQ(sizeof(names), 6U * 32U);
  // The string is built from the whole 32-byte entry, so the padding is compared as well.
  EXPECT_EQ(std::string(names[5].begin(), names[5].end()), padded("BY DATE", 32));
}

}  // namespace
}  // namespace zaruz
