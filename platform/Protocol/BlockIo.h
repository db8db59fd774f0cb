// The block I/O protocol: reads and writes whole blocks of a disk or partition, with the
// description of its medium.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define EFI_BLOCK_IO_PROTOCOL_GUID \
  {0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct EFI_BLOCK_IO_PROTOCOL;

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000ULL
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001ULL
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 0x0002001FULL

// Natural alignment, as UEFI lays the record out.
struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;          // Changes whenever the medium changes.
  BOOLEAN RemovableMedia;  // TRUE for removable drives (USB sticks, optical drives).
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;  // TRUE for a partition of a disk, FALSE for the whole disk.
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;        // Bytes per block.
  UINT32 IoAlign;          // Buffer alignment in bytes; 0 or 1 means none.
  EFI_LBA LastBlock;       // Address of the last block.
  EFI_LBA LowestAlignedLba;              // Revision 2.
  UINT32 LogicalBlocksPerPhysicalBlock;  // Revision 2.
  UINT32 OptimalTransferLengthGranularity;  // Revision 3.
};
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12);
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24);
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LowestAlignedLba) == 32);
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48);

/**
  Resets the device.

  @retval EFI_SUCCESS       The device was reset.
  @retval EFI_DEVICE_ERROR  The device could not be reset.
**/
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);

/**
  Reads BufferSize bytes (a whole number of blocks) from Lba on.

  @retval EFI_SUCCESS           The data was read.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_MEDIA_CHANGED     MediaId is not the current medium's.
  @retval EFI_BAD_BUFFER_SIZE   BufferSize is not a multiple of the block size.
  @retval EFI_INVALID_PARAMETER Lba is out of range, or Buffer is null or badly aligned.
**/
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                           UINTN BufferSize, VOID *Buffer);

/**
  Writes BufferSize bytes (a whole number of blocks) from Lba on.

  @retval EFI_SUCCESS           The data was written.
  @retval EFI_WRITE_PROTECTED   The medium is read-only.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_MEDIA_CHANGED     MediaId is not the current medium's.
  @retval EFI_BAD_BUFFER_SIZE   BufferSize is not a multiple of the block size.
  @retval EFI_INVALID_PARAMETER Lba is out of range, or Buffer is null or badly aligned.
**/
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                            UINTN BufferSize, VOID *Buffer);

/**
  Writes cached blocks to the device.

  @retval EFI_SUCCESS       Every cached block was written.
  @retval EFI_DEVICE_ERROR  The device reported an error.
  @retval EFI_NO_MEDIA      There is no medium.
**/
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};

inline EFI_GUID gEfiBlockIoProtocolGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
