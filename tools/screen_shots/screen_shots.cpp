/*
 * Reads a written key script into key strokes, and runs the program with such strokes on a
 * scripted platform to pick out one frame that it showed. The run takes place in a temporary
 * directory that holds a generated target file and is removed afterwards. That directory becomes
 * the current one for the whole process while take_shot runs, so two shots must not overlap in one
 * process.
 */
#include "screen_shots/screen_shots.h"

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "console/platform.h"
#include "main_flow/main_flow.h"
#include "scripted_platform.h"
#include "system/posix_file_api.h"
#include "target_generator/target_generator.h"

namespace zaruz::screen_shots {
namespace {

// Names in the table are lower case, because key_named lowers its input before the search.
struct NamedKey {
  std::string_view name;
  KeyStroke key;
};
constexpr std::array<NamedKey, 7> NAMED_KEYS = {{
    {"esc", us_keyboard::named(us_keyboard::ESCAPE)},
    {"enter", us_keyboard::named(us_keyboard::ENTER)},
    {"space", us_keyboard::typed(' ')},
    {"up", us_keyboard::named(us_keyboard::UP)},
    {"down", us_keyboard::named(us_keyboard::DOWN)},
    {"left", us_keyboard::named(us_keyboard::LEFT)},
    {"right", us_keyboard::named(us_keyboard::RIGHT)},
}};

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<KeyStroke> letter_or_digit_key(char c) {
  if (is_lower(c) || is_upper(c) || is_digit(c)) return us_keyboard::typed(c);
  return std::nullopt;
}

// key_named has already lowered the name, so "Alt+X" arrives here as 'x'. Digits go with alt only.
std::optional<KeyStroke> modified_key(std::string_view modifier, char c) {
  if (modifier == "alt" && (is_lower(c) || is_digit(c))) return us_keyboard::with_alt(c);
  if (modifier == "ctrl" && is_lower(c)) return us_keyboard::with_ctrl(c);
  return std::nullopt;
}

std::optional<KeyStroke> function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int number = 0;
  for (const char c : name.substr(1)) {
    if (!is_digit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // Accepts f1 to f10: "f10" reads as 10 and becomes F1 + 9, which needs the enumerators F1 to F10
  // to be consecutive.
  if (number < 1 || number > 10) return std::nullopt;
  return us_keyboard::named(static_cast<us_keyboard::Named>(us_keyboard::F1 + number - 1));
}

std::optional<KeyStroke> key_named(std::string_view typed) {
  // Taken before the name is lowered, so "A" and "a" stay different keys.
  if (typed.size() == 1) return letter_or_digit_key(typed[0]);
  std::string lower(typed);
  for (char& c : lower) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view name = lower;
  for (const NamedKey& named : NAMED_KEYS) {
    if (named.name == name) return named.key;
  }
  const std::size_t plus = name.find('+');
  // Exactly one character must follow the plus: "alt+x" has it at 3 and size 5. "alt+" falls
  // through to function_key, which refuses it.
  if (plus != std::string_view::npos && plus + 2 == name.size()) return modified_key(name.substr(0, plus), name.back());
  return function_key(name);
}

// The screen that waited for the first key after the script; the last one shown if
// the run ended before that.
std::optional<std::size_t> waiting_frame(const testing::ScriptedPlatform& platform, std::size_t typed) {
  // Keys count from 0, so after three typed keys the first one beyond the script has index 3.
  // Reads that have no frame are passed over.
  for (std::size_t key = typed; key < platform.keys_read(); ++key) {
    if (const std::optional<std::size_t> frame = platform.frame_at_key(key)) return frame;
  }
  if (platform.frames().empty()) return std::nullopt;
  return platform.frames().size() - 1;
}

// A fresh temporary directory that is the current one while this lives.
class DemoDirectory {
 public:
  // Throws nothing for a failed file system call; it returns early with entered_ still false.
  // path_ is set only once the directory exists, so the destructor undoes just the steps that were
  // done.
  DemoDirectory() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    if (error) return;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "zaruz-shots-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs this writable string.
    if (error || ::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::filesystem::current_path(path_, error);
    entered_ = !error;
  }
  // A copy would remove the same directory a second time, perhaps while the other object still
  // uses it.
  DemoDirectory(const DemoDirectory&) = delete;
  DemoDirectory& operator=(const DemoDirectory&) = delete;
  ~DemoDirectory() {
    std::error_code ignored;
    // The old directory is restored before the temporary one is deleted, so the process is not
    // left in a removed directory.
    if (entered_) std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] bool entered() const { return entered_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool entered_ = false;
};

}  // namespace

// Names are separated by blanks, tabs or newlines. Parsing stops at the first unknown name:
// bad_name holds it, and keys holds the strokes before it. An empty script gives no keys.
KeyScript parse_key_script(std::string_view script) {
  KeyScript parsed;
  std::size_t at = 0;
  while (at < script.size()) {
    if (script[at] == ' ' || script[at] == '\t' || script[at] == '\n') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < script.size() && script[end] != ' ' && script[end] != '\t' && script[end] != '\n') ++end;
    const std::string_view name = script.substr(at, end - at);
    const std::optional<KeyStroke> key = key_named(name);
    if (!key) {
      parsed.bad_name = name;
      return parsed;
    }
    parsed.keys.push_back(*key);
    at = end;
  }
  return parsed;
}

ShotResult take_shot(const ShotRequest& request) {
  ShotResult result;
  // Declared before the platform and the state, so it is destroyed after them and the directory
  // outlasts the run.
  const DemoDirectory directory;
  if (!directory.entered()) {
    result.error = "cannot make a temporary directory";
    return result;
  }
  const auto target = fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT);
  if (!fixture::write_file((directory.path() / TARGET_FILE_NAME).string(), target)) {
    result.error = "cannot write the demo vz.exe";
    return result;
  }

  // A script that runs out is no fault here: the ESC that follows unwinds the run.
  testing::ScriptedPlatform platform(nullptr, request.display);
  for (const KeyStroke key : request.keys) platform.type({key});
  PosixFileApi files;
  {
    // The inner scope ends the state before the frames and output are read, so whatever its
    // destruction still shows is included.
    RunState state(platform, files);
    result.exit_status = run_program(state, {});
  }
  const std::vector<Frame>& frames = platform.frames();
  result.frames_shown = frames.size();
  result.standard_output = platform.standard_output();
  // A frame asked for by number wins over the waiting one. If it is out of range, shot stays unset
  // without an error, and frames_shown tells how many there were.
  const std::optional<std::size_t> wanted =
      request.frame ? request.frame : waiting_frame(platform, request.keys.size());
  if (wanted && *wanted < frames.size()) result.shot = frames[*wanted];
  return result;
}

}  // namespace zaruz::screen_shots
