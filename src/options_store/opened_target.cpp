#include "options_store/opened_target.h"

#include <algorithm>
#include <cerrno>

#include "disk_image/disk_image.h"
#include "options_store/inner_file.h"
#include "options_store/plain_file.h"
#include "options_store/read_at.h"

namespace zaruz {

LoadResult read_opened_target(const OpenedTarget& target, TargetContents& out) {
  std::fill(out.head.begin(), out.head.end(), 0);
  const ssize_t total = read_at(target.files, target.fd, out.head, 0);
  if (total < 0) return load_failure(LoadStatus::not_opened, errno);
  const auto bytes_read = static_cast<std::uint32_t>(total);
  const ImageCause kind = first_sector_kind(out.head.first(std::min<std::size_t>(bytes_read, layout::SECTOR_SIZE)));
  if (kind == ImageCause::not_an_image && target.inner == nullptr) return read_plain_file(bytes_read, out);
  if (kind != ImageCause::none) return {LoadStatus::image_refused, 0, damage(kind)};
  return read_inner_file(target, out);
}

}  // namespace zaruz
