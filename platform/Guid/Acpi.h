// Configuration-table GUIDs of the ACPI root pointer and the SMBIOS entry points, and the
// layouts of the ACPI records the firmware reads.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define EFI_ACPI_20_TABLE_GUID {0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}}
#define EFI_ACPI_10_TABLE_GUID {0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}
#define EFI_SMBIOS_TABLE_GUID {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}
#define EFI_SMBIOS3_TABLE_GUID {0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}}

struct EFI_ACPI_ROOT_POINTER {
  CHAR8 Signature[8];  // "RSD PTR ".
  UINT8 Checksum;      // Of the first 20 bytes.
  CHAR8 OemId[6];
  UINT8 Revision;      // 2 for ACPI 2.0 and later.
  UINT32 RsdtAddress;
  UINT32 Length;       // 36.
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
} __attribute__((packed));
static_assert(sizeof(EFI_ACPI_ROOT_POINTER) == 36);

struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  CHAR8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
} __attribute__((packed));
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36);

// The SMBIOS 2.1 entry point ("_SM_"), 31 bytes.
struct SMBIOS_TABLE_ENTRY_POINT {
  CHAR8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  CHAR8 IntermediateAnchorString[5];  // "_DMI_".
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
} __attribute__((packed));
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31);

inline EFI_GUID gEfiAcpi20TableGuid = EFI_ACPI_20_TABLE_GUID;
inline EFI_GUID gEfiAcpi10TableGuid = EFI_ACPI_10_TABLE_GUID;
inline EFI_GUID gEfiSmbiosTableGuid = EFI_SMBIOS_TABLE_GUID;
inline EFI_GUID gEfiSmbios3TableGuid = EFI_SMBIOS3_TABLE_GUID;
