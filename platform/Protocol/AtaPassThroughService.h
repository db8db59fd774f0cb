// The SATA controller driver's pass-through service (one instance per controller): its list of
// devices and a function that runs a non-data ATA command on one of them.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define ATA_PASS_THROUGH_SERVICE_GUID \
  {0xB2FA4764, 0x3B6E, 0x43D3, {0x91, 0xDF, 0x87, 0xD1, 0x5A, 0x3E, 0x56, 0x68}}

// A link of the device list: the device record begins ATA_DEVICE_LINK_OFFSET bytes before it.
struct ATA_DEVICE_LINK {
  ATA_DEVICE_LINK *Next;
};

#define ATA_DEVICE_LINK_OFFSET 920
// Offsets inside the device record.
#define ATA_DEVICE_PORT_OFFSET 187          // 16-bit port number; 0xFFFF: no device on the slot.
#define ATA_DEVICE_STATUS_OFFSET 191        // 8-bit ATA status of the last command; 0x40 device ready.
#define ATA_DEVICE_SATA_FEATURES_OFFSET 291  // 16-bit: bit 1 software settings preservation supported,
                                             // bit 2 it has been disabled.
#define ATA_DEVICE_IDENTIFY_OFFSET 304       // 512 bytes of IDENTIFY DEVICE data.
#define ATA_STATUS_READY 0x40
#define ATA_SATA_FEATURE_SSP_SUPPORTED 0x0002
#define ATA_SATA_FEATURE_SSP_DISABLED 0x0004

struct ATA_DEVICE_RECORD {
  UINT32 Signature;  // 'A','D','E','V'.
  UINT8 Reserved1[ATA_DEVICE_PORT_OFFSET - 4];
  UINT16 Port;
  UINT16 PortMultiplierPort;
  UINT8 Status;
  UINT8 Error;
  UINT8 Reserved2[ATA_DEVICE_SATA_FEATURES_OFFSET - ATA_DEVICE_STATUS_OFFSET - 2];
  UINT16 SataFeatures;
  UINT8 Reserved3[ATA_DEVICE_IDENTIFY_OFFSET - ATA_DEVICE_SATA_FEATURES_OFFSET - 2];
  UINT16 Identify[256];
  UINT8 Reserved4[ATA_DEVICE_LINK_OFFSET - ATA_DEVICE_IDENTIFY_OFFSET - 512];
  ATA_DEVICE_LINK Link;
} __attribute__((packed));
static_assert(offsetof(ATA_DEVICE_RECORD, Port) == ATA_DEVICE_PORT_OFFSET);
static_assert(offsetof(ATA_DEVICE_RECORD, Status) == ATA_DEVICE_STATUS_OFFSET);
static_assert(offsetof(ATA_DEVICE_RECORD, SataFeatures) == ATA_DEVICE_SATA_FEATURES_OFFSET);
static_assert(offsetof(ATA_DEVICE_RECORD, Identify) == ATA_DEVICE_IDENTIFY_OFFSET);
static_assert(offsetof(ATA_DEVICE_RECORD, Link) == ATA_DEVICE_LINK_OFFSET);
static_assert(sizeof(ATA_DEVICE_RECORD) == 928);

// The taskfile of a command (zero everything not used).
struct ATA_COMMAND_BLOCK {
  UINT8 Reserved1[12];
  UINT8 Features;
  UINT8 FeaturesExp;
  UINT16 SectorCount;
  UINT8 LbaLow;
  UINT8 LbaMid;
  UINT8 LbaHigh;
  UINT8 LbaLowExp;
  UINT8 LbaMidExp;
  UINT8 LbaHighExp;
  UINT8 DeviceHead;
  UINT8 Command;
  UINT8 Reserved2[25];
} __attribute__((packed));
static_assert(sizeof(ATA_COMMAND_BLOCK) == 49);
static_assert(offsetof(ATA_COMMAND_BLOCK, Features) == 12);
static_assert(offsetof(ATA_COMMAND_BLOCK, SectorCount) == 14);
static_assert(offsetof(ATA_COMMAND_BLOCK, Command) == 23);

/**
  Runs a non-data command on a device of the list; the record's Status and Error take the result.

  @retval EFI_SUCCESS            The device completed it.
  @retval EFI_DEVICE_ERROR       The device aborted it.
  @retval EFI_UNSUPPORTED        The command moves data (this service runs none of those).
  @retval EFI_INVALID_PARAMETER  A pointer is null or the record is none of this controller's.
**/
typedef EFI_STATUS(EFIAPI *ATA_PASS_THROUGH_EXECUTE)(ATA_DEVICE_RECORD *Device, ATA_COMMAND_BLOCK *Command);

struct ATA_PASS_THROUGH_SERVICE {
  UINT32 Signature;  // 'A','P','T','S'.
  UINT32 PortCount;
  UINT8 Reserved1[80];
  ATA_DEVICE_LINK *DeviceList;  // Byte 88: the first link, null when no device.
  UINT8 Reserved2[80];
  ATA_PASS_THROUGH_EXECUTE ExecuteNonData;  // Byte 176.
};
static_assert(offsetof(ATA_PASS_THROUGH_SERVICE, DeviceList) == 88);
static_assert(offsetof(ATA_PASS_THROUGH_SERVICE, ExecuteNonData) == 176);

inline EFI_GUID gAtaPassThroughServiceGuid = ATA_PASS_THROUGH_SERVICE_GUID;
