// The path-based file layer: maps a path string onto the firmware's storage and reads it. Two
// levels: PATH_FILE (a built-in file in memory, or a wrapper around a device file) for the file
// streams of the graphics layer, and DEVICE_FILE, which parses a device path string
//   fsN:\dir\file       a file on the N-th simple file system (also LABEL:\dir\file by volume label)
//   fvN:\NAME[:SECTION] a file of the N-th firmware volume, by GUID (or a GUID prefix) or UI name,
//                       read whole or as its first section of the given type; fvN: the whole volume
//   bN:START[:LENGTH]   a byte range of the N-th block device (hex)
//   lN:                 what the N-th load-file device loads
//   a:START[:LENGTH]    a range of the memory the board maps (hex)
// and a relative path against gCurrentDirectory. The layer only opens and reads.
#pragma once

#include "platform/Guid/FileInfo.h"
#include "platform/Guid/FileSystemInfo.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadFile.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Uefi/Uefi.h"

struct SK_FILE_PORT;

// Open flags of OpenPathFile.
#define PATH_FILE_READ 0x0001
#define PATH_FILE_WRITE 0x0002

enum PATH_FILE_KIND : UINT32 {
  PathFileMemory = 0,
  PathFileDevice = 1,
};

enum DEVICE_FILE_KIND : UINT32 {
  DeviceFileLoadFile = 0,
  DeviceFileMemory = 1,
  DeviceFileFirmwareVolume = 2,
  DeviceFileFileSystem = 3,
  DeviceFileBlock = 4,
};

struct DEVICE_FILE {
  DEVICE_FILE_KIND Kind;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // Owned; the opened object.
  EFI_HANDLE Handle;                     // The device's handle.
  CHAR8 *PathCopy;                       // Owned copy of the path, cut at its first ':'.
  const CHAR8 *FilePart;                 // Text after the first ':' (in PathCopy), or "\".
  UINT64 Position;                       // Read position.
  UINT64 Size;                           // Bytes readable from position 0.
  UINT64 Start;                          // First byte of a memory or block range.
  UINT64 Length;                         // Bytes of the object.
  VOID *Data;                            // Memory range: its start; FV file: the loaded object.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *FirmwareVolume;
  EFI_GUID FileName;                     // FV file name; zero for a whole volume.
  UINT8 SectionType;                     // Wanted section of an FV file; 0: the whole file.
  UINT8 FileType;                        // As GetNextFile reported it.
  UINT32 FileAttributes;                 // As GetNextFile reported them.
  UINT64 VolumeBase;                     // Physical address of the firmware volume.
  UINT64 VolumeSize;                     // Sum of its blocks.
  EFI_FILE_PROTOCOL *File;               // Open file of a file-system file.
  EFI_FILE_SYSTEM_INFO *FileSystemInfo;  // Owned.
  EFI_FILE_INFO *FileInfo;               // Owned.
  EFI_BLOCK_IO_MEDIA BlockMedia;         // Copy of the device's media record.
  UINT64 BlockStart;                     // Byte offset of a block range on the disk.
  EFI_LOAD_FILE_PROTOCOL *LoadFile;
  UINT8 BufferOwned;                     // Data was allocated by a firmware-volume read.
  UINT8 Reserved[47];
};
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48);
static_assert(sizeof(DEVICE_FILE) == 264);

struct PATH_FILE {
  const UINT8 *Data;    // Bytes of a memory file; null for a device file.
  UINT32 Position;      // Read position of a memory file.
  UINT16 Mode;          // The open flags as given.
  UINT32 Size;          // Bytes of the file (a device file's size taken at open).
  PATH_FILE_KIND Kind;
  DEVICE_FILE *Device;  // Null for a memory file.
};

struct BUILT_IN_FILE {
  const CHAR8 *Name;
  const UINT8 *Data;
  UINT32 Size;
};

// The files built into the driver: the UI font under its built-in name "DroidSans.ttf".
extern const BUILT_IN_FILE gBuiltInFiles[];
extern const UINTN gBuiltInFileCount;

// Directory that paths without ':' are resolved against; null (the start) resolves none.
extern CHAR8 *gCurrentDirectory;

//
// Public level.
//

