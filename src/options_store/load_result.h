#pragma once

#include "disk_image/image_error.h"

namespace zaruz {

// How the target is opened: for a save (locked against a second editor, and
// checked that a save would write nothing but the options), or only to look at it
// (no lock, and nothing can be written).
enum class Access { read_write, read_only };

enum class LoadStatus {
  loaded,
  not_opened,            // `error` says why, as the open, fstat or read gave it
  no_file_in_folder,     // nor in the folders below it
  several_in_folder,     // below it; the store's folder_findings() lists them
  search_stopped,        // below it, after FOLDER_SEARCH_ENTRIES entries
  folder_not_read,       // the folder's entries cannot be listed (`error`), and no "vz.exe"
  not_regular,           // a folder inside a folder, a FIFO, a character device, a socket
  read_only,             // no write permission bit at all; or a write-protected
                         // block device (`error` EROFS)
  read_only_in_image,    // the inner file has DOS's read-only attribute
  in_use,                // another program holds the lock (`error` EWOULDBLOCK), or a
                         // block device is mounted or claimed (EBUSY)
  device_not_permitted,  // a block device that this user may not open (`error`)
  path_too_long,
  // A disk image, or a path inside one:
  not_in_image,      // the image holds no VZ.EXE
  several_in_image,  // the store's image_findings() lists them
  image_refused,     // `image` says why: damage, another format, a path that names no file,
                     // a cluster of the inner file that the store's sharer() shares
  // An image in a container format:
  chain_refused,   // the store's chain_refusal() says which file and why
  server_missing,  // no program on PATH serves it; container_format() names the format
  server_failed,   // the server could not open it: server_message(), or `error`
};

struct LoadResult {
  LoadStatus status;
  int error;         // errno of the call that failed, 0 otherwise
  ImageError image;  // for image_refused
  [[nodiscard]] bool loaded() const { return status == LoadStatus::loaded; }
};

inline LoadResult load_failure(LoadStatus status, int error = 0) { return {status, error, {}}; }

inline constexpr LoadResult LOADED{LoadStatus::loaded, 0, {}};

}  // namespace zaruz
