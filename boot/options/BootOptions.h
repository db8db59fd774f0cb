// The boot manager's model of the boot and driver options: the load-option and key-option
// parsers, the option tables and the queries over them, the boot hot keys (Key####), and the
// save and delete of options from setup. What the engine reads of it is in engine/seams/BootSeam.h.
#pragma once

#include <cstddef>

#include "engine/seams/BootSeam.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/SimpleTextInEx.h"
#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "platform/Library/DevicePathLib.h"

//
// Load options (Boot####, Driver####) and key options (Key####) as stored in NVRAM.
//

// The fixed head of an EFI_LOAD_OPTION; the description, the file-path list and the optional data
// follow it.
struct EFI_LOAD_OPTION_HEADER {
  UINT32 Attributes;
  UINT16 FilePathListLength;
} __attribute__((packed));
static_assert(sizeof(EFI_LOAD_OPTION_HEADER) == 6);
static_assert(offsetof(EFI_LOAD_OPTION_HEADER, FilePathListLength) == 4);

// A checked view into the bytes of one load option; the pointers point into those bytes.
struct LOAD_OPTION_VIEW {
  UINT32 Attributes;
  const CHAR16 *Description;   // Terminated inside the option; unaligned reads are not needed
                               // (it starts at byte 6 of a pool buffer).
  UINTN DescriptionSize;       // Bytes, terminator included.
  const EFI_DEVICE_PATH_PROTOCOL *FilePathList;
  UINTN FilePathListLength;
  const UINT8 *OptionalData;   // Null when there are none.
  UINTN OptionalDataSize;
};

/**
  Checks one EFI_LOAD_OPTION and describes it. The bytes come from NVRAM: the head must fit, the
  description must be terminated (on a character boundary) inside the option, the file-path list
  must fit behind it, and the list must be one or more device paths whose nodes are each at
  least 4 bytes and none running past the list, each path ended by an end-of-entire-path node of
  4 bytes, the last one ending exactly at the list's length.

  @retval EFI_SUCCESS            *View describes the option.
  @retval EFI_INVALID_PARAMETER  A null pointer.
  @retval EFI_VOLUME_CORRUPTED   Any check failed; *View is zeroed.
**/
[[nodiscard]] EFI_STATUS ParseLoadOption(const VOID *Data, UINTN Size, LOAD_OPTION_VIEW *View);

// The fixed head of an EFI_KEY_OPTION; the keys (scan code, character) follow it.
struct EFI_KEY_OPTION_HEADER {
  UINT32 KeyData;          // Bits 0-7 revision, 8 shift, 9 control, 10 alt, 11 logo, 12 menu,
                           // 13 SysReq, 30-31 number of keys.
  UINT32 BootOptionCrc;    // CRC-32 of the whole Boot#### variable named below.
  UINT16 BootOption;
} __attribute__((packed));
static_assert(sizeof(EFI_KEY_OPTION_HEADER) == 10);
static_assert(offsetof(EFI_KEY_OPTION_HEADER, BootOption) == 8);

#define KEY_OPTION_SHIFT_PRESSED 0x00000100U
#define KEY_OPTION_CONTROL_PRESSED 0x00000200U
#define KEY_OPTION_ALT_PRESSED 0x00000400U
#define KEY_OPTION_LOGO_PRESSED 0x00000800U
#define KEY_OPTION_MENU_PRESSED 0x00001000U
#define KEY_OPTION_SYS_REQ_PRESSED 0x00002000U
#define KEY_OPTION_INPUT_KEY_COUNT(KeyData) (((KeyData) >> 30) & 0x3U)
#define KEY_OPTION_MAX_KEYS 3

