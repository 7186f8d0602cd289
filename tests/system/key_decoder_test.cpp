/*
 * Checks decode_key, which turns the bytes waiting from a terminal into one PC key of scan code
 * and character code. decode wraps a byte string for it, together with the time the input has been
 * quiet, and expect_keys runs a table of whole keys through decode with no quiet time. The
 * OutcomeCase tables add the status and the length, for input that is unfinished or gives no key.
 * The last two tests call decode_key directly: one erases the decoded length from a buffer until
 * nothing is left, the other counts through the four-byte strings of a small alphabet.
 */
#include "system/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zaruz {
namespace {

using std::chrono::milliseconds;
using namespace std::string_view_literals;

// With no quiet time an unfinished sequence has to come back as need_more, since its rest may
// still arrive.
constexpr milliseconds AT_ONCE{0};
// Must stay at 30 ms or more: the waiting test pins a lone ESC as undecided at 29 ms and as the
// Esc key at 30.
constexpr milliseconds QUIET{40};

// Makes input readable in failure messages: the bytes 1B 5B 41 become "ESC [ A ". The space after
// each byte stays at the end too, and the waiting test appends its "after" straight to it.
std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, 0xC3 would be negative, and %02X would print it as FFFFFFC3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      out += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // The longest text is a backslash, x, two digits, a space and the final NUL, six bytes in
      // all.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X ", byte);
      out += hex;
    } else {
      out += c;
      out += ' ';
    }
  }
  return out;
}

// The copy of the bytes is gone when this returns, so the result may hold values only, never a
// pointer into its input.
DecodedKey decode(std::string_view bytes, milliseconds quiet) {
  const std::vector<std::uint8_t> pending(bytes.begin(), bytes.end());
  return decode_key(pending, quiet);
}

// A view made from a plain literal ends at the first NUL. A case that contains a zero byte
// therefore needs the sv suffix, or it would be empty.
struct KeyCase {
  std::string_view bytes;
  KeyStroke key;
};

// Each input is one whole key, read at once.
void expect_keys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    const DecodedKey decoded = decode(c.bytes, AT_ONCE);
    EXPECT_EQ(decoded.status, DecodeStatus::key) << "input: " << printable(c.bytes);
    // The length has to cover the whole input, or the bytes left over would be read as a further
    // key.
    EXPECT_EQ(decoded.length, c.bytes.size()) << "input: " << printable(c.bytes);
    EXPECT_EQ(decoded.key.scan_code, c.key.scan_code) << "input: " << printable(c.bytes);
    EXPECT_EQ(decoded.key.char_code, c.key.char_code) << "input: " << printable(c.bytes);
  }
}

// Both characters of a key share its scan code, and only the character code tells them apart: "1"
// and "!" are both 0x02.
TEST(KeyDecoder, TypedCharactersGiveTheirUsKeyboardScanCodes) {
  // clang-format off
  expect_keys({
      {"a", {0x1E, 'a'}}, {"A", {0x1E, 'A'}}, {"z", {0x2C, 'z'}}, {"q", {0x10, 'q'}}, {"m", {0x32, 'm'}},
      {"1", {0x02, '1'}}, {"!", {0x02, '!'}}, {"0", {0x0B, '0'}}, {")", {0x0B, ')'}}, {"@", {0x03, '@'}},
      {"-", {0x0C, '-'}}, {"_", {0x0C, '_'}}, {"=", {0x0D, '='}}, {"+", {0x0D, '+'}}, {"[", {0x1A, '['}},
      {"}", {0x1B, '}'}}, {";", {0x27, ';'}}, {"\"", {0x28, '"'}}, {"`", {0x29, '`'}}, {"~", {0x29, '~'}},
      {"\\", {0x2B, '\\'}}, {"|", {0x2B, '|'}}, {",", {0x33, ','}}, {">", {0x34, '>'}}, {"/", {0x35, '/'}},
      {"?", {0x35, '?'}}, {" ", {0x39, ' '}}, {"$", {0x05, '$'}},
  });
  // clang-format on
}

