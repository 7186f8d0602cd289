#pragma once

#include <cstddef>
#include <string_view>

#include "disk_image/image_limits.h"
#include "texts/bounded_text.h"

namespace zaruz {

// The longest path the store takes, with the name it finds in a folder.
inline constexpr std::size_t TARGET_PATH_CAPACITY = 4096;

// The path of the file that the store opens, ended by a NUL for the file calls.
class TargetPath {
 public:
  // `folder`, a "/" where one is needed, and `name`; false, and the path as it was,
  // when that does not fit.
  bool set(std::string_view folder, std::string_view name) {
    const bool separator = !folder.empty() && !name.empty() && folder.back() != '/';
    if (folder.size() + (separator ? 1 : 0) + name.size() >= TARGET_PATH_CAPACITY) return false;
    text_.clear();
    text_.append(folder);
    if (separator) text_.append('/');
    text_.append(name);
    text_.append('\0');
    return true;
  }
  [[nodiscard]] const char* c_str() const { return text_.length() == 0 ? "" : text_.view().data(); }
  [[nodiscard]] std::string_view view() const {
    // Without its NUL; not substr, whose range check would pull in the C++ runtime.
    return text_.length() == 0 ? std::string_view() : std::string_view(text_.view().data(), text_.length() - 1);
  }

 private:
  BoundedText<TARGET_PATH_CAPACITY> text_;
};

// The target as the messages name it: the path opened, and inside a disk image "::"
// and the inner file's path.
using TargetName = BoundedText<TARGET_PATH_CAPACITY + 2 + DOS_PATH_CAPACITY>;

}  // namespace zaruz
