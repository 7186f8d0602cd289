#include "system/screen_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zaruz {
namespace {

constexpr std::string_view RESET_PEN = "\x1B[0m";            // SGR 0
constexpr std::string_view ERASE_DISPLAY = "\x1B[2J";        // ED 2
constexpr std::string_view ERASE_LINE = "\x1B[2K";           // EL 2
constexpr std::string_view ERASE_TO_LINE_END = "\x1B[K";     // EL
constexpr std::string_view ERASE_TO_LINE_START = "\x1B[1K";  // EL 1
constexpr std::string_view SHOW_CURSOR = "\x1B[?25h";        // DECTCEM set
constexpr std::string_view HIDE_CURSOR = "\x1B[?25l";        // DECTCEM reset
// Where leaving puts a hidden cursor, above which the screen stays shown.
constexpr std::size_t LAST_SCREEN_ROW = SCREEN_ROWS - 1;

// EL and EL 1 are three and four bytes; below that many cells to draw, spaces do.
constexpr std::size_t ERASE_AT_LEAST = 4;
constexpr std::size_t ERASE_TO_START_AT_LEAST = 9;
// Rewriting more than this is never cheaper than a CUP.
constexpr std::size_t LONGEST_REWRITE = 8;

// CUP to column 1 of `row`, counted from 1 and always written out.
void append_row_start(OutputBuffer& out, std::size_t row) {
  out.append("\x1B[");
  out.append_number(static_cast<unsigned>(row));
  out.append('H');
}

}  // namespace

ScreenWriter::ScreenWriter(ColorMode mode, const GlyphTable& glyphs, const WriterAbilities& abilities)
    : mode_(mode), glyphs_(glyphs), abilities_(abilities) {
  for (std::size_t attribute = 0; attribute < pens_.size(); ++attribute) {
    pens_[attribute] = pen_for(static_cast<std::uint8_t>(attribute), mode);
  }
}

void ScreenWriter::forget_screen(TerminalSize size) {
  size_ = size;
  known_.fill(false);
  pen_known_ = false;
  cursor_.known = false;
  cursor_shown_ = CursorShown::unknown;
}

void ScreenWriter::erase_terminal(OutputBuffer& out) {
  out.append(RESET_PEN);
  out.append(ERASE_DISPLAY);
  forget_screen(size_);
}

std::size_t ScreenWriter::visible_rows() const {
  return static_cast<std::size_t>(std::clamp(size_.rows, 0, static_cast<int>(SCREEN_ROWS)));
}

std::size_t ScreenWriter::visible_columns() const {
  return static_cast<std::size_t>(std::clamp(size_.columns, 0, static_cast<int>(SCREEN_COLUMNS)));
}

void ScreenWriter::update(const TextScreen& screen, std::uint8_t cursor_row, OutputBuffer& out) {
  const std::size_t rows = visible_rows();
  const std::size_t columns = visible_columns();
  const bool cursor_wanted = cursor_row < rows;
  if (!cursor_wanted) show_cursor(false, out);
  for (std::size_t row = 0; row < rows; ++row) {
    std::size_t column = 0;
    while (column < columns) {
      const std::size_t index = cell_index(row, column);
      column = shows(index, screen[index]) ? column + 1 : draw_from(screen, row, column, out);
    }
  }
  if (cursor_wanted) {
    move_to(cursor_row, 0, out);
    show_cursor(true, out);
  }
}

void ScreenWriter::draw_too_small_notice(const TooSmallNotice& notice, OutputBuffer& out) {
  out.append(RESET_PEN);
  out.append(HIDE_CURSOR);
  const std::array<std::string_view, 2> lines = {notice.first.view(), notice.second.view()};
  const auto columns = static_cast<std::size_t>(std::max(size_.columns, 0));
  for (std::size_t row = 0; row < lines.size() && row < visible_rows(); ++row) {
    append_row_start(out, row + 1);
    // Not substr, whose range check would pull in the C++ runtime library.
    out.append({lines[row].data(), std::min(lines[row].size(), columns)});
  }
  forget_screen(size_);
}

void ScreenWriter::leave(std::uint8_t cursor_row, OutputBuffer& out) {
  // Always an absolute move: what came before may have moved the cursor unseen.
  cursor_.known = false;
  const std::size_t row = cursor_row == HIDDEN_CURSOR_ROW ? LAST_SCREEN_ROW : cursor_row;
  const std::size_t last_row = visible_rows() == 0 ? 0 : visible_rows() - 1;
  move_to(std::min(row, last_row), 0, out);
  out.append(RESET_PEN);
  pen_known_ = false;
  show_cursor(true, out);
}

