// The formats by their first bytes, as QEMU 7.2's probes tell them, and their names.
#include <algorithm>
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_image.h"
#include "container_image/container_layout.h"

namespace zaruz {
namespace {

namespace layout = container_layout;
using container::be16;
using container::be32;
using container::holds;
using container::le32;
using Probe = std::span<const std::uint8_t, FORMAT_PROBE_SIZE>;

// Whether a line "version=1" to "version=3" ending in LF or CR LF starts at `p`.
bool version_line_at(Probe bytes, std::size_t p) {
  // At most one of the three can match, so the line ending after it settles the answer:
  // "version=10" matches "version=1" but fails on the "0". A CR without an LF fails too.
  for (const std::string_view version : {"version=1", "version=2", "version=3"}) {
    if (!holds(bytes, p, version)) continue;
    const std::size_t end = p + version.size();
    return holds(bytes, end, "\n") || holds(bytes, end, "\r\n");
  }
  return false;
}

// Past a line of spaces (with a CR before its LF) that starts at `p`; false when the
// line holds anything else.
bool skip_blank_line(Probe bytes, std::size_t& p) {
  while (p < bytes.size() && bytes[p] == ' ') ++p;
  if (p < bytes.size() && bytes[p] == '\r') ++p;
  // Without an LF before the end of the probed bytes the line does not count as blank. `p` has
  // moved by then, but the caller gives up on false and does not use it again.
  if (p == bytes.size() || bytes[p] != '\n') return false;
  ++p;
  return true;
}

// vmdk_probe's reading of a descriptor file: comment lines and lines of spaces may
// come first; then the version line.
bool vmdk_text_probe(Probe bytes) {
  std::size_t p = 0;
  while (p < bytes.size()) {
    if (bytes[p] == '#') {
      while (p < bytes.size() && bytes[p] != '\n') ++p;
      // Steps over the LF. When the comment runs to the end of the buffer, `p` lands one past its
      // size, which the loop's `<` still ends properly.
      ++p;
      continue;
    }
    // The first line that starts with neither '#' nor a space decides. A bare LF is such a line,
    // so it ends the search with false, while a space followed by LF is skipped.
    if (bytes[p] != ' ') return version_line_at(bytes, p);
    if (!skip_blank_line(bytes, p)) return false;
  }
  // Comments and lines of spaces filled all the probed bytes, so no version line was found.
  return false;
}

bool is_vmdk(Probe bytes) {
  return holds(bytes, 0, layout::VMDK4_MAGIC) || holds(bytes, 0, layout::VMDK3_MAGIC) || vmdk_text_probe(bytes);
}

// The tests run in order and the first match wins. A magic with the wrong version does not end the
// search: LUKS version 2 falls through to the later tests. The fixed offsets need no bounds check,
// as the Probe type guarantees FORMAT_PROBE_SIZE bytes.
ContainerFormat probe(Probe bytes) {
  if (holds(bytes, 0, layout::QCOW2_MAGIC) && be32(bytes, layout::QCOW2_VERSION) >= 2) return ContainerFormat::qcow2;
  if (holds(bytes, 0, layout::LUKS_MAGIC) && be16(bytes, layout::LUKS_VERSION) == layout::LUKS_VERSION_1) {
    return ContainerFormat::luks;
  }
  if (holds(bytes, 0, layout::VHDX_SIGNATURE)) return ContainerFormat::vhdx;
  if (holds(bytes, 0, layout::VHD_COOKIE)) return ContainerFormat::dynamic_vhd;
  if (is_vmdk(bytes)) return ContainerFormat::vmdk;
  if (le32(bytes, layout::VDI_SIGNATURE) == layout::VDI_SIGNATURE_VALUE) return ContainerFormat::vdi;
  return ContainerFormat::none;
}

struct Driver {
  std::string_view name;
  ContainerFormat format;
};
// Read in both directions, by format and by name, so each format and each name must stand here
// just once; with a duplicate, the first entry would win.
constexpr std::array<Driver, 7> DRIVERS = {{{"raw", ContainerFormat::none},
                                            {"qcow2", ContainerFormat::qcow2},
                                            {"vdi", ContainerFormat::vdi},
                                            {"vmdk", ContainerFormat::vmdk},
                                            {"vpc", ContainerFormat::dynamic_vhd},
                                            {"vhdx", ContainerFormat::vhdx},
                                            {"luks", ContainerFormat::luks}}};

}  // namespace

// Copies into a zeroed buffer of the full probe size, so a 100-byte file is probed as its 100
// bytes and 1948 zeros. Bytes past FORMAT_PROBE_SIZE are ignored.
ContainerFormat container_format(std::span<const std::uint8_t> first) {
  if (first.empty()) return ContainerFormat::none;
  std::array<std::uint8_t, FORMAT_PROBE_SIZE> padded{};
  std::copy_n(first.begin(), std::min(first.size(), padded.size()), padded.begin());
  return probe(padded);
}

// These are spellings for people and differ from QEMU's driver names ("VDI" here, "vdi" there), so
// they must not be passed to format_of_driver.
std::string_view container_format_name(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::none:
      return "raw";
    case ContainerFormat::qcow2:
      return "qcow2";
    case ContainerFormat::vdi:
      return "VDI";
    case ContainerFormat::vmdk:
      return "VMDK";
    case ContainerFormat::dynamic_vhd:
      return "dynamic VHD";
    case ContainerFormat::vhdx:
      return "VHDX";
    case ContainerFormat::luks:
      return "LUKS";
  }
  // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new format has no name here.
  return "raw";
}

std::string_view qemu_driver_name(ContainerFormat format) {
  for (const Driver& driver : DRIVERS) {
    if (driver.format == format) return driver.name;
  }
  // A format added to the enumeration but not to DRIVERS would end up here as "raw".
  return "raw";
}

// The match is exact and case-sensitive: "vpc" gives dynamic_vhd, "VPC" gives false. On false
// `format` keeps its former value.
bool format_of_driver(std::string_view driver, ContainerFormat& format) {
  for (const Driver& known : DRIVERS) {
    if (known.name == driver) {
      format = known.format;
      return true;
    }
  }
  return false;
}

std::string_view container_cause_text(ContainerCause cause) {
  switch (cause) {
    case ContainerCause::none:
      return "no fault";
    case ContainerCause::read_failed:
      return "the image could not be read";
    case ContainerCause::short_header:
      return "the header ends early";
    case ContainerCause::bad_header:
      return "the header is damaged";
    case ContainerCause::encrypted:
      return "the image is encrypted";
    case ContainerCause::unsupported:
      return "QEMU does not open such an image";
    case ContainerCause::too_many_extents:
      return "the descriptor lists too many extents";
    case ContainerCause::name_too_long:
      return "a file name in the image is too long";
    case ContainerCause::descriptor_too_large:
      return "the descriptor is too large";
  }
  return "no fault";
}

}  // namespace zaruz
