/*
 * Checks that append_shell_quoted turns any file name into one shell word, both against literal
 * results and by letting a real bash read the word back. Each table case goes through quoted, then
 * through read_back_by_bash, which must return the original bytes. The last test covers the room
 * that shell_quoted_capacity promises and looks for raw bytes in the output.
 */
#include "texts/shell_quoted.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "texts/bounded_text.h"

namespace zaruz {
namespace {

std::string quoted(std::string_view text, ShellQuoting quoting) {
  BoundedText<1024> out;
  append_shell_quoted(out, text, quoting);
  EXPECT_FALSE(out.cut());
  return std::string(out.view());
}

// What bash makes of `word`: the bytes that printf gets as its one argument.
std::string read_back_by_bash(const std::string& word) {
  // The child writes into pipe_ends[1] and the test reads from pipe_ends[0].
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  // The child leaves through _exit if bash cannot start, so it does not run the test program's
  // exit handlers or flush its copied buffers.
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    // The word goes in unquoted, so bash parses it. If it fell into two words, printf would join
    // them without the blank and the comparison would fail.
    const std::string script = "printf %s " + word;
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  std::string out;
  char buffer[256];
  // The read ends only when no write end is open, hence the close above. Reading comes before
  // waitpid, since a child blocked on a full pipe would not end.
  for (ssize_t count = 0; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(count));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<bash failed>";
}

TEST(ShellQuoted, EachNameIsOneWordThatTheShellReadsBackAsItsBytes) {
  struct Case {
    std::string text;
    std::string always;
    std::string when_needed;
  };
  // Plain quotes cannot hold an apostrophe, so it closes them, adds \' and opens them again. In
  // the $'...' form it is just \', and backslashes are doubled. A hex escape takes two digits at
  // most, so in \x1BAB the last "AB" stays text.
  const std::vector<Case> cases = {
      {"dos.img::C:\\VZ\\VZ.EXE", "'dos.img::C:\\VZ\\VZ.EXE'", "'dos.img::C:\\VZ\\VZ.EXE'"},
      {"dos.qcow2", "'dos.qcow2'", "dos.qcow2"},
      {"~/dos/vz-copy_1.img", "'~/dos/vz-copy_1.img'", "'~/dos/vz-copy_1.img'"},
      {"", "''", "''"},
      {"my dos $HOME `id` *.img", "'my dos $HOME `id` *.img'", "'my dos $HOME `id` *.img'"},
      {"it's.img", "'it'\\''s.img'", "'it'\\''s.img'"},
      {"''", "''\\'''\\'''", "''\\'''\\'''"},
      // Well-formed UTF-8 stays in plain quotes.
      {"caf\xc3\xa9.img", "'caf\xc3\xa9.img'", "'caf\xc3\xa9.img'"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "'\xe6\x97\xa5\xe6\x9c\xac'", "'\xe6\x97\xa5\xe6\x9c\xac'"},
      // A control byte or a byte that is not UTF-8: $'...', and no raw byte goes out.
      {"a\x1b[2J.img", "$'a\\x1B[2J.img'", "$'a\\x1B[2J.img'"},
      {"tab\there\n", "$'tab\\x09here\\x0A'", "$'tab\\x09here\\x0A'"},
      {"del\x7f", "$'del\\x7F'", "$'del\\x7F'"},
      {"\x01it's C:\\VZ", "$'\\x01it\\'s C:\\\\VZ'", "$'\\x01it\\'s C:\\\\VZ'"},
      {"\x1b"
       "AB",
       "$'\\x1BAB'", "$'\\x1BAB'"},
      {"\xff\xfe.img", "$'\\xFF\\xFE.img'", "$'\\xFF\\xFE.img'"},
      {"\xe6\x97x", "$'\\xE6\\x97x'", "$'\\xE6\\x97x'"},
      {"\xc2\x9b"
       "31m",
       "$'\\xC2\\x9B31m'", "$'\\xC2\\x9B31m'"},
      {"caf\xc3\xa9\x01", "$'caf\xc3\xa9\\x01'", "$'caf\xc3\xa9\\x01'"},
  };
  for (const Case& c : cases) {
    const std::string always = quoted(c.text, ShellQuoting::always);
    EXPECT_EQ(always, c.always) << always;
    EXPECT_EQ(quoted(c.text, ShellQuoting::when_needed), c.when_needed) << c.when_needed;
    EXPECT_LE(always.size(), shell_quoted_capacity(c.text.size()));
    EXPECT_EQ(read_back_by_bash(always), c.text) << always;
    EXPECT_EQ(read_back_by_bash(c.when_needed), c.text) << c.when_needed;
  }
}

TEST(ShellQuoted, TheWorstTextFillsItsCapacityAndNoControlByteGoesOut) {
  // Both texts grow fourfold: 100 control bytes become 400 plus 3 for $'', and 100 apostrophes
  // become 400 plus 2 for the outer quotes.
  for (const std::string& worst : {std::string(100, '\x01'), std::string(100, '\'')}) {
    BoundedText<shell_quoted_capacity(100)> out;
    append_shell_quoted(out, worst);
    EXPECT_FALSE(out.cut());
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    // After an "a", a single byte from 0x80 up is not well-formed UTF-8, so here the output must
    // be plain ASCII throughout.
    const std::string text{'a', static_cast<char>(byte)};
    for (const char c : quoted(text, ShellQuoting::always)) {
      const auto out = static_cast<unsigned char>(c);
      EXPECT_FALSE(out < 0x20 || out == 0x7F || out >= 0x80) << byte;
    }
  }
}

}  // namespace
}  // namespace zaruz
