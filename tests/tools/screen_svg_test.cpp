/*
 * Draws cells of character and attribute bytes with render_svg, reads the SVG back with
 * parse_picture and compares what each cell shows, so the checks do not hang on the exact SVG
 * text. The table cases also fix the number of rect and text elements, which is how they see
 * neighboring cells being merged. The later tests sweep the attribute byte, fill a whole screen,
 * and check the cursor, the title and the loading of a video buffer dump. Expected colors in the
 * two sweeps are looked up in PC_COLORS by the attribute's bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen_svg/screen_svg.h"
#include "svg_picture.h"

namespace zaruz {
namespace {

using screen_svg::render_svg;
using testing::parse_picture;
using testing::Picture;

// The PC's sixteen colors, as the PC's display shows them.
const std::vector<std::string> PC_COLORS = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// The expected look of one cell, listed in the same row by row order as the cells given to
// render_svg.
struct Shown {
  std::string background;
  std::string foreground;  // empty: a blank, drawn in any color or not at all
  char32_t glyph;
};

// One row of the table test. The rect and text counts are for the whole picture; they catch runs
// that are split or joined wrongly, which the look of the single cells cannot show.
struct RenderCase {
  const char* name;
  std::size_t columns;
  std::vector<Cell> cells;
  std::vector<Shown> shown;
  std::size_t rects;
  std::size_t texts;
};

// Gives each cell as character/attribute in hex for the failure messages: {'A', 0x1F} becomes "
// 41/1F".
std::string describe(const std::vector<Cell>& cells) {
  std::string text;
  char part[16];
  for (const Cell& cell : cells) {
    std::snprintf(part, sizeof part, " %02X/%02X", cell.character, cell.attribute);
    text += part;
  }
  return text;
}

void expect_shown(const Picture& picture, const std::vector<Shown>& shown, const std::string& input) {
  // Guards the indexing below. A failed ASSERT returns from this helper only, so the calling test
  // goes on with its other checks.
  ASSERT_EQ(picture.cells.size(), shown.size()) << input;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const testing::PictureCell& cell = picture.cells[i];
    EXPECT_EQ(cell.background, shown[i].background) << input << ", cell " << i;
    // Compared as integers, so a mismatch is reported as two code point numbers.
    EXPECT_EQ(static_cast<std::uint32_t>(cell.glyph), static_cast<std::uint32_t>(shown[i].glyph))
        << input << ", cell " << i;
    // A blank may be left out of the SVG, which reads back as an empty foreground, or sit inside a
    // run and take that run's color; both are accepted.
    if (!shown[i].foreground.empty()) {
      EXPECT_EQ(cell.foreground, shown[i].foreground) << input << ", cell " << i;
    }
  }
}

TEST(ScreenSvg, RendersKnownCellsToTheirTextAndColors) {
  // In the first case 0x8E has bits 4-6 clear, so its background is color 0, and its low four bits
  // give color 14, #FFFF55; the set bit 7 changes nothing. In the last case C and D have different
  // backgrounds but the same foreground, so the second row needs two rects and only one text:
  // three rects and two texts in total.
  const std::vector<RenderCase> cases = {
      {"attribute bits: background 4-6, foreground 0-3, blink ignored",
       3,
       {{'A', 0x1F}, {'B', 0x8E}, {'C', 0xF3}},
       {{"#0000AA", "#FFFFFF", U'A'}, {"#000000", "#FFFF55", U'B'}, {"#AAAAAA", "#00AAAA", U'C'}},
       3,
       3},
      {"one rect for a run of equal background, one text per foreground",
       3,
       {{'A', 0x1F}, {'B', 0x1E}, {'C', 0x9E}},
       {{"#0000AA", "#FFFFFF", U'A'}, {"#0000AA", "#FFFF55", U'B'}, {"#0000AA", "#FFFF55", U'C'}},
       1,
       2},
      {"blanks of another color do not break a text run",
       4,
       {{'A', 0x47}, {' ', 0x4F}, {0x00, 0x41}, {'B', 0x47}},
       {{"#AA0000", "#AAAAAA", U'A'}, {"#AA0000", "", U' '}, {"#AA0000", "", U' '}, {"#AA0000", "#AAAAAA", U'B'}},
       1,
       1},
      {"blank cells at either end draw no text",
       5,
       {{' ', 0x07}, {0x00, 0x07}, {'X', 0x70}, {0xFF, 0x07}, {' ', 0x07}},
       {{"#000000", "", U' '},
        {"#000000", "", U' '},
        {"#AAAAAA", "#000000", U'X'},
        {"#000000", "", U' '},
        {"#000000", "", U' '}},
       3,
       1},
      {"code page 437 glyphs",
       7,
       {{0xCD, 0x07}, {0xBA, 0x07}, {0xB3, 0x07}, {0x01, 0x07}, {0xDB, 0x07}, {0xE1, 0x07}, {0x82, 0x07}},
       {{"#000000", "#AAAAAA", U'\u2550'},
        {"#000000", "#AAAAAA", U'\u2551'},
        {"#000000", "#AAAAAA", U'\u2502'},
        {"#000000", "#AAAAAA", U'\u263A'},
        {"#000000", "#AAAAAA", U'\u2588'},
        {"#000000", "#AAAAAA", U'\u00DF'},
        {"#000000", "#AAAAAA", U'\u00E9'}},
       1,
       1},
      {"XML characters",
       4,
       {{'<', 0x02}, {'&', 0x02}, {'>', 0x02}, {'"', 0x02}},
       {{"#000000", "#00AA00", U'<'},
        {"#000000", "#00AA00", U'&'},
        {"#000000", "#00AA00", U'>'},
        {"#000000", "#00AA00", U'"'}},
       1,
       1},
      {"two rows",
       2,
       {{'A', 0x70}, {'B', 0x70}, {'C', 0x07}, {'D', 0x47}},
       {{"#AAAAAA", "#000000", U'A'},
        {"#AAAAAA", "#000000", U'B'},
        {"#000000", "#AAAAAA", U'C'},
        {"#AA0000", "#AAAAAA", U'D'}},
       3,
       2},
  };
  for (const RenderCase& test : cases) {
    const std::string input = std::string(test.name) + ":" + describe(test.cells);
    const std::string svg = render_svg(test.cells, test.columns);
    const Picture picture = parse_picture(svg);
    // The streamed operands are evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(picture.problems.empty()) << input << "\n" << picture.problems.front() << "\n" << svg;
    EXPECT_EQ(picture.columns, test.columns) << input;
    expect_shown(picture, test.shown, input);
    EXPECT_EQ(picture.rects, test.rects) << input << "\n" << svg;
    EXPECT_EQ(picture.texts, test.texts) << input << "\n" << svg;
  }
}

// With 16 columns the attribute's high four bits pick the row and its low four bits the column.
TEST(ScreenSvg, EveryAttributeShowsThePcPalette) {
  std::vector<Cell> cells;
  for (unsigned attribute = 0; attribute < 256; ++attribute)
    cells.push_back({'X', static_cast<std::uint8_t>(attribute)});
  const Picture picture = parse_picture(render_svg(cells, 16));
  ASSERT_TRUE(picture.problems.empty()) << picture.problems.front();
  ASSERT_EQ(picture.rows, 16U);
  for (std::size_t attribute = 0; attribute < 256; ++attribute) {
    const testing::PictureCell& cell = picture.cells[attribute];
    // Bit 7 is masked off: attribute 0x9E gives background (0x9E >> 4) & 7 = 1 and foreground 0x9E
    // & 15 = 14.
    EXPECT_EQ(cell.background, PC_COLORS[(attribute >> 4U) & 7U]) << "attribute " << attribute;
    EXPECT_EQ(cell.foreground, PC_COLORS[attribute & 15U]) << "attribute " << attribute;
  }
  // The 16 cells of a row share bits 4-6, so each row is a single rect.
  EXPECT_EQ(picture.rects, 16U);
}

// Letters repeat after 26 cells and attributes after 128, so the pair repeats only after 1664; a
// cell drawn in the wrong place is therefore likely to show.
TEST(ScreenSvg, AWholeScreenKeepsEveryCellInPlace) {
  TextScreen screen{};
  for (std::size_t i = 0; i < SCREEN_CELLS; ++i) {
    screen[i] = {static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i % 128)};
  }
  const Picture picture = parse_picture(render_svg(screen));
  ASSERT_TRUE(picture.problems.empty()) << picture.problems.front();
  ASSERT_EQ(picture.columns, SCREEN_COLUMNS);
  ASSERT_EQ(picture.rows, SCREEN_ROWS);
  for (std::size_t i = 0; i < SCREEN_CELLS; ++i) {
    // ASSERT stops at the first wrong cell, since one shift would otherwise report nearly the
    // whole screen.
    ASSERT_EQ(picture.cells[i].glyph, static_cast<char32_t>(U'A' + i % 26)) << "cell " << i;
    ASSERT_EQ(picture.cells[i].foreground, PC_COLORS[i % 16]) << "cell " << i;
    // Cell 200 has attribute 200 % 128 = 72, so background 72 / 16 = 4 and foreground 200 % 16 =
    // 8.
    ASSERT_EQ(picture.cells[i].background, PC_COLORS[(i % 128) / 16]) << "cell " << i;
  }
  EXPECT_EQ(picture.cursor_row, -1);
}

TEST(ScreenSvg, TheCursorIsAnUnderlineInTheCellsForeground) {
  // At two columns C and D form row 1. C's foreground is #FFFF55 and D's is #FFFFFF, so the
  // expected fill shows that the color comes from the row's first cell. Row 2 lies past the end
  // and must draw no cursor.
  const std::vector<Cell> cells = {{'A', 0x1F}, {'B', 0x1F}, {'C', 0x2E}, {'D', 0x1F}};
  struct CursorCase {
    std::size_t row;
    int shown_row;
    std::string fill;
  };
  for (const CursorCase& test : {CursorCase{0, 0, "#FFFFFF"}, CursorCase{1, 1, "#FFFF55"}, CursorCase{2, -1, ""}}) {
    const Picture picture = parse_picture(render_svg(cells, 2, {"", test.row}));
    EXPECT_TRUE(picture.problems.empty()) << "cursor row " << test.row;
    EXPECT_EQ(picture.cursor_row, test.shown_row) << "cursor row " << test.row;
    EXPECT_EQ(picture.cursor_fill, test.fill) << "cursor row " << test.row;
  }
}

TEST(ScreenSvg, TheTitleIsEscaped) {
  const std::vector<Cell> cells = {{'A', 0x07}};
  const std::string svg = render_svg(cells, 1, {"menu <b> & \"c\""});
  // Also fails if the "&" of an entity is escaped a second time.
  EXPECT_NE(svg.find("<title>menu &lt;b&gt; &amp; &quot;c&quot;</title>"), std::string::npos) << svg;
  EXPECT_EQ(render_svg(cells, 1).find("<title>"), std::string::npos);
}

TEST(ScreenSvg, AVideoBufferDumpIsCharacterThenAttribute) {
  std::vector<std::uint8_t> bytes(2 * SCREEN_CELLS, 0);
  bytes[0] = 'Z';
  bytes[1] = 0x4E;
  bytes[2 * SCREEN_CELLS - 2] = 0xCD;
  bytes[2 * SCREEN_CELLS - 1] = 0x17;
  TextScreen screen{};
  ASSERT_TRUE(screen_svg::screen_from_video_buffer(bytes, screen));
  EXPECT_EQ(screen.front(), (Cell{'Z', 0x4E}));
  EXPECT_EQ(screen.back(), (Cell{0xCD, 0x17}));
  // Only the exact size is accepted: an empty dump, one byte short and one byte over must each be
  // refused.
  for (const std::size_t size : {std::size_t{0}, 2 * SCREEN_CELLS - 1, 2 * SCREEN_CELLS + 1}) {
    bytes.resize(size);
    EXPECT_FALSE(screen_svg::screen_from_video_buffer(bytes, screen)) << size << " bytes";
  }
}

}  // namespace
}  // namespace zaruz
