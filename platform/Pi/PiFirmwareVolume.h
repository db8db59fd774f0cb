// Firmware volume layout of the UEFI Platform Initialization specification: the volume header
// with its block map, the extended header and its entries, and the volume attribute bits.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

// Attributes of a volume (EFI_FIRMWARE_VOLUME_HEADER.Attributes, FVB2 GetAttributes).
#define EFI_FVB2_READ_DISABLED_CAP 0x00000001
#define EFI_FVB2_READ_ENABLED_CAP 0x00000002
#define EFI_FVB2_READ_STATUS 0x00000004
#define EFI_FVB2_WRITE_DISABLED_CAP 0x00000008
#define EFI_FVB2_WRITE_ENABLED_CAP 0x00000010
#define EFI_FVB2_WRITE_STATUS 0x00000020
#define EFI_FVB2_LOCK_CAP 0x00000040
#define EFI_FVB2_LOCK_STATUS 0x00000080
#define EFI_FVB2_STICKY_WRITE 0x00000200
#define EFI_FVB2_MEMORY_MAPPED 0x00000400
#define EFI_FVB2_ERASE_POLARITY 0x00000800
#define EFI_FVB2_READ_LOCK_CAP 0x00001000
#define EFI_FVB2_READ_LOCK_STATUS 0x00002000
#define EFI_FVB2_WRITE_LOCK_CAP 0x00004000
#define EFI_FVB2_WRITE_LOCK_STATUS 0x00008000
#define EFI_FVB2_ALIGNMENT 0x001F0000
#define EFI_FVB2_WEAK_ALIGNMENT 0x80000000

#define EFI_FVH_SIGNATURE SIGNATURE_32('_', 'F', 'V', 'H')
#define EFI_FVH_REVISION 0x02

#pragma pack(push, 1)

// One run of equal blocks. The map ends with an entry of two zeros.
struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;  // Bytes per block.
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;  // EFI_FIRMWARE_FILE_SYSTEM2_GUID or ..._SYSTEM3_GUID.
  UINT64 FvLength;          // Bytes of the whole volume, header included.
  UINT32 Signature;         // EFI_FVH_SIGNATURE.
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength;     // Bytes of this header with the whole block map.
  UINT16 Checksum;         // The 16-bit words of the header sum to zero.
  UINT16 ExtHeaderOffset;  // From the volume start; 0 when there is no extended header.
  UINT8 Reserved[1];
  UINT8 Revision;  // EFI_FVH_REVISION.
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56);

struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;  // Bytes of this header and all its entries.
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20);

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY {
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) == 4);

#define EFI_FV_EXT_TYPE_OEM_TYPE 0x01
#define EFI_FV_EXT_TYPE_GUID_TYPE 0x02
#define EFI_FV_EXT_TYPE_USED_SIZE_TYPE 0x03

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  UINT32 UsedSize;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE) == 8);

#pragma pack(pop)