void ScreenWriter::leave_for_prompt(std::uint8_t cursor_row, OutputBuffer& out) {
  leave(cursor_row, out);
  out.append(ERASE_LINE);
}

bool ScreenWriter::shows(std::size_t index, const Cell& cell) const {
  return known_[index] && looks_the_same(drawn(shown_[index]), drawn(cell));
}

ScreenWriter::Run ScreenWriter::run_from(const TextScreen& screen, std::size_t row, std::size_t column) const {
  const DrawnCell first = drawn(screen[cell_index(row, column)]);
  Run run{column, 0, column, 0};
  for (std::size_t c = column; c < visible_columns(); ++c) {
    const std::size_t index = cell_index(row, c);
    if (!looks_the_same(drawn(screen[index]), first)) break;
    run.reaches = c + 1;
    if (!shows(index, screen[index])) {
      ++run.to_draw;
      run.length = c + 1 - column;
    }
  }
  return run;
}

// An erase gives blanks in the current background, or the default one, and takes no
// reverse video (terminals differ there).
bool ScreenWriter::erasable(const Cell& cell) const {
  const Pen& pen = pens_[cell.attribute];
  const bool space = cell.character == ' ' || cell.character == 0x00;
  return space && !pen.reverse && (abilities_.erase_fills_background || pen.background == DEFAULT_COLOR);
}

// A blank without reverse video shows no foreground, so the pen may keep its own.
Pen ScreenWriter::pen_to_draw(const Cell& cell) const {
  const Pen& exact = pens_[cell.attribute];
  if (!pen_known_ || !is_blank(cell.character) || exact.reverse) return exact;
  Pen kept = pen_;
  kept.background = exact.background;
  kept.bold = exact.bold;
  kept.blink = exact.blink;
  kept.reverse = false;
  return pen_cost(kept) < pen_cost(exact) ? kept : exact;
}

std::size_t ScreenWriter::pen_cost(const Pen& wanted) const {
  const std::size_t reset = sgr_length(nullptr, wanted, mode_);
  return pen_known_ ? std::min(reset, sgr_length(&pen_, wanted, mode_)) : reset;
}

// Draws what differs from `column` on, in one of the ways below, and gives the
// column after what it drew.
std::size_t ScreenWriter::draw_from(const TextScreen& screen, std::size_t row, std::size_t column, OutputBuffer& out) {
  const Run run = run_from(screen, row, column);
  if (erase_rest_of_row(screen, row, run, out)) return run.reaches;
  if (repeat(screen, row, run, out) || erase_start_of_row(screen, row, run, out) ||
      erase_characters(screen, row, run, out)) {
    return run.column + run.length;
  }
  write_cell(row, column, screen[cell_index(row, column)], out);
  return column + 1;
}

// EL, for blanks up to the terminal's right margin.
bool ScreenWriter::erase_rest_of_row(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out) {
  const Cell& first = screen[cell_index(row, run.column)];
  if (static_cast<std::size_t>(size_.columns) != SCREEN_COLUMNS || run.reaches != SCREEN_COLUMNS) return false;
  if (run.to_draw < ERASE_AT_LEAST || !erasable(first)) return false;
  move_to(row, run.column, out);
  set_pen(pen_to_draw(first), out);
  out.append(ERASE_TO_LINE_END);
  remember(screen, row, run.column, SCREEN_COLUMNS);
  return true;
}

// EL 1, for blanks from the row's start, which must all look like the run's.
bool ScreenWriter::erase_start_of_row(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out) {
  const Cell& first = screen[cell_index(row, run.column)];
  if (!abilities_.erases_to_line_start || run.to_draw < ERASE_TO_START_AT_LEAST || !erasable(first)) return false;
  for (std::size_t c = 0; c < run.column; ++c) {
    if (!looks_the_same(drawn(screen[cell_index(row, c)]), drawn(first))) return false;
  }
  const std::size_t last = run.column + run.length - 1;
  move_to(row, last, out);
  set_pen(pen_to_draw(first), out);
  out.append(ERASE_TO_LINE_START);
  remember(screen, row, run.column, last + 1);
  return true;
}