// A control byte stays the character code, while the scan code is that of the key pressed with
// Ctrl: 0x01 gives 0x1E, the A key. 0x08 and 0x7F must not be merged: the first is Ctrl+H with
// scan code 0x23, the second the Backspace key 0x0E, whose character is 0x08.
TEST(KeyDecoder, ControlBytesAreCtrlLettersEnterTabBackspaceAndEsc) {
  // clang-format off
  expect_keys({
      {"\x01", {0x1E, 0x01}}, {"\x03", {0x2E, 0x03}}, {"\x1A", {0x2C, 0x1A}}, {"\x13", {0x1F, 0x13}},
      {"\x1C", {0x2B, 0x1C}}, {"\x1D", {0x1B, 0x1D}}, {"\x1E", {0x07, 0x1E}}, {"\x1F", {0x0C, 0x1F}},
      {"\x08", {0x23, 0x08}}, {"\x0A", {0x24, 0x0A}}, {"\r", {0x1C, 0x0D}}, {"\t", {0x0F, 0x09}},
      {"\x7F", {0x0E, 0x08}}, {"\0"sv, {0x03, 0x00}},
  });
  // clang-format on
}

// Alt clears the character code. Letters keep their scan code, but the row from 1 to = moves up by
// 0x76, so 1 goes from 0x02 to 0x78 and = from 0x0D to 0x83. The literals are split after \x1B
// because a hex escape takes in all hex digits that follow, and "\x1Ba" would be read as one
// number. An ESC before a whole sequence is Alt as well.
TEST(KeyDecoder, EscBeforeAKeyIsAlt) {
  // clang-format off
  expect_keys({
      {"\x1B" "a", {0x1E, 0}}, {"\x1B" "A", {0x1E, 0}}, {"\x1B" "e", {0x12, 0}}, {"\x1B" "1", {0x78, 0}},
      {"\x1B" "7", {0x7E, 0}}, {"\x1B" "9", {0x80, 0}}, {"\x1B" "0", {0x81, 0}}, {"\x1B" "-", {0x82, 0}},
      {"\x1B" "=", {0x83, 0}}, {"\x1B" "!", {0x78, 0}}, {"\x1B\r", {0x1C, 0}}, {"\x1B\x7F", {0x0E, 0}},
      {"\x1B\x01", {0x1E, 0}},
      {"\x1B" "\x1B[A", {0x98, 0}}, {"\x1B" "\x1BOP", {0x68, 0}},
  });
  // clang-format on
}

// Cursor keys come with either introducer, ESC [ or ESC O, and must give the same key. The numbers
// before ~ have gaps, so no fixed offset leads to the scan code: 15 gives 0x3F, and 17 the next
// one, 0x40.
TEST(KeyDecoder, XtermAndVteCursorAndFunctionKeys) {
  // clang-format off
  expect_keys({
      {"\x1B[A", {0x48, 0}},     {"\x1B[B", {0x50, 0}},     {"\x1B[C", {0x4D, 0}},     {"\x1B[D", {0x4B, 0}},
      {"\x1B[H", {0x47, 0}},     {"\x1B[F", {0x4F, 0}},     {"\x1BOA", {0x48, 0}},     {"\x1BOH", {0x47, 0}},
      {"\x1B[2~", {0x52, 0}},    {"\x1B[3~", {0x53, 0}},    {"\x1B[5~", {0x49, 0}},    {"\x1B[6~", {0x51, 0}},
      {"\x1BOP", {0x3B, 0}},     {"\x1BOQ", {0x3C, 0}},     {"\x1BOR", {0x3D, 0}},     {"\x1BOS", {0x3E, 0}},
      {"\x1B[15~", {0x3F, 0}},   {"\x1B[17~", {0x40, 0}},   {"\x1B[21~", {0x44, 0}},   {"\x1B[23~", {0x85, 0}},
      {"\x1B[24~", {0x86, 0}},   {"\x1B[Z", {0x0F, 0}},     {"\x1BOM", {0x1C, 0x0D}},  {"\x1B[E", {0x4C, 0}},
  });
  // clang-format on
}

