#pragma once

#include <cstdint>
#include <string_view>

namespace zaruz {

enum class ImageCause : std::uint8_t {
  none,
  not_an_image,         // begins with "MZ", or has no 55 AA at byte 510: a plain file
  read_failed,          // the byte source failed; `error` holds its errno
  short_image,          // the source ended inside what it had room for before
  unknown_layout,       // neither a FAT boot sector nor a partition table
  gpt_disk,             // a protective entry of type EE
  bad_partition_table,  // `detail` names the fault
  bad_boot_sector,      // `detail` names the field; `drive` the drive
  no_fat_drive,         // partitions() lists what the disk holds
  too_many_drives,
  bad_cluster,  // a cluster number outside the volume, or a free or bad cluster in a chain
  chain_loop,
  chain_too_short,  // the chain ends before the file's size
  chain_too_long,   // the chain goes on past the file's size
  directory_cycle,  // a folder holds one of the folders that lead to it
  too_deep,         // folders nested deeper than MAX_DIRECTORY_DEPTH
  too_many_entries,
  bad_path,       // `detail` says why
  no_such_drive,  // the path's drive letter names no FAT drive of the image
  not_found,
  is_folder,
  outside_head,   // a range of the inner file that its map does not hold
  cross_linked,   // another file's entry or chain leads into a cluster that a save writes
  fat_too_large,  // to check for a save; `size` holds its bytes
};

// What happened, as a value. `detail` is a fixed text (empty when the cause says
// all); `drive` is the letter of the drive concerned, or 0; `size` a size that the
// cause names; `drives`, for no_such_drive, the letters of the drives there are, as
// drive_bit gives them.
struct ImageError {
  ImageCause cause = ImageCause::none;
  int error = 0;
  char drive = 0;
  std::string_view detail;
  std::uint64_t size = 0;
  std::uint32_t drives = 0;
  [[nodiscard]] bool ok() const { return cause == ImageCause::none; }
};

// A drive letter from A to Z as a bit of ImageError::drives.
constexpr std::uint32_t drive_bit(char letter) {
  return letter >= 'A' && letter <= 'Z' ? std::uint32_t{1} << static_cast<unsigned>(letter - 'A') : 0;
}

// A fault found in the image's own bytes, not in reading them.
inline ImageError damage(ImageCause cause, std::string_view detail = {}, char drive = 0) {
  return {cause, 0, drive, detail};
}

// `error`, told of `drive` unless it already names one.
inline ImageError on_drive(ImageError error, char drive) {
  if (error.drive == 0) error.drive = drive;
  return error;
}

// A short English text for each cause, such as "the cluster chain loops".
std::string_view image_cause_text(ImageCause cause);

// Whether `cause` is a fault of the inner path that was asked for (no such drive,
// file or name, or a folder) rather than of the image.
bool is_inner_path_fault(ImageCause cause);

}  // namespace zaruz
