#pragma once

#include <cstddef>

#include "options_store/disk_server.h"
#include "texts/bounded_text.h"

namespace zaruz {

// The longest one argument that Linux passes to a program (MAX_ARG_STRLEN), NUL
// included.
inline constexpr std::size_t IMAGE_OPTIONS_CAPACITY = 131072;
using ImageOptions = BoundedText<IMAGE_OPTIONS_CAPACITY, BufferFill::untouched>;

// How QEMU reads and writes the files: its thread pool, or io_uring, which takes a
// request to the file in about half the time (a load that reads 200 folders of a
// large drive: 21 ms rather than 34 ms).
enum class FileIo { threads, io_uring };

// QEMU's block options for exactly `chain`: at every level the format's driver, and
// the `file` driver for the image's file, its data file and its extents, so that
// QEMU probes no format and opens no file through a protocol. Ends with a NUL. False
// when it does not fit. For read_only, the images are opened read-only and shared
// with any program that holds them (QEMU's force-share), as a look at a plain file
// takes no lock.
bool write_image_options(const ImageChain& chain, Access access, FileIo io, ImageOptions& options);

}  // namespace zaruz