// The application keypad (terminfo's smkx): its keys keep the PC's keypad scan
// codes, so that a screen that judges keys by scan code tells them from the top row.
TEST(KeyDecoder, ApplicationKeypadSs3Sequences) {
  // clang-format off
  expect_keys({
      {"\x1BOp", {0x52, '0'}}, {"\x1BOq", {0x4F, '1'}}, {"\x1BOr", {0x50, '2'}}, {"\x1BOs", {0x51, '3'}},
      {"\x1BOt", {0x4B, '4'}}, {"\x1BOu", {0x4C, '5'}}, {"\x1BOv", {0x4D, '6'}}, {"\x1BOw", {0x47, '7'}},
      {"\x1BOx", {0x48, '8'}}, {"\x1BOy", {0x49, '9'}}, {"\x1BOn", {0x53, '.'}}, {"\x1BOo", {0x35, '/'}},
      {"\x1BOj", {0x37, '*'}}, {"\x1BOm", {0x4A, '-'}}, {"\x1BOk", {0x4E, '+'}}, {"\x1BOl", {0x33, ','}},
      {"\x1BOX", {0x0D, '='}}, {"\x1BOM", {0x1C, 0x0D}},
      // The cursor keys in application mode.
      {"\x1BOA", {0x48, 0}}, {"\x1BOB", {0x50, 0}}, {"\x1BOC", {0x4D, 0}}, {"\x1BOD", {0x4B, 0}},
      {"\x1BOH", {0x47, 0}}, {"\x1BOF", {0x4F, 0}}, {"\x1BOE", {0x4C, 0}},
  });
  // clang-format on
}

// The second parameter is one more than a sum of Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl and 7 is
// Alt with Ctrl. Alt wins over Ctrl: 7 gives Up the same 0x98 as 3 does. Shift leaves a cursor
// key's code alone but moves the function keys, F1 from 0x3B to 0x54.
TEST(KeyDecoder, ModifiersOfCsiSequences) {
  // clang-format off
  expect_keys({
      {"\x1B[1;5A", {0x8D, 0}},  {"\x1B[1;3A", {0x98, 0}},  {"\x1B[1;2A", {0x48, 0}},  {"\x1B[1;5D", {0x73, 0}},
      {"\x1B[1;5C", {0x74, 0}},  {"\x1B[1;5H", {0x77, 0}},  {"\x1B[1;5F", {0x75, 0}},  {"\x1B[5;5~", {0x84, 0}},
      {"\x1B[6;5~", {0x76, 0}},  {"\x1B[3;3~", {0xA3, 0}},  {"\x1B[1;2P", {0x54, 0}},  {"\x1B[1;5P", {0x5E, 0}},
      {"\x1B[1;3P", {0x68, 0}},  {"\x1B[21;2~", {0x5D, 0}}, {"\x1B[24;5~", {0x8A, 0}}, {"\x1B[23;3~", {0x8B, 0}},
      {"\x1B[1;7A", {0x98, 0}},  {"\x1B[27;5;97~", {0x1E, 0x01}},
  });
  // clang-format on
}

// The second [ of ESC [ [ A would be a valid final byte of a CSI sequence, so the decoder has to
// treat it apart and take one byte more. Home and End each have two numbers, 1 or 7 and 4 or 8.
TEST(KeyDecoder, LinuxConsoleAndTmuxSequences) {
  // clang-format off
  expect_keys({
      {"\x1B[[A", {0x3B, 0}}, {"\x1B[[B", {0x3C, 0}}, {"\x1B[[E", {0x3F, 0}}, {"\x1B[1~", {0x47, 0}},
      {"\x1B[4~", {0x4F, 0}}, {"\x1B[7~", {0x47, 0}}, {"\x1B[8~", {0x4F, 0}}, {"\x1B[11~", {0x3B, 0}},
  });
  // clang-format on
}

