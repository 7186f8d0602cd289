// Parses an arbitrary settings text and applies it to an arbitrary block, as
// --set-from does, and reads the block's --show text back. Properties: a refusal
// names a line within the text, and its message holds no control byte; applying a
// text changes only the fields it names; applying it twice gives the bytes of once;
// the --show text of any block sets every field it names to the bytes it was shown
// from, and refuses exactly the values shown as unknown.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "options_store/settings.h"

namespace {

using namespace zaruz;

using Block = std::array<std::uint8_t, OPTIONS_BLOCK_SIZE>;

void check(bool property) {
  if (!property) std::abort();
}

// The lines of a text as parse_settings_text counts them.
std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return lines;
}

// C0 controls, DEL, and C1 controls written as UTF-8 (C2 80 to C2 9F).
bool has_control_byte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Which block bytes the given settings may change.
std::array<bool, OPTIONS_BLOCK_SIZE> named_bytes(const SettingChanges& changes) {
  std::array<bool, OPTIONS_BLOCK_SIZE> named{};
  const auto mark = [&named](BlockField field) {
    for (std::uint8_t i = 0; i < field.width; ++i) named[field.offset + i] = true;
  };
  for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
    if (!changes.given[i]) continue;
    mark(SETTINGS[i].field);
    if (SETTINGS[i].kind == SettingKind::sort) mark(SORT_DESCENDING);
  }
  return named;
}

void gather(void* context, std::string_view text) { static_cast<std::string*>(context)->append(text); }

void check_text(const Block& original, std::string_view text) {
  SettingChanges changes;
  SettingError error;
  if (!parse_settings_text(std::span<const char>(text.data(), text.size()), changes, error)) {
    check(error.line >= 1 && error.line <= line_count(text));
    check(!error.view().empty() && !has_control_byte(error.view()));
    return;
  }
  Block once = original;
  apply_settings(OptionsBlock(once), changes);
  const std::array<bool, OPTIONS_BLOCK_SIZE> named = named_bytes(changes);
  for (std::size_t i = 0; i < OPTIONS_BLOCK_SIZE; ++i) check(named[i] || once[i] == original[i]);
  Block twice = once;
  apply_settings(OptionsBlock(twice), changes);
  check(twice == once);
}

void check_shown(const Block& original, const Block& other) {
  Block shown_from = original;
  std::string shown;
  show_settings(OptionsBlock(shown_from), gather, &shown);
  check(line_count(shown) == SETTING_COUNT);
  SettingChanges changes;
  std::size_t at = 0;
  for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
    const std::size_t end = shown.find('\n', at);
    const std::string_view line(shown.data() + at, end - at);
    at = end + 1;
    SettingError error;
    const bool unknown = line.find("=unknown-0x") != std::string_view::npos;
    check(parse_setting(line, changes, error) != unknown);
    check(!has_control_byte(error.view()));
  }
  // Onto another block: every field shown by name comes back as it was.
  Block restored = other;
  apply_settings(OptionsBlock(restored), changes);
  const std::array<bool, OPTIONS_BLOCK_SIZE> named = named_bytes(changes);
  for (std::size_t i = 0; i < OPTIONS_BLOCK_SIZE; ++i) check(restored[i] == (named[i] ? original[i] : other[i]));
  // And onto the block itself it changes nothing.
  Block same = original;
  apply_settings(OptionsBlock(same), changes);
  check(same == original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The two blocks come first, so that a seed reads as two blocks and a text.
  Block original{};
  Block other{};
  for (Block* block : {&original, &other}) {
    const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(OPTIONS_BLOCK_SIZE);
    std::copy(bytes.begin(), bytes.end(), block->begin());
  }
  const std::string text = input.ConsumeRemainingBytesAsString();
  check_text(original, text);
  check_shown(original, other);
  return 0;
}
