/*
 * Fills in the layout for a plain file and clears any earlier inner-file findings.
 */
#include "options_store/plain_file.h"

namespace zaruz {

LoadResult read_plain_file(std::uint32_t bytes_read, TargetContents& out) {
  out.layout = plain_layout(bytes_read);
  out.found = {};
  return LOADED;
}

}  // namespace zaruz
