#pragma once

#include <cstddef>
#include <optional>

#include "container_image/container_image.h"
#include "options_store/disk_server.h"
#include "options_store/load_result.h"
#include "options_store/opened_target.h"

namespace zaruz {

// Why an image chain is not handed to the server.
enum class ChainFault : std::uint8_t {
  none,
  header,          // `header` says what is wrong with the image at `level`
  not_local,       // `name` uses a protocol
  not_regular,     // `name` leads to a device, a FIFO, a folder or the like
  not_opened,      // `name` cannot be opened (`error`)
  unknown_format,  // a backing format that is no disk image format
  too_deep,        // `name` is past MAX_BACKING_LEVELS
  path_too_long,   // `name` resolved is longer than a path may be
  extent_header,   // the sparse extent `name` is no sparse extent QEMU reads safely (`header`)
};

// Where a chain was refused. `level` is the image that names the file (0 for the
// top one), `named_by` its path; `name` the file's name as that image holds it.
struct ChainRefusal {
  ChainFault fault = ChainFault::none;
  ContainerFormat format = ContainerFormat::none;  // of the image at `level`
  ContainerError header;
  NamedFileRole role = NamedFileRole::backing;
  int error = 0;
  std::size_t level = 0;
  BoundedText<NAMED_FILE_CAPACITY, BufferFill::untouched> name;
  TargetPath named_by;
  BoundedText<32> driver;  // for unknown_format
};

// What the walk over a chain needs, kept by the store so that nothing large lands
// on the stack, and made only for an image that needs it: made at start, its
// hundreds of KiB would cost every run their pages.
struct ChainWork {
  ContainerFacts facts;
  ImageChain chain;
  ChainRefusal refusal;
};
using ChainWorkRoom = std::optional<ChainWork>;

// An image in a container format as the target: every file of its chain checked
// to be a local regular file and its format told by its content (or by the format
// its parent names), then the server started on exactly that chain, and the disk it
// makes read as a raw image is. On success out.channel is the server's. Makes
// target.work.
LoadResult read_container_file(const OpenedTarget& target, ContainerFormat format, TargetContents& out);

}  // namespace zaruz