/**
  Checks one EFI_KEY_OPTION: the head must fit and the variable must hold exactly the keys its key
  data counts.

  @param Keys  Receives up to KEY_OPTION_MAX_KEYS keys; may be null.

  @retval EFI_SUCCESS            *Header and Keys hold the option.
  @retval EFI_INVALID_PARAMETER  A null Data or Header.
  @retval EFI_VOLUME_CORRUPTED   Too short, or a size other than the head and its keys.
**/
[[nodiscard]] EFI_STATUS ParseKeyOption(const VOID *Data, UINTN Size, EFI_KEY_OPTION_HEADER *Header,
                                        EFI_INPUT_KEY *Keys);

//
// The option tables.
//

// Growth step of the option and hot-key tables.
#define BOOT_TABLE_GROWTH 10

extern UINTN gBootOptionCapacity;
extern UINTN gDriverOptionCapacity;

// Options deleted from setup since the tables were loaded, in deletion order; the save removes
// their variables (and the hot keys of deleted boot options).
extern UINT16 *gDeletedBootOptionNumbers;
extern UINTN gDeletedBootOptionCount;
extern UINT16 *gDeletedDriverOptionNumbers;
extern UINTN gDeletedDriverOptionCount;

// The variables this layer publishes for the setup pages (2-byte counts).
#define BOOT_MANAGER_VARIABLE_GUID \
  {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}}
#define BOOT_NOW_COUNT_VARIABLE_GUID \
  {0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}}
#define DRIVER_MANAGER_VARIABLE_GUID \
  {0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}}
// The vendor GUID of BootFlow.
#define BOOT_FLOW_VARIABLE_GUID \
  {0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}}
extern EFI_GUID gBootManagerVariableGuid;
extern EFI_GUID gBootNowCountVariableGuid;
extern EFI_GUID gDriverManagerVariableGuid;
extern EFI_GUID gBootFlowVariableGuid;

// The BootFlow value that loads only the first option of BootOrder.
#define BOOT_FLOW_SINGLE_OPTION 7

// Order variables and options are written non-volatile with boot-service and runtime access.
#define BOOT_VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

/** Whether an option's file-path list begins with a BBS node (type 5 with its top bit masked, subtype 1). **/
BOOLEAN IsLegacyBootOption(const BOOT_OPTION *Option);

/**
  The boot-menu entry name: the covering option's name, or the device's name of a legacy
  option; null for a hidden option or an entry no option covers.

  @param Unused     Ignored.
  @param UseOrder   FALSE: entries over the table order; TRUE: over the cached BootOrder.
**/
const CHAR16 *GetBootMenuEntryName(UINTN EntryNumber, UINTN Unused, BOOLEAN UseOrder);

/** Whether a boot-menu entry is disabled (see IsBootOptionDisabled, IsLegacyDeviceDisabled). **/
BOOLEAN IsBootMenuEntryDisabled(UINTN EntryNumber, UINTN Unused, BOOLEAN UseOrder, BOOLEAN Check);

/**
  Without Check: the active bit is clear. With Check: the option's number is not among the first
  gBootOptionCount entries of the cached BootOrder (no cached BootOrder: disabled).
**/
BOOLEAN IsBootOptionDisabled(const BOOT_OPTION *Option, BOOLEAN Check);

/** Whether device DeviceNumber of a legacy option's group is disabled in the cached LegacyDevOrder. **/
BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION *Option, UINTN DeviceNumber, BOOLEAN Check, UINTN Unused);

/** Boot-menu entries: a legacy option's device count, 1 for any other option (hidden ones too). **/
UINT16 CountBootMenuEntries(VOID);

/** Normalise BootOrder (with the legacy order and the published counts) and DriverOrder. **/
VOID NormalizeBootOrder(VOID);
VOID NormalizeDriverOrder(VOID);

/** Moves the hidden options of an order behind the others; non-hidden ones keep their order. **/
VOID MoveHiddenOptionsToEnd(BOOLEAN DriverTable, UINT16 *Numbers, UINTN Count);

/**
  Walks every variable name with GetNextVariableName (a name buffer of 80 bytes that grows to the
  size the service reports); ends at EFI_NOT_FOUND, at any other error, at a name that is not
  terminated inside the buffer, or when Visit returns FALSE. Visit must not write variables.
**/
VOID ForEachVariableName(BOOLEAN (*Visit)(CHAR16 *Name, UINTN Length, const EFI_GUID *Guid, VOID *Context),
                         VOID *Context);

