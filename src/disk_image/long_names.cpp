/*
 * Rebuilds long file names from directory entries fed in one at a time and compares them with
 * UTF-8 names. `take` sends a long-name piece to `take_piece`, which stores its characters; any
 * other entry ends the sequence and, if the checksum fits, sets the name's length. `is_named`
 * therefore answers only for the entry taken last and must be asked before the next `take`.
 */
#include "disk_image/long_names.h"

#include "disk_image/little_endian.h"
#include "texts/ascii.h"

namespace zaruz {
namespace {

using layout::LDIR_CHARS;

// A deleted entry is no piece even if its attribute says so; `take` then treats it as an end of
// the sequence.
bool is_long_name_piece(const std::uint8_t* entry) {
  return entry[layout::DIR_NAME] != layout::DIR_DELETED && entry[layout::LDIR_ATTR] == layout::ATTR_LONG_NAME;
}

// The next code point of UTF-8 `text` from `at`, which moves past it; false for
// bytes that are no UTF-8, overlong forms and surrogates among them.
bool next_code_point(std::string_view text, std::size_t& at, std::uint32_t& point) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  std::size_t more = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    point = lead;
    return true;
  }
  if ((lead & 0xE0U) == 0xC0) {
    more = 1;
    point = lead & 0x1FU;
    least = 0x80;
  } else if ((lead & 0xF0U) == 0xE0) {
    more = 2;
    point = lead & 0x0FU;
    least = 0x800;
  } else if ((lead & 0xF8U) == 0xF0) {
    more = 3;
    point = lead & 0x07U;
    least = 0x10000;
  } else {
    return false;
  }
  for (; more > 0; --more) {
    if (at == text.size()) return false;
    const auto next = static_cast<std::uint8_t>(text[at++]);
    if ((next & 0xC0U) != 0x80) return false;
    point = (point << 6U) | (next & 0x3FU);
  }
  // `least` turns away overlong forms: C0 80 decodes to 0, below 0x80. E2 82 AC passes, as 0x20AC
  // is at least 0x800.
  return point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
}

std::uint16_t folded(std::uint32_t unit) {
  return unit < 0x80 ? static_cast<std::uint8_t>(ascii_upper(static_cast<char>(unit)))
                     : static_cast<std::uint16_t>(unit);
}

}  // namespace

std::uint8_t short_name_checksum(const std::uint8_t* entry) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < layout::DIR_NAME_SIZE; ++i) {
    // Rotates the sum right by one bit and adds the next byte, modulo 256: a sum of 0x01 becomes
    // 0x80 before the addition.
    sum = static_cast<std::uint8_t>(((sum & 1U) << 7U) + (sum >> 1U) + entry[layout::DIR_NAME + i]);
  }
  return sum;
}

void LongNameAssembler::take(const std::uint8_t* entry) {
  length_ = 0;
  if (is_long_name_piece(entry)) {
    take_piece(entry);
    return;
  }
  // next_piece_ is 0 only once piece 1 has come, so a sequence cut short fails here.
  const bool whole = in_sequence_ && next_piece_ == 0 && entry[layout::DIR_NAME] != layout::DIR_DELETED &&
                     short_name_checksum(entry) == checksum_;
  in_sequence_ = false;
  if (whole) length_ = name_length();
}

void LongNameAssembler::take_piece(const std::uint8_t* entry) {
  const std::uint8_t ordinal = entry[layout::LDIR_ORD];
  const std::size_t number = ordinal & static_cast<std::uint8_t>(~layout::LDIR_LAST_PIECE);
  // A piece marked last starts afresh, even amid another sequence. The bound on its number keeps
  // the writes below inside chars_.
  if ((ordinal & layout::LDIR_LAST_PIECE) != 0) {
    in_sequence_ = number >= 1 && number <= MAX_PIECES;
    pieces_ = number;
    checksum_ = entry[layout::LDIR_CHKSUM];
  } else {
    // Without the test for 1, a piece numbered 0 would match next_piece_ after piece 1, and number
    // - 1 would wrap.
    in_sequence_ = in_sequence_ && number >= 1 && number == next_piece_ && entry[layout::LDIR_CHKSUM] == checksum_;
  }
  if (!in_sequence_) return;
  // Pieces arrive last first, so each is written at its own place: piece 3 goes to characters 26
  // to 38.
  next_piece_ = number - 1;
  std::uint16_t* out = chars_.data() + next_piece_ * LDIR_CHARS;
  for (std::size_t i = 0; i < layout::LDIR_NAME1_CHARS; ++i) *out++ = disk::load16(entry + layout::LDIR_NAME1 + 2 * i);
  for (std::size_t i = 0; i < layout::LDIR_NAME2_CHARS; ++i) *out++ = disk::load16(entry + layout::LDIR_NAME2 + 2 * i);
  for (std::size_t i = 0; i < layout::LDIR_NAME3_CHARS; ++i) *out++ = disk::load16(entry + layout::LDIR_NAME3 + 2 * i);
}

// The name ends at its first 0000 or with its last piece; a name that ends before
// its last piece, or is empty or too long, is none.
std::size_t LongNameAssembler::name_length() const {
  const std::size_t most = pieces_ * LDIR_CHARS;
  std::size_t length = 0;
  while (length < most && chars_[length] != 0) ++length;
  // With three pieces `most` is 39, and the length must be 27 or more, or the last piece would
  // hold nothing of the name.
  if (length <= most - LDIR_CHARS || length > layout::LONG_NAME_MAX_CHARS) return 0;
  return length;
}

bool LongNameAssembler::is_named(std::string_view name) const {
  // Without this, an empty `name` would match an entry that has no long name.
  if (length_ == 0) return false;
  std::size_t matched = 0;
  std::size_t at = 0;
  while (at < name.size()) {
    std::uint32_t point = 0;
    if (!next_code_point(name, at, point)) return false;
    if (point >= 0x10000) {
      // A character beyond UCS-2 takes a surrogate pair.
      const std::uint32_t above = point - 0x10000;
      // U+1F600 leaves 0xF600 above the base, which gives the pair D83D DE00.
      if (matched + 2 > length_ || chars_[matched] != 0xD800 + (above >> 10U) ||
          chars_[matched + 1] != 0xDC00 + (above & 0x3FFU))
        return false;
      matched += 2;
      continue;
    }
    if (matched == length_ || folded(chars_[matched]) != folded(point)) return false;
    ++matched;
  }
  // A `name` that is only the beginning of the long name fails here.
  return matched == length_;
}

}  // namespace zaruz
