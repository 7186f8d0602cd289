// The color editor in a real terminal: the colors it shows after steps, and the
// bytes it stores.
#include <gtest/gtest.h>

#include <vector>

#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::rgb_color;
using testing::TargetDir;

constexpr std::size_t AREA_COLORS_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + 0x0A;

SpawnOptions true_color_in(const TargetDir& dir) {
  dir.write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
  SpawnOptions options;
  options.directory = dir.path();
  options.environment["COLORTERM"] = "truecolor";
  return options;
}

void open_color_editor(PtySession& zaruz) {
  ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report hard disk drive letters"));
  zaruz.send("e");
  ASSERT_TRUE(zaruz.wait_for_text(13, "upper portion of screen"));
  ASSERT_TRUE(zaruz.wait_quiet());
}

// ENTER in the editor, then at the menu; the seven area colors as saved.
std::vector<std::uint8_t> store_and_save(PtySession& zaruz, const TargetDir& dir) {
  zaruz.send(std::string_view("\r"));
  EXPECT_TRUE(zaruz.wait_for_text(11, "Changes made"));
  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  const auto saved = dir.read("vz.exe");
  return {saved.begin() + AREA_COLORS_AT, saved.begin() + AREA_COLORS_AT + 7};
}

TEST(ColorEditorInATerminal, StepsShowInThePcPaletteAndEnterTwiceSavesThem) {
  TargetDir dir;
  PtySession zaruz(true_color_in(dir));
  open_color_editor(zaruz);
  // The demo's front mark is 0x1E (yellow on blue), the middle portion 0x17.
  EXPECT_EQ(zaruz.cell(7, 0).foreground, rgb_color(0xFFFF55));
  EXPECT_EQ(zaruz.cell(3, 5).foreground, rgb_color(0xAAAAAA));

  zaruz.send("5");
  zaruz.send("2");
  ASSERT_TRUE(zaruz.wait_until([](const PtySession& s) { return s.cell(3, 5).foreground == rgb_color(0x555555); }));
  EXPECT_EQ(zaruz.cell(7, 0).foreground, rgb_color(0xFFFFFF));
  EXPECT_EQ(zaruz.cell(7, 0).background, rgb_color(0x0000AA));
  EXPECT_EQ(zaruz.cell(3, 5).background, rgb_color(0x0000AA));
  EXPECT_EQ(zaruz.cell(10, 0).foreground, rgb_color(0xFFFFFF)) << "area 5 lies inside area 2 and keeps its color";

  const std::vector<std::uint8_t> colors = store_and_save(zaruz, dir);
  EXPECT_EQ(colors, (std::vector<std::uint8_t>{0x1F, 0x18, 0x30, 0x3E, 0x1F, 0x70, 0x4F}));
}

// The application keypad's digits are not the top row's: the editor steps no area
// for them, while the top row's 1 still steps area 1.
TEST(ColorEditorInATerminal, KeypadDigitsStepNothing) {
  TargetDir dir;
  PtySession zaruz(true_color_in(dir));
  open_color_editor(zaruz);

  for (const std::string_view keypad : {"\x1BOq", "\x1BOu", "\x1BOp"}) zaruz.send(keypad);
  ASSERT_TRUE(zaruz.wait_quiet());
  zaruz.send("1");
  const std::vector<std::uint8_t> colors = store_and_save(zaruz, dir);
  EXPECT_EQ(colors, (std::vector<std::uint8_t>{0x10, 0x17, 0x30, 0x3E, 0x1E, 0x70, 0x4F}));
  // xterm-256color's smkx and rmkx: the keypad in application mode for the run only.
  const std::size_t keypad_on = zaruz.output().find("\x1B[?1h\x1B=");
  EXPECT_NE(keypad_on, std::string::npos);
  EXPECT_NE(zaruz.output().find("\x1B[?1l\x1B>", keypad_on), std::string::npos);
}

// The colors saved after `keys` in the editor, in a terminal of type `term`.
std::vector<std::uint8_t> colors_after(const std::vector<std::string_view>& keys, const char* term) {
  TargetDir dir;
  SpawnOptions options = true_color_in(dir);
  options.environment["TERM"] = term;
  PtySession zaruz(options);
  open_color_editor(zaruz);
  for (const std::string_view key : keys) zaruz.send(key);
  EXPECT_TRUE(zaruz.wait_quiet());
  return store_and_save(zaruz, dir);
}

// The forms in which kitty, foot and a default xterm send keys that the editor
// judges by scan code step what the PC's keys step: the keypad's digits with
// NumLock on step nothing, the top row's 1 steps area 1, and Alt+1 its background.
TEST(ColorEditorInATerminal, EveryTerminalsFormOfAKeyStepsWhatThePcKeyDoes) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> as_pc_keys;  // the same keys in the plain xterm forms
  };
  const std::vector<Case> cases = {
      {"kitty's keypad 1, 5 and 0 with NumLock on",
       {"\x1B[57400;129;49u", "\x1B[57404;129;53u", "\x1B[57399;129;48u"},
       {}},
      {"kitty's top-row 1 with its text", {"\x1B[49;;49u"}, {"1"}},
      {"kitty's Alt+1",
       {"\x1B[49;3u"},
       {"\x1B"
        "1"}},
      {"kitty's Shift+2 with the shifted key", {"\x1B[50:64;2u"}, {"@"}},
      {"xterm's 8-bit meta Alt+1 in UTF-8",
       {"\xC2\xB1"},
       {"\x1B"
        "1"}},
      {"xterm's 8-bit meta Alt+7 as a byte",
       {"\xB7"},
       {"\x1B"
        "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colors_after(c.keys, "tmux-256color"), colors_after(c.as_pc_keys, "xterm-256color"));
  }
  EXPECT_NE(colors_after({"1"}, "xterm-256color"), colors_after({}, "xterm-256color")) << "1 steps area 1";
}

// Where terminfo names an xterm, metaSendsEscape is saved and set for the run and
// restored at its end; kitty's flags are pushed, queried and popped.
TEST(ColorEditorInATerminal, TheKeyRequestsAreMadeAndTakenBack) {
  struct Case {
    const char* term;
    bool meta_mode;
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"screen-256color", false}, Case{"tmux-256color", false}}) {
    SCOPED_TRACE(c.term);
    TargetDir dir;
    SpawnOptions options = true_color_in(dir);
    options.environment["TERM"] = c.term;
    PtySession zaruz(options);
    ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report hard disk drive letters"));
    zaruz.send(keys::ESC);
    EXPECT_EQ(zaruz.wait_exit().code, 0);
    const std::string& out = zaruz.output();
    const std::size_t pushed = out.find("\x1B[>29u\x1B[?u");
    EXPECT_NE(pushed, std::string::npos);
    EXPECT_NE(out.find("\x1B[<u", pushed), std::string::npos);
    const std::size_t meta_on = out.find("\x1B[?1036s\x1B[?1036h");
    EXPECT_EQ(meta_on != std::string::npos, c.meta_mode);
    EXPECT_EQ(out.find("\x1B[?1036r", meta_on == std::string::npos ? 0 : meta_on) != std::string::npos, c.meta_mode);
  }
}

}  // namespace
}  // namespace zaruz::e2e
