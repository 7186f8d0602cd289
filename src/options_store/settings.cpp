/*
 * Turns the options block into name=value text and back, driven by the SETTINGS table. Showing
 * loads a setting's field and looks up the name for the stored number. Setting runs the other way
 * in two stages: the parsers check the text and record numbers in SettingChanges, and
 * apply_settings later writes them to the block, so refused text never reaches it. A setting's
 * index in SETTINGS is also its slot in SettingChanges, which ties the two stages together.
 */
#include "options_store/settings.h"

#include "texts/ascii.h"
#include "texts/quoted.h"

namespace zaruz {
namespace {

// Writes exactly `digits` hex digits, highest first, with leading zeros; bits above them are
// dropped. With value 6 and two digits, the shifts by 4 and 0 give "06".
template <typename Text>
void append_hex(Text& out, unsigned value, unsigned digits) {
  constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
  for (unsigned shift = digits * 4U; shift > 0; shift -= 4U) out.append(HEX_DIGITS[(value >> (shift - 4U)) & 0xFU]);
}

// What the user typed, as every message shows it, and shortened so that the list of
// accepted values after it still fits the error's text.
constexpr std::size_t MOST_QUOTED_WIDTH = 64;

template <typename Text>
void append_typed(Text& out, std::string_view text) {
  append_quoted(out, text, Quoting::always, MOST_QUOTED_WIDTH);
}

// `name` turns an item into its text, so one loop serves table rows and bare color names alike.
// The comma goes before an item, not after, so none trails.
template <typename Text, typename Items, typename Name>
void append_list(Text& out, const Items& items, Name name) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.append(", ");
    out.append(name(item));
    first = false;
  }
}

using ErrorText = decltype(SettingError::text);

// The text before index `at`, and the text after the character at `at`; instead of
// substr, whose range check would pull in the C++ runtime library.
constexpr std::string_view before(std::string_view text, std::size_t at) {
  // An `at` of npos gives the whole text, so callers can pass the result of find unchecked.
  return {text.data(), at < text.size() ? at : text.size()};
}
// Empty both when `at` is npos and when it is the last character.
constexpr std::string_view after(std::string_view text, std::size_t at) {
  return at < text.size() ? std::string_view(text.data() + at + 1, text.size() - at - 1) : std::string_view();
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A text of blanks alone ends up empty; the empty tests must come first, since front and back need
// a character.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::string_view value_name(const SettingValue& value) { return value.name; }
constexpr std::string_view same_name(std::string_view name) { return name; }

const SettingValue* find_value(std::span<const SettingValue> values, std::uint16_t stored) {
  for (const SettingValue& value : values) {
    if (value.stored == stored) return &value;
  }
  return nullptr;
}

// The result points into the table given, and null means that no name matches.
const SettingValue* find_value(std::span<const SettingValue> values, std::string_view name) {
  for (const SettingValue& value : values) {
    if (equal_ignoring_ascii_case(value.name, name)) return &value;
  }
  return nullptr;
}

// Looks only at the first `count` names, so a background can't take one of the bright colors.
// `count` itself means not found.
std::size_t find_color(std::string_view name, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (equal_ignoring_ascii_case(COLOR_NAMES[i], name)) return i;
  }
  return count;
}

// Asked of store_sort_method itself, so that the rule lives in one place.
std::uint8_t direction_stored_with(std::uint8_t method) {
  // Starting from zeros rather than the real block makes the answer depend on the method alone.
  std::array<std::uint8_t, OPTIONS_BLOCK_SIZE> scratch{};
  const OptionsBlock block(scratch);
  store_sort_method(block, method);
  return static_cast<std::uint8_t>(block.load(SORT_DESCENDING));
}

// The masks keep both indexes inside COLOR_NAMES for any byte, so a color never shows as unknown.
// For 0x9E the low four bits are 14, bits 4-6 are 1 and bit 7 is set: "yellow/blue/blink".
template <typename Text>
void append_color(Text& out, std::uint8_t attribute) {
  out.append(COLOR_NAMES[attribute & 0x0FU]);
  out.append('/');
  out.append(COLOR_NAMES[(attribute >> 4U) & 0x07U]);
  if ((attribute & BLINK_BIT) != 0) {
    out.append('/');
    out.append(BLINK_NAME);
  }
}

