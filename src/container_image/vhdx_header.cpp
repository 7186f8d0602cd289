// A VHDX image's region table, metadata table and file parameters, read as QEMU
// 7.2's vhdx_open reads them as far as they bear on other files: QEMU opens none
// besides the image, and refuses a differencing VHDX (one with a parent).
#include <algorithm>
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container {
namespace {

namespace layout = container_layout;

// Finds out whether a VHDX image has a parent, by following offsets from one structure to the
// next. The region table at a fixed place gives the metadata region, the metadata table there
// gives the file parameters, and a bit in those says whether there is a parent. Both tables are
// searched by find_entry, which relies on each entry starting with its GUID. No file names are
// collected: the outcome is success or the first fault met.
bool holds_guid(std::span<const std::uint8_t> entry, const layout::Guid& guid) {
  return std::equal(guid.begin(), guid.end(), entry.begin());
}

// The one entry of a table whose GUID is `guid`: its `entry_size` bytes at `first`
// + i * entry_size, for i below `count`; `found` says whether there is one.
struct TableWalk {
  std::uint64_t first;
  std::size_t count;
  // A reference, so the GUID must outlive the walk.
  const layout::Guid& guid;
  std::string_view twice;  // the fault of a GUID found twice
};
template <std::size_t EntrySize>
ContainerError find_entry(SourceReader& reader, const TableWalk& walk, std::array<std::uint8_t, EntrySize>& entry,
                          bool& found) {
  found = false;
  std::array<std::uint8_t, EntrySize> candidate{};
  // Goes on after a match, because a second entry with the same GUID is a fault and not a choice
  // between two. The callers bound `count` beforehand, which limits the reads.
  for (std::size_t i = 0; i < walk.count; ++i) {
    const ContainerError error = reader.read_small(walk.first + i * EntrySize, candidate);
    if (!error.ok()) return error;
    if (!holds_guid(candidate, walk.guid)) continue;
    if (found) return fault(ContainerCause::bad_header, walk.twice);
    found = true;
    // Copied out because the next pass reads over `candidate`. When nothing matches, `entry` keeps
    // what the caller put in it.
    entry = candidate;
  }
  return {};
}

ContainerError find_metadata_region(SourceReader& reader, std::uint64_t& metadata) {
  std::array<std::uint8_t, layout::VHDX_REGION_HEADER_SIZE> header{};
  ContainerError error = reader.read(layout::VHDX_REGION_TABLE, header);
  if (!error.ok()) return error;
  if (!holds(header, 0, layout::VHDX_REGION_SIGNATURE)) {
    return fault(ContainerCause::bad_header, "a VHDX region table without its signature");
  }
  const std::uint32_t count = le32(header, layout::VHDX_REGION_ENTRY_COUNT);
  if (count > layout::VHDX_MAX_REGION_ENTRIES) {
    return fault(ContainerCause::bad_header, "a VHDX region table of more than 2047 entries");
  }
  std::array<std::uint8_t, layout::VHDX_REGION_ENTRY_SIZE> entry{};
  bool found = false;
  error = find_entry(reader,
                     {layout::VHDX_REGION_TABLE + layout::VHDX_REGION_HEADER_SIZE, count,
                      layout::VHDX_METADATA_REGION_GUID, "a VHDX with two metadata regions"},
                     entry, found);
  if (!error.ok()) return error;
  if (!found) return fault(ContainerCause::bad_header, "a VHDX without a metadata region");
  // Counted from the start of the file, unlike the item offset that find_file_parameters takes
  // from its entry.
  metadata = le64(entry, layout::VHDX_REGION_ENTRY_OFFSET);
  return {};
}

ContainerError find_file_parameters(SourceReader& reader, std::uint64_t metadata, std::uint64_t& parameters) {
  std::array<std::uint8_t, layout::VHDX_METADATA_HEADER_SIZE> header{};
  ContainerError error = reader.read(metadata, header);
  if (!error.ok()) return error;
  if (!holds(header, 0, layout::VHDX_METADATA_SIGNATURE)) {
    return fault(ContainerCause::bad_header, "a VHDX metadata table without its signature");
  }
  const std::size_t count = le16(header, layout::VHDX_METADATA_ENTRY_COUNT);
  // The limit covers the header as well as the entries. With 32 bytes for the header and for each
  // entry, 65504 bytes are left, so 2047 entries fit and 2048 are refused.
  if (count * layout::VHDX_METADATA_ENTRY_SIZE > layout::VHDX_METADATA_TABLE_MAX_SIZE - header.size()) {
    return fault(ContainerCause::bad_header, "a VHDX metadata table past its 64 KiB");
  }
  std::array<std::uint8_t, layout::VHDX_METADATA_ENTRY_SIZE> entry{};
  bool found = false;
  error = find_entry(
      reader,
      {metadata + header.size(), count, layout::VHDX_FILE_PARAMETERS_GUID, "a VHDX with two file parameters items"},
      entry, found);
  if (!error.ok()) return error;
  if (!found) return fault(ContainerCause::bad_header, "a VHDX without its file parameters");
  // The item's offset counts from the start of the metadata region: a region at 0x200000 and an
  // offset of 0x10000 give 0x210000.
  parameters = metadata + le32(entry, layout::VHDX_METADATA_ENTRY_OFFSET);
  return {};
}

}  // namespace

ContainerError read_vhdx(SourceReader& reader) {
  std::uint64_t metadata = 0;
  ContainerError error = find_metadata_region(reader, metadata);
  std::uint64_t parameters = 0;
  if (error.ok()) error = find_file_parameters(reader, metadata, parameters);
  // Just long enough to end with the 32-bit field that holds the parent bit.
  std::array<std::uint8_t, layout::VHDX_PARAMS_DATA_BITS + 4> bytes{};
  if (error.ok()) error = reader.read(parameters, bytes);
  // Catches a failure of any step above, since each later step is skipped once `error` is set;
  // `bytes` holds the parameters only past this point.
  if (!error.ok()) return error;
  // Only the parent bit decides; the field's other bits are ignored.
  if ((le32(bytes, layout::VHDX_PARAMS_DATA_BITS) & layout::VHDX_PARAMS_HAS_PARENT) != 0) {
    return fault(ContainerCause::unsupported, "a differencing VHDX");
  }
  return {};
}

}  // namespace zaruz::container
