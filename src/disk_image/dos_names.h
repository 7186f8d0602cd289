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

// A path's component as an 8.3 name; the fault's text when it is none. As in DOS,
// "NAME." is NAME without an extension.
std::string_view to_short_name(std::string_view component, ShortName& name);

}  // namespace zaruz
