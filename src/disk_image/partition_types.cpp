/*
 * Classifies the type byte of a partition entry through one table, which find_type searches from
 * front to back. The name, the FAT test and the extended test all go through that search, so they
 * agree on a type, and a new row is enough to teach it to all three.
 */
#include "disk_image/partition_types.h"

#include <array>

namespace zaruz {
namespace {

enum class Holds : std::uint8_t { other, fat, extended };

struct PartitionType {
  std::uint8_t type;
  std::string_view name;
  Holds holds;
};

// Hidden FAT types are marked other, so 0x16 fails is_fat_type although 0x06 passes. Likewise 0x85
// has extended in its name but is not extended to is_extended_type.
constexpr std::array<PartitionType, 25> PARTITION_TYPES = {{
    {0x01, "FAT", Holds::fat},
    {0x04, "FAT", Holds::fat},
    {0x05, "extended", Holds::extended},
    {0x06, "FAT", Holds::fat},
    {0x07, "NTFS or exFAT", Holds::other},
    {0x0B, "FAT", Holds::fat},
    {0x0C, "FAT", Holds::fat},
    {0x0E, "FAT", Holds::fat},
    {0x0F, "extended", Holds::extended},
    {0x11, "hidden FAT", Holds::other},
    {0x14, "hidden FAT", Holds::other},
    {0x16, "hidden FAT", Holds::other},
    {0x1B, "hidden FAT", Holds::other},
    {0x1C, "hidden FAT", Holds::other},
    {0x1E, "hidden FAT", Holds::other},
    {0x82, "Linux swap", Holds::other},
    {0x83, "Linux", Holds::other},
    {0x85, "Linux extended", Holds::other},
    {0x8E, "Linux LVM", Holds::other},
    {0xA5, "BSD", Holds::other},
    {0xA6, "BSD", Holds::other},
    {0xA9, "BSD", Holds::other},
    {0xEE, "GPT protective", Holds::other},
    {0xEF, "EFI system", Holds::other},
    {0xFD, "Linux RAID", Holds::other},
}};

const PartitionType* find_type(std::uint8_t type) {
  for (const PartitionType& known : PARTITION_TYPES) {
    if (known.type == type) return &known;
  }
  // Callers must test for null: an unlisted type is neither FAT nor extended.
  return nullptr;
}

}  // namespace

std::string_view partition_type_name(std::uint8_t type) {
  const PartitionType* known = find_type(type);
  return known == nullptr ? "unknown" : known->name;
}

bool is_fat_type(std::uint8_t type) {
  const PartitionType* known = find_type(type);
  return known != nullptr && known->holds == Holds::fat;
}

bool is_extended_type(std::uint8_t type) {
  const PartitionType* known = find_type(type);
  return known != nullptr && known->holds == Holds::extended;
}

}  // namespace zaruz