/**
  Opens a "file://" path on the file systems (the driver's own volume first, then a path that
  names its own fsN:, then every volume in turn), or a built-in file by its exact name.

  @param Path   ASCII path.
  @param Flags  PATH_FILE_READ and PATH_FILE_WRITE; other bits are kept and ignored.

  @return The file (close with ClosePathFile), or null when nothing opened.
**/
PATH_FILE *OpenPathFile(const CHAR8 *Path, UINT16 Flags);
PATH_FILE *OpenPathFileForRead(const CHAR8 *Path);

/** Reads Count bytes; answers Count, or 0 (nothing read) when they are not all there. **/
UINT32 ReadPathFile(PATH_FILE *File, VOID *Buffer, UINT32 Count);

/**
  Moves the read position: origin 0 from the start, 1 from the current position, 2 to the end.

  @retval EFI_SUCCESS            Moved.
  @retval EFI_INVALID_PARAMETER  Another origin, or a position past the end (memory file).
  @retval other                  SeekDeviceFile's answer for a device file.
**/
EFI_STATUS SeekPathFile(PATH_FILE *File, UINT32 Offset, UINT32 Origin);

/** Closes the device file of a device PATH_FILE and frees the handle. Null is ignored. **/
VOID ClosePathFile(PATH_FILE *File);

//
// Device level. Every operation checks the tags around the handle first and answers
// EFI_INVALID_PARAMETER (the size query 0) for a handle that is not one of this layer's.
//

/**
  Parses a device path string and opens the object behind it.

  @param OpenMode     EFI_FILE_PROTOCOL open mode of file-system files.
  @param SectionType  Section read from firmware-volume files unless the path names one
                      (0: the whole file).

  @return The device file (close with CloseDeviceFile), or null.
**/
DEVICE_FILE *OpenDeviceFile(const CHAR8 *Path, UINT64 OpenMode, UINT8 SectionType);

/**
  Completes a file-system (kind 3) or block-device (kind 4) open: the file's device path, the
  media record and disk size, and for a file-system file its volume and file information.

  @retval EFI_SUCCESS            Opened.
  @retval EFI_INVALID_PARAMETER  Not a device file, or a file part of 512 characters or more.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @retval other                  The status of the failing protocol call.
**/
EFI_STATUS OpenFileOnDevice(DEVICE_FILE *DeviceFile, const CHAR8 *FilePart, UINT64 OpenMode);

/**
  Finds a firmware-volume file by GUID text or UI name (an empty name: the whole volume) and
  measures it or its section.

  @retval EFI_SUCCESS  Found; Length and Size are set.
  @retval other        Not a device file, no such file (GetNextFile's status), or ReadSection's
                       failure.
**/
EFI_STATUS OpenFirmwareVolumeFile(DEVICE_FILE *DeviceFile, const CHAR8 *Name, UINT8 SectionType);

UINT64 GetDeviceFileSize(DEVICE_FILE *DeviceFile);

/**
  Reads *Count bytes at the position and moves it on.

  @retval EFI_SUCCESS            All *Count bytes read.
  @retval EFI_END_OF_FILE        They are not all there; nothing read.
  @retval EFI_INVALID_PARAMETER  Not a device file, or a null argument.
  @retval other                  The device's read status.
**/
EFI_STATUS ReadDeviceFile(DEVICE_FILE *DeviceFile, VOID *Buffer, UINTN *Count);

/**
  @retval EFI_SUCCESS      Moved.
  @retval EFI_UNSUPPORTED  A load-file device, or origin 2 with a non-zero offset.
  @retval EFI_NOT_FOUND    A target past the end, or an unknown origin.
  @retval other            SetPosition's failure (file-system file).
**/
EFI_STATUS SeekDeviceFile(DEVICE_FILE *DeviceFile, UINT64 Offset, UINT32 Origin);

/** Closes the file and frees the handle. @retval EFI_SUCCESS, or EFI_INVALID_PARAMETER. **/
EFI_STATUS CloseDeviceFile(DEVICE_FILE *DeviceFile);

/** Rebuilds the handle lists behind fsN, fvN, bN and lN and re-reads every volume's information. **/
VOID RefreshDeviceHandles(VOID);

/** The port through which the graphics layer's file streams open paths with this layer. **/
const SK_FILE_PORT *GetPathFilePort(VOID);

/** Frees the handle lists and clears gCurrentDirectory. **/
VOID ResetPathFileState(VOID);
