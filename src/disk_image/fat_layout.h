#pragma once

#include <cstddef>
#include <cstdint>

// Where each field lies in the structures of a PC disk, in bytes from the start of
// its structure. Every reader of the disk takes its offsets from here.
namespace zaruz::layout {

inline constexpr std::size_t SECTOR_SIZE = 512;  // of the partition tables and the first sector
inline constexpr std::size_t SIGNATURE = 510;    // 55 AA, in boot sectors and partition tables

// Whether a boot sector or a partition table sector ends in its 55 AA.
constexpr bool has_boot_signature(const std::uint8_t* sector) {
  return sector[SIGNATURE] == 0x55 && sector[SIGNATURE + 1] == 0xAA;
}

// The boot sector and its BIOS parameter block.
inline constexpr std::size_t BS_JMP_BOOT = 0x00;
inline constexpr std::size_t BPB_BYTES_PER_SECTOR = 0x0B;
inline constexpr std::size_t BPB_SECTORS_PER_CLUSTER = 0x0D;
inline constexpr std::size_t BPB_RESERVED_SECTORS = 0x0E;
inline constexpr std::size_t BPB_FAT_COUNT = 0x10;
inline constexpr std::size_t BPB_ROOT_ENTRIES = 0x11;
inline constexpr std::size_t BPB_TOTAL_SECTORS_16 = 0x13;
inline constexpr std::size_t BPB_SECTORS_PER_FAT_16 = 0x16;
inline constexpr std::size_t BPB_TOTAL_SECTORS_32 = 0x20;
inline constexpr std::size_t BS_FILE_SYSTEM_TYPE_16 = 0x36;  // "FAT12   " or "FAT16   "
// The FAT32 extension of the BPB.
inline constexpr std::size_t BPB_SECTORS_PER_FAT_32 = 0x24;
inline constexpr std::size_t BPB_EXTENDED_FLAGS = 0x28;
inline constexpr std::size_t BPB_FILE_SYSTEM_VERSION = 0x2A;
inline constexpr std::size_t BPB_ROOT_CLUSTER = 0x2C;
inline constexpr std::size_t BS_FILE_SYSTEM_TYPE_32 = 0x52;  // "FAT32   "
inline constexpr std::uint32_t FAT32_MIRRORING_OFF = 0x80;   // in the extended flags
inline constexpr std::uint32_t FAT32_ACTIVE_FAT = 0x0F;

// A 32-byte directory entry.
inline constexpr std::size_t DIR_ENTRY_SIZE = 32;
inline constexpr std::size_t DIR_NAME = 0;  // 8 + 3 bytes, space-padded
inline constexpr std::size_t DIR_NAME_SIZE = 11;
inline constexpr std::size_t DIR_BASE_SIZE = 8;
inline constexpr std::size_t DIR_EXTENSION = 8;
inline constexpr std::size_t DIR_EXTENSION_SIZE = 3;
inline constexpr std::size_t DIR_ATTRIBUTES = 11;
inline constexpr std::size_t DIR_FIRST_CLUSTER_HIGH = 20;  // FAT32 only
inline constexpr std::size_t DIR_FIRST_CLUSTER_LOW = 26;
inline constexpr std::size_t DIR_FILE_SIZE = 28;
inline constexpr std::uint8_t DIR_END = 0x00;       // as the name's first byte: no entries follow
inline constexpr std::uint8_t DIR_DELETED = 0xE5;   // as the name's first byte
inline constexpr std::uint8_t DIR_KANJI_E5 = 0x05;  // as the name's first byte: stands for E5
inline constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint8_t ATTR_VOLUME_LABEL = 0x08;
inline constexpr std::uint8_t ATTR_FOLDER = 0x10;
inline constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;

// A long-name entry: the entries right before a short entry spell its long name in
// pieces of 13 UCS-2 characters, little-endian, the last piece first.
inline constexpr std::size_t LDIR_ORD = 0;           // the piece's number, from 1
inline constexpr std::size_t LDIR_NAME1 = 1;         // characters 1 to 5
inline constexpr std::size_t LDIR_ATTR = 11;         // ATTR_LONG_NAME
inline constexpr std::size_t LDIR_CHKSUM = 13;       // of the short entry's 11 name bytes
inline constexpr std::size_t LDIR_NAME2 = 14;        // characters 6 to 11
inline constexpr std::size_t LDIR_FST_CLUS_LO = 26;  // 0
inline constexpr std::size_t LDIR_NAME3 = 28;        // characters 12 and 13
inline constexpr std::size_t LDIR_NAME1_CHARS = 5;
inline constexpr std::size_t LDIR_NAME2_CHARS = 6;
inline constexpr std::size_t LDIR_NAME3_CHARS = 2;
inline constexpr std::size_t LDIR_CHARS = 13;
inline constexpr std::uint8_t LDIR_LAST_PIECE = 0x40;  // in LDIR_ORD: the piece that ends the name
inline constexpr std::size_t LONG_NAME_MAX_CHARS = 255;

// The partition table of an MBR or of a logical drive's sector.
inline constexpr std::size_t MBR_TABLE = 446;
inline constexpr std::size_t MBR_ENTRY_COUNT = 4;
inline constexpr std::size_t PTE_SIZE = 16;
inline constexpr std::size_t PTE_STATUS = 0;  // 00, or 80 for the boot partition
inline constexpr std::size_t PTE_TYPE = 4;
inline constexpr std::size_t PTE_FIRST_SECTOR = 8;  // LBA
inline constexpr std::size_t PTE_SECTORS = 12;
inline constexpr std::uint8_t PTE_INACTIVE = 0x00;
inline constexpr std::uint8_t PTE_BOOTABLE = 0x80;

// The footer of a VHD, in its last 512 bytes; big-endian.
inline constexpr std::size_t VHD_FOOTER_SIZE = 512;
inline constexpr std::size_t VHD_COOKIE = 0;  // "conectix"
inline constexpr std::size_t VHD_DISK_TYPE = 60;
inline constexpr std::uint32_t VHD_FIXED_DISK = 2;

}  // namespace zaruz::layout
