/*
 * Checks how append_quoted puts bytes it must not pass on into octal escapes, adds quotes and
 * shortens long text. The tests send text through shown, which collects the output in a bounded
 * buffer, and compare it with literal results. One table covers the quoting rules, a sweep over
 * byte pairs looks for raw control bytes, and a last table covers the width limit. quoted_width
 * and least_quoted_width are held to the same results.
 */
#include "texts/quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/bounded_text.h"

namespace zaruz {
namespace {

// The check on cut() keeps the 1024-byte buffer from passing for the shortening under test. With
// the default most no text is too wide, so only calls that give a limit see "...".
std::string shown(std::string_view text, Quoting quoting, std::size_t most = SIZE_MAX) {
  BoundedText<1024> out;
  append_quoted(out, text, quoting, most);
  EXPECT_FALSE(out.cut()) << text;
  return std::string(out.view());
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and would be
    // taken for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "<" + std::to_string(byte) + ">";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(Quoted, HostileStringsGoOutEscapedAndPlainNamesAsTheyAre) {
  struct Case {
    std::string text;
    // An empty text, a blank at either end or an escaped byte brings the quotes; an apostrophe or
    // backslash inside does not. Once quotes are there, both of these are escaped too.
    std::string when_needed;
    std::string always;
  };
  // An octal escape has three digits, so digits after it stay apart: the bytes C2 9B and then
  // "31m" give \302\23331m.
  const std::vector<Case> cases = {
      {"vz.exe", "vz.exe", "'vz.exe'"},
      {"dos/vz-copy.exe", "dos/vz-copy.exe", "'dos/vz-copy.exe'"},
      {"", "''", "''"},
      {"my dos", "my dos", "'my dos'"},
      {" lead", "' lead'", "' lead'"},
      {"trail ", "'trail '", "'trail '"},
      {"it's", "it's", "'it\\'s'"},
      {"back\\slash", "back\\slash", "'back\\\\slash'"},
      {"\x1b[2J", "'\\033[2J'", "'\\033[2J'"},
      {"sort=\x1b]0;title\x07", "'sort=\\033]0;title\\007'", "'sort=\\033]0;title\\007'"},
      {"tab\there", "'tab\\011here'", "'tab\\011here'"},
      {"line\nend\r", "'line\\012end\\015'", "'line\\012end\\015'"},
      {std::string("nul\0x", 5), "'nul\\000x'", "'nul\\000x'"},
      {"del\x7f", "'del\\177'", "'del\\177'"},
      {"it's\x01\\", "'it\\'s\\001\\\\'", "'it\\'s\\001\\\\'"},
      // C1 controls, as UTF-8 and as raw bytes.
      {"\xc2\x9b"
       "31m",
       "'\\302\\23331m'", "'\\302\\23331m'"},
      {"\x9b"
       "31m",
       "'\\23331m'", "'\\23331m'"},
      {"\xc2\x85", "'\\302\\205'", "'\\302\\205'"},
      // Well-formed UTF-8 goes out as it is.
      {"caf\xc3\xa9", "caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"\xc2\xa0", "\xc2\xa0", "'\xc2\xa0'"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", "'\xe6\x97\xa5\xe6\x9c\xac'"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
      // And what is not well-formed does not.
      {"\xc0\xaf", "'\\300\\257'", "'\\300\\257'"},
      {"\xe0\x80\xaf", "'\\340\\200\\257'", "'\\340\\200\\257'"},
      {"\xed\xa0\x80", "'\\355\\240\\200'", "'\\355\\240\\200'"},
      {"\xf4\x90\x80\x80", "'\\364\\220\\200\\200'", "'\\364\\220\\200\\200'"},
      {"\xe6\x97", "'\\346\\227'", "'\\346\\227'"},
      {"\xe6\x97x", "'\\346\\227x'", "'\\346\\227x'"},
      {"\xff\xfe", "'\\377\\376'", "'\\377\\376'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.text, Quoting::when_needed), c.when_needed) << printable(c.text);
    EXPECT_EQ(shown(c.text, Quoting::always), c.always) << printable(c.text);
    // The width counts output bytes, quotes and escapes included: ESC and "[2J" take 1 + 4 + 3 + 1
    // = 9.
    EXPECT_EQ(quoted_width(c.text, Quoting::when_needed), c.when_needed.size()) << printable(c.text);
    EXPECT_EQ(quoted_width(c.text, Quoting::always), c.always.size()) << printable(c.text);
  }
}

TEST(Quoted, NoSingleByteOrUtf8ControlGoesOutRaw) {
  for (unsigned first = 0; first < 256; ++first) {
    // Below 0xC0 the step of 255 tries only 0 and 255 as the second byte; from 0xC0 up, where a
    // UTF-8 lead byte can stand, each second byte is tried.
    for (unsigned second = 0; second < 256; second += first >= 0xC0 ? 1 : 255) {
      std::string text{static_cast<char>(first), static_cast<char>(second)};
      for (const Quoting quoting : {Quoting::always, Quoting::when_needed, Quoting::never}) {
        const std::string out = shown(text, quoting);
        for (std::size_t i = 0; i < out.size(); ++i) {
          const auto byte = static_cast<unsigned char>(out[i]);
          // This holds for Quoting::never as well: leaving out the quotes does not let control
          // bytes through.
          EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
          // A C1 control is C2 followed by 80 to 9F; and 80 to 9F alone never leads.
          if (byte == 0xC2 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << first << " " << second;
          }
        }
      }
    }
  }
}

TEST(Quoted, ALongStringIsShortenedInTheMiddleKeepingItsQuotesAndWholeCharacters) {
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99";
  struct Case {
    std::string text;
    Quoting quoting;
    std::size_t most;
    std::string out;
  };
  // The three dots and any quotes count towards most, and an odd byte left over goes to the head:
  // 8 - 3 = 5 gives "abc" and "ij". Escapes and characters stay whole: at 12, four ESC bytes in
  // quotes leave 12 - 5 = 7, enough for one \033 of four bytes but not two.
  const std::vector<Case> cases = {
      {"abcdefghij", Quoting::when_needed, 10, "abcdefghij"},
      {"abcdefghij", Quoting::when_needed, 9, "abc...hij"},
      {"abcdefghij", Quoting::when_needed, 8, "abc...ij"},
      {"abcdefghij", Quoting::always, 9, "'ab...ij'"},
      {"abcdefghij", Quoting::always, 0, "'...'"},
      {"abcdefghij", Quoting::when_needed, 2, "..."},
      {"\x1b\x1b\x1b\x1b", Quoting::always, 13, "'\\033...\\033'"},
      {"\x1b\x1b\x1b\x1b", Quoting::always, 12, "'\\033...'"},
      {"a''''''''b", Quoting::always, 12, "'a\\'...\\'b'"},
      {japanese, Quoting::when_needed, 10, "\xe6\x97\xa5...\xe3\x81\x99"},
      {japanese, Quoting::when_needed, 8, "\xe6\x97\xa5..."},
      {std::string(5000, 'a') + "tail", Quoting::when_needed, 20, std::string(9, 'a') + "..." + "aaaatail"},
  };
  for (const Case& c : cases) {
    const std::string out = shown(c.text, c.quoting, c.most);
    EXPECT_EQ(out, c.out) << printable(c.text) << " in " << c.most;
    // A limit too small for the dots and quotes gives way: most 0 with Quoting::always still
    // yields '...', five bytes wide.
    EXPECT_LE(out.size(), std::max(c.most, least_quoted_width(c.text, c.quoting))) << printable(c.text);
  }
}

}  // namespace
}  // namespace zaruz
