#pragma once

#include "console/console.h"
#include "options_store/options_block.h"
#include "texts/menu_template.h"

namespace zaruz {

// The option dialogs. Each clears the screen, asks its question, stores the choice
// into the block at once and writes its slot text, or returns on ESC having changed
// nothing. Each returns with the cursor hidden.
void edit_drive_letters(Console& console, OptionsBlock block, MenuTemplate& menu);
void edit_sort_method(Console& console, OptionsBlock block, MenuTemplate& menu);
void edit_archive_display(Console& console, OptionsBlock block, MenuTemplate& menu);
void edit_novice_menu(Console& console, OptionsBlock block, MenuTemplate& menu);
// Option (e) on a display without color; it writes no slot text.
void edit_mono_shading(Console& console, OptionsBlock block, MenuTemplate& menu);
void edit_time_display(Console& console, OptionsBlock block, MenuTemplate& menu);

}  // namespace zaruz