// Lock keys add to the same modifier sum and must not disturb the result: 69 is 1 + 4 + 64, Ctrl
// with Caps Lock, and still gives 0x01 for the A key. 129 is 1 + 128, Num Lock, with which 57400
// is the keypad's 1. A part after a colon is an alternate key or the event type, where 1 is a
// press.
TEST(KeyDecoder, KittyKeyboardProtocol) {
  // clang-format off
  expect_keys({
      {"\x1B[27u", {0x01, 0x1B}},     {"\x1B[97;5u", {0x1E, 0x01}},   {"\x1B[99;5u", {0x2E, 0x03}},
      {"\x1B[97;3u", {0x1E, 0}},      {"\x1B[97;4u", {0x1E, 0}},      {"\x1B[97;6u", {0x1E, 0x01}},
      {"\x1B[97;69u", {0x1E, 0x01}},  {"\x1B[49;3u", {0x78, 0}},      {"\x1B[61;3u", {0x83, 0}},
      {"\x1B[13u", {0x1C, 0x0D}},     {"\x1B[13;3u", {0x1C, 0}},      {"\x1B[9;2u", {0x0F, 0}},
      {"\x1B[127;3u", {0x0E, 0}},     {"\x1B[122;5u", {0x2C, 0x1A}},  {"\x1B[92;5u", {0x2B, 0x1C}},
      {"\x1B[115;5u", {0x1F, 0x13}},  {"\x1B[97:65;6u", {0x1E, 0x01}}, {"\x1B[97;1:1u", {0x1E, 'a'}},
      {"\x1B[57400;129u", {0x4F, '1'}}, {"\x1B[57414u", {0x1C, 0x0D}}, {"\x1B[57419u", {0x48, 0}},
      {"\x1B[P", {0x3B, 0}},          {"\x1B[1;5R", {0x60, 0}},       {"\x1B[13~", {0x3D, 0}},
      {"\x1B[32;5u", {0x39, 0x20}},   {"\x1B[27;3u", {0x01, 0}},
  });
  // clang-format on
}

// With every key as an escape code, the alternate keys and the text (flags 1, 4, 8
// and 16): the text gives the character as typed on any layout, the key code or the
// base layout's key the scan code, and the keypad its own with NumLock on.
TEST(KeyDecoder, KittyKeysWithTheirTextAndAlternateKeys) {
  // clang-format off
  expect_keys({
      {"\x1B[97;;97u", {0x1E, 'a'}},          {"\x1B[97:65;2;65u", {0x1E, 'A'}},   {"\x1B[97;65;65u", {0x1E, 'A'}},
      {"\x1B[49:33;2;33u", {0x02, '!'}},      {"\x1B[49:33;2u", {0x02, '!'}},      {"\x1B[97;2u", {0x1E, 'A'}},
      {"\x1B[32;;32u", {0x39, ' '}},          {"\x1B[97;1:2;97u", {0x1E, 'a'}},    {"\x1B[99;133u", {0x2E, 0x03}},
      {"\x1B[57400;129;49u", {0x4F, '1'}},    {"\x1B[57404;129;53u", {0x4C, '5'}}, {"\x1B[57399;129;48u", {0x52, '0'}},
      {"\x1B[57414;129u", {0x1C, 0x0D}},      {"\x1B[57424u", {0x4F, 0}},          {"\x1B[57412;129;45u", {0x4A, '-'}},
      {"\x1B[246::59;;246u", {0x27, 0x94}},   {"\x1B[224::48;;224u", {0x0B, 0x85}},
      {"\x1B[246::59;3u", {0x27, 0}},         {"\x1B[49;3u", {0x78, 0}},
  });
  // clang-format on
}

// xterm's 8-bit meta form of Alt+1 to Alt+7, as UTF-8 and as a byte alone.
TEST(KeyDecoder, EightBitMetaDigitsAreAltDigits) {
  // The digit has its top bit set: '1' is 0x31, which makes 0xB1, or C2 B1 in UTF-8. A bare 0xB1
  // cannot begin a UTF-8 character, so it is decided at once without waiting.
  expect_keys({{"\xC2\xB1", {0x78, 0}}, {"\xC2\xB4", {0x7B, 0}}, {"\xB7", {0x7E, 0}}, {"\xB1", {0x78, 0}}});
  // 0xB8 and 0xB0 would be 8 and 0 by the same sum, but they lie outside the range from 1 to 7 and
  // give no key.
  EXPECT_EQ(decode("\xC2\xB8", AT_ONCE).status, DecodeStatus::dropped);
  EXPECT_EQ(decode("\xC2\xB0", AT_ONCE).status, DecodeStatus::dropped);
  // C2 begins a two-byte character, so with no quiet time the second byte is still awaited.
  EXPECT_EQ(decode("\xC2", AT_ONCE).status, DecodeStatus::need_more);
  EXPECT_EQ(decode("\x1B[8364::101;;8364u", AT_ONCE).status, DecodeStatus::dropped) << "no code page 437 glyph";
}

