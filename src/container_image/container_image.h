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

// How many of a file's first bytes QEMU's format probes look at; QEMU reads the
// bytes past a shorter file's end as zeros.
inline constexpr std::size_t FORMAT_PROBE_SIZE = 2048;

// The format of the file whose first bytes (up to FORMAT_PROBE_SIZE of them; fewer
// when the file is shorter, the rest taken as zeros, as QEMU takes them) are
// `first`, by QEMU 7.2's own probes: qcow2 "QFI\xFB" with a version of 2 or more;
// LUKS "LUKS\xBA\xBE" with version 1; VHDX "vhdxfile"; VHD "conectix" at byte 0
// (only a dynamic or differencing VHD starts so); VMDK "KDMV" or "COWD", or text
// whose first line other than comments and blank lines is "version=1", 2 or 3;
// VDI the signature 0xbeda107f at byte 0x40. An empty file is none. Where two
// probes would both take a file, the first in that order wins.
ContainerFormat container_format(std::span<const std::uint8_t> first);

// How messages call it: "qcow2", "VDI", "VMDK", "dynamic VHD", "VHDX", "LUKS".
std::string_view container_format_name(ContainerFormat format);

// QEMU's driver for it: "qcow2", "vdi", "vmdk", "vpc", "vhdx", "luks"; "raw" for none.
std::string_view qemu_driver_name(ContainerFormat format);

// The format that QEMU's driver name `driver` (as a qcow2 image names its backing
// file's format) stands for; false when it is no driver of a disk image format that
// zaruz lets QEMU open ("raw" gives none; "file", "host_device", "nbd" and the like
// give false).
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

// How QEMU reads a VMDK extent's file.
enum class ExtentKind : std::uint8_t {
  none,       // not an extent
  flat,       // FLAT or VMFS: raw bytes
  sparse,     // SPARSE or VMFSSPARSE: a VMDK sparse file, KDMV or COWD, which may
              // itself hold a descriptor whose extents QEMU opens too; see
              // check_sparse_extent
  se_sparse,  // SESPARSE: an ESXi seSparse file, which names no other file
};

// A file that an image names, with the name exactly as the image holds it.
struct NamedFile {
  NamedFileRole role = NamedFileRole::backing;
  BoundedText<NAMED_FILE_CAPACITY, BufferFill::untouched> name;
  // For a backing file: the format the image gives it (a qcow2 image's backing
  // format extension, "vmdk" for a VMDK parent, which QEMU forces), or empty when
  // it gives none and QEMU probes the backing file's format.
  BoundedText<32> format;
  ExtentKind extent = ExtentKind::none;  // for an extent
};

enum class ContainerCause : std::uint8_t {
  none,
  read_failed,           // the byte source failed; `error` holds its errno
  short_header,          // the file ends inside its header, or inside a name it points to
  bad_header,            // `detail` names the fault; QEMU refuses the image too
  encrypted,             // qcow2 encryption, or LUKS
  unsupported,           // a form that QEMU does not open either, or opens wrongly; `detail` names it
  too_many_extents,      // more than MAX_EXTENTS
  name_too_long,         // a named file's name past NAMED_FILE_CAPACITY, or past the
                         // bound of QEMU's that `detail` names
  descriptor_too_large,  // a VMDK descriptor past MAX_DESCRIPTOR_SIZE
};

struct ContainerError {
  ContainerCause cause = ContainerCause::none;
  int error = 0;
  std::string_view detail;  // a fixed text, or empty
  [[nodiscard]] bool ok() const { return cause == ContainerCause::none; }
};

// What an image of a container format says of itself: its format, and every file
// that opening it opens besides itself, in the order QEMU opens them: a VMDK's
// extents in the descriptor's order (QEMU's "extents.0", "extents.1", ...), a qcow2
// image's data file, then the backing file.
struct ContainerFacts {
  // Leaves the names' buffers unwritten: only each entry's small fields are set, so
  // that making one does not fill its 270 KB.
  // NOLINTNEXTLINE(modernize-use-equals-default): "= default" would zero them all
  ContainerFacts() {}

  ContainerFormat format = ContainerFormat::none;
  std::array<NamedFile, MAX_EXTENTS + 2> named;
  std::size_t named_count = 0;
};

// Reads the header (and for VMDK the descriptor) of the image in `source` and
// fills `facts`. Bounded by the header's own sizes and the limits above; never
// follows a name. A file of no container format is ok with format none and names
// nothing. On an error `facts.format` is still the format that the first bytes
// tell and nothing is named.
//
// A monolithic sparse VMDK (KDMV) is its own one extent and names none, unless its
// capacity is 0 and it has a descriptor, which QEMU then reads as a descriptor file;
// a descriptor file names each extent of an "RW" line that QEMU opens (not ZERO, nor
// RDONLY or NOACCESS lines, which QEMU leaves out; a blank line before an extent
// line lists it once more, as QEMU does).
ContainerError read_container(ByteSource& source, ContainerFacts& facts);

// Whether QEMU, given `extent` as a VMDK's SPARSE or VMFSSPARSE extent, opens it
// without opening more files: ok for a COWD file or a KDMV one with its own grains;
// unsupported for a KDMV file that holds a descriptor (QEMU would open that
// descriptor's extents too); bad_header for a file of neither kind.
ContainerError check_sparse_extent(ByteSource& extent);

// A short English text for each cause, such as "the header ends early".
std::string_view container_cause_text(ContainerCause cause);

}  // namespace zaruz
