// Opens an arbitrary disk image (a compact description that expands to one, see
// sparse_image.h), searches it, resolves what it found, maps and reads each file's
// head and a record's range in it. Properties: a source that never shrinks never
// ends early; every drive lies inside the image and keeps off the partition tables
// and the other drives; every file range lies in its drive's clusters, so never in
// a boot sector, reserved sector, FAT or fixed root folder of any drive, nor in a
// partition table; a head holds min(size, 2500) bytes; a found path resolves to a
// file of that path; a second search finds the same; the guards of a save lie in
// the drive's FATs, and a file said to share clusters is another of the drive.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disk_image/disk_image.h"
#include "sparse_image.h"

namespace {

using namespace zaruz;

void check(bool property) {
  if (!property) std::abort();
}

bool overlaps(std::uint64_t a, std::uint64_t a_length, std::uint64_t b, std::uint64_t b_length) {
  return a < b + b_length && b < a + a_length;
}

void check_volumes(const DiskImage& image) {
  const auto volumes = image.volumes();
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const FatVolume& v = volumes[i];
    check(v.start < v.fat_offset && v.fat_offset + v.fat_bytes <= v.root_offset && v.root_offset <= v.data_offset);
    check(v.data_offset < v.end && v.end <= image.data_size());
    check(v.cluster_count > 0 && v.end - v.data_offset == std::uint64_t{v.cluster_count} * v.cluster_bytes());
    for (std::size_t j = i + 1; j < volumes.size(); ++j)
      check(!overlaps(v.start, v.end - v.start, volumes[j].start, volumes[j].end - volumes[j].start));
    for (const std::uint64_t table : image.table_sectors()) check(!overlaps(v.start, v.end - v.start, table, 512));
  }
}

// Nothing that a save may write lies in any drive's system area or a table.
void check_writable(const DiskImage& image, std::uint64_t offset, std::uint64_t length) {
  check(length > 0 && offset + length <= image.data_size());
  for (const FatVolume& v : image.volumes()) check(!overlaps(offset, length, v.start, v.data_offset - v.start));
  for (const std::uint64_t table : image.table_sectors()) check(!overlaps(offset, length, table, 512));
}

void check_file(DiskImage& image, const InnerFile& file, std::uint32_t record_at) {
  check(file.volume < image.volumes().size());
  const FatVolume& volume = image.volumes()[file.volume];
  check(file.entry_offset >= volume.root_offset && file.entry_offset + 32 <= volume.end);
  check(file.path().size() > 3 && file.path()[0] == volume.letter);

  FileMap map;
  const ImageError mapped = image.map_file(file, map);
  check(mapped.cause != ImageCause::short_image);
  if (!mapped.ok()) {
    check(map.extent_count == 0 && map.head_bytes == 0);
    return;
  }
  check(map.head_bytes == std::min<std::uint64_t>(file.size, INNER_HEAD_SIZE));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const ImageRange& extent = map.extents[i];
    check(extent.offset >= volume.data_offset && extent.offset + extent.length <= volume.end);
    check_writable(image, extent.offset, extent.length);
    if (i > 0) check(map.extents[i - 1].offset + map.extents[i - 1].length != extent.offset);
    total += extent.length;
  }
  check(total == map.head_bytes);

  std::vector<std::uint8_t> head(map.head_bytes);
  const ImageError read = image.read_head(map, head);
  check(read.ok());

  // The guards of a save lie in the drive's FATs; the check for a save names a
  // sharer on the same drive or none.
  DiskImage::ChainEntries chain;
  if (image.chain_entries(file, chain).ok()) {
    for (std::size_t i = 0; i < chain.count; ++i) {
      const ImageRange& range = chain.ranges[i];
      check(range.length >= 2 && range.length <= 32);
      check(range.offset >= volume.first_fat_offset && range.offset + range.length <= volume.root_offset);
    }
  }
  InnerFile sharer;
  const ImageError owned = image.check_sole_owner(file, sharer);
  check(owned.cause != ImageCause::short_image);
  if (!sharer.path().empty()) {
    check(owned.cause == ImageCause::cross_linked && sharer.volume == file.volume);
    check(sharer.entry_offset != file.entry_offset);
  }

  if (std::uint64_t{record_at} + 48 > map.head_bytes) return;
  FileRanges record;
  const std::size_t count = file_ranges(map, record_at, 48, record);
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    check(record[i].head_offset == record_at + length);
    check_writable(image, record[i].offset, record[i].length);
    length += record[i].length;
  }
  check(length == 48U);
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::SparseImage source(data, size);
  DiskImage image(source);
  const ImageError opened = image.open();
  check(opened.cause != ImageCause::short_image);
  if (!opened.ok()) return 0;
  check(!image.volumes().empty());
  check(image.data_size() <= source.size());
  check_volumes(image);
  // The record's place in the head comes from the input too.
  const auto record_at = static_cast<std::uint32_t>(size > 5 ? (data[size - 1] | (data[size - 2] << 8)) % 2600 : 0);

  InnerFiles found;
  const ImageError searched = image.find_vz_exe(found);
  check(searched.cause != ImageCause::short_image);
  if (!searched.ok()) return 0;
  check(found.count == std::min(found.total, MAX_MATCHES));
  InnerFiles again;
  check(image.find_vz_exe(again).ok() && again.count == found.count && again.total == found.total);
  for (std::size_t i = 0; i < found.count; ++i) {
    const InnerFile& file = found.files[i];
    check(again.files[i].entry_offset == file.entry_offset && again.files[i].path() == file.path());
    check_file(image, file, record_at);
    InnerFile resolved;
    const ImageError result = image.resolve(file.path(), resolved);
    // Two entries of one name in a folder: the path leads to the first. A name
    // with bytes DOS never allows is no path.
    check(result.ok() || result.cause == ImageCause::is_folder || result.cause == ImageCause::not_found ||
          result.cause == ImageCause::bad_path);
    if (!result.ok()) continue;
    check(same_ascii_case_blind(resolved.path(), file.path()));
    check_file(image, resolved, record_at);
  }
  return 0;
}
