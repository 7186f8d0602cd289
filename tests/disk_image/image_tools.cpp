/*
 * Makes the disk images that the tests open, and works out by other means than the reader what it
 * should find in them. Files on disk are made by shell commands; minfo's report becomes a
 * ToolLayout and mshowfat's a list of clusters, and tool_ranges joins the two into byte ranges to
 * hold against the reader's map. The FAT entry functions build on read_bytes and write_bytes,
 * which need the image file to exist. FatBuilder and partitioned work on byte vectors alone, so
 * their images can carry any wrong value a test wants.
 */
#include "image_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zaruz::testing {

// Logs the request before any check, so reads past the end and failed ones are counted too. The
// end check comes before the failure check: a read at or past the end gives 0 even when a failure
// is set.
long MemorySource::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  reads.emplace_back(offset, count);
  if (offset >= bytes_.size()) return 0;
  // Tells whether fail_from lies in [offset, offset + count) without a sum that could overflow.
  // For offset 512 and count 512, a fail_from of 1000 gives 488 < 512 and fails; 1024 gives 512
  // and passes.
  if (fail_errno != 0 && offset <= fail_from && fail_from - offset < count) return -fail_errno;
  const std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return static_cast<long>(n);
}

// A constructor cannot use gtest's ASSERT macros, so a failed open is reported and the object
// lives on with size 0. O_CLOEXEC keeps the descriptor out of the shells that run and output_of
// start.
FileSource::FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat status {};
  EXPECT_GE(fd_, 0) << path;
  if (fd_ >= 0 && ::fstat(fd_, &status) == 0) size_ = static_cast<std::uint64_t>(status.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

long FileSource::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  // pread takes its own offset and leaves the file position alone, so reads may come in any order.
  // Errors come back as a negative errno, as in MemorySource.
  const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
  return got < 0 ? -errno : static_cast<long>(got);
}

void run(const std::string& command, bool may_fail) {
  // The variable is set for the first command of the string, so an mtools command has to stand
  // first in it.
  const std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
  const int status = std::system(full.c_str());
  if (!may_fail) {
    // A fatal failure returns from this function alone; the caller still goes on to its next
    // command.
    ASSERT_EQ(status, 0) << command;
  }
}

std::vector<std::uint8_t> output_of(const std::string& command) {
  const std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " 2>/dev/null";
  std::FILE* pipe = ::popen(full.c_str(), "r");
  std::vector<std::uint8_t> bytes;
  if (pipe == nullptr) {
    ADD_FAILURE() << command;
    return bytes;
  }
  std::uint8_t buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // The status is known once the pipe is closed. On a failure the bytes read so far are still
  // returned.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return bytes;
}

std::vector<std::uint8_t> read_bytes(const std::string& path, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  // A short read fails the test, yet the vector keeps `count` bytes, with zeros where nothing was
  // read.
  EXPECT_EQ(got, static_cast<ssize_t>(count)) << path;
  ::close(fd);
  return bytes;
}

// Sector 2048 of disk.img gives "disk.img@@1048576".
std::string at(const std::string& image, std::uint64_t sector) { return image + "@@" + std::to_string(sector * 512); }

void make_partitioned_disk(const std::string& image) {
  using namespace partitioned_disk;
  run("truncate -s 80M " + image);
  // The last two rows are the logical partitions and lie inside the extended one, sectors 34816 to
  // 75775. Each starts 2048 sectors after the place of its own table: 36864 - 2048 = 34816 and
  // 55296 - 2048 = 53248. The rows must agree with the P constants.
  run("printf 'label: dos\\n"
      "start=2048, size=32768, type=6\\n"
      "start=34816, size=40960, type=5\\n"
      "start=75776, size=81920, type=c\\n"
      "start=157696, size=4096, type=83\\n"
      "start=36864, size=16384, type=6\\n"
      "start=55296, size=16384, type=1\\n' | sfdisk -q " +
      image);
  // mkfs.fat takes the offset in sectors but the size in blocks of 1024 bytes, so 16384 here is
  // the 32768 sectors of the table's row.
  run("mkfs.fat -F 16 --offset " + std::to_string(P1) + " " + image + " 16384");
  run("mkfs.fat -F 16 -s 1 --offset " + std::to_string(P5) + " " + image + " 8192");
  run("mkfs.fat -F 12 --offset " + std::to_string(P6) + " " + image + " 8192");
  // One sector per cluster gives this volume of 81920 sectors more than the 65525 clusters that
  // FAT32 needs.
  run("mkfs.fat -F 32 -s 1 --offset " + std::to_string(P3) + " " + image + " 40960");
}

