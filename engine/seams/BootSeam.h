// What the engine calls of the boot, post and security subsystem: the handlers and defaults of
// hook points that live there, the engine hook defaults, the logo-decoder helpers shared with
// the GUI's JPEG image class, and the device-path short text of the driver-health list.
#pragma once

#include "engine/Hooks.h"
#include "engine/forms/Records.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/PostManager.h"
#include "platform/Uefi/UefiBaseType.h"

//
// Hook handlers and defaults of this subsystem, in the shape of their hook's runner. Results are
// not used unless said.
//

// HOOK_DRAW_POST_LOGO (ShowPostLogo is its default too) and HOOK_POST_TEXT_SCREEN.
VOID EFIAPI ShowPostLogo(VOID);
VOID EFIAPI ClearWidePostMessageArea(VOID);
VOID EFIAPI ResetOnPendingRequest(VOID);
VOID EFIAPI ShowPostLogo4K(VOID);
VOID EFIAPI SignalPostScreenGroup(VOID);
VOID EFIAPI DrawHighResolutionPostPicture(VOID);

// HOOK_CHECK_POST_PASSWORD: each returns an 8-bit result, 1 when a prompt was passed; the runner
// ORs the low bytes. CheckPostPassword is the default.
UINT64 EFIAPI CheckUserPasswordPolicy(VOID);
UINT64 EFIAPI PromptHddPasswords(VOID);
UINT64 EFIAPI CheckPostPassword(VOID);

// HOOK_ENTER_SETUP (CheckSetupPassword is its default too).
VOID EFIAPI CheckSetupPassword(VOID);
VOID EFIAPI DecorateBootOptionNames(VOID);
VOID EFIAPI NotifySetupEntryProvider(VOID);

// HOOK_ENGINE_INIT, also its default: the 80 x 24 text defaults, then OsIndications as a
// boot-flow request.
VOID EFIAPI ApplyEngineInitDefaults(VOID);

// HOOK_CHECK_POST_KEYS (CheckPostHotKeys is its default too): event and context, or null and
// null outside the timer.
VOID EFIAPI CheckPostHotKeys(VOID *Event, VOID *Context);
VOID EFIAPI CallPostKeyCheckProvider(VOID *Event, VOID *Context);

// HOOK_BEFORE_LEGACY_BOOT, HOOK_AFTER_LEGACY_BOOT, HOOK_BEFORE_EFI_BOOT (StopPostKeyPolling is
// its default), HOOK_AFTER_EFI_BOOT.
VOID EFIAPI SelectBootDisplayMode(VOID);
VOID EFIAPI ClearLegacyRegion(VOID);
VOID EFIAPI HandleLegacyBootReturn(VOID);
VOID EFIAPI StopPostKeyPolling(VOID);
VOID EFIAPI CopyLegacyRegionTables(VOID);
VOID EFIAPI NotifyBootStartProvider(VOID);
VOID EFIAPI BootWindowsLoaderFallback(VOID);
VOID EFIAPI NotifyBootReturnProvider(VOID);

// HOOK_BOOT_OPTIONS_SAVED, HOOK_AFTER_LOAD_DEFAULTS, HOOK_AFTER_DISCARD_CHANGES.
VOID EFIAPI IncrementSetUpdateCount(VOID);
VOID EFIAPI CheckSecureBootKeyDefaults(VOID);
VOID EFIAPI UpdateTpmPageState(VOID);

// HOOK_SHOW_BOOT_MENU (default ShowTextBootMenu) and HOOK_BOOT_MENU_SELECTION (default
// BootMenuSelection).
VOID EFIAPI ShowTextBootMenu(VOID);
VOID EFIAPI ShowBootMenuPopup(VOID);
VOID EFIAPI BootMenuSelection(VOID);
VOID EFIAPI MarkBbsPopupCalled(VOID);

// HOOK_LOAD_DEFAULTS, also its default: calls LoadSetupDefaults with its two arguments (the
// defaults cache and the confirmation record or null).
VOID EFIAPI RunLoadDefaultsAction(VOID *DefaultsCache, VOID *Confirmation);

