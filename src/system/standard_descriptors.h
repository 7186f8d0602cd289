#pragma once

namespace zaruz {

// Opens /dev/null on each of standard input, output and error that is closed, so
// that no file the program opens later lands on one of them: a message meant for
// standard error would otherwise go into the target. False when /dev/null cannot
// be opened there; then nothing may be written, not even that.
bool open_standard_descriptors();

}  // namespace zaruz
