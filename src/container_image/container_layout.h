#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Where each field lies in the headers of the container formats, in bytes from the
// start of its structure, and the bounds QEMU 7.2 puts on them. Every reader of a
// container header takes its offsets from here.
namespace zaruz::container_layout {

// qcow2 (block/qcow2.h), big-endian.
inline constexpr std::string_view QCOW2_MAGIC = "QFI\xFB";
inline constexpr std::size_t QCOW2_VERSION = 4;
inline constexpr std::size_t QCOW2_BACKING_FILE_OFFSET = 8;  // 64 bits
inline constexpr std::size_t QCOW2_BACKING_FILE_SIZE = 16;
inline constexpr std::size_t QCOW2_CLUSTER_BITS = 20;
inline constexpr std::size_t QCOW2_CRYPT_METHOD = 32;
inline constexpr std::size_t QCOW2_INCOMPATIBLE_FEATURES = 72;  // 64 bits, version 3
inline constexpr std::size_t QCOW2_HEADER_LENGTH = 100;         // version 3
inline constexpr std::size_t QCOW2_V2_HEADER_SIZE = 72;         // where version 2's extensions start
inline constexpr std::size_t QCOW2_V3_MIN_HEADER_SIZE = 104;
inline constexpr std::uint32_t QCOW2_MIN_CLUSTER_BITS = 9;
inline constexpr std::uint32_t QCOW2_MAX_CLUSTER_BITS = 21;
inline constexpr std::uint32_t QCOW2_MAX_BACKING_NAME = 1023;
inline constexpr std::uint32_t QCOW2_BACKING_FORMAT_ROOM = 16;  // bs->backing_format, with its NUL
inline constexpr std::uint64_t QCOW2_INCOMPAT_DATA_FILE = std::uint64_t{1} << 2U;
inline constexpr std::uint64_t QCOW2_INCOMPAT_KNOWN = 0x1F;  // dirty, corrupt, data file, compression, extended L2
// A header extension: its magic, its length, then its data padded to 8 bytes.
inline constexpr std::size_t QCOW2_EXT_MAGIC = 0;
inline constexpr std::size_t QCOW2_EXT_LENGTH = 4;
inline constexpr std::size_t QCOW2_EXT_HEADER_SIZE = 8;
inline constexpr std::size_t QCOW2_EXT_ALIGNMENT = 8;
inline constexpr std::uint32_t QCOW2_EXT_END = 0;
inline constexpr std::uint32_t QCOW2_EXT_BACKING_FORMAT = 0xE2792ACA;
inline constexpr std::uint32_t QCOW2_EXT_DATA_FILE = 0x44415441;

// VDI (block/vdi.c), little-endian.
inline constexpr std::size_t VDI_HEADER_SIZE = 512;
inline constexpr std::size_t VDI_SIGNATURE = 0x40;
inline constexpr std::uint32_t VDI_SIGNATURE_VALUE = 0xbeda107f;
inline constexpr std::size_t VDI_VERSION = 0x44;
inline constexpr std::uint32_t VDI_VERSION_1_1 = 0x00010001;
inline constexpr std::size_t VDI_UUID_LINK = 0x1A8;
inline constexpr std::size_t VDI_UUID_PARENT = 0x1B8;
inline constexpr std::size_t VDI_UUID_SIZE = 16;

// VMDK (block/vmdk.c), little-endian. A sparse file starts with its magic.
inline constexpr std::string_view VMDK4_MAGIC = "KDMV";
inline constexpr std::string_view VMDK3_MAGIC = "COWD";
inline constexpr std::size_t VMDK_MAGIC_SIZE = 4;
inline constexpr std::size_t VMDK4_CAPACITY = 12;     // 64 bits, in sectors
inline constexpr std::size_t VMDK4_DESC_OFFSET = 28;  // 64 bits, in sectors
inline constexpr std::size_t VMDK4_HEADER_SIZE = 79;  // the magic and VMDK4Header
inline constexpr std::uint64_t VMDK_SECTOR_SIZE = 512;
// Where QEMU looks for the CIDs and parentFileNameHint of a sparse file, whatever
// its header says, and how much it reads there (DESC_SIZE).
inline constexpr std::uint64_t VMDK_SPARSE_DESC_OFFSET = 0x200;
inline constexpr std::size_t VMDK_DESC_SIZE = std::size_t{20} * 512;
inline constexpr std::size_t VMDK_MAX_EXTENT_NAME = 511;   // sscanf's %511[
inline constexpr std::size_t VMDK_MAX_FIELD_TOKEN = 10;    // sscanf's %10s
inline constexpr std::size_t VMDK_CREATE_TYPE_ROOM = 128;  // with its NUL
inline constexpr std::size_t VMDK_MAX_PARENT_NAME = 4095;  // bs->auto_backing_file less its NUL

// VHD (block/vpc.c), big-endian: the footer, which a dynamic VHD copies to byte 0.
inline constexpr std::string_view VHD_COOKIE = "conectix";
inline constexpr std::size_t VHD_FOOTER_SIZE = 512;
inline constexpr std::size_t VHD_DATA_OFFSET = 16;  // 64 bits: the dynamic disk header
inline constexpr std::size_t VHD_DISK_TYPE = 60;
inline constexpr std::size_t VHD_CHECKSUM = 64;
inline constexpr std::uint32_t VHD_DIFFERENCING = 4;
inline constexpr std::string_view VHD_DYNAMIC_MAGIC = "cxsparse";

// VHDX (block/vhdx.h), little-endian.
inline constexpr std::string_view VHDX_SIGNATURE = "vhdxfile";
inline constexpr std::uint64_t VHDX_REGION_TABLE = std::uint64_t{192} * 1024;
inline constexpr std::string_view VHDX_REGION_SIGNATURE = "regi";
inline constexpr std::size_t VHDX_REGION_ENTRY_COUNT = 8;
inline constexpr std::size_t VHDX_REGION_HEADER_SIZE = 16;
inline constexpr std::uint32_t VHDX_MAX_REGION_ENTRIES = 2047;
inline constexpr std::size_t VHDX_REGION_ENTRY_SIZE = 32;
inline constexpr std::size_t VHDX_REGION_ENTRY_OFFSET = 16;  // 64 bits
inline constexpr std::string_view VHDX_METADATA_SIGNATURE = "metadata";
inline constexpr std::size_t VHDX_METADATA_ENTRY_COUNT = 10;  // 16 bits
inline constexpr std::size_t VHDX_METADATA_HEADER_SIZE = 32;
inline constexpr std::size_t VHDX_METADATA_TABLE_MAX_SIZE = std::size_t{64} * 1024;
inline constexpr std::size_t VHDX_METADATA_ENTRY_SIZE = 32;
inline constexpr std::size_t VHDX_METADATA_ENTRY_OFFSET = 16;  // 32 bits, from the metadata region
inline constexpr std::size_t VHDX_PARAMS_DATA_BITS = 4;        // in the file parameters item
inline constexpr std::uint32_t VHDX_PARAMS_HAS_PARENT = 2;
inline constexpr std::size_t GUID_SIZE = 16;
using Guid = std::array<std::uint8_t, GUID_SIZE>;
// As they lie on disk: the first three fields little-endian.
inline constexpr Guid VHDX_METADATA_REGION_GUID = {0x06, 0xa2, 0x7c, 0x8b, 0x90, 0x47, 0x9a, 0x4b,
                                                   0xb8, 0xfe, 0x57, 0x5f, 0x05, 0x0f, 0x88, 0x6e};
inline constexpr Guid VHDX_FILE_PARAMETERS_GUID = {0x37, 0x67, 0xa1, 0xca, 0x36, 0xfa, 0x43, 0x4d,
                                                   0xb3, 0xb6, 0x33, 0xf0, 0xaa, 0x44, 0xe7, 0x6b};

// LUKS (crypto/block-luks.c), big-endian.
inline constexpr std::string_view LUKS_MAGIC = "LUKS\xBA\xBE";
inline constexpr std::size_t LUKS_VERSION = 6;  // 16 bits
inline constexpr std::uint16_t LUKS_VERSION_1 = 1;

}  // namespace zaruz::container_layout
