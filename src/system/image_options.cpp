#include "system/image_options.h"

#include "container_image/container_image.h"

namespace zaruz {
namespace {

constexpr std::string_view BACKING_PREFIX = "backing.";

void append_prefix(ImageOptions& options, std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i) options.append(BACKING_PREFIX);
}

// A comma inside a value is doubled, as QEMU's option parser reads it.
void append_value(ImageOptions& options, std::string_view value) {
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

void append_level(ImageOptions& options, const ChainLevel& level, std::size_t depth) {
  append_option(options, depth, "driver", qemu_driver_name(level.format));
  append_option(options, depth, "file.driver", "file");
  append_option(options, depth, "file.filename", level.path.view());
  if (level.has_data_file) {
    append_option(options, depth, "data-file.driver", "file");
    append_option(options, depth, "data-file.filename", level.data_file.view());
  }
  for (std::size_t extent = 0; extent < level.extents; ++extent) {
    BoundedText<32> key;
    key.append("extents.");
    key.append_number(extent);
    key.append(".driver");
    append_option(options, depth, key.view(), "file");
  }
}

}  // namespace

bool write_image_options(const ImageChain& chain, Access access, ImageOptions& options) {
  options.clear();
  if (access == Access::read_only) {
    append_option(options, 0, "read-only", "on");
    append_option(options, 0, "force-share", "on");
  }
  for (std::size_t depth = 0; depth < chain.count; ++depth) append_level(options, chain.levels[depth], depth);
  options.append('\0');
  return !options.cut();
}

}  // namespace zaruz
