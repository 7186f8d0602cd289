#pragma once

#include <cstdint>

#include "options_store/load_result.h"
#include "options_store/opened_target.h"

namespace zaruz {

// A plain file as the target: its first `bytes_read` bytes, already in the head,
// are the window, at the same offsets.
LoadResult read_plain_file(std::uint32_t bytes_read, TargetContents& out);

}  // namespace zaruz
