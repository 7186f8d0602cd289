#pragma once

#include <cstddef>

#include "options_store/disk_server.h"
#include "texts/bounded_text.h"

namespace zaruz {

// The longest one argument that Linux passes to a program (MAX_ARG_STRLEN), NUL
// included.
inline constexpr std::size_t IMAGE_OPTIONS_CAPACITY = 131072;
using ImageOptions = BoundedText<IMAGE_OPTIONS_CAPACITY, BufferFill::untouched>;

// QEMU's block options for exactly `chain`: at every level the format's driver, and
// the `file` driver for the image's file, its data file and its extents, so that
// QEMU probes no format and opens no file through a protocol. Ends with a NUL. False
// when it does not fit. For read_only, the images are opened read-only and shared
// with any program that holds them (QEMU's force-share), as a look at a plain file
// takes no lock.
bool write_image_options(const ImageChain& chain, Access access, ImageOptions& options);

}  // namespace zaruz
