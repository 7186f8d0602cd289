/*
 * Builds messages from names far longer than a line can hold and checks what Diagnostic keeps of
 * them. long_name makes a path with recognisable ends, the tests pass it to line(), and the result
 * is read back from text(), cut up by lines_of where several lines are expected. The expected
 * strings rely on the English error texts of the C library.
 */
#include "main_flow/diagnostic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zaruz {
namespace {

// A name whose two ends can be told from its middle.
std::string long_name(std::size_t length) { return "head-" + std::string(length - 10, 'm') + "-tail"; }

// Each returned line keeps its newline: "a\nb\n" gives "a\n" and "b\n" and leaves start at 4, the
// size of the text. A last line without a newline is not returned and fails the check on start.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the text ends inside a line";
  return lines;
}

TEST(Diagnostic, ALongNameIsShortenedInTheMiddleAndTheCauseAndLineEndStay) {
  for (const std::size_t length : {std::size_t{5000}, std::size_t{100'000}, Diagnostic::LINE_CAPACITY}) {
    const std::string path = long_name(length);
    auto diagnostic = std::make_unique<Diagnostic>();
    diagnostic->line({name(path), ": ", error_text(ENAMETOOLONG)});
    diagnostic->plain_line("Try 'zaruz --help' for more information.");
    const std::vector<std::string> lines = lines_of(diagnostic->text());
    ASSERT_EQ(lines.size(), 2U) << length;
    const std::string& line = lines[0];
    EXPECT_LE(line.size(), Diagnostic::LINE_CAPACITY) << length;
    EXPECT_EQ(line.rfind("zaruz: head-mmm", 0), 0U) << length;
    EXPECT_TRUE(line.ends_with("mmm-tail: File name too long\n")) << length;
    // What fits is shown whole.
    const bool fits = length + 30 < Diagnostic::LINE_CAPACITY;
    // The path holds no dots, so "m...m" appears only where the middle was cut. The fixed parts
    // take 28 bytes, 7 before the name and 21 after it, which the 30 in fits covers.
    EXPECT_EQ(line.find("m...m") == std::string::npos, fits) << length;
    if (fits) {
      EXPECT_EQ(line, "zaruz: " + path + ": File name too long\n");
    }
    EXPECT_EQ(lines[1], "Try 'zaruz --help' for more information.\n");
  }
}

TEST(Diagnostic, ANameOfPathMaxBytesIsShownInFull) {
  const std::string path = long_name(PATH_MAX);
  auto diagnostic = std::make_unique<Diagnostic>();
  diagnostic->line({"more than one path: ", in_quotes(path), " ", in_quotes("b")});
  EXPECT_EQ(diagnostic->text(), "zaruz: more than one path: '" + path + "' 'b'\n");
}

TEST(Diagnostic, TwoLongNamesOnOneLineShareItsRoom) {
  const std::string first = long_name(100'000);
  const std::string second = "2nd-" + long_name(60'000);
  auto diagnostic = std::make_unique<Diagnostic>();
  diagnostic->line({"more than one path: ", in_quotes(first), " ", in_quotes(second)});
  const std::string line(diagnostic->text());
  EXPECT_LE(line.size(), Diagnostic::LINE_CAPACITY);
  EXPECT_GT(line.size(), Diagnostic::LINE_CAPACITY - 8);
  EXPECT_EQ(line.rfind("zaruz: more than one path: 'head-", 0), 0U);
  EXPECT_NE(line.find("-tail' '2nd-head-"), std::string::npos);
  EXPECT_TRUE(line.ends_with("-tail'\n"));
  const std::size_t split = line.find("' '2nd-");
  // With S bytes shown of each name, the quote that ends the first stands at 28 + S and half the
  // line is S + 16, so an even split lies 12 from the middle. Sharing in proportion to the two
  // lengths would land far outside 40.
  EXPECT_LT(split > line.size() / 2 ? split - line.size() / 2 : line.size() / 2 - split, 40U) << "shared unevenly";
}

TEST(Diagnostic, AFullBufferLeavesOutWholeLinesAndNeverCutsOne) {
  const std::string path = long_name(100'000);
  auto diagnostic = std::make_unique<Diagnostic>();
  for (int i = 0; i < 20; ++i) diagnostic->line({name(path), ": ", error_text(ENOENT)});
  diagnostic->plain_line("the last word");
  const std::vector<std::string> lines = lines_of(diagnostic->text());
  // Without this the loop below would pass on an empty text. The last word is allowed there but
  // not demanded, since the buffer may have no room left for it.
  ASSERT_GE(lines.size(), 4U);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.ends_with("-tail: No such file or directory\n") || line == "the last word\n")
        << line.substr(0, 40);
  }
  EXPECT_LE(diagnostic->text().size(), Diagnostic::CAPACITY);
}

TEST(Diagnostic, ControlBytesInTheProgramsOwnPartsGoOutEscaped) {
  Diagnostic diagnostic;
  diagnostic.line({"TERM=", "\x1b[2J", " is not a terminal type that this system knows"});
  EXPECT_EQ(diagnostic.text(), "zaruz: TERM=\\033[2J is not a terminal type that this system knows\n");
}

}  // namespace
}  // namespace zaruz
