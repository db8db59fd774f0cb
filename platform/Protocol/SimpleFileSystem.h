// The simple file system protocol, which opens the root directory of a volume, and the file
// protocol (revision 2) through which files and directories are opened, read and written.
#pragma once

#include "platform/Guid/FileInfo.h"
#include "platform/Guid/FileSystemInfo.h"
#include "platform/Guid/FileSystemVolumeLabelInfo.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID \
  {0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
struct EFI_FILE_PROTOCOL;
typedef EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000ULL
#define EFI_FILE_PROTOCOL_REVISION 0x00010000ULL
#define EFI_FILE_PROTOCOL_REVISION2 0x00020000ULL
#define EFI_FILE_PROTOCOL_LATEST_REVISION EFI_FILE_PROTOCOL_REVISION2

// Open modes. The valid combinations are read, read + write and read + write + create.
#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

// File attributes.
#define EFI_FILE_READ_ONLY 0x0000000000000001ULL
#define EFI_FILE_HIDDEN 0x0000000000000002ULL
#define EFI_FILE_SYSTEM 0x0000000000000004ULL
#define EFI_FILE_RESERVED 0x0000000000000008ULL
#define EFI_FILE_DIRECTORY 0x0000000000000010ULL
#define EFI_FILE_ARCHIVE 0x0000000000000020ULL
#define EFI_FILE_VALID_ATTR 0x0000000000000037ULL

/**
  Opens the root directory of the volume.

  @retval EFI_SUCCESS           Root holds the open root directory.
  @retval EFI_UNSUPPORTED       The volume's file system is not supported.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_VOLUME_CORRUPTED  The file system structures are damaged.
  @retval EFI_ACCESS_DENIED     The service denied access.
  @retval EFI_OUT_OF_RESOURCES  The handle could not be allocated.
**/
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};

// Token of the asynchronous operations (OpenEx, ReadEx, WriteEx, FlushEx).
struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  UINTN BufferSize;
  VOID *Buffer;
};

/**
  Opens a file or directory relative to This ("\" separated; a leading "\" starts at the root).

  @retval EFI_SUCCESS           NewHandle holds the opened file.
  @retval EFI_NOT_FOUND         The file does not exist (and was not to be created).
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_MEDIA_CHANGED     The medium changed since This was opened.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_VOLUME_CORRUPTED  The file system structures are damaged.
  @retval EFI_WRITE_PROTECTED   A write or create was asked on a read-only volume.
  @retval EFI_ACCESS_DENIED     The service denied access to the file.
  @retval EFI_OUT_OF_RESOURCES  The handle could not be allocated.
  @retval EFI_VOLUME_FULL       The volume is full.
  @retval EFI_INVALID_PARAMETER A bad mode, attribute set or name.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);

/** Closes the handle. Pending writes are flushed. Always EFI_SUCCESS. **/
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);

/**
  Closes the handle and deletes the file.

  @retval EFI_SUCCESS              The file was deleted and the handle closed.
  @retval EFI_WARN_DELETE_FAILURE  The handle was closed but the file was not deleted.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(EFI_FILE_PROTOCOL *This);

/**
  Reads data from a file, or the next entry of a directory as an EFI_FILE_INFO.

  @retval EFI_SUCCESS           BufferSize bytes were read (0 at the end of a file or directory).
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_DEVICE_ERROR      The device reported an error, or the position is past the end.
  @retval EFI_VOLUME_CORRUPTED  The file system structures are damaged.
  @retval EFI_BUFFER_TOO_SMALL  The directory entry does not fit; BufferSize holds the size needed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

/**
  Writes data at the current position. BufferSize returns the bytes actually written.

  @retval EFI_SUCCESS           Every byte was written.
  @retval EFI_UNSUPPORTED       Writes to an open directory are not supported.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_VOLUME_CORRUPTED  The file system structures are damaged.
  @retval EFI_WRITE_PROTECTED   The volume is read-only.
  @retval EFI_ACCESS_DENIED     The file was opened read-only.
  @retval EFI_VOLUME_FULL       The volume is full; BufferSize holds what was written.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

/**
  Reads the current position.

  @retval EFI_SUCCESS      Position holds the byte position.
  @retval EFI_UNSUPPORTED  This is a directory.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 *Position);

/**
  Sets the current position; 0xFFFFFFFFFFFFFFFF moves to the end of the file. A directory only
  takes 0, which restarts its listing.

  @retval EFI_SUCCESS      The position was set.
  @retval EFI_UNSUPPORTED  A non-zero position was asked of a directory.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 Position);

/**
  Reads an information record (EFI_FILE_INFO, EFI_FILE_SYSTEM_INFO or the volume label).

  @retval EFI_SUCCESS           The record was copied; BufferSize holds its size.
  @retval EFI_UNSUPPORTED       The information type is not known.
  @retval EFI_BUFFER_TOO_SMALL  BufferSize holds the size needed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                                              UINTN *BufferSize, VOID *Buffer);

/**
  Writes an information record: EFI_FILE_INFO renames, resizes and changes attributes and times;
  EFI_FILE_SYSTEM_INFO and the volume label record change the label.

  @retval EFI_SUCCESS           The change was made.
  @retval EFI_UNSUPPORTED       The information type is not known.
  @retval EFI_WRITE_PROTECTED   The volume is read-only.
  @retval EFI_ACCESS_DENIED     The change is not allowed (read-only open, target name taken, ...).
  @retval EFI_VOLUME_FULL       The volume is full.
  @retval EFI_BAD_BUFFER_SIZE   BufferSize is smaller than the record says.
  @retval EFI_INVALID_PARAMETER The record is malformed.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                                              UINTN BufferSize, VOID *Buffer);

/**
  Writes cached data of the file to the device.

  @retval EFI_SUCCESS          The data was written.
  @retval EFI_ACCESS_DENIED    The file was opened read-only.
  @retval EFI_WRITE_PROTECTED  The volume is read-only.
  @retval EFI_DEVICE_ERROR     The device reported an error.
**/
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL *This);

typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                             CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes,
                                             EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH_EX)(EFI_FILE_PROTOCOL *This, EFI_FILE_IO_TOKEN *Token);

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
  EFI_FILE_OPEN_EX OpenEx;
  EFI_FILE_READ_EX ReadEx;
  EFI_FILE_WRITE_EX WriteEx;
  EFI_FILE_FLUSH_EX FlushEx;
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 15 * 8);

inline EFI_GUID gEfiSimpleFileSystemProtocolGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