template <typename Text>
void append_value(Text& out, const Setting& setting, const OptionsBlock& block) {
  const std::uint16_t stored = block.load(setting.field);
  if (setting.kind == SettingKind::color) {
    append_color(out, static_cast<std::uint8_t>(stored));
    return;
  }
  const SettingValue* value = find_value(setting.values, stored);
  if (setting.kind == SettingKind::named) {
    if (value != nullptr) {
      out.append(value->name);
    } else {
      out.append("unknown-0x");
      // Two digits per byte of the field's width.
      append_hex(out, stored, setting.field.width * 2U);
    }
    return;
  }
  // Only sort gets this far. Its name stands for method and direction together, so a named method
  // with another direction must not show the plain name: setting that name again would change the
  // block.
  const auto method = static_cast<std::uint8_t>(stored);
  const auto direction = static_cast<std::uint8_t>(block.load(SORT_DESCENDING));
  const bool usual_direction = direction == direction_stored_with(method);
  if (value != nullptr && usual_direction) {
    out.append(value->name);
    return;
  }
  out.append("unknown-0x");
  append_hex(out, method, 2);
  if (!usual_direction) append_hex(out, direction, 2);
}

bool parse_hex_byte(std::string_view digits, std::uint16_t& byte) {
  // Two digits at most keep the value within 0xFF. `byte` is written only once all digits have
  // passed.
  if (digits.empty() || digits.size() > 2) return false;
  unsigned value = 0;
  for (const char c : digits) {
    const char lower = ascii_lower(c);
    unsigned digit = 0;
    if (lower >= '0' && lower <= '9') {
      digit = static_cast<unsigned>(lower - '0');
    } else if (lower >= 'a' && lower <= 'f') {
      digit = static_cast<unsigned>(lower - 'a' + 10);
    } else {
      return false;
    }
    value = value * 16U + digit;
  }
  byte = static_cast<std::uint16_t>(value);
  return true;
}

// "FG/BG", "FG/BG/blink" or "0xNN".
bool parse_color(std::string_view text, std::uint16_t& attribute) {
  // A bare "0x" is too short for this branch and is refused below for want of a slash.
  if (text.size() > 2 && text[0] == '0' && ascii_lower(text[1]) == 'x')
    return parse_hex_byte(after(text, 1), attribute);
  const std::size_t first_slash = text.find('/');
  if (first_slash == std::string_view::npos) return false;
  const std::string_view foreground = before(text, first_slash);
  const std::string_view rest = after(text, first_slash);
  const std::size_t second_slash = rest.find('/');
  // Without a second slash this is npos, and `before` gives all of `rest` as the background.
  const std::string_view background = before(rest, second_slash);
  bool blink = false;
  if (second_slash != std::string_view::npos) {
    // The whole remainder must be the blink name, so a further slash, as in "red/blue/blink/x", is
    // refused too.
    if (!equal_ignoring_ascii_case(after(rest, second_slash), BLINK_NAME)) return false;
    blink = true;
  }
  const std::size_t fg = find_color(foreground, COLOR_NAMES.size());
  const std::size_t bg = find_color(background, BACKGROUND_COLOR_COUNT);
  if (fg == COLOR_NAMES.size() || bg == BACKGROUND_COLOR_COUNT) return false;
  // "yellow/blue/blink" gives 14 | 1 << 4 | 0x80 = 0x9E.
  attribute = static_cast<std::uint16_t>(fg | (bg << 4U) | (blink ? BLINK_BIT : 0U));
  return true;
}

// Leaves `stored` alone on failure. For sort the result is the method only; its direction is added
// in apply_settings.
bool parse_value(const Setting& setting, std::string_view text, std::uint16_t& stored) {
  if (setting.kind == SettingKind::color) return parse_color(text, stored);
  const SettingValue* value = find_value(setting.values, text);
  if (value == nullptr) return false;
  stored = value->stored;
  return true;
}

