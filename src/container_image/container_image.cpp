/*
 * Identifies an image from its first bytes, then hands it to the reader for that format. One
 * SourceReader serves both steps, and the results gather in the caller's ContainerFacts, which is
 * reset first so that it can be reused.
 */
#include "container_image/container_image.h"

#include <array>

#include "container_image/container_reader.h"

namespace zaruz {
namespace {

using container::SourceReader;

// LUKS needs no reader: being recognised is already enough to report it as encrypted.
ContainerError read_format(SourceReader& reader, std::span<const std::uint8_t> first, ContainerFacts& facts) {
  switch (facts.format) {
    case ContainerFormat::none:
      return {};
    case ContainerFormat::qcow2:
      return container::read_qcow2(reader, facts);
    case ContainerFormat::vdi:
      return container::read_vdi(reader);
    case ContainerFormat::vmdk:
      return container::read_vmdk(reader, first, facts);
    case ContainerFormat::dynamic_vhd:
      return container::read_dynamic_vhd(reader);
    case ContainerFormat::vhdx:
      return container::read_vhdx(reader);
    case ContainerFormat::luks:
      return container::fault(ContainerCause::encrypted);
  }
  return {};
}

}  // namespace

ContainerError read_container(ByteSource& source, ContainerFacts& facts) {
  facts.format = ContainerFormat::none;
  facts.named_count = 0;
  SourceReader reader(source);
  std::array<std::uint8_t, FORMAT_PROBE_SIZE> first{};
  std::size_t got = 0;
  // read_some accepts a file shorter than the probe size; read would turn it into short_header.
  ContainerError error = reader.read_some(0, first, got);
  if (!error.ok()) return error;
  const std::span<const std::uint8_t> head(first.data(), got);
  facts.format = container_format(head);
  error = read_format(reader, head, facts);
  // Drops any names added before the failure, while the format stays for the caller's message.
  if (!error.ok()) facts.named_count = 0;
  return error;
}

}  // namespace zaruz
