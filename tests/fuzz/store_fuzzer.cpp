// Loads a target of arbitrary bytes and size through an in-memory file, searches it,
// stores arbitrary fields and saves. Properties: the window never holds more than
// the bytes read; a block found lies wholly inside them, after the lowest marker;
// a save changes no byte outside the fields stored, and never the file's length. A
// target whose first sector makes it a disk image or another format loads only as
// an image, and its save changes only the image bytes that its layout maps the
// fields stored to.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "disk_image/disk_image.h"
#include "options_store/options_store.h"

namespace {

using namespace zaruz;

// The methods of MemoryFileApi ignore the descriptor they are given, so the value only has to pass
// for a successful open.
constexpr int FD = 3;

// Holds one whole file in a vector. Locks, syncs and closes succeed without doing anything, so the
// pread and pwrite calls alone decide what a load sees and what a save changes.
class MemoryFileApi final : public FileApi {
 public:
  explicit MemoryFileApi(std::vector<std::uint8_t> bytes, std::size_t largest_read)
      : bytes_(std::move(bytes)), largest_read_(largest_read) {}

  int open(const char*, int) override { return FD; }
  int stat(const char*, struct stat* status) override { return fstat(FD, status); }
  int fstat(int, struct stat* status) override {
    *status = {};
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    // Since stat forwards to fstat, a path and an open descriptor report the same inode and size,
    // as they would for a file nobody replaced between the two calls.
    status->st_ino = 7;
    status->st_size = static_cast<off_t>(bytes_.size());
    return 0;
  }
  int flock(int, int) override { return 0; }
  int fcntl(int, int, int) override { return 0; }
  int fcntl_lock(int, int, struct flock*) override { return 0; }
  ssize_t read(int, void*, std::size_t) override { return 0; }
  ssize_t pread(int, void* buffer, std::size_t count, off_t offset) override {
    const auto at = static_cast<std::size_t>(offset);
    // Past the end this answers 0, as a real file does, and it keeps the subtraction below from
    // wrapping.
    if (at >= bytes_.size()) return 0;
    // Reads may come up short, so a caller has to loop. With 1000 bytes and a largest read of 300,
    // a request for 4096 bytes gets 300 at offset 0 and 100 at offset 900.
    const std::size_t n = std::min({count, bytes_.size() - at, largest_read_});
    std::memcpy(buffer, bytes_.data() + at, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t pwrite(int, const void* buffer, std::size_t count, off_t offset) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at + count > bytes_.size()) std::abort();  // a save must never grow the file
    std::memcpy(bytes_.data() + at, buffer, count);
    return static_cast<ssize_t>(count);
  }
  int fsync(int) override { return 0; }
  int close(int) override { return 0; }
  int block_device_size(int, std::uint64_t*) override {
    // ENOTTY is what a device ioctl gives on a regular file, which agrees with the S_IFREG mode
    // that fstat reports.
    errno = ENOTTY;
    return -1;
  }
  int block_device_read_only(int, int*) override {
    errno = ENOTTY;
    return -1;
  }
  bool list_directory(const char*, EntryVisitor, void*) override { return false; }

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t largest_read_;
};

// A store picks its field by index here. The table has 9 entries, so indexes 0 to 8 name a field
// and 9 onwards name area colors, starting with area 0.
constexpr BlockField FIELDS[] = {ARCHIVE_MARK, FIRST_HARD_DRIVE,   SECOND_HARD_DRIVE, SORT_METHOD, SORT_DESCENDING,
                                 NOVICE_MENU,  MONO_TOP_ATTRIBUTE, TIME_DISPLAY,      TIME_LENGTH};

void check(bool property) {
  if (!property) std::abort();
}

// A plain search that the result of find_options_block is compared with. The marker must lie
// wholly within both the file and the window; adding on the left of the comparison, rather than
// subtracting from limit, keeps a file shorter than the marker from wrapping.
std::size_t lowest_marker(const std::vector<std::uint8_t>& bytes) {
  const std::size_t limit = std::min(bytes.size(), WINDOW_SIZE);
  for (std::size_t p = 0; p + OPTIONS_SIGNATURE.size() <= limit && p < WINDOW_SIZE - 12; ++p) {
    if (std::equal(OPTIONS_SIGNATURE.begin(), OPTIONS_SIGNATURE.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p)))
      return p;
  }
  // Callers must test for this value before adding to it, since SIZE_MAX + 12 wraps round to 11.
  return SIZE_MAX;
}

using Stores = std::vector<std::pair<std::size_t, std::uint16_t>>;

// The window offsets of the bytes that `stores` set.
std::set<std::size_t> store_fields(OptionsStore& store, const Stores& stores) {
  // Being a set, it takes repeated stores to one field without counting them twice.
  std::set<std::size_t> stored_offsets;
  // The offset has meaning only once find_options_block has succeeded, so that call must come
  // first.
  const std::size_t at = store.window().block_offset;
  OptionsBlock block = store.options_block();
  for (const auto& [which, value] : stores) {
    if (which < std::size(FIELDS)) {
      block.store(FIELDS[which], value);
      for (std::uint8_t b = 0; b < FIELDS[which].width; ++b) stored_offsets.insert(at + FIELDS[which].offset + b);
    } else {
      block.store_area_color(which - std::size(FIELDS), static_cast<std::uint8_t>(value));
      // For example, index 11 is area 2, whose byte lies at the block's offset +
      // AREA_COLORS_OFFSET + 2. Only the low byte of the value is stored.
      stored_offsets.insert(at + AREA_COLORS_OFFSET + which - std::size(FIELDS));
    }
  }
  return stored_offsets;
}