namespace {

// The number that follows `label` in minfo's report, or 0.
std::uint64_t minfo_field(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  // stoull stops at the first character that is no digit, so the label has to end right before the
  // number. The first match in the report counts.
  return at == std::string::npos ? 0 : std::stoull(report.substr(at + label.size()));
}

// The clusters of mshowfat's "<2-5> <9>" in chain order.
std::vector<std::uint64_t> mshowfat_clusters(const std::string& report) {
  std::vector<std::uint64_t> clusters;
  for (std::size_t open = report.find('<'); open != std::string::npos; open = report.find('<', open + 1)) {
    const std::size_t close = report.find('>', open);
    const std::string run = report.substr(open + 1, close - open - 1);
    const std::size_t dash = run.find('-');
    // Without a dash, substr(0, npos) takes the whole run, and first and last are the same
    // cluster. "<2-5> <9>" gives 2, 3, 4, 5, 9.
    const std::uint64_t first = std::stoull(run.substr(0, dash));
    const std::uint64_t last = dash == std::string::npos ? first : std::stoull(run.substr(dash + 1));
    for (std::uint64_t c = first; c <= last; ++c) clusters.push_back(c);
  }
  return clusters;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

ToolLayout tool_layout(const std::string& image, std::uint64_t sector) {
  const std::string info = text_of(output_of("minfo -i " + at(image, sector)));
  ToolLayout layout;
  const std::uint64_t sector_size = minfo_field(info, "sector size: ");
  // A FAT32 drive has 0 in the 16-bit field and its length under "Big fatlen="; on the others that
  // label is missing and reads as 0. The larger of the two is the real length.
  layout.fat_bytes = std::max(minfo_field(info, "sectors per fat: "), minfo_field(info, "Big fatlen=")) * sector_size;
  layout.fat_count = static_cast<std::uint32_t>(minfo_field(info, "fats: "));
  layout.fat_offset = sector * 512 + minfo_field(info, "reserved (boot) sectors: ") * sector_size;
  const std::uint64_t root_bytes = minfo_field(info, "max available root directory slots: ") * 32;
  // The root folder is rounded up to whole sectors. With one reserved sector, two FATs of 9
  // sectors and 224 root slots, that is 512 + 9216 + 7168 = 16896. FAT32 has no fixed root folder,
  // so its data follows the FATs.
  layout.data_offset = layout.fat_offset + layout.fat_count * layout.fat_bytes +
                       (root_bytes + sector_size - 1) / sector_size * sector_size;
  layout.cluster_bytes = minfo_field(info, "cluster size: ") * sector_size;
  layout.fat_bits = static_cast<int>(minfo_field(info, "disk type=\"FAT"));
  return layout;
}

std::vector<std::uint64_t> tool_clusters(const std::string& image, std::uint64_t sector, const std::string& inner) {
  return mshowfat_clusters(text_of(output_of("mshowfat -i " + at(image, sector) + " ::" + inner)));
}

namespace {

// The FAT entry's first byte in copy `copy`, and how many bytes hold it.
std::pair<std::uint64_t, std::size_t> entry_place(const ToolLayout& layout, std::uint32_t copy, std::uint64_t cluster) {
  const std::uint64_t fat = layout.fat_offset + copy * layout.fat_bytes;
  // Two FAT12 entries share three bytes: cluster 2 starts at byte 3 and cluster 3 at byte 4, in
  // the middle of a byte.
  if (layout.fat_bits == 12) return {fat + cluster * 3 / 2, 2};
  return {fat + cluster * static_cast<std::uint64_t>(layout.fat_bits / 8),
          static_cast<std::size_t>(layout.fat_bits / 8)};
}

}  // namespace

std::uint32_t fat_entry_of(const std::string& image, const ToolLayout& layout, std::uint32_t copy,
                           std::uint64_t cluster) {
  const auto [offset, width] = entry_place(layout, copy, cluster);
  const std::vector<std::uint8_t> bytes = read_bytes(image, offset, width);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  // An even cluster has the low 12 bits of the pair, an odd one the high 12. The bytes 03 40 00
  // from byte 3 on read as 3 for cluster 2 and as 4 for cluster 3.
  if (layout.fat_bits == 12) value = (cluster & 1U) != 0 ? value >> 4U : value & 0x0FFFU;
  return value;
}

void set_fat_entry(const std::string& image, const ToolLayout& layout, std::uint32_t copy, std::uint64_t cluster,
                   std::uint32_t value) {
  const auto [offset, width] = entry_place(layout, copy, cluster);
  std::vector<std::uint8_t> bytes = read_bytes(image, offset, width);
  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) stored |= std::uint32_t{bytes[i]} << (8 * i);
  if (layout.fat_bits == 12) {
    // The four bits that belong to the neighbouring entry are kept. Setting cluster 3 to 0xABC
    // over a stored 0x4321 gives 0xABC1. The other FAT copies stay as they were.
    stored = (cluster & 1U) != 0 ? (stored & 0x000FU) | (value << 4U) : (stored & 0xF000U) | (value & 0x0FFFU);
  } else {
    stored = value;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(stored >> (8 * i));
  write_bytes(image, offset, bytes);
}

void write_bytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  // Neither created nor truncated: the bytes around the written ones stay.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::vector<ImageRange> tool_ranges(const std::string& image, std::uint64_t sector, const std::string& inner,
                                    std::uint64_t from, std::uint64_t length) {
  const ToolLayout layout = tool_layout(image, sector);
  const std::vector<std::uint64_t> clusters = tool_clusters(image, sector, inner);
  const std::uint64_t cluster_bytes = layout.cluster_bytes;
  const std::uint64_t data_offset = layout.data_offset;
  std::vector<ImageRange> ranges;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // Cuts the wanted range to the part that cluster i holds. With clusters of 512 bytes, from
    // 1012 and length 48, cluster 0 is skipped, cluster 1 gives 1012 to 1024 and cluster 2 gives
    // 1024 to 1060.
    const std::uint64_t begin = std::max(from, i * cluster_bytes);
    const std::uint64_t end = std::min(from + length, (i + 1) * cluster_bytes);
    if (begin >= end) continue;
    // Cluster numbers start at 2, which is the first one of the data area.
    const std::uint64_t offset = data_offset + (clusters[i] - 2) * cluster_bytes + (begin - i * cluster_bytes);
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset) {
      ranges.back().length += static_cast<std::uint32_t>(end - begin);
    } else {
      ranges.push_back({offset, static_cast<std::uint32_t>(end - begin)});
    }
  }
  return ranges;
}

