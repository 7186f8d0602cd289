#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "disk_image/fat_layout.h"
#include "disk_image/image_limits.h"
#include "texts/bounded_text.h"

namespace zaruz {

// The 11 bytes of an 8.3 name as a directory entry holds them: the base and the
// extension, each padded with spaces.
using ShortName = std::array<std::uint8_t, layout::DIR_NAME_SIZE>;

// A path in the image as DOS spells it, such as "C:\VZ\VZ.EXE".
using DosPath = BoundedText<DOS_PATH_CAPACITY>;

// Whether the directory entry `entry` holds `name`, in any case; 05 in the first
// byte stands for E5.
bool same_name(const std::uint8_t* entry, const ShortName& name);

// Appends "\" and the entry's name as DOS shows it ("VZ.EXE", "README") to `path`.
void append_entry_name(DosPath& path, const std::uint8_t* entry);

// Why a path's component names no file or folder: it is "." or "..", holds a
// character that DOS allows in no name, or is longer than a long name can be. Empty
// when it may name one, by its short name or its long name.
std::string_view path_name_fault(std::string_view component);

// A path's component that path_name_fault lets pass, as an 8.3 name; false when it
// is none, and then it can only be a long name. As in DOS, "NAME." is NAME without an extension.
bool to_short_name(std::string_view component, ShortName& name);

}  // namespace zaruz