// A length of 0 goes with need_more, as nothing may be consumed yet. The key counts only in rows
// whose status is key, and stays blank in the others.
struct OutcomeCase {
  std::string_view bytes;
  milliseconds quiet;
  DecodeStatus status;
  std::size_t length;
  KeyStroke key;
};

// Once the input is quiet, ESC with one more byte is taken as Alt with that key: ESC [ gives 0x1A
// and two ESC give Alt+Esc. Anything longer that is still unfinished is dropped whole, so ESC [ 1
// ; 5 loses all five bytes and none of them turns up as typed text.
TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheInputIsQuiet) {
  // clang-format off
  const std::vector<OutcomeCase> cases = {
      {"\x1B", AT_ONCE, DecodeStatus::need_more, 0, {}},
      {"\x1B", milliseconds{29}, DecodeStatus::need_more, 0, {}},
      {"\x1B", milliseconds{30}, DecodeStatus::key, 1, {0x01, 0x1B}},
      {"\x1B[", AT_ONCE, DecodeStatus::need_more, 0, {}},
      {"\x1B[", QUIET, DecodeStatus::key, 2, {0x1A, 0}},
      {"\x1BO", QUIET, DecodeStatus::key, 2, {0x18, 0}},
      {"\x1B[1;5", AT_ONCE, DecodeStatus::need_more, 0, {}},
      {"\x1B[1;5", QUIET, DecodeStatus::dropped, 5, {}},
      {"\x1B[[", QUIET, DecodeStatus::dropped, 3, {}},
      {"\x1B\x1B", AT_ONCE, DecodeStatus::need_more, 0, {}},
      {"\x1B\x1B", QUIET, DecodeStatus::key, 2, {0x01, 0}},
      {"\xC3", AT_ONCE, DecodeStatus::need_more, 0, {}},
      {"\xC3", QUIET, DecodeStatus::dropped, 1, {}},
  };
  // clang-format on
  for (const OutcomeCase& c : cases) {
    const DecodedKey decoded = decode(c.bytes, c.quiet);
    const std::string input = printable(c.bytes) + "after " + std::to_string(c.quiet.count()) + " ms";
    EXPECT_EQ(decoded.status, c.status) << "input: " << input;
    EXPECT_EQ(decoded.length, c.length) << "input: " << input;
    // For other outcomes the row holds no key to compare with.
    if (c.status == DecodeStatus::key) {
      EXPECT_EQ(decoded.key, c.key) << "input: " << input;
    }
  }
}