// Checks a save whose target lies within a disk image. Stored fields are known by window offset
// but the saved bytes by image offset, so a map built from the file's ranges translates between
// the two.
int save_through_image(OptionsStore& store, const MemoryFileApi& files, const std::vector<std::uint8_t>& original,
                       const Stores& stores) {
  check(store.window().bytes_read <= WINDOW_SIZE);
  if (!store.find_options_block()) return 0;
  const std::set<std::size_t> stored_offsets = store_fields(store, stores);
  // Each image byte of the block, with the window offset that it holds.
  std::map<std::size_t, std::size_t> window_offset_of;
  FileRanges ranges;
  // The block may be split over several ranges of the image when the file's clusters are not
  // adjacent.
  const std::size_t count = file_ranges(store.layout().map, store.window().block_offset, OPTIONS_BLOCK_SIZE, ranges);
  std::size_t mapped = 0;
  for (std::size_t r = 0; r < count; ++r) {
    // No range may touch the image's first sector, and each must end within the image.
    check(ranges[r].offset >= 512 && ranges[r].offset + ranges[r].length <= original.size());
    for (std::size_t j = 0; j < ranges[r].length; ++j)
      window_offset_of[ranges[r].offset + j] = ranges[r].head_offset + j;
    mapped += ranges[r].length;
  }
  // The ranges must cover the block exactly, or the map would lack some of its bytes.
  check(mapped == OPTIONS_BLOCK_SIZE);
  check(store.save_target().saved());
  const auto& saved = files.bytes();
  check(saved.size() == original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // The test runs one way only: a store of the value already present leaves its byte unchanged,
    // so a stored byte need not differ.
    if (saved[i] == original[i]) continue;
    const auto found = window_offset_of.find(i);
    check(found != window_offset_of.end() && stored_offsets.count(found->second) == 1);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The range starts at 1 because a read of 0 bytes would look like the end of the file.
  const std::size_t largest_read = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::size_t edits = input.ConsumeIntegralInRange<std::size_t>(0, 16);
  std::vector<std::pair<std::size_t, std::uint16_t>> stores;
  for (std::size_t i = 0; i < edits; ++i) {
    // The range includes both ends, so the last index is the last area color.
    stores.emplace_back(input.ConsumeIntegralInRange<std::size_t>(0, std::size(FIELDS) + AREA_COUNT - 1),
                        input.ConsumeIntegral<std::uint16_t>());
  }
  // FuzzedDataProvider takes integers from the end of the input, so the target's bytes stand at
  // the front of a seed and the control values behind them.
  const std::vector<std::uint8_t> original = input.ConsumeRemainingBytes<std::uint8_t>();

  // The file works on its own copy, which leaves the original for comparison after the save.
  MemoryFileApi files(original, largest_read);
  OptionsStore store(files);
  const LoadResult load = store.load_target("vz.exe");
  // The expected kind is worked out from the raw bytes, apart from the load. The length is clamped
  // because first() must not ask for more than the span holds.
  const ImageCause kind = first_sector_kind(std::span(original).first(std::min<std::size_t>(original.size(), 512)));
  const TargetWindow& window = store.window();
  // An image that only QEMU reads needs a disk server, and this store has none: its
  // chain is checked, or it is refused as needing one, and nothing is written.
  if (container_format(std::span(original).first(std::min(original.size(), FORMAT_PROBE_SIZE))) !=
      ContainerFormat::none) {
    // This case has to come before the disk image branch, whose accepted statuses include neither
    // of these two.
    check(load.status == LoadStatus::chain_refused || load.status == LoadStatus::server_missing);
    check(files.bytes() == original);
    return 0;
  }
  if (kind != ImageCause::not_an_image) {
    check(load.status == LoadStatus::loaded || load.status == LoadStatus::not_in_image ||
          load.status == LoadStatus::several_in_image || load.status == LoadStatus::image_refused);
    // Only a first sector judged to be a readable image may end in a load; any other cause must
    // lead to one of the refusals.
    check(load.status != LoadStatus::loaded || kind == ImageCause::none);
    return load.status == LoadStatus::loaded ? save_through_image(store, files, original, stores) : 0;
  }
  check(load.status == LoadStatus::loaded);
  // Holds even when each read returns a single byte, so short reads must not shorten the window.
  check(window.bytes_read == std::min(original.size(), WINDOW_SIZE));
  for (std::size_t i = window.bytes_read; i < WINDOW_SIZE; ++i) check(window.data[i] == 0);

  const std::size_t marker = lowest_marker(original);
  const bool found = store.find_options_block();
  // Looking at the lowest marker is enough: if the block after it runs past the bytes read, the
  // block after any later marker does too.
  const bool fits = marker != SIZE_MAX && marker + 12 + OPTIONS_BLOCK_SIZE <= window.bytes_read;
  check(found == fits);
  if (!found) return 0;
  check(window.block_offset == marker + 12);

  std::set<std::size_t> stored_offsets;
  OptionsBlock block = store.options_block();
  // Here the window starts at the file's first byte, so window offsets are file offsets and can be
  // compared with the saved bytes without a map.
  for (const auto& [which, value] : stores) {
    if (which < std::size(FIELDS)) {
      block.store(FIELDS[which], value);
      for (std::uint8_t b = 0; b < FIELDS[which].width; ++b)
        stored_offsets.insert(window.block_offset + FIELDS[which].offset + b);
    } else {
      block.store_area_color(which - std::size(FIELDS), static_cast<std::uint8_t>(value));
      stored_offsets.insert(window.block_offset + AREA_COLORS_OFFSET + which - std::size(FIELDS));
    }
  }
  // The save runs even with no stores, in which case the loop below allows no byte to differ.
  check(store.save_target().saved());
  const auto& saved = files.bytes();
  check(saved.size() == original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] != original[i]) check(stored_offsets.count(i) == 1);
  }
  return 0;
}
