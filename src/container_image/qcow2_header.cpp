// A qcow2 image's header, header extensions and backing file name, read as QEMU
// 7.2's qcow2_do_open reads them.
#include <algorithm>
#include <array>

#include "container_image/byte_order.h"
#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container {
namespace {

namespace layout = container_layout;

// Reads the start of a qcow2 image to find the other files it needs: an external data file and a
// backing file. read_header decodes the fixed fields and check_header bounds them. Only then does
// read_extensions walk from the header's end and fill Extensions, from which name_data_file and
// name_backing_file append to the facts. The order matters because the later steps compute limits
// from cluster_size(), which is meaningful only once cluster_bits has passed its range check. The
// first fault ends the read and is returned as it stands.
struct Qcow2Header {
  std::uint32_t version = 0;
  std::uint64_t backing_offset = 0;
  std::uint32_t backing_size = 0;
  std::uint32_t cluster_bits = 0;
  std::uint32_t crypt_method = 0;
  std::uint64_t incompatible = 0;
  std::uint32_t header_length = 0;
  // cluster_bits comes from the image as a full 32-bit number, and a shift of 64 or more is
  // undefined, so call this only after check_header has accepted the range. With cluster_bits 16
  // the cluster is 65536 bytes.
  [[nodiscard]] std::uint64_t cluster_size() const { return std::uint64_t{1} << cluster_bits; }
};

// What the header extensions say, the last of each kind winning, as in QEMU.
struct Extensions {
  // Not NUL-terminated by rule: only the first backing_format_length characters count. A later,
  // shorter name overwrites just the front, so "raw" after "qcow2" leaves "raww2" here with length
  // 3.
  std::array<char, layout::QCOW2_BACKING_FORMAT_ROOM> backing_format{};
  std::size_t backing_format_length = 0;
  // Kept apart from the length so that an extension holding an empty name is told from no
  // extension at all; name_data_file gives them different faults.
  bool names_data_file = false;
  std::uint64_t data_file_offset = 0;
  std::uint32_t data_file_length = 0;
};

ContainerError read_header(SourceReader& reader, Qcow2Header& header) {
  std::array<std::uint8_t, layout::QCOW2_V3_MIN_HEADER_SIZE> bytes{};
  std::size_t got = 0;
  // A version 2 file may end before a version 3 header would, so a short read is accepted here and
  // `got` is tested against each version's own size.
  const ContainerError error = reader.read_some(0, bytes, got);
  if (!error.ok()) return error;
  if (got < layout::QCOW2_V2_HEADER_SIZE) return fault(ContainerCause::short_header);
  header.version = be32(bytes, layout::QCOW2_VERSION);
  if (header.version < 2 || header.version > 3) {
    return fault(ContainerCause::unsupported, "a qcow2 version other than 2 and 3");
  }
  header.backing_offset = be64(bytes, layout::QCOW2_BACKING_FILE_OFFSET);
  header.backing_size = be32(bytes, layout::QCOW2_BACKING_FILE_SIZE);
  header.cluster_bits = be32(bytes, layout::QCOW2_CLUSTER_BITS);
  header.crypt_method = be32(bytes, layout::QCOW2_CRYPT_METHOD);
  // The version 3 fields are left unread, because in version 2 the extensions start at those
  // bytes. `incompatible` stays 0, so the feature check passes and no data file is looked for.
  if (header.version == 2) {
    header.header_length = layout::QCOW2_V2_HEADER_SIZE;
    return {};
  }
  if (got < layout::QCOW2_V3_MIN_HEADER_SIZE) return fault(ContainerCause::short_header);
  header.incompatible = be64(bytes, layout::QCOW2_INCOMPATIBLE_FEATURES);
  header.header_length = be32(bytes, layout::QCOW2_HEADER_LENGTH);
  return {};
}

// The checks of qcow2_do_open that come before it reads the extensions, in its order.
ContainerError check_header(const Qcow2Header& header, std::uint64_t file_size) {
  if (header.cluster_bits < layout::QCOW2_MIN_CLUSTER_BITS || header.cluster_bits > layout::QCOW2_MAX_CLUSTER_BITS) {
    return fault(ContainerCause::bad_header, "a qcow2 cluster size out of QEMU's range");
  }
  if (header.header_length < layout::QCOW2_V2_HEADER_SIZE ||
      (header.version == 3 && header.header_length < layout::QCOW2_V3_MIN_HEADER_SIZE)) {
    return fault(ContainerCause::bad_header, "a qcow2 header shorter than its version's");
  }
  // Keeps the start of the extension walk within the first cluster.
  if (header.header_length > header.cluster_size()) {
    return fault(ContainerCause::bad_header, "a qcow2 header longer than its cluster");
  }
  if (header.header_length > file_size) return fault(ContainerCause::short_header);
  // An offset equal to the cluster size passes, though only a name of 0 bytes fits there. This
  // bound also keeps the subtraction in name_backing_file from wrapping below zero.
  if (header.backing_offset > header.cluster_size()) {
    return fault(ContainerCause::bad_header, "a backing file name past the first cluster");
  }
  if ((header.incompatible & ~layout::QCOW2_INCOMPAT_KNOWN) != 0) {
    return fault(ContainerCause::unsupported, "a qcow2 feature that QEMU does not know");
  }
  if (header.crypt_method != 0) return fault(ContainerCause::encrypted);
  return {};
}

// Stores what one extension says; a magic that is neither of the two kinds is passed over as
// success, so extra extensions do not refuse an image.
ContainerError take_extension(SourceReader& reader, std::uint32_t magic, std::uint64_t offset, std::uint32_t length,
                              Extensions& extensions) {
  if (magic == layout::QCOW2_EXT_BACKING_FORMAT) {
    // Must come before the read, since `length` is the image's own number and sizes the span over
    // `bytes`: 15 passes, 16 is refused.
    if (length >= layout::QCOW2_BACKING_FORMAT_ROOM) {
      return fault(ContainerCause::bad_header, "a backing format name of 16 bytes or more");
    }
    std::array<std::uint8_t, layout::QCOW2_BACKING_FORMAT_ROOM> bytes{};
    const ContainerError error = reader.read_small(offset, std::span(bytes).first(length));
    if (!error.ok()) return error;
    // QEMU keeps it as a C string: it ends at its first NUL.
    const auto end = std::find(bytes.begin(), bytes.begin() + length, 0);
    extensions.backing_format_length = static_cast<std::size_t>(end - bytes.begin());
    std::copy(bytes.begin(), end, extensions.backing_format.begin());
  } else if (magic == layout::QCOW2_EXT_DATA_FILE) {
    // Only the name's place is noted. The name itself is read in name_data_file, and only if the
    // feature bit asks for it.
    extensions.names_data_file = true;
    extensions.data_file_offset = offset;
    extensions.data_file_length = length;
  }
  return {};
}

// qcow2_read_extensions, from the header's end to the backing file name or, when
// there is none, to the end of the first cluster.
ContainerError read_extensions(SourceReader& reader, const Qcow2Header& header, Extensions& extensions) {
  const std::uint64_t end = header.backing_offset != 0 ? header.backing_offset : header.cluster_size();
  std::uint64_t offset = header.header_length;
  // Reaching `end` without an end marker is a normal finish. Each pass moves on by at least the
  // extension's head, so extensions of length 0 cannot stall the walk.
  while (offset < end) {
    std::array<std::uint8_t, layout::QCOW2_EXT_HEADER_SIZE> head{};
    ContainerError error = reader.read_small(offset, head);
    if (!error.ok()) return error;
    const std::uint32_t magic = be32(head, layout::QCOW2_EXT_MAGIC);
    const std::uint32_t length = be32(head, layout::QCOW2_EXT_LENGTH);
    offset += head.size();
    // The first test guards the second: were `offset` already past `end`, `end - offset` would
    // wrap to a huge number and let any length through.
    if (offset > end || length > end - offset) {
      return fault(ContainerCause::bad_header, "a qcow2 header extension past the header's end");
    }
    if (magic == layout::QCOW2_EXT_END) return {};
    error = take_extension(reader, magic, offset, length, extensions);
    if (!error.ok()) return error;
    // Rounds the length up to the alignment: with 8, a length of 5 moves on by 8 and one of 16 by
    // 16. The padding may carry `offset` past `end`, which just ends the loop.
    offset += (std::uint64_t{length} + layout::QCOW2_EXT_ALIGNMENT - 1) / layout::QCOW2_EXT_ALIGNMENT *
              layout::QCOW2_EXT_ALIGNMENT;
  }
  return {};
}

// The name that `length` bytes at `offset` hold, up to their first NUL (QEMU keeps
// names as C strings); `name` views `buffer`, and holds all of it when the name
// goes on past it.
template <std::size_t Room>
ContainerError read_c_string(SourceReader& reader, std::uint64_t offset, std::uint32_t length,
                             std::array<char, Room>& buffer, std::string_view& name) {
  const std::size_t count = std::min<std::size_t>(length, Room);
  const ContainerError error = reader.read(offset, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), count));
  if (!error.ok()) return error;
  // The search stops at `count`, not at the buffer's end, because the callers pass buffers they
  // have not initialised.
  const auto* const end = std::find(buffer.data(), buffer.data() + count, '\0');
  name = std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  return {};
}