// HOOK_BEFORE_RESET.
VOID EFIAPI ClearCmosResetFlag(VOID);
VOID EFIAPI SendAtaFeaturesBeforeReset(VOID);

// HOOK_SETUP_INIT (PrepareGuiSetupItems is its default too) and HOOK_AFTER_SETUP_INIT.
VOID EFIAPI PrepareGuiSetupItems(VOID);
VOID EFIAPI CheckCpuFamilyItems(VOID);
VOID EFIAPI CheckCpuPackageItems(VOID);
VOID EFIAPI ApplyCsmPolicy(VOID);

//
// Post, boot options, legacy order and hard-disk passwords: what the engine's own code calls and
// reads of this subsystem. The records are this subsystem's; the engine reads the fields below.
//

// Load-option attributes that the engine reads.
#define BOOT_OPTION_ACTIVE 0x00000001  // LOAD_OPTION_ACTIVE
#define BOOT_OPTION_HIDDEN 0x00000008  // LOAD_OPTION_HIDDEN: no entry in a generated list

// One device of a legacy option's group.
struct LEGACY_DEVICE_ENTRY {
  UINT16 BbsIndex;  // The device's BBS table index.
  CHAR16 Name[51];  // Display name, at most 50 characters and a terminator.
};

// One loaded Boot#### or Driver#### option (an in-memory record of the boot manager).
struct BOOT_OPTION {
  UINT16 Number;                           // The option number: its value in an order list.
  UINT32 Attributes;                       // Load-option attributes (BOOT_OPTION_*).
  CHAR16 *Name;                            // The description, owned.
  EFI_DEVICE_PATH_PROTOCOL *FilePathList;  // A copy of the whole file-path list, owned.
  VOID *OptionalData;                      // Bytes after the file-path list, owned; or null.
  UINT64 OptionalDataSize;
  UINT64 LegacyGroupOffset;                // Legacy options: the group record's offset in LegacyDevOrder.
  UINT16 LegacyDeviceCount;                // Legacy options: devices of the group.
  LEGACY_DEVICE_ENTRY *LegacyDevices;      // Legacy options: one entry per device, owned.
};

// The engine state word: 1 text post screen; 4 and 5 setup entered from the post flow (5 the
// graphical setup running); 6 or more setup has run.
extern UINT32 gPostStatus;
// Calls of the post handshake in this boot.
extern UINT64 gPostManagerCallCount;
// Set when the post key check decided to enter setup.
extern UINT8 gEnterSetupRequested;
// The boot-flow request being processed during post.
extern UINT32 gBootFlowState;
// The 500 ms post hot-key timer.
extern EFI_EVENT gPostKeyTimer;

// The loaded options, in load order.
extern BOOT_OPTION *gBootOptions;
extern UINTN gBootOptionCount;
extern BOOT_OPTION *gDriverOptions;
extern UINTN gDriverOptionCount;
// The option selected on the boot pages (the legacy group being edited), or null.
extern BOOT_OPTION *gCurrentBootOption;
// Option numbers no loaded option uses; they mark disabled positions of the cached orders.
extern UINT16 gBootDisabledMarker;
extern UINT16 gDriverDisabledMarker;
// The engine's own names of the two markers.
#define gFreeBootNumber gBootDisabledMarker
#define gFreeDriverNumber gDriverDisabledMarker
// The supported languages (gLanguages, gLanguageCount) are built when the boot options are
// loaded; they are declared with the engine's strings (engine/HiiStrings.h).

/** Creates and signals the console-protocol notifications from which the post screen starts. **/
[[nodiscard]] EFI_STATUS RegisterConsoleNotifications(VOID);
/** Draws the first post picture: console geometry, sign-on line, logo hook. **/
VOID InitPostScreen(VOID);
/** With console input: loads the boot hot keys, runs HOOK_CHECK_POST_PASSWORD, starts gPostKeyTimer. **/
VOID StartPostInputPhase(VOID);
/** Switches the post screen to text output. **/
VOID SwitchToTextPostScreen(VOID);
/** Marks an installed boot-logo table as not displayed. **/
VOID InvalidateBootLogoTable(VOID);

