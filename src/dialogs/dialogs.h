#pragma once

#include "console/console.h"
#include "options_store/options_block.h"
#include "texts/main_texts.h"

namespace zaruz {

// The option dialogs. Each clears the screen, asks its question, stores the choice
// into the block at once and returns the text for its menu slot, or returns on ESC
// having changed nothing. Each returns with the cursor hidden.
SlotWrites edit_drive_letters(Console& console, OptionsBlock block);
SlotWrites edit_sort_method(Console& console, OptionsBlock block);
SlotWrites edit_archive_display(Console& console, OptionsBlock block);
SlotWrites edit_novice_menu(Console& console, OptionsBlock block);
// Option (e) on a display without color; it leaves no slot text.
SlotWrites edit_mono_shading(Console& console, OptionsBlock block);
SlotWrites edit_time_display(Console& console, OptionsBlock block);

}  // namespace zaruz
