/*
 * Opens a disk image through the store's file calls, settles on one file in it, and records that
 * file, a copy of its directory entry and the map of its data, then reads its head into the
 * caller's buffer. The file is the one the caller names or, without a name, the sole match of a
 * search. Each step builds on the one before, and the first failure ends the load with its cause.
 */
#include "options_store/image_target.h"

#include <algorithm>
#include <cerrno>

namespace zaruz {
namespace {

// The image reader's view of the open image: reads through the store's file seam.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(FileApi& files, int fd, std::uint64_t size) : files_(files), fd_(fd), size_(size) {}
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (offset >= size_) return 0;
    const ssize_t got = files_.pread(fd_, buffer, count, static_cast<off_t>(offset));
    // The error travels as a negative errno, so one return value carries either a byte count or a
    // cause.
    return got < 0 ? -errno : static_cast<long>(got);
  }
  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  FileApi& files_;
  int fd_;
  std::uint64_t size_;
};

InnerLoad refused(const ImageError& error) { return {InnerStatus::refused, error}; }

InnerLoad find_the_one(DiskImage& image, InnerTarget& out) {
  InnerFiles found;
  if (const ImageError searched = image.find_vz_exe(found); !searched.ok()) return refused(searched);
  if (found.total == 0) return {InnerStatus::none_found, {}};
  if (found.total > 1) {
    ImageFindings& findings = out.findings;
    findings.count = found.count;
    findings.total = found.total;
    for (std::size_t i = 0; i < found.count; ++i) {
      const std::string_view path = found.files[i].path();
      // Copied out because `found` ends with this function; `length` bounds the text, as no
      // terminator is written here.
      std::copy(path.begin(), path.end(), findings.paths[i].text.data());
      findings.paths[i].length = path.size();
    }
    return {InnerStatus::several_found, {}};
  }
  out.file = found.files[0];
  return {};
}

}  // namespace

InnerLoad load_inner_file(FileApi& files, int fd, std::uint64_t size, const char* inner, std::span<std::uint8_t> head,
                          InnerTarget& out) {
  out = {};
  DescriptorSource source(files, fd, size);
  DiskImage image(source);
  if (ImageError opened = image.open(); !opened.ok()) {
    // What the disk holds instead, for the refusal: its first partition that is no
    // extended one.
    if (opened.cause == ImageCause::no_fat_drive && opened.detail.empty()) {
      for (const Partition& partition : image.partitions()) {
        // 0x05 and 0x0F are the MBR types of an extended partition, a mere container for others:
        // with types 0x05 and 0x83, both without a letter, the detail names 0x83.
        if (partition.letter == 0 && partition.type != 0x05 && partition.type != 0x0F) {
          opened.detail = partition_type_name(partition.type);
          break;
        }
      }
    }
    return refused(opened);
  }
  if (inner == nullptr) {
    if (const InnerLoad chosen = find_the_one(image, out); chosen.status != InnerStatus::loaded) return chosen;
  } else if (const ImageError resolved = image.resolve(inner, out.file); !resolved.ok()) {
    return refused(resolved);
  }
  TargetLayout& layout = out.layout;
  // The directory entry as it is now: the bytes that the check before a save compares.
  TargetLayout::Guard& entry = layout.guards[0];
  entry.offset = out.file.entry_offset;
  if (const ImageError read = image.read_exact(entry.offset, entry.bytes.data(), entry.bytes.size()); !read.ok())
    return refused(read);
  // Counted only after its bytes are read, so a failed read leaves no guard in force.
  layout.guard_count = 1;
  // The map comes before the head, which is read through it.
  if (const ImageError mapped = image.map_file(out.file, layout.map); !mapped.ok()) return refused(mapped);
  if (const ImageError read = image.read_head(layout.map, head); !read.ok()) return refused(read);
  return {};
}

}  // namespace zaruz
