// A dynamic VHD's footer copy and dynamic disk header, checked as QEMU 7.2's
// vpc_open checks them. QEMU's vpc driver opens no file besides the image: it reads
// a differencing VHD as a dynamic one and never opens its parent.
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container {
namespace {

namespace layout = container_layout;

// The one's complement of the sum of the footer's bytes without its checksum.
std::uint32_t footer_checksum(std::span<const std::uint8_t> footer) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < footer.size(); ++i) {
    if (i < layout::VHD_CHECKSUM || i >= layout::VHD_CHECKSUM + 4) sum += footer[i];
  }
  return ~sum;
}

}  // namespace

ContainerError read_dynamic_vhd(SourceReader& reader) {
  std::array<std::uint8_t, layout::VHD_FOOTER_SIZE> footer{};
  ContainerError error = reader.read(0, footer);
  if (!error.ok()) return error;
  if (footer_checksum(footer) != be32(footer, layout::VHD_CHECKSUM)) {
    return fault(ContainerCause::bad_header, "a VHD footer whose checksum is wrong");
  }
  // QEMU would read the image without the parent's data.
  if (be32(footer, layout::VHD_DISK_TYPE) == layout::VHD_DIFFERENCING) {
    return fault(ContainerCause::unsupported, "a differencing VHD");
  }
  std::array<std::uint8_t, layout::VHD_DYNAMIC_MAGIC.size()> magic{};
  error = reader.read(be64(footer, layout::VHD_DATA_OFFSET), magic);
  if (error.cause == ContainerCause::short_header || (error.ok() && !holds(magic, 0, layout::VHD_DYNAMIC_MAGIC))) {
    return fault(ContainerCause::bad_header, "a dynamic VHD without its dynamic disk header");
  }
  return error;
}

}  // namespace zaruz::container
