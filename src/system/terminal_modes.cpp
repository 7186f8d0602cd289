/*
 * Switches standard input between its saved modes and raw input, using the one copy that save
 * took.
 */
#include "system/terminal_modes.h"

#include <unistd.h>

namespace zaruz {

void TerminalModes::save() { saved_ok_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0; }

void TerminalModes::enter_raw(int when) const {
  if (!saved_ok_) return;
  // Starting from the saved modes makes each entry give the same result, also after a suspend.
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A blocking read returns once one byte is there, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, when, &raw);
}

void TerminalModes::put_back() const {
  if (saved_ok_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
}

}  // namespace zaruz
