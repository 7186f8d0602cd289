/*
 * Turns SVG text back into a grid of cells with regular expressions that fit one exact spelling of
 * each element. The readers fill one shared Picture, and read_size has to run first because it
 * sizes the grid that the others index. Rects then supply the backgrounds, texts the glyphs and
 * foregrounds. What does not fit is added to problems and reading goes on, so one call can report
 * several faults.
 */
#include "svg_picture.h"

#include <regex>

#include "screen_svg/screen_svg.h"

namespace zaruz::testing {
namespace {

using screen_svg::CELL_HEIGHT;
using screen_svg::CELL_WIDTH;

// The search resumes one character after each hit, so overlapping matches count too.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Undoes the XML escapes and decodes UTF-8; a stray "&" or bad UTF-8 is a problem.
bool decode_text(const std::string& escaped, std::u32string& decoded) {
  static const std::vector<std::pair<std::string, char32_t>> ENTITIES = {
      {"&amp;", U'&'}, {"&lt;", U'<'}, {"&gt;", U'>'}, {"&quot;", U'"'}};
  for (std::size_t at = 0; at < escaped.size();) {
    if (escaped[at] == '&') {
      bool known = false;
      for (const auto& [entity, point] : ENTITIES) {
        // compare stops at the end of the string, so a cut-off entity such as "&am" simply does
        // not match.
        if (escaped.compare(at, entity.size(), entity) == 0) {
          decoded.push_back(point);
          at += entity.size();
          known = true;
          break;
        }
      }
      if (!known) return false;
      continue;
    }
    const auto lead = static_cast<unsigned char>(escaped[at]);
    // The lead byte gives the sequence length. A stray continuation byte and a four-byte lead both
    // get 0 and are refused.
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0U) == 0xC0U ? 2 : (lead & 0xF0U) == 0xE0U ? 3 : 0;
    if (length == 0 || at + length > escaped.size()) return false;
    // U+2550 is E2 95 90: the lead leaves 2, the next byte makes it 0x95, and the last one 0x2550.
    char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1FU) : (lead & 0x0FU);
    for (std::size_t i = 1; i < length; ++i) {
      const auto follow = static_cast<unsigned char>(escaped[at + i]);
      if ((follow & 0xC0U) != 0x80U) return false;
      point = (point << 6U) | (follow & 0x3FU);
    }
    decoded.push_back(point);
    at += length;
  }
  return true;
}

// Converts the pixel size to cells. Without a match the grid stays 0 by 0, and each rect or text
// read later is reported as outside it.
void read_size(const std::string& svg, Picture& picture) {
  static const std::regex SIZE(R"re(<svg [^>]*width="(\d+)" height="(\d+)")re");
  std::smatch match;
  if (!std::regex_search(svg, match, SIZE)) {
    picture.problems.push_back("no <svg> width and height");
    return;
  }
  picture.columns = std::stoul(match[1]) / CELL_WIDTH;
  picture.rows = std::stoul(match[2]) / CELL_HEIGHT;
  picture.cells.resize(picture.columns * picture.rows);
}

void read_rects(const std::string& svg, Picture& picture) {
  // x must follow "<rect" directly, which keeps the cursor's rect, whose id comes first, out of
  // both the matches and the raw count below.
  static const std::regex RECT(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="(#[0-9A-F]{6})"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), RECT); it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    ++picture.rects;
    const std::size_t x = std::stoul(match[1]);
    const std::size_t y = std::stoul(match[2]);
    const std::size_t width = std::stoul(match[3]);
    // These checks keep the loop below inside cells. A rect may end exactly at the right edge,
    // hence > for its end but >= for its row.
    if (x % CELL_WIDTH != 0 || width % CELL_WIDTH != 0 || y % CELL_HEIGHT != 0 || std::stoul(match[4]) != CELL_HEIGHT ||
        y / CELL_HEIGHT >= picture.rows || (x + width) / CELL_WIDTH > picture.columns) {
      picture.problems.push_back("rect off the cell grid: " + match.str());
      continue;
    }
    for (std::size_t column = x / CELL_WIDTH; column < (x + width) / CELL_WIDTH; ++column) {
      PictureCell& cell = picture.cells[(y / CELL_HEIGHT) * picture.columns + column];
      // The later rect still replaces the color; the problem is added once for each cell covered
      // again.
      if (!cell.background.empty()) picture.problems.push_back("cell covered twice by " + match.str());
      cell.background = match[5];
    }
  }
  // Comparing with the raw tag count reveals rects that the pattern passed over.
  if (picture.rects != count_of(svg, "<rect x=")) picture.problems.push_back("a rect that does not parse");
  for (std::size_t i = 0; i < picture.cells.size(); ++i) {
    if (picture.cells[i].background.empty()) {
      picture.problems.push_back("no background at cell " + std::to_string(i));
    }
  }
}

