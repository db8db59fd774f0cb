// The HII database protocol: package lists of strings, fonts, forms, images, device paths and
// keyboard layouts, each known by an HII handle, with notifications on package changes.
#pragma once

#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_HII_DATABASE_PROTOCOL_GUID \
  {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}}

struct EFI_HII_DATABASE_PROTOCOL;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

/**
  Called when a package of the registered type is added, removed or exported.

  @param PackageType  Type of the package.
  @param PackageGuid  The GUID of a GUID package, else null.
  @param Package      The package (header first).
  @param Handle       The package list that holds it.
  @param NotifyType   The one kind of change being reported.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType,
                                                    const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package,
                                                    EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

/**
  Adds a package list. With a driver handle that carries a device path, a device path package is
  added to the list.

  @retval EFI_SUCCESS            Handle names the new list.
  @retval EFI_INVALID_PARAMETER  PackageList or Handle is null, the list is malformed, or a list
                                 with the same GUID is already present.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                                      EFI_HANDLE DriverHandle,
                                                      EFI_HII_HANDLE *Handle);

/**
  Removes a package list; REMOVE_PACK is reported for each of its packages first.

  @retval EFI_SUCCESS    Removed.
  @retval EFI_NOT_FOUND  No such list.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);

/**
  Updates a package list: for each package type in PackageList, the list's packages of that type
  are removed (REMOVE_PACK), then the new packages are added (ADD_PACK).

  @retval EFI_SUCCESS            Updated.
  @retval EFI_INVALID_PARAMETER  PackageList is null or malformed.
  @retval EFI_NOT_FOUND          No such list.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle,
                                                         const EFI_HII_PACKAGE_LIST_HEADER *PackageList);

/**
  Lists the handles of the package lists that hold a package of a type (all lists for
  EFI_HII_PACKAGE_TYPE_ALL; GUID packages of PackageGuid for EFI_HII_PACKAGE_TYPE_GUID).

  @param HandleBufferLength  In: bytes of Handle. Out: bytes used or needed.

  @retval EFI_SUCCESS            Handle holds the list.
  @retval EFI_BUFFER_TOO_SMALL   HandleBufferLength holds the bytes needed.
  @retval EFI_NOT_FOUND          No list matches.
  @retval EFI_INVALID_PARAMETER  HandleBufferLength is null; Handle is null with a non-zero
                                 length; PackageGuid is null for GUID packages or set for others.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        UINT8 PackageType,
                                                        const EFI_GUID *PackageGuid,
                                                        UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);

/**
  Copies one package list (or all of them, for a null Handle) into Buffer, each with its header
  and an END package.

  @retval EFI_SUCCESS            Copied; BufferSize holds the bytes used.
  @retval EFI_BUFFER_TOO_SMALL   BufferSize holds the bytes needed.
  @retval EFI_NOT_FOUND          No such list.
  @retval EFI_INVALID_PARAMETER  BufferSize is null, or Buffer is null with a non-zero size.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          EFI_HII_HANDLE Handle,
                                                          UINTN *BufferSize,
                                                          EFI_HII_PACKAGE_LIST_HEADER *Buffer);

/**
  Registers a notification for a package type and kinds of change.

  @retval EFI_SUCCESS            NotifyHandle names the registration.
  @retval EFI_INVALID_PARAMETER  A null function or NotifyHandle, no or unknown NotifyType bits,
                                 PackageGuid null for GUID packages or set for others.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                             UINT8 PackageType,
                                                             const EFI_GUID *PackageGuid,
                                                             EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                             EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                             EFI_HANDLE *NotifyHandle);

/**
  @retval EFI_SUCCESS            Unregistered.
  @retval EFI_NOT_FOUND          No such registration.
  @retval EFI_INVALID_PARAMETER  NotificationHandle is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(
    const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);

/**
  Lists the GUIDs of the keyboard layouts in the database.

  @param KeyGuidBufferLength  In: bytes of KeyGuidBuffer. Out: bytes used or needed.

  @retval EFI_SUCCESS, EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND (no layouts),
          EFI_INVALID_PARAMETER (null length, or null buffer with a non-zero length).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength,
                                                          EFI_GUID *KeyGuidBuffer);

/**
  Copies a keyboard layout (the current one for a null KeyGuid).

  @retval EFI_SUCCESS, EFI_BUFFER_TOO_SMALL (length holds the bytes needed), EFI_NOT_FOUND,
          EFI_INVALID_PARAMETER (null length, or null layout with a non-zero length).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid,
                                                        UINT16 *KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);

/**
  Makes a keyboard layout the current one.

  @retval EFI_SUCCESS, EFI_NOT_FOUND, EFI_INVALID_PARAMETER (null KeyGuid).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid);

/**
  Gives the driver handle that was passed to NewPackageList for a package list.

  @retval EFI_SUCCESS            DriverHandle is set (null when the list has none).
  @retval EFI_INVALID_PARAMETER  DriverHandle is null, or PackageListHandle is not the handle of a
                                 package list of the database (one removed included).
  @retval EFI_NOT_FOUND          The package list could not be found.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                             EFI_HII_HANDLE PackageListHandle,
                                                             EFI_HANDLE *DriverHandle);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};

inline EFI_GUID gEfiHiiDatabaseProtocolGuid = EFI_HII_DATABASE_PROTOCOL_GUID;

// Event group signalled when the current keyboard layout changes.
#define EFI_HII_SET_KEYBOARD_LAYOUT_EVENT_GUID \
  {0x14982A4F, 0xB0ED, 0x45B8, {0xA8, 0x11, 0x5A, 0x7A, 0x9B, 0xC2, 0x32, 0xDF}}
inline EFI_GUID gEfiHiiKeyBoardLayoutGuid = EFI_HII_SET_KEYBOARD_LAYOUT_EVENT_GUID;
