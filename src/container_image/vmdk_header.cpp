// A VMDK file read as QEMU 7.2's vmdk_open reads it: a sparse file (KDMV or COWD)
// is its own extent, unless a KDMV header of capacity 0 points to a descriptor,
// which QEMU then reads as a descriptor file; a text file is a descriptor file. The
// parent's name and the CIDs come from byte 0x200 of a sparse file and from byte 0
// of a descriptor file.
#include <algorithm>
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container {
namespace {

namespace layout = container_layout;

// The fields of a KDMV header that tell whether it holds a descriptor file.
struct SparseHeader {
  bool kdmv = false;
  std::uint64_t capacity = 0;
  std::uint64_t descriptor_sector = 0;
  [[nodiscard]] bool holds_descriptor() const { return kdmv && capacity == 0 && descriptor_sector != 0; }
};

// The magic of a sparse file, or neither; false in `sparse` for a file of neither.
ContainerError read_sparse_header(SourceReader& reader, bool& sparse, SparseHeader& header) {
  std::array<std::uint8_t, layout::VMDK4_HEADER_SIZE> bytes{};
  std::size_t got = 0;
  const ContainerError error = reader.read_some(0, bytes, got);
  if (!error.ok()) return error;
  if (got < layout::VMDK_MAGIC_SIZE) return fault(ContainerCause::short_header);
  header.kdmv = holds(bytes, 0, layout::VMDK4_MAGIC);
  sparse = header.kdmv || holds(bytes, 0, layout::VMDK3_MAGIC);
  if (!header.kdmv) return {};
  if (got < bytes.size()) return fault(ContainerCause::short_header);
  header.capacity = le64(bytes, layout::VMDK4_CAPACITY);
  header.descriptor_sector = le64(bytes, layout::VMDK4_DESC_OFFSET);
  return {};
}

// The descriptor that a KDMV header of capacity 0 points to, read as a descriptor
// file, whose relative extent names QEMU takes from the sparse file's folder.
ContainerError read_embedded_descriptor(SourceReader& reader, const SparseHeader& header, ContainerFacts& facts) {
  if (header.descriptor_sector > reader.size() / layout::VMDK_SECTOR_SIZE) {
    return fault(ContainerCause::bad_header, "a VMDK descriptor past the file's end");
  }
  vmdk::DescriptorBuffer buffer;
  std::string_view text;
  const ContainerError error =
      vmdk::read_descriptor(reader, header.descriptor_sector * layout::VMDK_SECTOR_SIZE, buffer, text);
  return error.ok() ? vmdk::read_descriptor_file(text, facts) : error;
}

// What QEMU reads at byte 0x200 of a sparse file, whatever its header says.
ContainerError read_sparse_parent(SourceReader& reader, ContainerFacts& facts) {
  std::array<char, layout::VMDK_DESC_SIZE> window;
  std::size_t got = 0;
  const ContainerError error = reader.read_some(
      layout::VMDK_SPARSE_DESC_OFFSET, std::span(reinterpret_cast<std::uint8_t*>(window.data()), window.size()), got);
  if (!error.ok()) return error;
  const auto* const end = std::find(window.data(), window.data() + got, '\0');
  return vmdk::read_parent(std::string_view(window.data(), static_cast<std::size_t>(end - window.data())), facts);
}

ContainerError read_descriptor_file(SourceReader& reader, ContainerFacts& facts) {
  vmdk::DescriptorBuffer buffer;
  std::string_view text;
  ContainerError error = vmdk::read_descriptor(reader, 0, buffer, text);
  if (error.ok()) error = vmdk::read_descriptor_file(text, facts);
  if (error.ok()) error = vmdk::read_parent(text, facts);
  return error;
}

}  // namespace

ContainerError read_vmdk(SourceReader& reader, std::span<const std::uint8_t> first, ContainerFacts& facts) {
  if (!holds(first, 0, layout::VMDK4_MAGIC) && !holds(first, 0, layout::VMDK3_MAGIC)) {
    return read_descriptor_file(reader, facts);
  }
  bool sparse = false;
  SparseHeader header;
  ContainerError error = read_sparse_header(reader, sparse, header);
  if (error.ok() && header.holds_descriptor()) error = read_embedded_descriptor(reader, header, facts);
  return error.ok() ? read_sparse_parent(reader, facts) : error;
}

}  // namespace zaruz::container

namespace zaruz {

ContainerError check_sparse_extent(ByteSource& extent) {
  container::SourceReader reader(extent);
  bool sparse = false;
  container::SparseHeader header;
  const ContainerError error = container::read_sparse_header(reader, sparse, header);
  if (!error.ok()) return error;
  if (!sparse) return container::fault(ContainerCause::bad_header, "a sparse extent that is no VMDK sparse file");
  if (header.holds_descriptor()) {
    return container::fault(ContainerCause::unsupported, "a sparse extent that holds a descriptor of its own");
  }
  return {};
}

}  // namespace zaruz