void append_accepted_values(ErrorText& out, const Setting& setting) {
  if (setting.kind != SettingKind::color) {
    out.append("one of: ");
    append_list(out, setting.values, value_name);
    return;
  }
  out.append("FG/BG, FG/BG/blink or 0xNN; FG one of: ");
  append_list(out, COLOR_NAMES, same_name);
  out.append("; BG one of: ");
  append_list(out, std::span(COLOR_NAMES).first(BACKGROUND_COLOR_COUNT), same_name);
}

// Clears a line number left from an earlier refusal, and returns false so that callers can return
// the call itself.
bool refuse_setting(SettingError& error) {
  error.line = 0;
  return false;
}

}  // namespace

void show_settings(const OptionsBlock& block, TextWriter write, void* context) {
  for (const Setting& setting : SETTINGS) {
    // Lives for one round of the loop, so `write` must use or copy the text before it returns.
    BoundedText<80> out;
    out.append(setting.name);
    out.append('=');
    append_value(out, setting, block);
    out.append('\n');
    write(context, out.view());
  }
}

namespace {

// A text that is not NAME=VALUE at all is quoted whole only where the caller does
// not show it already: for a line of a settings text, not for --set's argument.
bool take_setting(std::string_view name_equals_value, bool quote_whole, SettingChanges& changes, SettingError& error) {
  ErrorText& out = error.text;
  out.clear();
  const std::size_t equals = name_equals_value.find('=');
  const std::string_view name = trimmed(before(name_equals_value, equals));
  // Without an "=" the name is the whole text and not empty, so both tests are needed.
  if (equals == std::string_view::npos || name.empty()) {
    out.append("expected NAME=VALUE");
    if (quote_whole) {
      out.append(": ");
      append_typed(out, name_equals_value);
    }
    return refuse_setting(error);
  }
  std::size_t index = 0;
  while (index < SETTINGS.size() && !equal_ignoring_ascii_case(SETTINGS[index].name, name)) ++index;
  if (index == SETTINGS.size()) {
    out.append("unknown setting ");
    append_typed(out, name);
    out.append(" (one of: ");
    append_list(out, SETTINGS, [](const Setting& setting) { return setting.name; });
    out.append(')');
    return refuse_setting(error);
  }
  const Setting& setting = SETTINGS[index];
  // Only the first "=" splits; a later one belongs to the value.
  const std::string_view value_text = trimmed(after(name_equals_value, equals));
  std::uint16_t stored = 0;
  if (!parse_value(setting, value_text, stored)) {
    out.append("bad value ");
    append_typed(out, value_text);
    out.append(" for ");
    out.append(setting.name);
    out.append(" (");
    append_accepted_values(out, setting);
    out.append(')');
    return refuse_setting(error);
  }
  // Reached only after name and value have both passed, which is why a refusal leaves `changes` as
  // it was.
  changes.given[index] = true;
  changes.values[index] = stored;
  return true;
}

}  // namespace

bool parse_setting(std::string_view name_equals_value, SettingChanges& changes, SettingError& error) {
  return take_setting(name_equals_value, false, changes, error);
}

bool parse_settings_text(std::span<const char> text, SettingChanges& changes, SettingError& error) {
  std::string_view rest(text.data(), text.size());
  // The count goes up for skipped lines too, so the number reported matches the line in the text.
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = before(rest, end);
    // The last line may have no newline; npos + 1 would wrap to 0, remove nothing and repeat that
    // line forever.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Must come before trimming, because "\r" is not a blank to `trimmed` and would hide the
    // blanks before it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (!take_setting(content, true, changes, error)) {
      // Set after the call, since refuse_setting puts 0 there.
      error.line = number;
      return false;
    }
  }
  return true;
}

// The block is a view passed by value, so the stores reach the caller's bytes.
void apply_settings(OptionsBlock block, const SettingChanges& changes) {
  for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
    if (!changes.given[i]) continue;
    // A plain store into the field would change the method and leave the old direction beside it.
    if (SETTINGS[i].kind == SettingKind::sort) {
      store_sort_method(block, static_cast<std::uint8_t>(changes.values[i]));
    } else {
      block.store(SETTINGS[i].field, changes.values[i]);
    }
  }
}

}  // namespace zaruz
