/*
 * Sorts a target by its first bytes and passes it to the reader for a container, a plain file or a
 * raw disk image. Both entry points fill the head window first, then share the plain-or-raw
 * decision; only the first also looks for a container format and sets the channel and length.
 */
#include "options_store/opened_target.h"

#include <algorithm>
#include <cerrno>

#include "container_image/container_image.h"
#include "disk_image/disk_image.h"
#include "options_store/container_file.h"
#include "options_store/inner_file.h"
#include "options_store/plain_file.h"
#include "options_store/read_at.h"

namespace zaruz {
namespace {

// The first bytes of the target, into out.head; their count, or -1 with errno.
ssize_t read_head(const OpenedTarget& target, TargetContents& out) {
  std::fill(out.head.begin(), out.head.end(), 0);
  return read_at(target.channel, out.head, 0);
}

// Cut to what was read, so the window's zero padding never counts as file content: a 100-byte file
// gives 100 bytes.
std::span<const std::uint8_t> first_sector(const TargetContents& out, std::uint32_t bytes_read) {
  return std::span<const std::uint8_t>(out.head).first(std::min<std::size_t>(bytes_read, layout::SECTOR_SIZE));
}

// A plain file or a raw disk image, whose first `bytes_read` bytes out.head holds.
LoadResult read_raw_head(const OpenedTarget& target, std::uint32_t bytes_read, TargetContents& out) {
  const ImageCause kind = first_sector_kind(first_sector(out, bytes_read));
  // With an inner path given, a file that is no image falls through to the refusal below.
  if (kind == ImageCause::not_an_image && target.inner == nullptr) return read_plain_file(bytes_read, out);
  if (kind != ImageCause::none) return {LoadStatus::image_refused, 0, damage(kind)};
  return read_inner_file(target, out);
}

}  // namespace

LoadResult read_opened_target(const OpenedTarget& target, TargetContents& out) {
  // Defaults for a target that is read directly, set before any reader runs.
  out.channel = &target.channel;
  out.length = target.size;
  const ssize_t total = read_head(target, out);
  if (total < 0) return load_failure(LoadStatus::not_opened, errno);
  const auto bytes_read = static_cast<std::uint32_t>(total);
  const auto probed =
      std::span<const std::uint8_t>(out.head).first(std::min<std::size_t>(bytes_read, FORMAT_PROBE_SIZE));
  if (const ContainerFormat format = container_format(probed); format != ContainerFormat::none)
    return read_container_file(target, format, out);
  return read_raw_head(target, bytes_read, out);
}

// Leaves out.channel and out.length as the caller set them.
LoadResult read_raw_target(const OpenedTarget& target, TargetContents& out) {
  const ssize_t total = read_head(target, out);
  if (total < 0) return load_failure(LoadStatus::not_opened, errno);
  return read_raw_head(target, static_cast<std::uint32_t>(total), out);
}

}  // namespace zaruz
