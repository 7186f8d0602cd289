#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/byte_source.h"
#include "texts/bounded_text.h"

namespace zaruz {

// The disk image formats that only QEMU's block layer reads, told by their first
// bytes. `none` is anything else: a raw image, a fixed VHD, a plain file.
enum class ContainerFormat : std::uint8_t { none, qcow2, vdi, vmdk, dynamic_vhd, vhdx, luks };

// The format of the file whose first bytes (up to 512 of them; fewer when the file
// is shorter) are `first`.
ContainerFormat container_format(std::span<const std::uint8_t> first);

// How messages call it: "qcow2", "VDI", "VMDK", "dynamic VHD", "VHDX", "LUKS".
std::string_view container_format_name(ContainerFormat format);

// QEMU's driver for it: "qcow2", "vdi", "vmdk", "vpc", "vhdx", "luks"; "raw" for none.
std::string_view qemu_driver_name(ContainerFormat format);

// The format that QEMU's driver name `driver` (as a qcow2 image names its backing
// file's format) stands for; false when it is no driver of a disk image format that
// zaruz lets QEMU open ("raw" gives none).
bool format_of_driver(std::string_view driver, ContainerFormat& format);

// A longest path, as Linux bounds one.
inline constexpr std::size_t NAMED_FILE_CAPACITY = 4096;
// A VMDK descriptor lists no more extents than this.
inline constexpr std::size_t MAX_EXTENTS = 64;
// A VMDK descriptor file is read whole up to this length.
inline constexpr std::size_t MAX_DESCRIPTOR_SIZE = 65536;

enum class NamedFileRole : std::uint8_t {
  backing,    // a qcow2 backing file, or a VMDK parent (parentFileNameHint)
  data_file,  // a qcow2 external data file
  extent,     // a file that a VMDK descriptor lists as an extent
};

// A file that an image names, with the name exactly as the image holds it.
struct NamedFile {
  NamedFileRole role = NamedFileRole::backing;
  BoundedText<NAMED_FILE_CAPACITY, BufferFill::untouched> name;
  // For a backing file: the format the image gives it (a qcow2 image's backing
  // format extension), or empty when it gives none.
  BoundedText<32> format;
};

enum class ContainerCause : std::uint8_t {
  none,
  read_failed,        // the byte source failed; `error` holds its errno
  short_header,       // the file ends inside its header
  bad_header,         // `detail` names the fault
  encrypted,          // qcow2 encryption, or LUKS
  unsupported,        // a form that QEMU does not open either; `detail` names it
  too_many_extents,   // more than MAX_EXTENTS
  name_too_long,      // a named file's name past NAMED_FILE_CAPACITY
  descriptor_too_large,
};

struct ContainerError {
  ContainerCause cause = ContainerCause::none;
  int error = 0;
  std::string_view detail;  // a fixed text, or empty
  [[nodiscard]] bool ok() const { return cause == ContainerCause::none; }
};

// What an image of a container format says of itself: its format, and every file
// that opening it opens besides itself, in the order the image names them.
struct ContainerFacts {
  ContainerFormat format = ContainerFormat::none;
  std::array<NamedFile, MAX_EXTENTS + 2> named{};
  std::size_t named_count = 0;
};

// Reads the header (and for VMDK the descriptor) of the image in `source` and
// fills `facts`. Bounded by the header's own sizes and the limits above; never
// follows a name. A monolithic sparse VMDK (KDMV) is its own one extent and names
// none; a descriptor file names each extent that is not ZERO.
ContainerError read_container(ByteSource& source, ContainerFacts& facts);

// A short English text for each cause, such as "the header ends early".
std::string_view container_cause_text(ContainerCause cause);

}  // namespace zaruz
