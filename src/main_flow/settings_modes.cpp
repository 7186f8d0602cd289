/*
 * Runs the two modes that work on the options without a screen: one prints them as settings text,
 * the other changes and saves them. Both go through load_block, which reports its own failures and
 * sets the exit status that they pass on. New settings are parsed before the target is opened, so
 * a bad line leaves the file untouched. The target is closed before the outcome is told or the
 * result printed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "console/decimal.h"
#include "main_flow/main_flow.h"
#include "options_store/settings.h"

namespace zaruz {
namespace {

// A settings text has fifteen lines of a few dozen bytes; this leaves room for any
// number of comments a user may keep with them.
constexpr std::size_t SETTINGS_TEXT_CAPACITY = 64 * 1024;

// The --show lines, gathered so that they go out in one write.
struct ShownSettings {
  std::array<char, 2048> text{};
  std::size_t length = 0;
};

// The callback that show_settings gets; `context` has to point to a ShownSettings. Text beyond its
// 2048 characters is dropped, not written past the end.
void gather(void* context, std::string_view text) {
  auto& shown = *static_cast<ShownSettings*>(context);
  for (const char c : text) {
    if (shown.length < shown.text.size()) shown.text[shown.length++] = c;
  }
}

// On true the target is open with its options block found, and the caller has to close it. On
// false `status` is set and the cause is already in the diagnostic.
bool load_block(RunState& state, const char* path, Access access, int& status) {
  const LoadResult load = state.store.load_target(path, access);
  if (load.status != LoadStatus::loaded) {
    describe_load_failure(state, load, path);
    status = EXIT_TARGET_NOT_OPENED;
    return false;
  }
  if (!state.store.find_options_block()) {
    state.store.close_target();
    describe_options_not_found(state);
    status = EXIT_OPTIONS_NOT_FOUND;
    return false;
  }
  return true;
}

// Only the first `length` bytes are text; there is no terminating zero to rely on.
struct SettingsText {
  std::array<char, SETTINGS_TEXT_CAPACITY> bytes{};
  std::size_t length = 0;
};

// Reads all of `name` ("-": standard input). False with `error` set when it cannot
// be read, and with EFBIG when it does not fit.
bool read_settings_text(FileApi& files, const char* name, SettingsText& text, int& error) {
  const bool standard_input = std::string_view(name) == "-";
  const int fd = standard_input ? STDIN_FILENO : files.open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  bool ok = true;
  for (;;) {
    // A read into no room would return 0 and look like the end of the input, so one more byte is
    // tried instead: a text of exactly 65536 bytes passes, one of 65537 fails with EFBIG.
    if (text.length == text.bytes.size()) {
      char probe = 0;
      const ssize_t more = files.read(fd, &probe, 1);
      if (more != 0) {
        error = more < 0 ? errno : EFBIG;
        ok = false;
      }
      break;
    }
    const ssize_t count = files.read(fd, text.bytes.data() + text.length, text.bytes.size() - text.length);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = errno;
      ok = false;
      break;
    }
    if (count == 0) break;
    text.length += static_cast<std::size_t>(count);
  }
  // Standard input was not opened here, so it is left open. The error was stored before, as a
  // close may change errno.
  if (!standard_input) files.close(fd);
  return ok;
}

// Takes the --set-from text into `changes`; false with the cause on standard error.
bool take_settings_file(RunState& state, const char* name, SettingChanges& changes) {
  SettingsText text;
  int error = 0;
  if (!read_settings_text(state.files, name, text, error)) {
    const std::string_view shown = std::string_view(name) == "-" ? "standard input" : name;
    if (error == EFBIG) {
      // The number is 64 * 1024 written out and has to change together with
      // SETTINGS_TEXT_CAPACITY.
      state.diagnostic.line({shown, ": longer than 65536 bytes"});
    } else {
      state.diagnostic.line({shown, ": ", error_text(error)});
    }
    return false;
  }
  SettingError refused;
  if (!parse_settings_text(std::span<const char>(text.bytes.data(), text.length), changes, refused)) {
    const Decimal line(refused.line);
    state.diagnostic.line({"line ", line.view(), ": ", refused.view()});
    return false;
  }
  return true;
}

std::string_view restore_words(RestoreStatus restore) {
  switch (restore) {
    case RestoreStatus::restored:
      return "it was put back as it was before";
    case RestoreStatus::not_restored:
      return "it could not be put back as it was and may be damaged";
    case RestoreStatus::not_needed:
      break;
  }
  return "nothing was written";
}

void describe_not_saved(RunState& state, const SaveResult& result) {
  const std::string_view target = state.store.target_path();
  const std::string_view error = error_text(result.error);
  const std::string_view restore = restore_words(result.restore);
  Diagnostic& diagnostic = state.diagnostic;
  switch (result.stage) {
    case SaveStage::none:
      break;
    case SaveStage::check:
      diagnostic.line({target, ": not saved: changed by another program after it was read; ", restore});
      break;
    case SaveStage::check_failed:
    case SaveStage::verify_failed:
      diagnostic.line({target, ": not saved: checking it failed: ", error, "; ", restore});
      break;
    case SaveStage::write:
      diagnostic.line({target, ": not saved: writing failed: ", error, "; ", restore});
      break;
    case SaveStage::flush:
      diagnostic.line({target, ": not saved: it could not be written to the disk: ", error, "; ", restore});
      break;
    // Leaves out the restore words, since the options went to a file that no longer has this name.
    case SaveStage::replaced:
      diagnostic.line({target,
                       ": not saved: changed by another program while it was being saved; the options went to a "
                       "file that is no longer it"});
      break;
  }
}

}  // namespace

int show_settings_mode(RunState& state, const CommandLine& command) {
  int status = EXIT_DONE;
  if (!load_block(state, command.path, Access::read_only, status)) return status;
  ShownSettings shown;
  show_settings(state.store.options_block(), gather, &shown);
  state.store.close_target();
  // The text was copied into `shown`, so it can be written after the target is closed.
  state.console.write_message(as_bytes({shown.text.data(), shown.length}));
  return EXIT_DONE;
}

int set_settings_mode(RunState& state, const CommandLine& command) {
  // Starts from the settings of the command line; those of the text are then parsed into the same
  // object.
  SettingChanges changes = command.changes;
  if (command.set_from != nullptr && !take_settings_file(state, command.set_from, changes)) return EXIT_USAGE;

  int status = EXIT_DONE;
  if (!load_block(state, command.path, Access::read_write, status)) return status;
  apply_settings(state.store.options_block(), changes);
  const SaveResult saved = save_with_stop_signals_held(state);
  state.store.close_target();
  if (!saved.saved()) {
    describe_not_saved(state, saved);
    return EXIT_NOT_SAVED;
  }
  // A failed close only adds a line; the status stays EXIT_DONE because the save itself succeeded.
  warn_of_failed_close(state, saved);
  return EXIT_DONE;
}

}  // namespace zaruz
