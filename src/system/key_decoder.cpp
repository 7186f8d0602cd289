#include "system/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "console/us_keyboard.h"
#include "texts/cp437.h"

namespace zaruz {
namespace {

using namespace us_keyboard;

constexpr std::uint8_t ESC = 0x1B;

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// One key press before it is turned into the keyboard service's codes: a named key,
// a typing key, or (for the keypad) a finished stroke, with the modifiers held.
struct Press {
  const NamedKey* named = nullptr;
  const TypingKey* typing = nullptr;
  KeyStroke direct{};
  Modifiers modifiers{};
};

Press named_press(Named key, Modifiers modifiers = {}) { return {&NAMED_KEYS[key], nullptr, {}, modifiers}; }

// Alt is judged first, then Ctrl, then Shift, as the keyboard service does.
std::optional<KeyStroke> stroke_for(const Press& press) {
  const Modifiers& held = press.modifiers;
  if (press.named != nullptr) {
    if (held.alt) return press.named->alt;
    if (held.ctrl) return press.named->ctrl;
    if (held.shift) return press.named->shifted;
    return press.named->plain;
  }
  if (press.typing != nullptr) {
    const TypingKey& key = *press.typing;
    if (held.alt) return KeyStroke{key.alt_scan_code, key.plain == ' ' ? std::uint8_t{' '} : std::uint8_t{0}};
    if (held.ctrl) {
      if (key.ctrl_char == NO_CHAR) return std::nullopt;
      return KeyStroke{key.scan_code, key.ctrl_char};
    }
    return KeyStroke{key.scan_code, static_cast<std::uint8_t>(held.shift ? key.shifted : key.plain)};
  }
  return press.direct;
}

// The keys a control byte gives on its own, without ESC before it.
std::optional<Press> control_press(std::uint8_t byte) {
  switch (byte) {
    case 0x0D:
      return named_press(ENTER);
    case 0x09:
      return named_press(TAB);
    case 0x7F:
      return named_press(BACKSPACE);
    case 0x00:
      return Press{nullptr, typing_key_for('2'), {}, {false, false, true}};
    case 0x1C:
      return Press{nullptr, typing_key_for('\\'), {}, {false, false, true}};
    case 0x1D:
      return Press{nullptr, typing_key_for(']'), {}, {false, false, true}};
    case 0x1E:
      return Press{nullptr, typing_key_for('6'), {}, {false, false, true}};
    case 0x1F:
      return Press{nullptr, typing_key_for('-'), {}, {false, false, true}};
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    return Press{nullptr, typing_key_for(static_cast<std::uint32_t>('a' + byte - 1)), {}, {false, false, true}};
  }
  return std::nullopt;
}

std::optional<Press> byte_press(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) {
    const TypingKey& key = *typing_key_for(byte);
    const bool shifted = static_cast<unsigned char>(key.shifted) == byte && key.plain != key.shifted;
    return Press{nullptr, &key, {}, {shifted, false, false}};
  }
  return control_press(byte);
}

DecodedKey key_of(const std::optional<Press>& press, std::size_t length) {
  if (press) {
    if (const std::optional<KeyStroke> stroke = stroke_for(*press)) return {DecodeStatus::key, *stroke, length};
  }
  return {DecodeStatus::dropped, {}, length};
}

DecodedKey dropped(std::size_t length) { return {DecodeStatus::dropped, {}, length}; }
DecodedKey need_more() { return {DecodeStatus::need_more, {}, 0}; }

// The bytes from `at` on begin a UTF-8 character, which no PC key gives: it is
// dropped whole once all of it has come.
DecodedKey drop_utf8_character(std::span<const std::uint8_t> pending, std::size_t at, bool quiet) {
  const std::uint8_t lead = pending[at];
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  std::size_t end = at + 1;
  while (end < at + length) {
    if (end == pending.size()) return quiet ? dropped(end) : need_more();
    if ((pending[end] & 0xC0U) != 0x80U) break;
    ++end;
  }
  return dropped(end);
}

Modifiers modifiers_from(std::uint32_t parameter) {
  if (parameter < 2) return {};
  const std::uint32_t bits = parameter - 1;
  return {(bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0};
}

// A CSI sequence split into its parts. Only the first subfield of each parameter
// is kept, except those of the kitty protocol's "code:shifted:base ; mods:event":
// the shifted and the base layout's key after the key code, and the event type
// after the modifiers.
struct ControlSequence {
  static constexpr std::size_t MAX_PARAMETERS = 4;
  std::array<std::uint32_t, MAX_PARAMETERS> parameters{};
  std::size_t parameter_count = 0;
  std::uint32_t shifted_key = 0;
  std::uint32_t base_key = 0;
  std::uint32_t event_type = 0;
  bool private_marker = false;
  bool intermediate = false;
  std::uint8_t final_byte = 0;

  [[nodiscard]] std::uint32_t parameter(std::size_t index) const {
    return index < parameter_count ? parameters[index] : 0;
  }
};

// Where the digits of a parameter's subfield go; null for those not kept.
std::uint32_t* subfield_value(ControlSequence& sequence, std::size_t field, std::size_t subfield) {
  if (subfield == 0) return field < ControlSequence::MAX_PARAMETERS ? &sequence.parameters[field] : nullptr;
  if (field == 0 && subfield == 1) return &sequence.shifted_key;
  if (field == 0 && subfield == 2) return &sequence.base_key;
  if (field == 1 && subfield == 1) return &sequence.event_type;
  return nullptr;
}

enum class ParseStatus { complete, incomplete, malformed };

struct ParsedSequence {
  ParseStatus status;
  std::size_t length;
  ControlSequence sequence;
};

ParsedSequence parse_control_sequence(std::span<const std::uint8_t> pending, std::size_t start) {
  ControlSequence sequence;
  std::size_t field = 0;
  std::size_t subfield = 0;
  bool any_parameter = false;
  for (std::size_t at = start; at < pending.size(); ++at) {
    const std::uint8_t byte = pending[at];
    if (byte >= 0x40 && byte <= 0x7E) {
      sequence.final_byte = byte;
      sequence.parameter_count = any_parameter ? std::min(field + 1, ControlSequence::MAX_PARAMETERS) : 0;
      return {ParseStatus::complete, at + 1, sequence};
    }
    if (byte >= 0x20 && byte <= 0x2F) {
      sequence.intermediate = true;
    } else if (byte >= 0x3C && byte <= 0x3F) {
      sequence.private_marker = true;
    } else if (byte == ';') {
      ++field;
      subfield = 0;
      any_parameter = true;
    } else if (byte == ':') {
      ++subfield;
    } else if (byte >= '0' && byte <= '9') {
      any_parameter = true;
      const std::uint32_t digit = byte - std::uint32_t{'0'};
      if (std::uint32_t* value = subfield_value(sequence, field, subfield))
        *value = std::min<std::uint32_t>(*value * 10 + digit, 1'000'000);
    } else {
      return {ParseStatus::malformed, at, sequence};
    }
  }
  return {ParseStatus::incomplete, pending.size(), sequence};
}

constexpr std::uint32_t KITTY_KEYPAD_FIRST = 57399;
constexpr std::uint32_t KITTY_RELEASE = 3;

// The keypad's keys that give text, as the kitty protocol orders them (KP_0 to
// KP_SEPARATOR), with the PC's keypad scan codes.
// clang-format off
constexpr std::array<KeyStroke, 18> KEYPAD_TEXT = {{
    {0x52, '0'}, {0x4F, '1'}, {0x50, '2'}, {0x51, '3'}, {0x4B, '4'}, {0x4C, '5'},
    {0x4D, '6'}, {0x47, '7'}, {0x48, '8'}, {0x49, '9'}, {0x53, '.'}, {0x35, '/'},
    {0x37, '*'}, {0x4A, '-'}, {0x4E, '+'}, {0x1C, 0x0D}, {0x0D, '='}, {0x33, ','},
}};
// clang-format on

// The application keypad's SS3 final bytes, in the order of KEYPAD_TEXT.
constexpr std::string_view KEYPAD_SS3_FINALS = "pqrstuvwxynojmkMXl";

// The kitty protocol's keypad keys, KP_0 to KP_BEGIN, in its order.
std::optional<Press> kitty_keypad_press(std::uint32_t code) {
  // clang-format off
  constexpr std::array<Named, 11> KEYPAD_NAMED = {
      LEFT, RIGHT, UP, DOWN, PAGE_UP, PAGE_DOWN, HOME, END, INSERT, DELETE, CENTER};
  // clang-format on
  const std::uint32_t index = code - KITTY_KEYPAD_FIRST;
  if (index < KEYPAD_TEXT.size()) return Press{nullptr, nullptr, KEYPAD_TEXT[index], {}};
  if (index - KEYPAD_TEXT.size() < KEYPAD_NAMED.size()) return named_press(KEYPAD_NAMED[index - KEYPAD_TEXT.size()]);
  return std::nullopt;
}

// A key given by its Unicode code point, as the kitty protocol and xterm's
// modifyOtherKeys report it.
std::optional<Press> code_point_press(std::uint32_t code, Modifiers modifiers) {
  switch (code) {
    case 27:
      return named_press(ESCAPE, modifiers);
    case 13:
      return named_press(ENTER, modifiers);
    case 9:
      return named_press(TAB, modifiers);
    case 127:
    case 8:
      return named_press(BACKSPACE, modifiers);
    default:
      break;
  }
  if (code >= 'A' && code <= 'Z') {
    code += 'a' - 'A';
    modifiers.shift = true;
  }
  if (code >= 0x20 && code < 0x7F) {
    const TypingKey& key = *typing_key_for(code);
    if (static_cast<unsigned char>(key.shifted) == code && key.plain != key.shifted) modifiers.shift = true;
    return Press{nullptr, &key, {}, modifiers};
  }
  if (code >= KITTY_KEYPAD_FIRST) {
    if (std::optional<Press> press = kitty_keypad_press(code)) {
      if (press->named != nullptr) press->modifiers = modifiers;
      return press;
    }
  }
  return std::nullopt;
}

constexpr bool on_us_layout(std::uint32_t key) { return key >= 0x20 && key < 0x7F; }

// The key that gives the scan code: the key code, or for a key that the US layout
// lacks, the base layout's key at its place.
std::uint32_t scan_key(std::uint32_t code, std::uint32_t base_key) {
  return !on_us_layout(code) && code < KITTY_KEYPAD_FIRST && on_us_layout(base_key) ? base_key : code;
}

// A typing key that the kitty protocol reports with the text it types: its key
// gives the scan code, and the text the character, as typed on any layout.
std::optional<Press> typed_press(std::uint32_t key, std::uint32_t text) {
  if (!on_us_layout(key)) return std::nullopt;
  const int character = text < 0x7F ? static_cast<int>(text) : cp437_byte_for(static_cast<char32_t>(text));
  if (character < 0x20) return std::nullopt;
  return Press{nullptr, nullptr, {typing_key_for(key)->scan_code, static_cast<std::uint8_t>(character)}, {}};
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u. With Ctrl or Alt, or with no
// text, the keys are the PC's: the shifted key or the US layout gives the character.
std::optional<Press> kitty_press(const ControlSequence& sequence) {
  if (sequence.event_type == KITTY_RELEASE) return std::nullopt;
  const std::uint32_t code = scan_key(sequence.parameter(0), sequence.base_key);
  const Modifiers modifiers = modifiers_from(sequence.parameter(1));
  const std::uint32_t text = sequence.parameter(2);
  if (code < KITTY_KEYPAD_FIRST && !modifiers.ctrl && !modifiers.alt) {
    if (text != 0) return typed_press(code, text);
    if (modifiers.shift && sequence.shifted_key != 0) return code_point_press(sequence.shifted_key, modifiers);
  }
  return code_point_press(code, modifiers);
}

std::optional<Press> tilde_press(const ControlSequence& sequence) {
  const Modifiers modifiers = modifiers_from(sequence.parameter(1));
  switch (sequence.parameter(0)) {
    case 1:
    case 7:
      return named_press(HOME, modifiers);
    case 2:
      return named_press(INSERT, modifiers);
    case 3:
      return named_press(DELETE, modifiers);
    case 4:
    case 8:
      return named_press(END, modifiers);
    case 5:
      return named_press(PAGE_UP, modifiers);
    case 6:
      return named_press(PAGE_DOWN, modifiers);
    // clang-format off
    case 11: case 12: case 13: case 14: case 15:
      return named_press(static_cast<Named>(F1 + sequence.parameter(0) - 11), modifiers);
    case 17: case 18: case 19: case 20: case 21:
      return named_press(static_cast<Named>(F6 + sequence.parameter(0) - 17), modifiers);
    // clang-format on
    case 23:
      return named_press(F11, modifiers);
    case 24:
      return named_press(F12, modifiers);
    case 27:
      return code_point_press(sequence.parameter(2), modifiers);
    default:
      return std::nullopt;
  }
}

// The final letters shared by CSI and SS3: the cursor block and F1 to F4.
std::optional<Named> letter_key(std::uint8_t final_byte) {
  // clang-format off
  switch (final_byte) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'E': return CENTER;
    case 'F': return END;
    case 'H': return HOME;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return std::nullopt;
  }
  // clang-format on
}

std::optional<Press> control_sequence_press(const ControlSequence& sequence) {
  if (sequence.private_marker || sequence.intermediate) return std::nullopt;
  const Modifiers modifiers = modifiers_from(sequence.parameter(1));
  if (const std::optional<Named> key = letter_key(sequence.final_byte)) return named_press(*key, modifiers);
  switch (sequence.final_byte) {
    case 'Z':
      return named_press(TAB, {true, modifiers.alt, modifiers.ctrl});
    case '~':
      return tilde_press(sequence);
    case 'u':
      return kitty_press(sequence);
    default:
      return std::nullopt;
  }
}

// A decoded escape sequence, with the press it names where it names one, so that an
// ESC before it can add Alt.
struct DecodedSequence {
  // NOLINTNEXTLINE(google-explicit-constructor): most outcomes name no press.
  DecodedSequence(DecodedKey decoded_key, std::optional<Press> named = std::nullopt)
      : decoded(decoded_key), press(named) {}
  DecodedKey decoded;
  std::optional<Press> press;
};

DecodedSequence pressed(const std::optional<Press>& press, std::size_t length) {
  return {key_of(press, length), press};
}

DecodedKey adding_alt(DecodedSequence sequence) {
  if (sequence.decoded.status != DecodeStatus::key || !sequence.press) return sequence.decoded;
  sequence.press->modifiers.alt = true;
  return key_of(sequence.press, sequence.decoded.length);
}

// ESC [ ...: a CSI sequence, the Linux console's ESC [ [ letter, or Alt+[ alone.
DecodedSequence decode_control_sequence(std::span<const std::uint8_t> pending, bool quiet) {
  if (pending.size() == 2) {
    if (!quiet) return need_more();
    return key_of(Press{nullptr, typing_key_for('['), {}, {false, true, false}}, 2);
  }
  if (pending[2] == '[') {
    if (pending.size() == 3) return quiet ? dropped(3) : need_more();
    const std::uint8_t letter = pending[3];
    if (letter >= 'A' && letter <= 'E') return pressed(named_press(static_cast<Named>(F1 + (letter - 'A'))), 4);
    return dropped(letter >= 0x40 && letter <= 0x7E ? 4 : 3);
  }
  const ParsedSequence parsed = parse_control_sequence(pending, 2);
  switch (parsed.status) {
    case ParseStatus::incomplete:
      if (quiet || pending.size() >= LONGEST_SEQUENCE) return dropped(pending.size());
      return need_more();
    case ParseStatus::malformed:
      return dropped(parsed.length);
    case ParseStatus::complete:
      break;
  }
  return pressed(control_sequence_press(parsed.sequence), parsed.length);
}

// ESC O ...: an SS3 sequence (with the old single-digit modifier form), or Alt+O.
DecodedSequence decode_single_shift(std::span<const std::uint8_t> pending, bool quiet) {
  const Press alt_o{nullptr, typing_key_for('O'), {}, {true, true, false}};
  if (pending.size() == 2) return quiet ? key_of(alt_o, 2) : need_more();
  std::size_t at = 2;
  Modifiers modifiers;
  if (pending[at] >= '0' && pending[at] <= '9') {
    modifiers = modifiers_from(pending[at] - std::uint32_t{'0'});
    if (pending.size() == 3) return quiet ? dropped(3) : need_more();
    ++at;
  }
  const std::uint8_t final_byte = pending[at];
  if (final_byte < 0x40 || final_byte > 0x7E) return at == 2 ? key_of(alt_o, 2) : dropped(at);
  if (final_byte == 'M') return pressed(named_press(ENTER, modifiers), at + 1);
  if (const std::optional<Named> key = letter_key(final_byte)) return pressed(named_press(*key, modifiers), at + 1);
  const std::size_t keypad = KEYPAD_SS3_FINALS.find(static_cast<char>(final_byte));
  if (keypad != std::string_view::npos) return pressed(Press{nullptr, nullptr, KEYPAD_TEXT[keypad], {}}, at + 1);
  return dropped(at + 1);
}

DecodedKey decode_escape(std::span<const std::uint8_t> pending, bool quiet) {
  const std::uint8_t second = pending[1];
  if (second == '[') return decode_control_sequence(pending, quiet).decoded;
  if (second == 'O') return decode_single_shift(pending, quiet).decoded;
  if (second == ESC) {
    if (pending.size() == 2 && !quiet) return need_more();
    if (pending.size() > 2 && (pending[2] == '[' || pending[2] == 'O')) {
      const std::span<const std::uint8_t> rest = pending.subspan(1);
      DecodedSequence inner =
          pending[2] == '[' ? decode_control_sequence(rest, quiet) : decode_single_shift(rest, quiet);
      if (inner.decoded.status == DecodeStatus::need_more) return inner.decoded;
      inner.decoded.length += 1;
      return adding_alt(inner);
    }
    return key_of(named_press(ESCAPE, {false, true, false}), 2);
  }
  if (second >= 0x80) {
    const DecodedKey character = drop_utf8_character(pending, 1, quiet);
    return character.status == DecodeStatus::need_more ? character : dropped(character.length);
  }
  std::optional<Press> press = second == 0x08 ? named_press(BACKSPACE) : byte_press(second);
  if (press) press->modifiers.alt = true;
  return key_of(press, 2);
}

// xterm's 8-bit meta form of Alt+1 to Alt+7: the digit's byte with its top bit set,
// sent as the character U+00B1 to U+00B7 in a UTF-8 locale and as the byte alone in
// another. No PC key gives those characters.
constexpr std::uint8_t META_ONE = 0xB1;
constexpr std::uint8_t META_SEVEN = 0xB7;
constexpr std::uint8_t UTF8_LEAD_OF_B1 = 0xC2;

bool is_meta_digit(std::uint8_t byte) { return byte >= META_ONE && byte <= META_SEVEN; }

DecodedKey meta_digit(std::uint8_t byte, std::size_t length) {
  return key_of(Press{nullptr, typing_key_for(byte - 0x80U), {}, {false, true, false}}, length);
}

}  // namespace

DecodedKey decode_key(std::span<const std::uint8_t> pending, std::chrono::milliseconds quiet_for) {
  const bool quiet = quiet_for >= ESC_QUIET_TIME;
  const std::uint8_t first = pending[0];
  if (is_meta_digit(first)) return meta_digit(first, 1);
  if (first == UTF8_LEAD_OF_B1 && pending.size() > 1 && is_meta_digit(pending[1])) return meta_digit(pending[1], 2);
  if (first >= 0x80) return drop_utf8_character(pending, 0, quiet);
  if (first != ESC) return key_of(byte_press(first), 1);
  if (pending.size() == 1) return quiet ? key_of(named_press(ESCAPE), 1) : need_more();
  return decode_escape(pending, quiet);
}

}  // namespace zaruz