// The text group is stretched in height; its y positions are scaled back to rows.
double text_stretch(const std::string& svg) {
  static const std::regex STRETCH(R"re(<g [^>]*transform="scale\(1 ([0-9.]+)\)")re");
  std::smatch match;
  // With no stretched group the factor 1.0 leaves y as it is.
  return std::regex_search(svg, match, STRETCH) ? std::stod(match[1]) : 1.0;
}

// The groups of match are the x positions, y, the fill and the escaped characters, with one x for
// each character.
void place_text(const std::smatch& match, double stretch, Picture& picture) {
  std::vector<std::size_t> xs;
  const std::string positions = match[1];
  for (std::size_t at = 0; at < positions.size();) {
    // After the last number find gives npos, which min turns into the string's end; at then passes
    // the end and the loop stops.
    const std::size_t end = std::min(positions.find(' ', at), positions.size());
    xs.push_back(std::stoul(positions.substr(at, end - at)));
    at = end + 1;
  }
  // Truncation puts any y inside a row on that row: 1.4 cell heights gives row 1.
  const auto row = static_cast<std::size_t>(std::stod(match[2]) * stretch / static_cast<double>(CELL_HEIGHT));
  std::u32string glyphs;
  // decode_text must run before the sizes are compared, as it fills glyphs. Equal sizes keep
  // glyphs[i] valid below.
  if (!decode_text(match[4], glyphs) || glyphs.size() != xs.size() || row >= picture.rows) {
    picture.problems.push_back("text whose characters do not match its cells: " + match.str());
    return;
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i] % CELL_WIDTH != 0 || xs[i] / CELL_WIDTH >= picture.columns) {
      picture.problems.push_back("glyph off the cell grid: " + match.str());
      continue;
    }
    PictureCell& cell = picture.cells[row * picture.columns + xs[i] / CELL_WIDTH];
    // An empty foreground marks a cell not yet drawn; the pattern admits no text without a color.
    if (!cell.foreground.empty()) picture.problems.push_back("cell drawn twice by " + match.str());
    cell.foreground = match[3];
    cell.glyph = glyphs[i];
  }
}

void read_texts(const std::string& svg, Picture& picture) {
  // The content may hold no raw "<", so an unescaped one keeps the text from matching and shows up
  // in the count below.
  static const std::regex TEXT(R"re(<text x="([0-9 ]+)" y="(\d+)" fill="(#[0-9A-F]{6})">([^<]*)</text>)re");
  const double stretch = text_stretch(svg);
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), TEXT); it != std::sregex_iterator(); ++it) {
    ++picture.texts;
    place_text(*it, stretch, picture);
  }
  if (picture.texts != count_of(svg, "<text")) picture.problems.push_back("a text that does not parse");
}

// A picture without a cursor is no problem: the row stays -1 and the fill empty.
void read_cursor(const std::string& svg, Picture& picture) {
  static const std::regex CURSOR(
      R"re(<rect id="cursor" x="0" y="(\d+)" width="\d+" height="\d+" fill="(#[0-9A-F]{6})"/>)re");
  std::smatch match;
  if (!std::regex_search(svg, match, CURSOR)) return;
  // The underline's y may lie anywhere in its row; the division drops the offset.
  picture.cursor_row = static_cast<int>(std::stoul(match[1]) / CELL_HEIGHT);
  picture.cursor_fill = match[2];
}

}  // namespace

Picture parse_picture(const std::string& svg) {
  Picture picture;
  read_size(svg, picture);
  read_rects(svg, picture);
  read_texts(svg, picture);
  read_cursor(svg, picture);
  if (count_of(svg, "<svg") != 1 || svg.find("</svg>") == std::string::npos)
    picture.problems.push_back("not one <svg>");
  return picture;
}

}  // namespace zaruz::testing
