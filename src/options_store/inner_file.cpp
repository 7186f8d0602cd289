#include "options_store/inner_file.h"

#include <algorithm>
#include <cerrno>

#include "disk_image/disk_image.h"
#include "disk_image/partition_types.h"
#include "options_store/channel_source.h"

namespace zaruz {
namespace {

constexpr std::string_view INNER_SEPARATOR = "::";

LoadResult refused(const ImageError& error) { return {LoadStatus::image_refused, error.error, error}; }

void show_inner(TargetName& shown, std::string_view inner) {
  if (shown.room() < INNER_SEPARATOR.size() + inner.size()) return;
  shown.append(INNER_SEPARATOR);
  shown.append(inner);
}

// What the disk holds instead, for the refusal of one without a FAT drive: its
// first partition that is no extended one.
ImageError with_what_it_holds(ImageError error, const DiskImage& image) {
  if (error.cause != ImageCause::no_fat_drive || !error.detail.empty()) return error;
  for (const Partition& partition : image.partitions()) {
    if (partition.letter == 0 && !is_extended_type(partition.type)) {
      error.detail = partition_type_name(partition.type);
      break;
    }
  }
  return error;
}

// The file that the load takes, as out.found.files[0].
LoadResult find_the_file(DiskImage& image, const char* inner, TargetContents& out) {
  InnerFiles& found = out.found;
  found = {};
  out.elsewhere = {};
  if (inner != nullptr) {
    if (const ImageError resolved = image.resolve(inner, found.files[0]); !resolved.ok()) {
      if (resolved.cause == ImageCause::not_found) image.find_on_other_drives(inner, out.elsewhere);
      return refused(resolved);
    }
    found.count = found.total = 1;
    return LOADED;
  }
  if (const ImageError searched = image.find_vz_exe(found); !searched.ok()) return refused(searched);
  if (found.total == 0) return load_failure(LoadStatus::not_in_image);
  if (found.total > 1) return load_failure(LoadStatus::several_in_image);
  return LOADED;
}

// The bytes at `range` as they are now, which the checks of a save compare.
ImageError keep_guard(DiskImage& image, TargetLayout::GuardKind kind, const ImageRange& range, TargetLayout& layout) {
  TargetLayout::Guard& guard = layout.guards[layout.guard_count++];
  guard.kind = kind;
  guard.offset = range.offset;
  guard.length = std::min<std::size_t>(range.length, guard.bytes.size());
  return image.read_exact(guard.offset, guard.bytes.data(), guard.length);
}

// The file's directory entry, and the FAT entries that chain the clusters of its head.
ImageError keep_guards(DiskImage& image, const InnerFile& file, TargetLayout& layout) {
  const ImageRange entry{file.entry_offset, layout::DIR_ENTRY_SIZE};
  if (const ImageError kept = keep_guard(image, TargetLayout::GuardKind::directory_entry, entry, layout); !kept.ok())
    return kept;
  DiskImage::ChainEntries chain;
  if (const ImageError found = image.chain_entries(file, chain); !found.ok()) return found;
  for (std::size_t i = 0; i < chain.count; ++i) {
    if (const ImageError kept = keep_guard(image, TargetLayout::GuardKind::cluster_chain, chain.ranges[i], layout);
        !kept.ok())
      return kept;
  }
  return {};
}

LoadResult read_file_head(DiskImage& image, const InnerFile& file, TargetContents& out) {
  out.layout = {};
  if (const ImageError mapped = image.map_file(file, out.layout.map); !mapped.ok()) return refused(mapped);
  if (const ImageError kept = keep_guards(image, file, out.layout); !kept.ok()) return refused(kept);
  if (const ImageError read = image.read_head(out.layout.map, out.head); !read.ok()) return refused(read);
  return LOADED;
}

// What a save needs beyond what a look needs: a file that DOS may write, whose
// clusters are its alone.
LoadResult check_for_saving(DiskImage& image, const InnerFile& file, TargetContents& out) {
  if (file.read_only()) return load_failure(LoadStatus::read_only_in_image);
  if (const ImageError owned = image.check_sole_owner(file, out.sharer); !owned.ok()) return refused(owned);
  return LOADED;
}

}  // namespace

std::optional<InnerPath> split_inner_path(std::string_view path) {
  const std::size_t split = path.rfind(INNER_SEPARATOR);
  if (split == std::string_view::npos) return std::nullopt;
  // Not substr, whose range check would pull in the C++ runtime library.
  const std::size_t inner = split + INNER_SEPARATOR.size();
  return InnerPath{{path.data(), split}, {path.data() + inner, path.size() - inner}};
}

LoadResult read_inner_file(const OpenedTarget& target, TargetContents& out) {
  std::fill(out.head.begin(), out.head.end(), 0);
  ChannelSource source(target.channel, target.size);
  DiskImage image(source);
  if (const ImageError opened = image.open(); !opened.ok()) return refused(with_what_it_holds(opened, image));
  const LoadResult found = find_the_file(image, target.inner, out);
  if (!found.loaded()) {
    if (target.inner != nullptr && is_inner_path_fault(found.image.cause)) show_inner(out.shown, target.inner);
    return found;
  }
  const InnerFile& file = out.found.files[0];
  if (const LoadResult read = read_file_head(image, file, out); !read.loaded()) return read;
  const LoadResult checked = target.access == Access::read_write ? check_for_saving(image, file, out) : LOADED;
  // A file refused for its own mark is named as the image spells it; a damaged image
  // is named alone.
  if (checked.loaded() || checked.status == LoadStatus::read_only_in_image) show_inner(out.shown, file.path());
  return checked;
}

}  // namespace zaruz
