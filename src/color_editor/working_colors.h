#pragma once

#include <array>
#include <cstdint>

#include "options_store/options_block.h"

namespace zaruz {

// The color editor's colors for areas 1 to 7, in the order of the block's
// area_colors. Filled once at start-up; they outlive each visit of the editor.
using WorkingColors = std::array<std::uint8_t, AREA_COUNT>;

}  // namespace zaruz
