// EFI_LEGACY_BIOS_PROTOCOL of the compatibility support module, with its BBS table and legacy
// hard-disk information in the layouts of the CSM specification. Only GetBbsInfo and LegacyBoot
// are called by this firmware; the other members are declared for the layout.
#pragma once

#include <cstddef>

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_LEGACY_BIOS_PROTOCOL_GUID \
  {0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}}

// BBS device types.
#define BBS_FLOPPY 0x01
#define BBS_HARDDISK 0x02
#define BBS_CDROM 0x03
#define BBS_PCMCIA 0x04
#define BBS_USB 0x05
#define BBS_EMBED_NETWORK 0x06
#define BBS_BEV_DEVICE 0x80
#define BBS_UNKNOWN 0xFF
// Boot priorities.
#define BBS_DO_NOT_BOOT_FROM 0xFFFC
#define BBS_LOWEST_PRIORITY 0xFFFD
#define BBS_UNPRIORITIZED_ENTRY 0xFFFE
#define BBS_IGNORE_ENTRY 0xFFFF

struct BBS_TABLE {
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;   // Real-mode pointer to an ASCII description; 0:0 none.
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1;  // IBV1 and IBV2: the device's EFI handle, low and high half.
  UINT32 IBV2;
} __attribute__((packed));
static_assert(sizeof(BBS_TABLE) == 69);
static_assert(offsetof(BBS_TABLE, DeviceType) == 20);
static_assert(offsetof(BBS_TABLE, DescStringOffset) == 28);
static_assert(offsetof(BBS_TABLE, AssignedDriveNumber) == 52);
static_assert(offsetof(BBS_TABLE, IBV1) == 61);

// One IDE channel of the legacy view of the disks, with the IDENTIFY data of master and slave.
#define HDD_PRIMARY 0x01
#define HDD_SECONDARY 0x02
#define HDD_MASTER_ATAPI_CDROM 0x04
#define HDD_SLAVE_ATAPI_CDROM 0x08
#define HDD_MASTER_IDE 0x20
#define HDD_SLAVE_IDE 0x40
#define HDD_MASTER_ATAPI_ZIPDISK 0x10
#define HDD_SLAVE_ATAPI_ZIPDISK 0x80

struct HDD_INFO {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  UINT8 HddIrq;
  UINT16 IdentifyDrive[2][256];
} __attribute__((packed));
static_assert(sizeof(HDD_INFO) == 1045);
static_assert(offsetof(HDD_INFO, IdentifyDrive) == 21);

// BootOption of LegacyBoot is the BBS device-path node (BBS_BBS_DEVICE_PATH, DevicePath.h).

struct EFI_LEGACY_BIOS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_UNUSED)(VOID);
/**
  Boots a legacy device: the BBS table's priorities choose the device of the given type. Returns
  only when booting failed.

  @retval EFI_DEVICE_ERROR       No device of the priorities could be booted.
  @retval EFI_INVALID_PARAMETER  BootOption is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT)(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                                 UINT32 LoadOptionsSize, VOID *LoadOptions);
/**
  The legacy hard-disk information and the BBS table; both stay the module's and may be edited
  in place (the boot priorities).

  @retval EFI_SUCCESS            All four were stored.
  @retval EFI_INVALID_PARAMETER  A pointer is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_BBS_INFO)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount,
                                                         HDD_INFO **HddInfo, UINT16 *BbsCount,
                                                         BBS_TABLE **BbsTable);

struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_UNUSED Int86;
  EFI_LEGACY_BIOS_UNUSED FarCall86;
  EFI_LEGACY_BIOS_UNUSED CheckPciRom;
  EFI_LEGACY_BIOS_UNUSED InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  EFI_LEGACY_BIOS_UNUSED UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_UNUSED ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_UNUSED PrepareToBootEfi;
  EFI_LEGACY_BIOS_UNUSED GetLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED CopyLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED BootUnconventionalDevice;
};

inline EFI_GUID gEfiLegacyBiosProtocolGuid = EFI_LEGACY_BIOS_PROTOCOL_GUID;
