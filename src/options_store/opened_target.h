#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "disk_image/found_files.h"
#include "options_store/file_api.h"
#include "options_store/load_result.h"
#include "options_store/options_block.h"
#include "options_store/target_channel.h"
#include "options_store/target_layout.h"
#include "options_store/target_path.h"

namespace zaruz {

class DiskServer;
struct ChainWork;

// A target that the store has opened, checked and locked, and what was asked of it.
struct OpenedTarget {
  FileApi& files;
  int fd;                  // the opened file
  TargetChannel& channel;  // its bytes
  std::uint64_t size;
  const char* inner;  // the path inside it that was given, or null
  Access access;
  const TargetPath& path;  // as opened, from which the names an image holds are resolved
  DiskServer& server;
  std::optional<ChainWork>& work;  // made by the reader that needs it
};

// What a target's reader tells the store. The store owns every part.
struct TargetContents {
  // The window: the first bytes of the file that the target holds, zero after
  // layout.map.head_bytes of them.
  std::span<std::uint8_t, WINDOW_SIZE> head;
  // Where those bytes lie in the opened file, and what must stay as it is for them
  // to be that file's.
  TargetLayout& layout;
  // The opened file's name on the way in; a reader of a file inside it adds that
  // file's path.
  TargetName& shown;
  // The files that the reader found in the target: the one it took, or all of them
  // when it found several and took none.
  InnerFiles& found;
  // The other file when the one taken shares a cluster with it.
  InnerFile& sharer;
  // When a path without a drive letter names no file on the lowest drive: the one
  // file that the same path names on another drive.
  InnerFile& elsewhere;
  // The channel through which the file's bytes are read and written from now on:
  // the opened file's, or a server's for an image in a container format.
  TargetChannel*& channel;
  // The length of the bytes behind it: a served disk's is its own, whatever its
  // container's.
  std::uint64_t& length;
};

// The store's one question to an opened target: what is this file, and where do
// the window's bytes lie in it. Told by the file's first bytes, never by its name:
// a plain file, or a raw disk image whose VZ.EXE (or the file `inner` names) gives
// the window; or an image in a container format, which the server makes a raw disk
// of. Only reads through the channel and `files`; on failure `head` may hold part of what
// was read, and nothing else is to be trusted. For read_write, a target that a save
// could not change safely is refused.
LoadResult read_opened_target(const OpenedTarget& target, TargetContents& out);

// The same for bytes that are a disk already: a plain file or a raw disk image.
LoadResult read_raw_target(const OpenedTarget& target, TargetContents& out);

}  // namespace zaruz