/** Loads the Boot#### and Driver#### options into gBootOptions and gDriverOptions. **/
[[nodiscard]] EFI_STATUS LoadBootOptions(VOID);
/** Frees the option tables, the hot keys and the deletions, and resets the markers. **/
VOID ResetBootOptionsState(VOID);
/**
  Writes every cached variable at a save from setup; the cached orders' markers become options
  and deleted options lose their variables. Returns the first write that failed, or EFI_ABORTED
  when a no-submit condition refused the save (boot/options/BootOptions.h has the details).
**/
[[nodiscard]] EFI_STATUS SaveBootOptionChanges(VOID);
/** Deletes a boot (driver) option from the tables and the cached order; the save removes it. **/
[[nodiscard]] EFI_STATUS DeleteBootOption(UINT16 OptionNumber);
[[nodiscard]] EFI_STATUS DeleteDriverOption(UINT16 OptionNumber);
/** Rebuilds the boot hot keys from the Key#### variables. **/
VOID LoadBootHotKeys(VOID);
/** The first option of gBootOptions (gDriverOptions) with that number, or null. **/
BOOT_OPTION *FindBootOption(UINT16 OptionNumber);
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber);
/** The display name of an option: a legacy option's group name, else its description. **/
const CHAR16 *GetBootOptionName(const BOOT_OPTION *Option);
/**
  Applies a changed device-priority choice to the group of gCurrentBootOption in the cached
  LegacyDevOrder (move, swap or disable a device entry) and hands back the value to store.

  @param Value      The question's new value.
  @param Offset     In: the question's offset in the variable; out: the offset to store at.
  @param Width      In: the question's width; out: the width to store.
  @param NewBuffer  Receives a new buffer with the value to store; the caller frees it.

  @retval EFI_SUCCESS  *NewBuffer holds *Width bytes for *Offset.
  @retval other        No conversion: the caller stores its own value.
**/
[[nodiscard]] EFI_STATUS UpdateLegacyDevOrderEntry(const VOID *Value, UINTN *Offset, UINTN *Width,
                                                   VOID **NewBuffer);

/**
  Launching: the boot-flow dispatcher (EFI_UNSUPPORTED: the flow always enters setup;
  EFI_NOT_STARTED: the wait for keys is over), the fallback when no option booted
  (EFI_NOT_STARTED: nothing to fall back to yet), and the launch of one option with the rest of
  the boot order after it.
**/
EFI_STATUS DispatchBootFlow(VOID);
EFI_STATUS RunBootFlowFallback(VOID);
EFI_STATUS BootOptionByNumber(UINT16 OptionNumber, const UINT16 *BootOrder, UINTN BootOrderCount);
// The engine's sessions that the post handshake starts (engine/session/SetupSession.h has their
// details): a setup session, the setup model built once in a boot without a session, and the
// tear-down after either.
EFI_STATUS RunSetupSession(VOID);
EFI_STATUS PrepareSetupData(VOID);
EFI_STATUS TearDownSetupEngine(EFI_STATUS Status);

// The post manager's published table, which the engine's entry installs on the driver's handle
// (writable: a graphical session swaps some of its slots while it runs).
extern POST_MANAGER_PROTOCOL gPostManagerProtocol;
/** The logo-status service's one function: marks the boot logo as no longer displayed. **/
EFI_STATUS EFIAPI MarkLogoNotDisplayed(VOID);

/** Locates the legacy BIOS protocol once. **/
[[nodiscard]] EFI_STATUS LocateLegacyBios(VOID);