std::vector<ImageRange> image_ranges(const FileRanges& ranges, std::size_t count) {
  std::vector<ImageRange> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({ranges[i].offset, static_cast<std::uint32_t>(ranges[i].length)});
  return out;
}

void make_floppy_with_vz(const std::string& image, const std::string& file) {
  run("mkfs.fat -C " + image + " 1440");
  run("mmd -i " + image + " ::VZ");
  run("mcopy -i " + image + " " + file + " ::VZ/VZ.EXE");
}

void make_fragmented_volume(const std::string& image, const std::string& file) {
  // 400 KiB are 800 sectors, fewer than the 900 files need, so the copy below runs out of space
  // and may fail. The root folder of 1024 entries keeps the names from running out first.
  run("mkfs.fat -C -r 1024 -s 1 " + image + " 400");
  run("mkdir -p fill && cd fill && for i in $(seq -w 1 900); do head -c 500 /dev/zero > F$i; done");
  run("mcopy -i " + image + " fill/* ::", true);
  // Deletes the odd numbers, some of which were never copied, so this may fail too. What is left
  // between two files is a hole of one cluster.
  run("mdel -i " + image + " $(for i in $(seq -w 1 2 900); do echo ::F$i; done)", true);
  run("mmd -i " + image + " ::VZ");
  run("mcopy -i " + image + " " + file + " ::VZ/VZ.EXE");
}

