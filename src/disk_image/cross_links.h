#pragma once

#include <cstdint>
#include <span>

#include "disk_image/fat_volume.h"
#include "disk_image/folder_walk.h"
#include "disk_image/found_files.h"
#include "disk_image/image_reader.h"

namespace zaruz {

// Whether the clusters `head` of `file` belong to it alone: no other directory
// entry of its drive starts in one, and no FAT entry but the chain's own leads into
// one, nor into its first cluster. A fault is cross_linked, with the other file in
// `sharer` (its path empty when no entry leads to the chain that shares). Reads the
// drive's active FAT whole, in pieces of `chunk`'s size, and every folder of the
// drive; a FAT larger than MAX_CHECKED_FAT_BYTES is fat_too_large.
ImageError find_sharer(ImageReader& reader, FolderWalk& walk, std::span<const FatVolume> volumes, const InnerFile& file,
                       const HeadClusters& head, std::span<std::uint8_t> chunk, InnerFile& sharer);

}  // namespace zaruz
