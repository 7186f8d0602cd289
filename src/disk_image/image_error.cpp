/*
 * Turns an ImageCause into English text and sorts out the causes that blame the requested path.
 * Most answers are string literals. The three that quote a limit are put together from the
 * constants in image_limits.h at compile time, so a changed limit changes its message too.
 */
#include "disk_image/image_error.h"

#include "disk_image/image_limits.h"
#include "texts/bounded_text.h"

namespace zaruz {
namespace {

// A text with one of the reader's limits in it, made from the limit itself.
using LimitText = BoundedText<64>;
// Being constexpr, this runs while compiling, and its results are kept as constants below. That
// matters because image_cause_text returns a view: a text built inside the switch would be gone
// once the function returned.
constexpr LimitText limit_text(std::string_view before, std::size_t limit, std::string_view after) {
  LimitText text;
  text.append(before);
  text.append_number(limit);
  text.append(after);
  return text;
}

constexpr LimitText TOO_DEEP_TEXT = limit_text("folders nested deeper than ", MAX_DIRECTORY_DEPTH, " levels");
constexpr std::uint64_t MEBIBYTE = std::uint64_t{1024} * 1024;
// The limit is held in bytes but quoted in MiB: 64 * 1024 * 1024 / MEBIBYTE gives 64. The division
// drops any remainder, so a limit that is not a whole number of MiB would be quoted too low.
constexpr LimitText FAT_TOO_LARGE_TEXT =
    limit_text("a FAT larger than the ", MAX_CHECKED_FAT_BYTES / MEBIBYTE, " MiB that a save checks");
constexpr LimitText TOO_MANY_ENTRIES_TEXT = limit_text("more than ", MAX_ENTRIES_PER_SEARCH, " folder entries");

}  // namespace

// The switch has no default, so a compiler can warn when a new cause has no text. The return after
// it serves values outside the enumeration.
std::string_view image_cause_text(ImageCause cause) {
  switch (cause) {
    case ImageCause::none:
      return "no fault";
    case ImageCause::not_an_image:
      return "not a disk image";
    case ImageCause::read_failed:
      return "the image could not be read";
    case ImageCause::short_image:
      return "the image ended early";
    case ImageCause::unknown_layout:
      return "neither a FAT boot sector nor a partition table";
    case ImageCause::gpt_disk:
      return "a GPT disk";
    case ImageCause::bad_partition_table:
      return "a damaged partition table";
    case ImageCause::bad_boot_sector:
      return "a FAT boot sector with impossible fields";
    case ImageCause::no_fat_drive:
      return "no FAT drive";
    case ImageCause::too_many_drives:
      return "more FAT drives than the letters C: to Z:";
    case ImageCause::bad_cluster:
      return "a cluster number outside the drive";
    case ImageCause::chain_loop:
      return "a cluster chain loops";
    case ImageCause::chain_too_short:
      return "a cluster chain ends before its file does";
    case ImageCause::chain_too_long:
      return "the cluster chain is longer than the file";
    case ImageCause::directory_cycle:
      return "a folder holds a folder that leads to it";
    case ImageCause::too_deep:
      return TOO_DEEP_TEXT.view();
    case ImageCause::too_many_entries:
      return TOO_MANY_ENTRIES_TEXT.view();
    case ImageCause::bad_path:
      return "not a DOS path";
    case ImageCause::no_such_drive:
      return "no such drive in the image";
    case ImageCause::not_found:
      return "no such file in the image";
    case ImageCause::is_folder:
      return "a folder, not a file";
    case ImageCause::outside_head:
      return "outside the bytes mapped";
    case ImageCause::cross_linked:
      return "a cluster of VZ.EXE is another file's too";
    case ImageCause::fat_too_large:
      return FAT_TOO_LARGE_TEXT.view();
  }
  return "unknown fault";
}

// Causes not listed here, `none` among them, give false, so a new cause that concerns the path has
// to be added by hand.
bool is_inner_path_fault(ImageCause cause) {
  return cause == ImageCause::bad_path || cause == ImageCause::no_such_drive || cause == ImageCause::not_found ||
         cause == ImageCause::is_folder;
}

}  // namespace zaruz