void expect_map_inside(const DiskImage& image, const InnerFile& file, const FileMap& map) {
  ASSERT_LT(file.volume, image.volumes().size());
  const FatVolume& volume = image.volumes()[file.volume];
  EXPECT_LE(file.entry_offset + 32, image.data_size()) << file.path();
  EXPECT_GE(file.entry_offset, volume.fat_offset + volume.fat_bytes) << file.path();
  EXPECT_LE(file.entry_offset + 32, volume.end) << file.path();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const ImageRange& extent = map.extents[i];
    EXPECT_GT(extent.length, 0U);
    EXPECT_GE(extent.offset, volume.data_offset) << file.path();
    EXPECT_LE(extent.offset + extent.length, volume.end) << file.path();
    EXPECT_LE(extent.offset + extent.length, image.data_size()) << file.path();
    // A map starts at the file's first byte and can break only between clusters, so each extent
    // begins on a cluster boundary.
    EXPECT_EQ((extent.offset - volume.data_offset) % volume.cluster_bytes(), 0U) << file.path();
    for (const std::uint64_t table : image.table_sectors()) {
      EXPECT_TRUE(extent.offset + extent.length <= table || table + 512 <= extent.offset) << file.path();
    }
    total += extent.length;
  }
  EXPECT_EQ(total, map.head_bytes);
  EXPECT_EQ(map.head_bytes, std::min<std::uint64_t>(file.size, INNER_HEAD_SIZE));
}

namespace {

void store16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFFU);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8U) & 0xFFU);
}

void store32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  store16(bytes, at, value & 0xFFFFU);
  store16(bytes, at + 2, value >> 16U);
}

}  // namespace

// Sector 0 is the boot sector, 1 and 2 are the FATs, 3 is the root folder and the data starts at
// sector 4, byte 2048. cluster_offset and entry_offset have this layout built in and do not follow
// later changes to the boot sector's fields.
FatBuilder::FatBuilder() : bytes(SECTORS * 512U) {
  const std::uint8_t jump[] = {0xEB, 0x3C, 0x90, 'Z', 'A', 'R', 'U', 'Z', ' ', ' ', ' '};
  std::copy(std::begin(jump), std::end(jump), bytes.begin());
  store16(bytes, 0x0B, 512);
  bytes[0x0D] = 1;
  store16(bytes, 0x0E, 1);
  bytes[0x10] = 2;
  store16(bytes, 0x11, 16);
  store16(bytes, 0x13, SECTORS);
  bytes[0x15] = 0xF8;
  store16(bytes, 0x16, 1);
  const char label[] = "FAT12   ";
  std::copy(label, label + 8, bytes.begin() + 0x36);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  set_fat(0, 0xFF8);
  set_fat(1, END);
}

