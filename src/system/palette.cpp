/*
 * Turns PC text attributes into pens and writes the shortest-needed SGR parameters that take the
 * terminal from one pen to another. A pen's colour numbers mean packed RGB, a 256-colour index or
 * an ANSI number depending on the mode, so a pen must be written with the mode it was made for.
 * Writing and measuring run the same template over different sinks, which keeps the measured
 * length equal to the bytes written.
 */
#include "system/palette.h"

#include "texts/decimal.h"

namespace zaruz {
namespace {

constexpr std::uint8_t BLINK_BIT = 0x80;
constexpr std::uint8_t BRIGHT_BIT = 0x08;

std::int32_t color_for(std::uint8_t pc_color, ColorMode mode) {
  switch (mode) {
    case ColorMode::true_color:
      return static_cast<std::int32_t>(PC_PALETTE[pc_color]);
    case ColorMode::xterm_256:
      return XTERM_256_INDEX[pc_color];
    case ColorMode::ansi_16:
      return ansi_color(pc_color);
    case ColorMode::ansi_8:
      // The bright bit is lost here, and pen_for makes up for it with bold: colour 12 becomes
      // ansi_color(4) in a bold pen.
      return ansi_color(pc_color & 7U);
    case ColorMode::monochrome:
      break;
  }
  return DEFAULT_COLOR;
}

// Separates the parameters of one SGR sequence, which is opened only when the first
// parameter comes.
template <typename Sink>
class SgrParameters {
 public:
  explicit SgrParameters(Sink& out) : out_(out) {}
  // A copy would end the same sequence with a second 'm'.
  SgrParameters(const SgrParameters&) = delete;
  SgrParameters& operator=(const SgrParameters&) = delete;
  ~SgrParameters() {
    if (open_) out_.append('m');
  }

  Sink& next() {
    out_.append(open_ ? ";" : "\x1B[");
    open_ = true;
    return out_;
  }

 private:
  Sink& out_;
  bool open_ = false;
};

template <typename Sink>
void append_color(SgrParameters<Sink>& sgr, std::int32_t color, bool background, ColorMode mode) {
  if (color == DEFAULT_COLOR) {
    sgr.next().append(background ? "49" : "39");
    return;
  }
  const auto value = static_cast<unsigned>(color);
  switch (mode) {
    case ColorMode::true_color: {
      Sink& out = sgr.next();
      out.append(background ? "48;2;" : "38;2;");
      // Red is in the high byte: 0xAA5500 is written as 170;85;0.
      out.append_number(value >> 16);
      out.append(';');
      out.append_number((value >> 8) & 0xFFU);
      out.append(';');
      out.append_number(value & 0xFFU);
      return;
    }
    case ColorMode::xterm_256: {
      Sink& out = sgr.next();
      out.append(background ? "48;5;" : "38;5;");
      out.append_number(value);
      return;
    }
    case ColorMode::ansi_16:
    case ColorMode::ansi_8:
    case ColorMode::monochrome:
      break;
  }
  // Colours 8 to 15 have their own SGR range: foreground 12 gives 90 + 4 = 94, background 3 gives
  // 40 + 3 = 43.
  const unsigned base = value >= 8 ? (background ? 100U : 90U) : (background ? 40U : 30U);
  sgr.next().append_number(base + (value & 7U));
}

template <typename Sink>
void append_flag(SgrParameters<Sink>& sgr, bool on, std::string_view set, std::string_view reset) {
  sgr.next().append(on ? set : reset);
}

template <typename Sink>
void write_sgr(Sink& out, const Pen* from, const Pen& to, ColorMode mode) {
  if (from != nullptr && *from == to) return;
  SgrParameters<Sink> sgr(out);
  // A null `from` means the terminal's state is unknown, so everything is reset with 0 and only
  // what differs from the default follows.
  if (from == nullptr) {
    sgr.next().append('0');
    if (to.bold) sgr.next().append('1');
    if (to.blink) sgr.next().append('5');
    if (to.reverse) sgr.next().append('7');
    if (to.foreground != DEFAULT_COLOR) append_color(sgr, to.foreground, false, mode);
    if (to.background != DEFAULT_COLOR) append_color(sgr, to.background, true, mode);
    return;
  }
  if (from->bold != to.bold) append_flag(sgr, to.bold, "1", "22");
  if (from->blink != to.blink) append_flag(sgr, to.blink, "5", "25");
  if (from->reverse != to.reverse) append_flag(sgr, to.reverse, "7", "27");
  if (from->foreground != to.foreground) append_color(sgr, to.foreground, false, mode);
  if (from->background != to.background) append_color(sgr, to.background, true, mode);
}

// Counts what write_sgr would append.
struct ByteCount {
  std::size_t count = 0;
  void append(char) { ++count; }
  void append(std::string_view text) { count += text.size(); }
  // Must count the same digits that the real sink's append_number writes.
  void append_number(unsigned value) { count += Decimal(value).view().size(); }
};

}  // namespace

ColorMode choose_color_mode(int colors, std::string_view colorterm) {
  // Tested first, so a terminal with fewer than 8 colours, or a negative count, stays monochrome
  // whatever colorterm says.
  if (colors < 8) return ColorMode::monochrome;
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorMode::true_color;
  if (colors >= 256) return ColorMode::xterm_256;
  if (colors >= 16) return ColorMode::ansi_16;
  return ColorMode::ansi_8;
}

// Bits 0-3 are the foreground, 4-6 the background, 7 blink. 0x9E is foreground 14 on background 1,
// blinking; in monochrome it becomes bold, blinking reverse video in the default colours.
Pen pen_for(std::uint8_t attribute, ColorMode mode) {
  const auto foreground = static_cast<std::uint8_t>(attribute & 0x0FU);
  const auto background = static_cast<std::uint8_t>((attribute >> 4) & 0x07U);
  const bool blink = (attribute & BLINK_BIT) != 0;
  const bool bright = (foreground & BRIGHT_BIT) != 0;
  if (mode == ColorMode::monochrome) return {DEFAULT_COLOR, DEFAULT_COLOR, bright, blink, background != 0};
  return {color_for(foreground, mode), color_for(background, mode), mode == ColorMode::ansi_8 && bright, blink, false};
}

void append_sgr(OutputBuffer& out, const Pen* from, const Pen& to, ColorMode mode) { write_sgr(out, from, to, mode); }

// Equal pens give 0. From null to a pen that is only bold gives 6, for ESC [ 0 ; 1 m.
std::size_t sgr_length(const Pen* from, const Pen& to, ColorMode mode) {
  ByteCount count;
  write_sgr(count, from, to, mode);
  return count.count;
}

}  // namespace zaruz
