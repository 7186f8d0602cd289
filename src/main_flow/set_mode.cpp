#include "main_flow/set_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "main_flow/reports.h"
#include "main_flow/target_load.h"
#include "options_store/retry.h"
#include "options_store/settings.h"
#include "texts/decimal.h"

namespace zaruz {
namespace {

// A settings text has fifteen lines of a few dozen bytes; this leaves room for any
// number of comments a user may keep with them.
constexpr std::size_t SETTINGS_TEXT_CAPACITY = std::size_t{64} * 1024;
using SettingsText = BoundedText<SETTINGS_TEXT_CAPACITY, BufferFill::untouched>;

// Reads all of `fd`. False with `error` set when it cannot be read, and with EFBIG
// when it does not fit.
bool read_all(FileApi& files, int fd, SettingsText& text, int& error) {
  for (;;) {
    const std::span<char> room = text.unused();
    if (room.empty()) {
      char probe = 0;
      const ssize_t more = retry_on_eintr([&] { return files.read(fd, &probe, 1); });
      if (more == 0) return true;
      error = more < 0 ? errno : EFBIG;
      return false;
    }
    const ssize_t count = retry_on_eintr([&] { return files.read(fd, room.data(), room.size()); });
    if (count < 0) {
      error = errno;
      return false;
    }
    if (count == 0) return true;
    text.grow(static_cast<std::size_t>(count));
  }
}

// Reads all of `name` ("-": standard input).
bool read_settings_text(FileApi& files, const char* name, SettingsText& text, int& error) {
  const bool standard_input = std::string_view(name) == "-";
  const int fd = standard_input ? STDIN_FILENO : files.open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool read = read_all(files, fd, text, error);
  if (!standard_input) files.close(fd);
  return read;
}

// Takes the --set-from text into `changes`; false with the cause on standard error.
bool take_settings_file(RunState& state, const char* name, SettingChanges& changes) {
  SettingsText text;
  int error = 0;
  if (!read_settings_text(state.files, name, text, error)) {
    const DiagnosticPart shown = std::string_view(name) == "-" ? DiagnosticPart("standard input") : zaruz::name(name);
    if (error == EFBIG) {
      const Decimal capacity(SETTINGS_TEXT_CAPACITY);
      state.diagnostic.line({shown, ": longer than ", capacity.view(), " bytes"});
    } else {
      state.diagnostic.line({shown, ": ", error_text(error)});
    }
    return false;
  }
  SettingError bad_line;
  if (!parse_settings_text(std::span<const char>(text.view().data(), text.length()), changes, bad_line)) {
    const Decimal line(bad_line.line);
    state.diagnostic.line({"line ", line.view(), ": ", bad_line.view()});
    return false;
  }
  return true;
}

}  // namespace

int set_settings_mode(RunState& state, const CommandLine& command) {
  SettingChanges changes = command.changes;
  if (command.set_from != nullptr && !take_settings_file(state, command.set_from, changes)) return EXIT_USAGE;

  int status = EXIT_DONE;
  if (!load_options_block(state, command.path, Access::read_write, status)) return status;
  apply_settings(state.store.options_block(), changes);
  const SaveResult saved = save_with_stop_signals_held(state);
  state.store.close_target();
  if (!saved.saved()) describe_not_saved(state, saved);
  if (state.signal_during_save != 0) describe_signal_during_save(state, saved.saved());
  if (!saved.saved()) return EXIT_NOT_SAVED;
  warn_of_failed_close(state, saved);
  return EXIT_DONE;
}

}  // namespace zaruz