void FatBuilder::set_fat(std::uint32_t cluster, std::uint32_t value) {
  for (std::size_t fat = 0; fat < 2; ++fat) {
    // Nothing checks the cluster: up to 340 the entry stays inside its FAT's sector.
    const std::size_t at = 512 * (1 + fat) + cluster * 3 / 2;
    if ((cluster & 1U) != 0) {
      bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0FU) | ((value & 0x0FU) << 4U));
      bytes[at + 1] = static_cast<std::uint8_t>(value >> 4U);
    } else {
      bytes[at] = static_cast<std::uint8_t>(value & 0xFFU);
      bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0U) | ((value >> 8U) & 0x0FU));
    }
  }
}

void FatBuilder::chain(std::initializer_list<std::uint32_t> clusters) {
  const std::uint32_t* previous = nullptr;
  for (const std::uint32_t& cluster : clusters) {
    // {2, 5, 3} sets 2 to 5, 5 to 3 and 3 to END. An empty list changes nothing.
    if (previous != nullptr) set_fat(*previous, cluster);
    previous = &cluster;
  }
  if (previous != nullptr) set_fat(*previous, END);
}

std::size_t FatBuilder::entry_offset(std::uint32_t folder, std::size_t slot) const {
  // Slot 2 of the folder at cluster 5 lies at 3584 + 64 = 3648. A cluster holds 16 slots, and the
  // folder's chain is not followed: entries in a later cluster need that cluster as `folder`.
  return (folder == ROOT ? 1536 : cluster_offset(folder)) + slot * 32;
}

void FatBuilder::entry(std::uint32_t folder, std::size_t slot, const char* name, std::uint8_t attributes,
                       std::uint32_t cluster, std::uint32_t size) {
  const std::size_t at = entry_offset(folder, slot);
  // Copies exactly 11 characters, so the name is padded with blanks and has no dot, as in "VZ
  // EXE".
  std::copy(name, name + 11, bytes.begin() + static_cast<std::ptrdiff_t>(at));
  bytes[at + 11] = attributes;
  store16(bytes, at + 26, cluster);
  store32(bytes, at + 28, size);
}

void FatBuilder::set16(std::size_t at, std::uint16_t value) { store16(bytes, at, value); }

void put_table_entry(std::vector<std::uint8_t>& disk, std::uint64_t sector, std::size_t index, std::uint8_t type,
                     std::uint32_t first_sector, std::uint32_t sectors) {
  const std::size_t table = static_cast<std::size_t>(sector) * 512;
  // Slots 0 to 3 end at byte 510, where the signature starts. The sector numbers are stored as
  // given, with nothing added for a table that is not at sector 0.
  const std::size_t at = table + 446 + index * 16;
  disk[at + 4] = type;
  store32(disk, at + 8, first_sector);
  store32(disk, at + 12, sectors);
  disk[table + 510] = 0x55;
  disk[table + 511] = 0xAA;
}

std::vector<std::uint8_t> partitioned(const std::vector<PartitionPlan>& primary, std::uint32_t at_least_sectors) {
  std::uint64_t sectors = std::max<std::uint32_t>(at_least_sectors, 1);
  for (const PartitionPlan& partition : primary) {
    // Summed in 64 bits, as two 32-bit sector numbers can overflow. Content longer than its entry
    // says makes the disk grow: 6000 bytes at sector 2048 need 12 sectors, so 2060 in all.
    sectors = std::max<std::uint64_t>(sectors, std::uint64_t{partition.first_sector} + partition.sectors);
    sectors = std::max<std::uint64_t>(sectors, partition.first_sector + (partition.content.size() + 511) / 512);
  }
  std::vector<std::uint8_t> disk(static_cast<std::size_t>(sectors) * 512);
  for (std::size_t i = 0; i < primary.size(); ++i) {
    const PartitionPlan& partition = primary[i];
    put_table_entry(disk, 0, i, partition.type, partition.first_sector, partition.sectors);
    std::copy(partition.content.begin(), partition.content.end(),
              disk.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{partition.first_sector} * 512));
  }
  // Needed when `primary` is empty, as no entry has then written the signature.
  disk[510] = 0x55;
  disk[511] = 0xAA;
  return disk;
}

}  // namespace zaruz::testing
