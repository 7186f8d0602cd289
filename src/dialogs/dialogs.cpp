#include "dialogs/dialogs.h"

namespace zaruz {

void edit_drive_letters(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}
void edit_sort_method(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}
void edit_archive_display(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}
void edit_novice_menu(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}
void edit_mono_shading(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}
void edit_time_display(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/) {}

}  // namespace zaruz
