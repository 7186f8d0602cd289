#pragma once

#include <cstdint>
#include <string_view>

namespace zaruz {

// What a partition type holds, in a few words ("Linux", "NTFS or exFAT"), for the
// refusal of a disk without a FAT drive; "unknown" for a type not in the table.
std::string_view partition_type_name(std::uint8_t type);

// A FAT drive that DOS gives a letter.
bool is_fat_type(std::uint8_t type);

// A partition that holds logical drives, or links one logical drive to the next.
bool is_extended_type(std::uint8_t type);

}  // namespace zaruz