/** Frees both tables, the deletion lists and the hot keys, and resets the markers. **/
VOID ResetBootOptionsState(VOID);

//
// Boot hot keys (Key####).
//

struct BOOT_HOT_KEY {
  UINT16 ScanCode;      // OR of the scan codes of all keys.
  CHAR16 UnicodeChar;   // OR of the characters of all keys.
  UINT32 ShiftState;    // EFI_SHIFT_STATE_VALID and both bits of each modifier the option names.
  UINT8 ToggleState;    // 0.
  UINT16 BootOption;
  UINT32 Crc;           // The CRC-32 the option recorded.
  UINT8 KeyCount;       // The keys of the combination, in order, as the option lists them.
  EFI_INPUT_KEY Keys[KEY_OPTION_MAX_KEYS];
};

extern BOOT_HOT_KEY *gBootHotKeys;
extern UINTN gBootHotKeyCount;
extern UINTN gBootHotKeyCapacity;
// The option a hot key chose; -1 none.
extern INT64 gHotKeyBootOption;

// The BootOptionSupport bit this layer sets: key options are supported.
#define BOOT_OPTION_SUPPORT_KEY 0x00000001U

/** Rebuilds gBootHotKeys from every Key#### variable and announces the support. **/
VOID LoadBootHotKeys(VOID);

/** Adds the hot key of one Key#### variable when its CRC still matches its Boot#### variable. **/
VOID AddBootHotKey(const CHAR16 *VariableName);

/** Empties the hot-key table (its memory is kept for the next adds). **/
VOID EmptyBootHotKeys(VOID);
/** Shrinks the hot-key table's memory to its count. **/
VOID ShrinkBootHotKeys(VOID);
/** Removes the hot keys that boot an option (a deleted one). **/
VOID RemoveBootHotKeysOf(UINT16 BootOption);
/** Frees the hot-key table. **/
VOID ResetBootHotKeysState(VOID);

/**
  Finds the hot key a key combination selects: the keys pressed, in order, must be exactly the
  option's keys (scan code and character each), and the modifiers held must be those the
  option names (either key of a modifier pair counts).

  @param Keys      The keys pressed, oldest first; each carries the shift state it was read with.
  @param KeyCount  Their number; only the last as many as an option lists are compared with it.

  @return The entry, or null.
**/
const BOOT_HOT_KEY *FindBootHotKey(const EFI_KEY_DATA *Keys, UINTN KeyCount);

//
// Saving and deleting from setup.
//

#define BOOT_ORDER_SAVE_NOTIFY_GUID \
  {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}}
#define LEGACY_DEV_ORDER_CHANGED_GUID \
  {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}}
#define BOOT_OPTIONS_SAVED_GUID \
  {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}}
extern EFI_GUID gBootOrderSaveNotifyGuid;
extern EFI_GUID gLegacyDevOrderChangedGuid;
extern EFI_GUID gBootOptionsSavedGuid;

/**
  Writes every cached variable; the orders turn their markers back into options, and the options
  deleted since loading lose their variables (and their Key#### entries). A write that fails
  does not stop the others.

  @retval EFI_SUCCESS  Everything was written.
  @retval EFI_ABORTED  A no-submit condition refused the save; nothing was written.
  @retval other        The first write that failed.
**/
[[nodiscard]] EFI_STATUS SaveBootOptionChanges(VOID);

/**
  Removes a boot option from the table and the cached BootOrder (the save removes its variable).

  @retval EFI_SUCCESS  Deleted, or nothing to do (a legacy option, no cached order, no such option).
  @retval other        POST_MANAGER_PROTOCOL could not be located.
**/
[[nodiscard]] EFI_STATUS DeleteBootOption(UINT16 OptionNumber);
/** The same for a driver option. **/
[[nodiscard]] EFI_STATUS DeleteDriverOption(UINT16 OptionNumber);

