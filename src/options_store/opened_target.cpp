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

LoadResult read_opened_target(const OpenedTarget& target, TargetContents& out) {
  std::fill(out.head.begin(), out.head.end(), 0);
  out.channel = &target.channel;
  const ssize_t total = read_at(target.channel, out.head, 0);
  if (total < 0) return load_failure(LoadStatus::not_opened, errno);
  const auto bytes_read = static_cast<std::uint32_t>(total);
  const auto first = out.head.first(std::min<std::size_t>(bytes_read, layout::SECTOR_SIZE));
  if (const ContainerFormat format = container_format(first); format != ContainerFormat::none)
    return read_container_file(target, format, out);
  return read_raw_target(target, out);
}

LoadResult read_raw_target(const OpenedTarget& target, TargetContents& out) {
  std::fill(out.head.begin(), out.head.end(), 0);
  const ssize_t total = read_at(target.channel, out.head, 0);
  if (total < 0) return load_failure(LoadStatus::not_opened, errno);
  const auto bytes_read = static_cast<std::uint32_t>(total);
  const auto first = out.head.first(std::min<std::size_t>(bytes_read, layout::SECTOR_SIZE));
  const ImageCause kind = first_sector_kind(first);
  if (kind == ImageCause::not_an_image && target.inner == nullptr) return read_plain_file(bytes_read, out);
  if (kind != ImageCause::none) return {LoadStatus::image_refused, 0, damage(kind)};
  return read_inner_file(target, out);
}

}  // namespace zaruz