// ECH, for blanks that the cursor then moves over.
bool ScreenWriter::erase_characters(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out) {
  const Cell& first = screen[cell_index(row, run.column)];
  if (!abilities_.erases_characters || 2 * step_cost(run.length) >= run.to_draw || !erasable(first)) return false;
  move_to(row, run.column, out);
  set_pen(pen_to_draw(first), out);
  append_step(out, run.length, 'X');
  remember(screen, row, run.column, run.column + run.length);
  return true;
}

// REP: the run's glyph once, then repeated.
bool ScreenWriter::repeat(const TextScreen& screen, std::size_t row, const Run& run, OutputBuffer& out) {
  if (!abilities_.repeats || run.length < 2) return false;
  const Cell& first = screen[cell_index(row, run.column)];
  const std::string_view glyph = glyphs_[first.character].text();
  if (glyph.size() + step_cost(run.length - 1) >= glyph.size() * run.to_draw) return false;
  move_to(row, run.column, out);
  set_pen(pen_to_draw(first), out);
  out.append(glyph);
  append_step(out, run.length - 1, 'b');
  remember(screen, row, run.column, run.column + run.length);
  advance_cursor(run.length);
  // Some terminals hold a pending wrap already after a REP up to the last column.
  if (cursor_.column + 1 >= static_cast<std::size_t>(size_.columns)) cursor_.known = false;
  return true;
}

void ScreenWriter::write_cell(std::size_t row, std::size_t column, const Cell& cell, OutputBuffer& out) {
  move_to(row, column, out);
  set_pen(pen_to_draw(cell), out);
  out.append(glyphs_[cell.character].text());
  shown_[cell_index(row, column)] = cell;
  known_[cell_index(row, column)] = true;
  advance_cursor(1);
}

void ScreenWriter::remember(const TextScreen& screen, std::size_t row, std::size_t from, std::size_t to) {
  for (std::size_t c = from; c < to; ++c) {
    shown_[cell_index(row, c)] = screen[cell_index(row, c)];
    known_[cell_index(row, c)] = true;
  }
}

// At the right margin the terminal holds a pending wrap, which terminals treat
// differently; an absolute move afterwards is always right.
void ScreenWriter::advance_cursor(std::size_t columns) {
  cursor_.column += columns;
  if (cursor_.column >= static_cast<std::size_t>(size_.columns)) cursor_.known = false;
}

// Writing the cells from `from` up to `to` again, as they are shown, moves the
// cursor as well, where they would look the same in the current pen.
std::size_t ScreenWriter::rewrite_cost(std::size_t row, std::size_t from, std::size_t to) const {
  if (!pen_known_) return NO_REWRITE;
  std::size_t cost = 0;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t index = cell_index(row, c);
    if (!known_[index] || !looks_the_same(drawn(shown_[index]), {shown_[index].character, pen_})) return NO_REWRITE;
    cost += glyphs_[shown_[index].character].length;
    if (cost > LONGEST_REWRITE) return NO_REWRITE;
  }
  return cost;
}

void ScreenWriter::move_to(std::size_t row, std::size_t column, OutputBuffer& out) {
  const CursorSpot to{true, row, column};
  Rewrites rewrites;
  if (cursor_.known && column > cursor_.column) rewrites.from_cursor = rewrite_cost(row, cursor_.column, column);
  rewrites.from_margin = rewrite_cost(row, 0, column);
  const CursorMove move = cheapest_move(cursor_, to, abilities_.moves, rewrites);
  append_move(out, move, cursor_, to);
  if (rewrites_cells(move)) {
    for (std::size_t c = rewrite_start(move, cursor_); c < column; ++c) {
      out.append(glyphs_[shown_[cell_index(row, c)].character].text());
    }
  }
  cursor_ = to;
}

// The shorter of the change and a reset.
void ScreenWriter::set_pen(const Pen& wanted, OutputBuffer& out) {
  if (pen_known_ && pen_ == wanted) return;
  const bool reset = !pen_known_ || sgr_length(nullptr, wanted, mode_) < sgr_length(&pen_, wanted, mode_);
  append_sgr(out, reset ? nullptr : &pen_, wanted, mode_);
  pen_ = wanted;
  pen_known_ = true;
}

void ScreenWriter::show_cursor(bool visible, OutputBuffer& out) {
  const CursorShown wanted = visible ? CursorShown::visible : CursorShown::hidden;
  if (cursor_shown_ == wanted) return;
  out.append(visible ? SHOW_CURSOR : HIDE_CURSOR);
  cursor_shown_ = wanted;
}

}  // namespace zaruz
