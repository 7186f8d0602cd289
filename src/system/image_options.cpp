/*
 * Writes an image chain as one comma-separated list of QEMU key=value options. Levels are taken
 * from depth 0 down, and each key of a level carries one "backing." for each step below the top.
 * The append functions do not report a full buffer; write_image_options asks once at the end.
 */
#include "system/image_options.h"

#include "container_image/container_image.h"

namespace zaruz {
namespace {

constexpr std::string_view BACKING_PREFIX = "backing.";

void append_prefix(ImageOptions& options, std::size_t depth) {
  // The driver key at depth 2 becomes backing.backing.driver.
  for (std::size_t i = 0; i < depth; ++i) options.append(BACKING_PREFIX);
}

// A comma inside a value is doubled, as QEMU's option parser reads it.
void append_value(ImageOptions& options, std::string_view value) {
  // A path a,b goes out as a,,b; a single comma would end the value and start a new option.
  for (const char c : value) {
    options.append(c);
    if (c == ',') options.append(',');
  }
}

void append_option(ImageOptions& options, std::size_t depth, std::string_view key, std::string_view value) {
  if (options.length() != 0) options.append(',');
  append_prefix(options, depth);
  options.append(key);
  options.append('=');
  append_value(options, value);
}

// `child` ("file", "data-file", "extents.0") opened by the file driver.
void append_file_child(ImageOptions& options, std::size_t depth, std::string_view child, FileIo io) {
  BoundedText<32> key;
  key.append(child);
  key.append(".driver");
  append_option(options, depth, key.view(), "file");
  if (io == FileIo::io_uring) {
    // Cuts the key back to the child's name, so data-file.driver becomes data-file.aio.
    key.keep(child.size());
    key.append(".aio");
    append_option(options, depth, key.view(), "io_uring");
  }
}

void append_level(ImageOptions& options, const ChainLevel& level, std::size_t depth, FileIo io) {
  append_option(options, depth, "driver", qemu_driver_name(level.format));
  append_file_child(options, depth, "file", io);
  append_option(options, depth, "file.filename", level.path.view());
  if (level.has_data_file) {
    append_file_child(options, depth, "data-file", io);
    append_option(options, depth, "data-file.filename", level.data_file.view());
  }
  // Extents are given a driver but no filename, unlike the image's file and data file.
  for (std::size_t extent = 0; extent < level.extents; ++extent) {
    BoundedText<32> child;
    child.append("extents.");
    child.append_number(extent);
    append_file_child(options, depth, child.view(), io);
  }
}

}  // namespace

bool write_image_options(const ImageChain& chain, Access access, FileIo io, ImageOptions& options) {
  options.clear();
  if (access == Access::read_only) {
    append_option(options, 0, "read-only", "on");
    append_option(options, 0, "force-share", "on");
  }
  for (std::size_t depth = 0; depth < chain.count; ++depth) append_level(options, chain.levels[depth], depth, io);
  // Added before the check, so that a text with no room left for its NUL also counts as too long.
  // After false the buffer's text is incomplete and must not be used.
  options.append('\0');
  return !options.cut();
}

}  // namespace zaruz