//
// Services of the legacy order and the device names that these operations call.
//

//
// The legacy device order (LegacyDevOrder) and the BBS boot priorities.
//
// LegacyDevOrder is a run of group records: a 32-bit BBS device type, a 16-bit length L (2 + 2 x
// entries) and the entries, whose low byte is a BBS table index; an entry above 0xFEFF is a
// disabled device. A record with L of 0, L not below the variable's size, or running past the
// variable's end ends every walk as invalid.

#define LEGACY_DEV_ORDER_VARIABLE_GUID \
  {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}}
extern EFI_GUID gLegacyDevOrderVariableGuid;
// The located legacy BIOS, or null.
extern EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios;

/**
  Rebuilds LegacyDevOrder from the BBS table and BootOrder at a load: legacy options without a
  matching group leave BootOrder, each matched group is copied in BootOrder's order, its disabled
  devices come back unless DisabledDevs lists them (always for the embedded network), disabled
  entries move behind the enabled ones, and the option gets its device list with names. Writes
  LegacyDev (the matched groups) and LegacyGroup (0). Without a legacy BIOS nothing happens; an
  invalid group record ends it without writing the orders.
**/
VOID SyncLegacyDevOrder(VOID);
/** Whether a group of a legacy option is the option's (its second device path names the device). **/
BOOLEAN LegacyOptionMatchesDevice(const BOOT_OPTION *Option, UINT32 GroupType, EFI_HANDLE Device);
/** Whether DisabledDevs lists a BBS device (a device without a handle or path counts as listed). **/
BOOLEAN IsDeviceInDisabledDevs(const BBS_TABLE *Entry);
/**
  Puts a legacy order into BootOrder's order (the load of defaults): each legacy option takes the
  first group of its type that lists its first device. A BootOrder number without an option or an
  invalid record leaves the buffer as it was. Signals LEGACY_DEV_ORDER_CHANGED_GUID when the
  result differs from the stored order.
**/
[[nodiscard]] EFI_STATUS ReorderLegacyDevOrder(VOID **Data, UINTN Size);
/**
  Brings a stored default legacy order into the current group order: for each stored group the
  first given group of its type (hard-disk groups must also agree on being USB). Null when the
  stored order is missing or of another size, or a given record is invalid; a copy of the stored
  order when the groups found do not fill the size. A new buffer the caller frees.
**/
VOID *RebuildLegacyDevOrder(const VOID *Buffer, UINTN Size);
/**
  The BBS priorities of one option (BootOrder null) or of the legacy options among the first
  BootOrderCount entries of BootOrder (no more than the stored BootOrder holds), in that order.
**/
[[nodiscard]] EFI_STATUS SetLegacyBootPriorities(const BOOT_OPTION *Option, const UINT16 *BootOrder,
                                                 UINTN BootOrderCount);
/** The BBS priorities with device Device of a legacy option first and the others after it. **/
[[nodiscard]] EFI_STATUS SetLegacyDeviceFirst(const BOOT_OPTION *Option, UINTN Device);
/** Numbers the enabled devices of an option's stored group from *Counter. **/
VOID AssignGroupPriorities(BBS_TABLE *Table, UINTN TableCount, UINT16 *Counter, const BOOT_OPTION *Option);
/** Numbers the still-unprioritized devices of BootOrder's legacy options from First. **/
VOID AssignRemainingLegacyPriorities(UINT16 First);
/** Makes the n-th non-hidden legacy option (table order) gCurrentBootOption; none: no change. **/
VOID SelectLegacyGroupOption(UINTN Number);
/** The group name of a legacy option; null when its cached record is invalid. **/
const CHAR16 *GetLegacyGroupName(const BOOT_OPTION *Option);
// GetAdjacentLegacyDevice (engine/seams/BootSeam.h): the entry before (Previous) or after the
// one at the control's byte offset of the cached LegacyDevOrder in gCurrentBootOption's group; a
// marker entry answers itself.
/** Whether a handle's device path holds a USB, USB class or USB WWID node. **/
BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle);
/** Forgets the located legacy BIOS. **/
VOID ResetLegacyDevOrderState(VOID);

