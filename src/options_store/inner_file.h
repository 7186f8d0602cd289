#pragma once

#include <optional>
#include <string_view>

#include "options_store/load_result.h"
#include "options_store/opened_target.h"

namespace zaruz {

// "IMAGE::INNER" taken apart at its last "::"; nothing when the path holds none.
struct InnerPath {
  std::string_view image;
  std::string_view inner;
};
std::optional<InnerPath> split_inner_path(std::string_view path);

// A file inside the raw disk image `target` as the target: its one VZ.EXE, or with
// target.inner the file that path names. Maps its head, reads it into out.head and
// keeps its directory entry as a guard; out.shown gains "::" and the file's path
// as the image spells it, or as it was given when it names no file, and then
// out.elsewhere the one other drive's file that the path names. Only pread is
// called; nothing is written.
LoadResult read_inner_file(const OpenedTarget& target, TargetContents& out);

}  // namespace zaruz