// The length marks where reading goes on. ESC [ 200 ~ takes its 6 bytes and leaves "hello" to be
// read as keys. A sequence broken by a new ESC ends just before it, after 3 bytes, so that the Up
// key behind it survives.
TEST(KeyDecoder, UnknownSequencesAndForeignTextAreDroppedWhole) {
  // clang-format off
  const std::vector<OutcomeCase> cases = {
      {"\x1B[99~", AT_ONCE, DecodeStatus::dropped, 5, {}},
      {"\x1B[200~hello", AT_ONCE, DecodeStatus::dropped, 6, {}},
      {"\x1B[<0;10;5M", AT_ONCE, DecodeStatus::dropped, 10, {}},
      {"\x1B[?1u", AT_ONCE, DecodeStatus::dropped, 5, {}},
      {"\x1B[1;2$x", AT_ONCE, DecodeStatus::dropped, 7, {}},
      {"\x1B[97;1:3u", AT_ONCE, DecodeStatus::dropped, 9, {}},
      {"\x1B[57441;2u", AT_ONCE, DecodeStatus::dropped, 10, {}},
      {"\x1B[228u", AT_ONCE, DecodeStatus::dropped, 6, {}},
      {"\x1BOz", AT_ONCE, DecodeStatus::dropped, 3, {}},
      {"\x1B[1\x1B[A", AT_ONCE, DecodeStatus::dropped, 3, {}},
      {"\xC3\xA4x", AT_ONCE, DecodeStatus::dropped, 2, {}},
      {"\xE2\x82\xAC", AT_ONCE, DecodeStatus::dropped, 3, {}},
      {"\x1B\xC3\xA4", AT_ONCE, DecodeStatus::dropped, 3, {}},
      {"\x80", AT_ONCE, DecodeStatus::dropped, 1, {}},
      {"\x1B[49;5u", AT_ONCE, DecodeStatus::dropped, 7, {}},
  };
  // clang-format on
  for (const OutcomeCase& c : cases) {
    const DecodedKey decoded = decode(c.bytes, c.quiet);
    EXPECT_EQ(decoded.status, c.status) << "input: " << printable(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << "input: " << printable(c.bytes);
  }
}

// A stream of several keys read at once comes apart into the same keys one by one.
TEST(KeyDecoder, AStreamOfKeysReadAtOnceComesApartKeyByKey) {
  // ESC and b form one key, Alt+b, so the stream holds seven keys. Nothing marks the borders
  // between them but the length that each call returns.
  const std::string_view stream =
      "\x1B[A"
      "c"
      "\x1B"
      "b"
      "\x1B[1;5B"
      "\x1B[[A"
      "\x1B[27u"
      "\r";
  const std::vector<KeyStroke> expected = {{0x48, 0}, {0x2E, 'c'},  {0x30, 0},   {0x91, 0},
                                           {0x3B, 0}, {0x01, 0x1B}, {0x1C, 0x0D}};
  std::vector<std::uint8_t> pending(stream.begin(), stream.end());
  std::vector<KeyStroke> keys;
  while (!pending.empty()) {
    const DecodedKey decoded = decode_key(pending, AT_ONCE);
    // This has to be an ASSERT: need_more comes with length 0, the erase below would remove
    // nothing, and the loop would never end.
    ASSERT_NE(decoded.status, DecodeStatus::need_more) << "left: " << pending.size() << " bytes";
    // Dropped input is skipped here, so a key that is wrongly dropped shows as one missing from
    // the list compared at the end.
    if (decoded.status == DecodeStatus::key) keys.push_back(decoded.key);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(decoded.length));
  }
  EXPECT_EQ(keys, expected);
}

// Whatever the bytes, the decoder takes at least one byte or waits, and never more
// than it was given; a quiet input is never left waiting.
TEST(KeyDecoder, EveryShortInputEitherWaitsOrMovesOn) {
  // These 18 bytes include the introducers, separators, digits, final bytes, controls and both
  // halves of a UTF-8 character, so their mixtures reach both broken and complete sequences.
  const std::vector<std::uint8_t> alphabet = {0x1B, '[', 'O',  ';',  ':',  '1',  '5', '~', 'u',
                                              'A',  'a', 0x00, 0x7F, 0xC3, 0xA4, '<', '$', 'P'};
  std::vector<std::uint8_t> input(4);
  // n is read as a number of four digits in base 18, lowest digit first, which gives 104976
  // inputs. For n = 19 the digits are 1, 1, 0, 0, so the input is [ [ ESC ESC.
  for (std::size_t n = 0; n < alphabet.size() * alphabet.size() * alphabet.size() * alphabet.size(); ++n) {
    std::size_t rest = n;
    for (std::uint8_t& byte : input) {
      byte = alphabet[rest % alphabet.size()];
      rest /= alphabet.size();
    }
    // Each prefix is tried as well, since a read may stop after any byte.
    for (std::size_t size = 1; size <= input.size(); ++size) {
      const std::span<const std::uint8_t> pending(input.data(), size);
      const DecodedKey quiet = decode_key(pending, QUIET);
      // The text is built only when an assertion fails, which keeps the many passing rounds cheap.
      const auto shown = [&] { return printable(std::string_view(reinterpret_cast<const char*>(input.data()), size)); };
      ASSERT_NE(quiet.status, DecodeStatus::need_more) << "input: " << shown();
      // A length of 0 would stall a caller that erases what was decoded, as the stream test does.
      ASSERT_GE(quiet.length, 1U) << "input: " << shown();
      ASSERT_LE(quiet.length, size) << "input: " << shown();
      const DecodedKey at_once = decode_key(pending, AT_ONCE);
      // Waiting is allowed here, and the bounds apply only to an outcome that is settled.
      if (at_once.status != DecodeStatus::need_more) {
        ASSERT_GE(at_once.length, 1U) << "input: " << shown();
        ASSERT_LE(at_once.length, size) << "input: " << shown();
      }
    }
  }
}

}  // namespace
}  // namespace zaruz
