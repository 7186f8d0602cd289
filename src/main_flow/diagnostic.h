#pragma once

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "texts/bounded_text.h"
#include "texts/quoted.h"

namespace zaruz {

// A piece of a line for standard error: the program's own text, or a string from
// outside, shown by append_quoted. Made from a string (own text), by `name` or by
// `in_quotes`; it refers to the string, which must outlive the call.
struct DiagnosticPart {
  DiagnosticPart(std::string_view own) : text(own) {}  // NOLINT(google-explicit-constructor)
  DiagnosticPart(const char* own) : text(own) {}       // NOLINT(google-explicit-constructor)
  DiagnosticPart(std::string_view outside, Quoting how) : text(outside), quoting(how), from_outside(true) {}

  std::string_view text;
  Quoting quoting = Quoting::never;
  bool from_outside = false;
};

// A name as the user gave it or a folder held it: bare when it can be, as in
// "zaruz: vz.exe: marked read-only", quoted when it must be.
inline DiagnosticPart name(std::string_view outside) { return {outside, Quoting::when_needed}; }
// A string that the message always shows in quotes, as in "unknown option '-x'".
inline DiagnosticPart in_quotes(std::string_view outside) { return {outside, Quoting::always}; }

// The lines for standard error that a run leaves for `main`, which writes them once
// the terminal is itself again. Fixed in size, and nothing in it is ever cut off
// mid-line: a line is at most LINE_CAPACITY bytes, and one that would be longer, or
// would not fit in what is left, has its strings from outside shortened in the
// middle, so that its own words, the cause and the line end always show. A line that
// cannot fit even so is left out whole.
class Diagnostic {
 public:
  static_assert(PATH_MAX >= 4096);
  // Holds a name of PATH_MAX bytes in full, with room to spare for its escapes.
  static constexpr std::size_t LINE_CAPACITY = std::size_t{4} * PATH_MAX;
  static constexpr std::size_t CAPACITY = 4 * LINE_CAPACITY;

  // Appends "zaruz: ", the parts, and a line end.
  void line(std::initializer_list<DiagnosticPart> parts) { append_line(PROGRAM_PREFIX, parts); }
  // A line without the program's name in front.
  void plain_line(std::string_view text) { append_line({}, {DiagnosticPart(text)}); }

  [[nodiscard]] std::string_view text() const { return text_.view(); }
  [[nodiscard]] bool empty() const { return text_.length() == 0; }

 private:
  static constexpr std::string_view PROGRAM_PREFIX = "zaruz: ";
  static constexpr std::size_t MOST_OUTSIDE_PARTS = 8;

  void append_line(std::string_view prefix, std::initializer_list<DiagnosticPart> parts) {
    const std::size_t limit = LINE_CAPACITY < text_.room() ? LINE_CAPACITY : text_.room();
    std::size_t own = prefix.size() + 1;
    std::size_t least_outside = 0;
    std::size_t outside = 0;
    std::size_t widths[MOST_OUTSIDE_PARTS] = {};
    for (const DiagnosticPart& part : parts) {
      if (!part.from_outside) {
        own += quoted_width(part.text, part.quoting);
      } else if (outside < MOST_OUTSIDE_PARTS) {
        least_outside += least_quoted_width(part.text, part.quoting);
        widths[outside++] = quoted_width(part.text, part.quoting);
      }
    }
    if (own + least_outside > limit) return;
    std::size_t allowed[MOST_OUTSIDE_PARTS] = {};
    share_out(limit - own, widths, allowed, outside);

    text_.append(prefix);
    std::size_t index = 0;
    for (const DiagnosticPart& part : parts) {
      if (!part.from_outside) {
        append_quoted(text_, part.text, part.quoting);
      } else if (index < MOST_OUTSIDE_PARTS) {
        append_quoted(text_, part.text, part.quoting, allowed[index++]);
      }
    }
    text_.append('\n');
  }

  // Gives each of `count` strings its whole width where it can: those that fit in an
  // even share of `room` keep it, the others share out what is left evenly.
  static void share_out(std::size_t room, const std::size_t* widths, std::size_t* allowed, std::size_t count) {
    bool settled[MOST_OUTSIDE_PARTS] = {};
    std::size_t open = count;
    for (bool changed = true; changed && open > 0;) {
      changed = false;
      const std::size_t share = room / open;
      for (std::size_t i = 0; i < count; ++i) {
        if (settled[i] || widths[i] > share) continue;
        allowed[i] = widths[i];
        room -= widths[i];
        settled[i] = true;
        --open;
        changed = true;
      }
    }
    for (std::size_t i = 0; i < count && open > 0; ++i) {
      if (settled[i]) continue;
      allowed[i] = room / open;
      room -= allowed[i];
      --open;
    }
  }

  BoundedText<CAPACITY, BufferFill::untouched> text_;
};

// The system's text for an errno value.
inline std::string_view error_text(int error) { return std::strerror(error); }

}  // namespace zaruz