//
// Device names.
//

/** " (%luMB) " of the disk behind the first ATAPI, USB, SATA, NVMe or controller node, or null. **/
CHAR16 *GetDeviceSizeSuffix(const EFI_DEVICE_PATH_PROTOCOL *FilePathList, UINTN FilePathListLength);
/** " (%luMB) " of the whole disk behind a device path, or null (no medium, no Block I/O). **/
CHAR16 *GetMediaSizeSuffix(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
/** The whole disk's Block I/O handle of a partition handle; the handle itself otherwise. **/
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE Handle);
/**
  The name of a device from the last messaging node of its path that gives one ("SATA %d",
  "Primary Master", "USB %d", "SCSI %d LUN %d", ...); HddCount bounds the hard-disk records.
  A new string, or null.
**/
CHAR16 *GetDeviceTypeName(EFI_HANDLE Device, UINT16 BbsIndex, const HDD_INFO *Hdd, UINTN HddCount);
/**
  A string of the driver's own package (in the current language) by id, else a copy of the
  built-in Fallback when the package lacks it or Id is 0. A new string; null without memory or
  without a fallback.
**/
CHAR16 *GetDriverStringOr(EFI_STRING_ID Id, const CHAR16 *Fallback);
/** Removes the trailing blanks of a text in place; returns the length that remains. **/
UINTN TrimTrailingBlanks(CHAR16 *Text);

/**
  Calls Visit (node bytes, node length) -> BOOLEAN for each node of a device path before its end
  node, as long as Visit answers TRUE. A path that GetDevicePathSize refuses within MaxSize (0:
  the default bound) is not visited at all, so Visit only sees whole nodes of a checked path.
**/
template <typename VISIT>
inline VOID ForEachDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize, VISIT Visit) {
  if (GetDevicePathSize(Path, MaxSize) == 0) {
    return;
  }
  for (const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path); !IsDevicePathEnd(Node);
       Node += DevicePathNodeLength(Node)) {
    if (!Visit(Node, DevicePathNodeLength(Node))) {
      return;
    }
  }
}

// Characters of a disk's controller name, terminator included.
#define DISK_CONTROLLER_NAME_LENGTH 100
// GetSataPortNumber: the M.2 slot, and no port known.
#define SATA_PORT_M2 4
#define SATA_PORT_NONE 255

/**
  The name of a disk's controller: the one some driver gives the disk itself, else the one the
  first controller above it on its device path gives it as a child. Trailing blanks are removed.

  @param Buffer  Receives the name (at most DISK_CONTROLLER_NAME_LENGTH characters with the
                 terminator); an empty text without a name.

  @return The name's length; 0 without a name.
**/
UINTN GetDiskControllerName(EFI_HANDLE Disk, CHAR16 *Buffer);
/**
  The board's SATA port of a disk from its disk information and its controller: 0-based, or
  SATA_PORT_M2 for the M.2 slot; SATA_PORT_NONE for an NVMe disk, an unknown controller or a disk
  without disk information.
**/
UINT8 GetSataPortNumber(EFI_HANDLE Disk);
/**
  The name of a boot option on a partition with its drive: "%s (SATA6G_%d: %s)" with the port,
  "%s (M.2: %s)", or "%s (%s)" with the controller alone; "%s (Drive not present)" when the
  partition or its file system is gone. Null when the name stays (no Block I/O, no partition).
  A new string the caller frees.
**/
CHAR16 *DecorateBootOptionName(const EFI_DEVICE_PATH_PROTOCOL *HardDrivePath, const CHAR16 *Name);

// What the save asks of the engine's save path (IsBootSaveRefused, IsResetRequired and
// SaveLegacyDevOrderEntry) is declared with it, in engine/session/SaveActions.h.