/**
  Whether a password question is a hard-disk password the drive checks: reads the current
  drive's security state (cache index 6). With Check 1 the typed text is verified with the drive.

  @retval EFI_SUCCESS      A hard-disk password whose security is enabled (and, with Check, the
                           text is right).
  @retval EFI_NOT_FOUND    No security state cached.
  @retval EFI_UNSUPPORTED  Security not enabled, no master password for a master question, or a
                           wrong text.
**/
[[nodiscard]] EFI_STATUS CheckHddPasswordControl(const UINT8 *Opcode, const CHAR16 *Text, UINTN Check);
/**
  Runs the action of a special control (one whose condition tests a store of the setup data's
  special-control table) after it was activated.

  @retval TRUE   The action ends the page (a boot, a start, a screen action, a save for a reset).
  @retval FALSE  Not special, or nothing was done that ends the page.
**/
BOOLEAN HandleSpecialControlAction(CONTROL_INFO *Control);
/**
  Offers a password typed for a control to the hard-disk security code: a control of the drive
  security variable (index 6) hands it to the current drive (as its user password when the
  control's storage offset is 18, else as its master password).

  @retval EFI_SUCCESS      Taken.
  @retval EFI_UNSUPPORTED  Any other control: the caller stores the password itself.
**/
EFI_STATUS SetHddPasswordFromControl(const CONTROL_INFO *Control, const CHAR16 *Text);
/**
  The device number next to a one-of control's entry of LegacyDevOrder (its question's offset)
  within the selected group (towards the front or the end), or the entry's own number when it
  has no such neighbour or is a disabled place.

  @retval EFI_SUCCESS            *Value holds the number.
  @retval EFI_NOT_FOUND          The offset is outside the selected group, or its record is invalid.
  @retval EFI_INVALID_PARAMETER  A null argument, or no group is selected.
**/
struct CONTROL_INFO;
[[nodiscard]] EFI_STATUS GetAdjacentLegacyDevice(const CONTROL_INFO *Control, BOOLEAN TowardsFront, UINT16 *Value);
/** Re-reads the current drive's security state into the variable cache (index 6). **/
VOID RefreshHddSecurityPage(VOID);
/** Runs the fifth function of the IDE security instances until one succeeds; once per boot. **/
VOID RunHddSecurityCommandOnce(VOID);

/**
  The stored form of a new password for a field of the setup passwords' record: the salted
  one-way form, with a fresh salt. Text is already folded as its question wants.

  @retval EFI_SUCCESS            Field holds the form (all zeros for an empty text).
  @retval EFI_BAD_BUFFER_SIZE    The field cannot hold the form.
  @retval EFI_INVALID_PARAMETER  A null argument, or a text longer than the field takes.
**/
[[nodiscard]] EFI_STATUS MakeStoredPasswordField(const CHAR16 *Text, UINT8 *Field, UINTN Size);
/**
  Whether a typed (already folded) text matches a stored field of Size bytes in any form a
  record may hold: the one-way forms, the plain text, or, when Encoded, the text after
  HOOK_ENCODE_PASSWORD. Constant time over the field; working copies are wiped.
**/
BOOLEAN VerifyStoredPasswordField(const UINT8 *Field, UINTN Size, const CHAR16 *Typed, BOOLEAN Encoded);

/** Frees and clears the hard-disk password and secure-boot state (ResetEngineState calls it). **/
VOID ResetBootSecurityState(VOID);

//
// Engine hook defaults.
//

/**
  Default and handler of HOOK_GET_COLORS: writes the 15 text attributes of the text-mode screen
  to the outputs that are not null, in order 0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01, 0x70,
  0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI GetDefaultColors(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4,
                                   UINT8 *Color5, UINT8 *Color6, UINT8 *Color7, UINT8 *Color8,
                                   UINT8 *Color9, UINT8 *Color10, UINT8 *Color11, UINT8 *Color12,
                                   UINT8 *Color13, UINT8 *Color14, UINT8 *Color15);

/**
  Default and handler of HOOK_MAP_MOUSE_ACTION: pointer-event kinds 1, 2, 4, 6 and 9 become
  KEY_ACTION 13 (Esc), 20, 9 (Enter), 21 and 22; any other kind and a null record give 0.
**/
KEY_ACTION EFIAPI MapMouseActionDefault(POINTER_EVENT_RECORD *Event);

/**
  Builds gLanguages from PlatformLangCodes (else the one code of PlatformLang, else "en-US"),
  replacing the list of an earlier call: each entry's name is string 1 of the driver's package in
  that language, added once more in every language of the list.

  @retval EFI_SUCCESS           The list holds every code.
  @retval EFI_OUT_OF_RESOURCES  Memory ran short; the list holds the codes built so far.
**/
EFI_STATUS BuildLanguageList(VOID);
/** Clears the post manager's state. **/
VOID ResetPostManagerState(VOID);
/** Clears the access level of the passwords. **/
VOID ResetPostPasswordState(VOID);
/** Frees gLanguages. **/
VOID ResetLanguageListState(VOID);
/** The first handler of HOOK_SETUP_INIT: clears the parent page of the board's top pages and sets
    the flags of its entry pages. **/
