#pragma once

namespace zaruz {

// The moves a terminal offers beyond CUP, CUU/CUD/CUF/CUB, CR, LF and BS.
struct MoveAbilities {
  bool moves_to_column = false;  // HPA, CSI n G (terminfo's "hpa")
  bool moves_to_row = false;     // VPA, CSI n d (terminfo's "vpa")
};

// What a terminal does beyond the sequences that the writer always sends: the one
// record of it, filled by read_terminfo and carried unchanged to the screen writer.
// A new ability is a field here and the line in read_terminfo that reads it.
struct WriterAbilities {
  // Erasing fills with the current background color ("bce"); without it, erased
  // cells take the default background.
  bool erase_fills_background = false;
  bool repeats = false;               // REP, CSI n b ("rep")
  bool erases_characters = false;     // ECH, CSI n X ("ech")
  bool erases_to_line_start = false;  // EL 1, CSI 1 K ("el1")
  MoveAbilities moves{};
  // xterm's private mode 1036, metaSendsEscape, which makes Alt+digit arrive as ESC
  // and the digit instead of the 8-bit meta form; it is saved and restored.
  bool has_meta_sends_escape = false;
};

}  // namespace zaruz
