// EFI_DISK_INFO_PROTOCOL: the identify data of a disk and where it sits on its controller.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_DISK_INFO_PROTOCOL_GUID \
  {0xD432A67F, 0x14DC, 0x484B, {0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27}}
// Interface kinds (the Interface field).
#define EFI_DISK_INFO_IDE_INTERFACE_GUID \
  {0x5E948FE3, 0x26D3, 0x42B5, {0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC}}
#define EFI_DISK_INFO_AHCI_INTERFACE_GUID \
  {0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}}
#define EFI_DISK_INFO_NVME_INTERFACE_GUID \
  {0x3AB14680, 0x5D3F, 0x4A4D, {0xBC, 0xDC, 0xCC, 0x38, 0x00, 0x18, 0xC7, 0xF7}}

struct EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_INQUIRY)(EFI_DISK_INFO_PROTOCOL *This, VOID *InquiryData,
                                                  UINT32 *InquiryDataSize);
/**
  The identify data: 512 bytes of ATA IDENTIFY DEVICE (or IDENTIFY PACKET DEVICE) for IDE and
  AHCI disks, 4096 bytes of the NVMe Identify Controller data for NVMe disks.

  @retval EFI_SUCCESS           The data was copied; *IdentifyDataSize is its size.
  @retval EFI_BUFFER_TOO_SMALL  *IdentifyDataSize was too small; it now holds the size needed.
  @retval EFI_NOT_FOUND         The disk gave no identify data.
**/
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_IDENTIFY)(EFI_DISK_INFO_PROTOCOL *This, VOID *IdentifyData,
                                                   UINT32 *IdentifyDataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_SENSE_DATA)(EFI_DISK_INFO_PROTOCOL *This, VOID *SenseData,
                                                     UINT32 *SenseDataSize, UINT8 *SenseDataNumber);
/**
  Where the disk sits: for an AHCI disk the port (IdeChannel) and the port-multiplier port
  (IdeDevice, 0 without one); for an IDE disk the channel and 0 master, 1 slave.

  @retval EFI_SUCCESS      Both were stored.
  @retval EFI_UNSUPPORTED  The disk is no IDE or AHCI disk.
**/
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_WHICH_IDE)(EFI_DISK_INFO_PROTOCOL *This, UINT32 *IdeChannel,
                                                    UINT32 *IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface;
  EFI_DISK_INFO_INQUIRY Inquiry;
  EFI_DISK_INFO_IDENTIFY Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};

inline EFI_GUID gEfiDiskInfoProtocolGuid = EFI_DISK_INFO_PROTOCOL_GUID;
inline EFI_GUID gEfiDiskInfoIdeInterfaceGuid = EFI_DISK_INFO_IDE_INTERFACE_GUID;
inline EFI_GUID gEfiDiskInfoAhciInterfaceGuid = EFI_DISK_INFO_AHCI_INTERFACE_GUID;
inline EFI_GUID gEfiDiskInfoNvmeInterfaceGuid = EFI_DISK_INFO_NVME_INTERFACE_GUID;
