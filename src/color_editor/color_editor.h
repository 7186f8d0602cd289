#pragma once

#include "color_editor/working_colors.h"
#include "console/console.h"
#include "options_store/options_block.h"
#include "texts/menu_template.h"

namespace zaruz {

// One visit of the color editor: returns on ENTER (colors stored in the block) or
// ESC (block left alone), with the screen still showing the editor.
void edit_colors(Console& console, OptionsBlock block, MenuTemplate& menu, WorkingColors& colors);

}  // namespace zaruz
