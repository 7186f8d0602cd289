#include "color_editor/color_editor.h"

namespace zaruz {

void edit_colors(Console& /*console*/, OptionsBlock /*block*/, MenuTemplate& /*menu*/,
                 WorkingColors& /*colors*/) {}

}  // namespace zaruz
