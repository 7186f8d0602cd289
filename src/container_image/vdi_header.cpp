// A VDI image's header, checked as QEMU 7.2's vdi_open checks what bears on other
// images: QEMU opens no file besides the image, and refuses one linked to another.
#include <algorithm>
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container {
namespace {

namespace layout = container_layout;

bool is_null_uuid(std::span<const std::uint8_t> header, std::size_t at) {
  const auto uuid = header.subspan(at, layout::VDI_UUID_SIZE);
  return std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

ContainerError read_vdi(SourceReader& reader) {
  std::array<std::uint8_t, layout::VDI_HEADER_SIZE> header{};
  const ContainerError error = reader.read(0, header);
  if (!error.ok()) return error;
  if (le32(header, layout::VDI_VERSION) != layout::VDI_VERSION_1_1) {
    return fault(ContainerCause::unsupported, "a VDI version other than 1.1");
  }
  if (!is_null_uuid(header, layout::VDI_UUID_LINK)) {
    return fault(ContainerCause::unsupported, "a VDI image linked to another");
  }
  if (!is_null_uuid(header, layout::VDI_UUID_PARENT)) {
    return fault(ContainerCause::unsupported, "a differencing VDI");
  }
  return {};
}

}  // namespace zaruz::container
