#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk_image/fat_layout.h"

namespace zaruz {

// The checksum of the 11 name bytes of a short entry, which each of its long-name
// entries holds.
std::uint8_t short_name_checksum(const std::uint8_t* entry);

// The long name of a short entry, put together from the long-name entries before it
// as a folder's entries are read in order. Only a whole, unbroken sequence counts:
// the piece marked last, then each number down to 1, every piece with the checksum
// of the short entry that follows the first; anything else leaves that entry with
// its short name only.
class LongNameAssembler {
 public:
  // The folder's next entry, of any kind, deleted ones too.
  void take(const std::uint8_t* entry);

  // Whether the entry taken last is a short entry whose long name is `name` in
  // any case of its ASCII letters; `name` is UTF-8.
  [[nodiscard]] bool is_named(std::string_view name) const;

 private:
  static constexpr std::size_t MAX_PIECES = 20;

  void take_piece(const std::uint8_t* entry);
  [[nodiscard]] std::size_t name_length() const;

  std::array<std::uint16_t, MAX_PIECES * layout::LDIR_CHARS> chars_{};
  std::size_t pieces_ = 0;
  std::size_t next_piece_ = 0;  // the number the next piece must have; 0 after piece 1
  std::uint8_t checksum_ = 0;
  bool in_sequence_ = false;  // the pieces so far make an unbroken sequence
  std::size_t length_ = 0;    // of the long name of the entry taken last, or 0
};

}  // namespace zaruz
