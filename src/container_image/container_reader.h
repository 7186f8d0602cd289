#pragma once

// The parts of the container reader that its format readers share: reads from the
// byte source, faults, and the list of named files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "container_image/container_image.h"
#include "disk_image/byte_source.h"

namespace zaruz::container {

// A fault found in the image's own bytes, not in reading them.
constexpr ContainerError fault(ContainerCause cause, std::string_view detail = {}) { return {cause, 0, detail}; }

// Reads of the source, which stop at its size as it gave it when the reader began.
class SourceReader {
 public:
  explicit SourceReader(ByteSource& source) : source_(source), size_(source.size()) {}

  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Up to out.size() bytes at `offset`, fewer where the source ends; `got` says how
  // many.
  ContainerError read_some(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got);
  // Exactly out.size() bytes at `offset`; a source that ends first is short_header.
  ContainerError read(std::uint64_t offset, std::span<std::uint8_t> out);
  // As read, for walks over many small fields: served from a window of WINDOW_SIZE
  // bytes, which it fills as a walk moves on. `out` holds at most WINDOW_SIZE bytes.
  ContainerError read_small(std::uint64_t offset, std::span<std::uint8_t> out);

  static constexpr std::size_t WINDOW_SIZE = 4096;

 private:
  ByteSource& source_;
  std::uint64_t size_;
  std::array<std::uint8_t, WINDOW_SIZE> window_{};
  std::uint64_t window_offset_ = 0;
  std::size_t window_length_ = 0;
};

// Appends a named file to `facts`. `name` is as the image holds it; a name past
// `longest` bytes (NAMED_FILE_CAPACITY at most) is name_too_long with `too_long`.
struct NameBound {
  std::size_t longest = NAMED_FILE_CAPACITY;
  std::string_view too_long = "a name past the 4096 bytes of a Linux path";
};
ContainerError add_named(ContainerFacts& facts, NamedFileRole role, std::string_view name, NameBound bound,
                         std::string_view format = {}, ExtentKind extent = ExtentKind::none);

// The readers of each format, called once the first bytes have told it.
ContainerError read_qcow2(SourceReader& reader, ContainerFacts& facts);
ContainerError read_vdi(SourceReader& reader);
ContainerError read_vmdk(SourceReader& reader, std::span<const std::uint8_t> first, ContainerFacts& facts);
ContainerError read_dynamic_vhd(SourceReader& reader);
ContainerError read_vhdx(SourceReader& reader);

// The VMDK descriptor's parts, for the readers of text and sparse VMDK files.
namespace vmdk {

// Room for a descriptor and one byte to tell that it goes on past its limit.
using DescriptorBuffer = std::array<char, MAX_DESCRIPTOR_SIZE + 1>;

// The descriptor that starts at `offset`: its text up to its first NUL or the end of
// the source.
ContainerError read_descriptor(SourceReader& reader, std::uint64_t offset, DescriptorBuffer& buffer,
                               std::string_view& text);
// What QEMU's vmdk_open_desc_file takes from a descriptor: its createType, and the
// files of its extents, appended to `facts`.
ContainerError read_descriptor_file(std::string_view text, ContainerFacts& facts);
// What QEMU then reads at the descriptor's place (0 for a descriptor file, 0x200 for
// a sparse file), whose first VMDK_DESC_SIZE bytes are `window`: the CIDs, which it
// needs, and the parent's name, appended to `facts`.
ContainerError read_parent(std::string_view window, ContainerFacts& facts);

// One extent line as QEMU's sscanf of "%10s %ld %10s \"%511[^\n\r\"]\" %ld" reads
// the text from `from` on.
struct ExtentLine {
  int matches = 0;  // the fields sscanf assigns
  std::string_view access;
  bool sectors_positive = false;
  std::string_view type;
  std::string_view name;
  bool name_cut = false;  // the name goes on past the 511 bytes that sscanf takes
  bool offset_negative = false;
};
ExtentLine scan_extent_line(std::string_view text, std::size_t from);

}  // namespace vmdk

}  // namespace zaruz::container
