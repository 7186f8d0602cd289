#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "container_image/container_image.h"
#include "options_store/load_result.h"
#include "options_store/target_channel.h"
#include "options_store/target_path.h"

namespace zaruz {

// Backing files below the top image that a chain may have.
inline constexpr std::size_t MAX_BACKING_LEVELS = 16;

// One image of a chain: its format and its file, and the files that it names that
// opening it opens too. Every path is one that the store checked: a local regular
// file, as the process's own calls resolve it.
struct ChainLevel {
  ContainerFormat format = ContainerFormat::none;  // none: a raw image
  TargetPath path;
  bool has_data_file = false;
  TargetPath data_file;
  std::size_t extents = 0;  // the VMDK descriptor's extents that name a file
};

// The top image first, then each backing file below the one before it.
struct ImageChain {
  std::array<ChainLevel, MAX_BACKING_LEVELS + 1> levels;
  std::size_t count = 0;
};

enum class ServeStatus {
  served,
  missing,  // no server program on PATH
  in_use,   // the server found the image locked by another program
  failed,   // `error` holds errno, or the server's message() says why
};

struct ServeResult {
  ServeStatus status;
  int error = 0;
};

// What makes a disk of an image in a container format, for the store: started for
// one chain at a time, and stopped before the store ends or serves another. Only
// the files of the chain are opened, each with the format given.
class DiskServer {
 public:
  DiskServer(const DiskServer&) = delete;
  DiskServer& operator=(const DiskServer&) = delete;

  // With read_only, the disk refuses writes, and the images are shared with the
  // programs that hold them.
  virtual ServeResult serve(const ImageChain& chain, Access access) = 0;
  // The disk's bytes; valid from a serve that gave `served` until stop.
  virtual TargetChannel& channel() = 0;
  // After a serve that failed: the first line of what the server said of it, or
  // empty.
  [[nodiscard]] virtual std::string_view message() const = 0;
  // Ends the disk and the server; nothing is left running. Safe to call when
  // nothing runs.
  virtual void stop() = 0;

 protected:
  // Owned by value where it is made and never deleted through this interface.
  DiskServer() = default;
  ~DiskServer() = default;
};

// A server that there is not, for stores that open no container image.
DiskServer& no_disk_server();

}  // namespace zaruz
