#pragma once

// The shell completions of zaruz, made from its tables of options (OPTIONS) and of
// settings (SETTINGS), so that a new option or setting completes without an edit
// here. Each completes the options; after --set a setting's name, then after
// NAME= its values (a color as FG/, then FG/BG, then FG/BG/blink); and file names
// for PATH and for --set-from's FILE.

#include <string>

namespace zaruz::completions {

// bash: defines _zaruz and registers it with `complete`; needs no other package.
std::string bash_script();

// zsh: an autoloaded function file for fpath, named _zaruz.
std::string zsh_script();

// fish: `complete` lines and one helper function.
std::string fish_script();

}  // namespace zaruz::completions
