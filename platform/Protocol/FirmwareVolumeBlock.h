// The firmware volume block 2 protocol: block-level access to the storage of one firmware
// volume (its address, block map, reads, writes and erases).
#pragma once

#include "platform/Pi/PiFirmwareVolume.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL_GUID \
  {0x8F644FA9, 0xE850, 0x4DB1, {0x9C, 0xE2, 0x0B, 0x44, 0x69, 0x8E, 0x8D, 0xA4}}
#define EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL_GUID

struct EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL;
typedef EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL;

// Ends the variable argument list of EraseBlocks.
#define EFI_LBA_LIST_TERMINATOR 0xFFFFFFFFFFFFFFFFULL

/**
  Returns the volume's attributes (EFI_FVB2_*).

  @retval EFI_SUCCESS  *Attributes holds them.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_ATTRIBUTES)(
    CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_FVB_ATTRIBUTES_2 *Attributes);

/**
  Changes the volume's attributes; *Attributes returns those in force.

  @retval EFI_SUCCESS            The attributes were applied.
  @retval EFI_INVALID_PARAMETER  An attribute cannot be changed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_SET_ATTRIBUTES)(
    CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_FVB_ATTRIBUTES_2 *Attributes);

/**
  Returns the address of a memory-mapped volume.

  @retval EFI_SUCCESS      *Address is the first byte of the volume.
  @retval EFI_UNSUPPORTED  The volume is not memory mapped.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_PHYSICAL_ADDRESS)(
    CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_PHYSICAL_ADDRESS *Address);

/**
  Returns the size of block Lba and the number of blocks of that size from Lba onward.

  @retval EFI_SUCCESS            The sizes are returned.
  @retval EFI_INVALID_PARAMETER  Lba lies beyond the volume.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_BLOCK_SIZE)(
    CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba, UINTN *BlockSize,
    UINTN *NumberOfBlocks);

/**
  Reads *NumBytes bytes from Offset inside block Lba. A read across the block's end is cut at
  the end and answers EFI_BAD_BUFFER_SIZE with *NumBytes the bytes read.

  @retval EFI_SUCCESS          The bytes were read.
  @retval EFI_BAD_BUFFER_SIZE  The read crossed the block's end.
  @retval EFI_ACCESS_DENIED    The volume is read-disabled.
  @retval EFI_DEVICE_ERROR     The block could not be read.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_READ)(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                         EFI_LBA Lba, UINTN Offset, UINTN *NumBytes,
                                         UINT8 *Buffer);

/**
  Writes *NumBytes bytes at Offset inside block Lba; cut at the block end as Read is.

  @retval EFI_SUCCESS          The bytes were written.
  @retval EFI_BAD_BUFFER_SIZE  The write crossed the block's end.
  @retval EFI_ACCESS_DENIED    The volume is write-disabled.
  @retval EFI_DEVICE_ERROR     The block could not be written.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_WRITE)(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                          EFI_LBA Lba, UINTN Offset, UINTN *NumBytes,
                                          UINT8 *Buffer);

/**
  Erases runs of blocks, given as (start LBA, count) pairs ending with EFI_LBA_LIST_TERMINATOR.

  @retval EFI_SUCCESS            The blocks were erased.
  @retval EFI_ACCESS_DENIED      The volume is write-disabled.
  @retval EFI_INVALID_PARAMETER  A run lies beyond the volume.
**/
typedef EFI_STATUS(EFIAPI *EFI_FVB_ERASE_BLOCKS)(
    CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, ...);

struct EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL {
  EFI_FVB_GET_ATTRIBUTES GetAttributes;
  EFI_FVB_SET_ATTRIBUTES SetAttributes;
  EFI_FVB_GET_PHYSICAL_ADDRESS GetPhysicalAddress;
  EFI_FVB_GET_BLOCK_SIZE GetBlockSize;
  EFI_FVB_READ Read;
  EFI_FVB_WRITE Write;
  EFI_FVB_ERASE_BLOCKS EraseBlocks;
  EFI_HANDLE ParentHandle;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL) == 64);

inline EFI_GUID gEfiFirmwareVolumeBlock2ProtocolGuid = EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL_GUID;
inline EFI_GUID gEfiFirmwareVolumeBlockProtocolGuid = EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID;
