#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_at.h"
#include "scripted_run.h"
#include "texts/main_texts.h"

namespace zaruz::testing {

struct SlotText {
  MenuSlot slot;
  std::string text;
};

// What the stored fields hold before a run: a value that no dialog writes.
inline constexpr std::uint8_t NOT_CHOSEN = 0xEE;

// A whole run from the main menu on the demo target, with every byte that a dialog
// may store set to NOT_CHOSEN first, so that each store shows in the file.
std::unique_ptr<ScriptedRun> run_dialogs(DisplayKind kind, const std::vector<KeyStroke>& keys);

// Checks that "vz.exe" on disk is the run's original target with exactly these block
// bytes changed (none: unchanged); a failure lists every byte that differs.
void expect_stored(const ScriptedRun& run, const std::vector<ByteAt>& bytes, const std::string& context);

// Checks every slot of the menu: the listed ones hold their text, the others are blank.
void expect_slots(const ScriptedRun& run, const std::vector<SlotText>& written, const std::string& context);

// Checks that keys [first, first + count) of the run were all read with the same
// screen and cursor row up.
void expect_same_screen_at_keys(const ScriptedRun& run, std::size_t first, std::size_t count,
                                const std::string& context);

// Checks that key `key` of the run was read with the main menu up and the cursor hidden.
void expect_menu_at_key(const ScriptedRun& run, std::size_t key, const std::string& context);

// "scan/char" in hexadecimal, for failure messages.
std::string key_name(KeyStroke key);

std::string padded(const std::string& text, std::size_t width);

// The same letter key with Shift, with Ctrl, with Alt.
KeyStroke with_shift(KeyStroke letter);
KeyStroke with_ctrl(KeyStroke letter);
KeyStroke with_alt(KeyStroke letter);

}  // namespace zaruz::testing