VOID EFIAPI FixUpSetupPages(VOID);

//
// JPEG helpers shared by the boot-logo decoder and the GUI's JPEG image class.
//

/**
  Expands one Huffman table of a JPEG DHT segment into (code length, code, symbol) triples of
  16-bit values in order of increasing length, ended by the single value 17. Codes are the
  canonical JPEG codes: starting at 0, 1 added per code, doubled after each length.

  The table is outside data: its 16 code-length counts must name no more symbols than the bytes
  of the segment that follow them, the codes must fit their lengths, and the triples and the
  terminator must fit the destination; otherwise nothing is written past the destination and an
  error is returned.

  @param Destination       Receives the triples and the terminator.
  @param DestinationCount  Capacity of Destination in 16-bit values.
  @param Table             The table, starting at its class/id byte.
  @param TableSize         Bytes from Table to the end of the DHT segment.
  @param ValueCount        Receives the number of 16-bit values written, the terminator included
                           (3 x symbols + 1).

  @retval EFI_SUCCESS            Expanded.
  @retval EFI_INVALID_PARAMETER  A null pointer.
  @retval EFI_VOLUME_CORRUPTED   The counts run past the segment, or a length has more codes
                                 than it can hold.
  @retval EFI_BUFFER_TOO_SMALL   The destination cannot hold the triples and the terminator;
                                 ValueCount receives the number needed.
**/
[[nodiscard]] EFI_STATUS ExpandHuffmanTable(UINT16 *Destination, UINTN DestinationCount, const UINT8 *Table,
                                            UINTN TableSize, UINTN *ValueCount);

#define HUFFMAN_TABLE_TERMINATOR 17
// Values that any valid table expands to at most: 256 symbols of one byte, and the terminator.
#define HUFFMAN_EXPANDED_MAX_VALUES (3 * 256 + 1)

/**
  Converts one pixel from YCbCr to 0x00RRGGBB in 14-bit fixed point: Y already level-shifted to
  0..255, Cb and Cr centred on 0; each channel is clamped to 0..255.
**/
UINT32 YCbCrToRgb(INT16 Y, INT16 Cb, INT16 Cr);

//
// Device names.
//

/**
  A short text of a device path for the driver-health list: one piece per node ("PCI(%X|%X)\",
  "USB(%x,%x)\", "HD(Part%d,Sig%08X)", ..., "DevicePath(Type %x, SubType %x)" for others), at
  most 1024 bytes, ending after the end-of-entire-path node.

  The path is walked node by node; a node shorter than its header, or shorter than the fields its
  piece reads, ends the walk (the text up to it is kept). At most MaxSize bytes are read.

  @param DevicePath  The path; null gives null.
  @param MaxSize     Bytes the path may span at most; 0 means DEVICE_PATH_MAX_SIZE.

  @return A new UTF-16 text the caller frees, or null when memory is short.
**/
CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize = 0);

// Bytes of the short text at most, its terminator included.
#define DEVICE_PATH_SHORT_TEXT_MAX_BYTES 1024

//
// The legacy device order of the save and the load of defaults.
//
struct EFI_LEGACY_BIOS_PROTOCOL;
// The located legacy BIOS, or null (LocateLegacyBios fills it).
extern EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios;
/**
  Puts a legacy order (the defaults' one, in the cached form) into the order of BootOrder's legacy
  options and records each option's group offset; signals the order change when the result
  differs from the stored order. An order it cannot match is left as it was.
**/
[[nodiscard]] EFI_STATUS ReorderLegacyDevOrder(VOID **Data, UINTN Size);
/**
  Brings a stored default legacy order into the current group order; a new buffer the caller
  frees, or null when it does not fit the current order.
**/
VOID *RebuildLegacyDevOrder(const VOID *Buffer, UINTN Size);