// QEMU opens the data file that the extension names only when the incompatible
// feature bit says the image has one.
ContainerError name_data_file(SourceReader& reader, const Qcow2Header& header, const Extensions& extensions,
                              ContainerFacts& facts) {
  if ((header.incompatible & layout::QCOW2_INCOMPAT_DATA_FILE) == 0) return {};
  if (!extensions.names_data_file) {
    return fault(ContainerCause::unsupported, "an external data file that the image does not name");
  }
  // The one byte over the capacity lets an overlong name show itself: read_c_string cuts it to
  // capacity + 1 bytes, which is still past the bound given to add_named.
  std::array<char, NAMED_FILE_CAPACITY + 1> buffer;
  std::string_view name;
  const ContainerError error =
      read_c_string(reader, extensions.data_file_offset, extensions.data_file_length, buffer, name);
  if (!error.ok()) return error;
  if (name.empty()) return fault(ContainerCause::bad_header, "an empty external data file name");
  return add_named(facts, NamedFileRole::data_file, name, {NAMED_FILE_CAPACITY, {}});
}

ContainerError name_backing_file(SourceReader& reader, const Qcow2Header& header, const Extensions& extensions,
                                 ContainerFacts& facts) {
  if (header.backing_offset == 0) return {};
  if (header.backing_size > layout::QCOW2_MAX_BACKING_NAME) {
    return fault(ContainerCause::name_too_long, "a backing file name past QEMU's 1023 bytes");
  }
  // In a 65536-byte cluster, a name at 65500 has 36 bytes left, so a size of 37 is refused.
  if (header.backing_size > header.cluster_size() - header.backing_offset) {
    return fault(ContainerCause::bad_header, "a backing file name past the first cluster");
  }
  // The size check above means that read_c_string never has to cut a name to fit here.
  std::array<char, layout::QCOW2_MAX_BACKING_NAME> buffer;
  std::string_view name;
  const ContainerError error = read_c_string(reader, header.backing_offset, header.backing_size, buffer, name);
  if (!error.ok()) return error;
  // An empty name is no backing file.
  if (name.empty()) return {};
  // Empty when the image has no backing format extension.
  const std::string_view format(extensions.backing_format.data(), extensions.backing_format_length);
  return add_named(facts, NamedFileRole::backing, name, {}, format);
}

}  // namespace

ContainerError read_qcow2(SourceReader& reader, ContainerFacts& facts) {
  Qcow2Header header;
  ContainerError error = read_header(reader, header);
  if (error.ok()) error = check_header(header, reader.size());
  Extensions extensions;
  if (error.ok()) error = read_extensions(reader, header, extensions);
  // The data file goes first, so it is already in `facts` if naming the backing file then fails.
  if (error.ok()) error = name_data_file(reader, header, extensions, facts);
  if (error.ok()) error = name_backing_file(reader, header, extensions, facts);
  return error;
}

}  // namespace zaruz::container
