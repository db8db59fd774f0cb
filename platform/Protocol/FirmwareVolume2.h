// The firmware volume 2 protocol: files and sections of one firmware volume, read by file name
// GUID, section type and section instance.
#pragma once

#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Pi/PiFirmwareVolume.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID \
  {0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}}

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef UINT64 EFI_FV_ATTRIBUTES;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT32 EFI_FV_WRITE_POLICY;

// Volume attributes (GetVolumeAttributes, SetVolumeAttributes).
#define EFI_FV2_READ_DISABLE_CAP 0x0000000000000001ULL
#define EFI_FV2_READ_ENABLE_CAP 0x0000000000000002ULL
#define EFI_FV2_READ_STATUS 0x0000000000000004ULL
#define EFI_FV2_WRITE_DISABLE_CAP 0x0000000000000008ULL
#define EFI_FV2_WRITE_ENABLE_CAP 0x0000000000000010ULL
#define EFI_FV2_WRITE_STATUS 0x0000000000000020ULL
#define EFI_FV2_LOCK_CAP 0x0000000000000040ULL
#define EFI_FV2_LOCK_STATUS 0x0000000000000080ULL
#define EFI_FV2_WRITE_POLICY_RELIABLE 0x0000000000000100ULL
#define EFI_FV2_READ_LOCK_CAP 0x0000000000001000ULL
#define EFI_FV2_READ_LOCK_STATUS 0x0000000000002000ULL
#define EFI_FV2_WRITE_LOCK_CAP 0x0000000000004000ULL
#define EFI_FV2_WRITE_LOCK_STATUS 0x0000000000008000ULL
#define EFI_FV2_ALIGNMENT 0x00000000001F0000ULL

// File attributes (ReadFile, GetNextFile). The low five bits are log2 of the data alignment.
#define EFI_FV_FILE_ATTRIB_ALIGNMENT 0x0000001F
#define EFI_FV_FILE_ATTRIB_FIXED 0x00000100
#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED 0x00000200

// Write policies.
#define EFI_FV_UNRELIABLE_WRITE 0x00000000
#define EFI_FV_RELIABLE_WRITE 0x00000001

struct EFI_FV_WRITE_FILE_DATA {
  EFI_GUID *NameGuid;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
};

/**
  Returns the attributes and current settings of the volume.

  @retval EFI_SUCCESS  *FvAttributes holds the attributes.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_ATTRIBUTES)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  EFI_FV_ATTRIBUTES *FvAttributes);

/**
  Changes the volume's settings; *FvAttributes returns the settings in force.

  @retval EFI_SUCCESS            The settings were applied.
  @retval EFI_INVALID_PARAMETER  A setting cannot be changed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_ATTRIBUTES)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  EFI_FV_ATTRIBUTES *FvAttributes);

/**
  Reads a whole file (its data, without the file header).

  Buffer null: only size, type and attributes are returned. *Buffer null: the data is returned in
  a new pool block of the file's size. Otherwise *BufferSize is the caller's buffer size; a
  smaller buffer receives the first *BufferSize bytes and the call answers
  EFI_WARN_BUFFER_TOO_SMALL. On return *BufferSize is the file's size.

  @retval EFI_SUCCESS                The file was read.
  @retval EFI_WARN_BUFFER_TOO_SMALL  The caller's buffer held only the start of the file.
  @retval EFI_NOT_FOUND              No such file.
  @retval EFI_OUT_OF_RESOURCES       No pool for the buffer.
  @retval EFI_DEVICE_ERROR           The volume could not be read.
  @retval EFI_ACCESS_DENIED          The volume is read-disabled.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_FILE)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                             CONST EFI_GUID *NameGuid, VOID **Buffer,
                                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                                             EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                                             UINT32 *AuthenticationStatus);

/**
  Reads the data of one section of a file (without its common header). Sections inside
  compression and GUID-defined sections are searched too, in stream order. SectionInstance 0 is
  the first section of SectionType. EFI_SECTION_ALL returns the file's whole section stream.
  Buffers behave as for ReadFile.

  @retval EFI_SUCCESS                The section was read.
  @retval EFI_WARN_BUFFER_TOO_SMALL  The caller's buffer held only the start of the section.
  @retval EFI_NOT_FOUND              No such file, or no such section instance.
  @retval EFI_OUT_OF_RESOURCES       No pool for the buffer.
  @retval EFI_ACCESS_DENIED          The volume is read-disabled.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                CONST EFI_GUID *NameGuid,
                                                EFI_SECTION_TYPE SectionType,
                                                UINTN SectionInstance, VOID **Buffer,
                                                UINTN *BufferSize, UINT32 *AuthenticationStatus);

/**
  Writes files into the volume.

  @retval EFI_SUCCESS           The files were written.
  @retval EFI_WRITE_PROTECTED   The volume is write-protected.
  @retval EFI_OUT_OF_RESOURCES  Not enough free space.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_WRITE_FILE)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                              UINT32 NumberOfFiles,
                                              EFI_FV_WRITE_POLICY WritePolicy,
                                              EFI_FV_WRITE_FILE_DATA *FileData);

/**
  Walks the files of the volume. Key is a caller buffer of KeySize bytes, all zero before the
  first call. *FileType is the wanted type on input (EFI_FV_FILETYPE_ALL: any) and the found
  type on output.

  @retval EFI_SUCCESS      The next file is returned.
  @retval EFI_NOT_FOUND    No further file of the type.
  @retval EFI_ACCESS_DENIED  The volume is read-disabled.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_NEXT_FILE)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                 VOID *Key, EFI_FV_FILETYPE *FileType,
                                                 EFI_GUID *NameGuid,
                                                 EFI_FV_FILE_ATTRIBUTES *Attributes,
                                                 UINTN *Size);

/**
  Returns information of the type InformationType about the volume.

  @retval EFI_SUCCESS           The information was returned.
  @retval EFI_UNSUPPORTED       The type is not known.
  @retval EFI_BUFFER_TOO_SMALL  *BufferSize holds the size needed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_INFO)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            CONST EFI_GUID *InformationType, UINTN *BufferSize,
                                            VOID *Buffer);

/**
  Sets information of the type InformationType about the volume.

  @retval EFI_SUCCESS          The information was set.
  @retval EFI_UNSUPPORTED      The type is not known.
  @retval EFI_WRITE_PROTECTED  The volume is read-only.
**/
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_INFO)(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                            CONST EFI_GUID *InformationType, UINTN BufferSize,
                                            CONST VOID *Buffer);

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
  EFI_FV_READ_FILE ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  EFI_FV_WRITE_FILE WriteFile;
  EFI_FV_GET_NEXT_FILE GetNextFile;
  UINT32 KeySize;           // Bytes of the Key buffer of GetNextFile.
  EFI_HANDLE ParentHandle;  // Volume this one was found in, or null.
  EFI_FV_GET_INFO GetInfo;
  EFI_FV_SET_INFO SetInfo;
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, GetInfo) == 64);

inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
