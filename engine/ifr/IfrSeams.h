// What the IFR parser, accessors and evaluator use of engine parts that are built elsewhere: the
// variable cache, formset loading, the setup session, refresh events and the post-manager boxes.
// IfrStandIns.cpp defines the ones that have no home yet; each is replaced by its owner's code.
#pragma once

#include "engine/forms/Records.h"
#include "engine/seams/ScreensSeam.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// The variable cache and config-routing access.
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/VariableCache.h"

//
// Formset loading.
//

// One installed formset.
struct FORMSET_ENTRY {
  UINT8 *Package;       // Private copy of the formset's FORMS package, its header first; or null.
  UINT64 HiiHandle;     // The package list's HII handle.
  UINT16 Class;         // From the CLASS GUID-extension opcode, else 0.
  UINT64 ListSize;      // Bytes of the exported package list.
  UINT8 Covered;        // 1 once the formset is in the tables.
  UINT16 SubClass;      // From the SUBCLASS GUID-extension opcode, else 0.
};

// One formset GUID per compiled page, in compiled page order.
extern EFI_GUID *gCompiledFormsetGuids;
extern UINTN gCompiledFormsetGuidCount;

// Links put on the root page so far.
extern UINT16 gRootLinkCount;

// gFormsetHostPageIndex, the page that lists other drivers' formsets, is the screens'.

/** 31 for a CHECKBOX whose scope holds the marked-checkbox GUID opcode, else 10. **/
UINT16 GetCheckboxControlType(const CONTROL_INFO *Control);

/** The device path of the driver that installed a package list. **/
[[nodiscard]] EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

/** The text of a device path (a new string the caller frees), or null. **/
CHAR16 *GetDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

//
// The setup session.
//

extern UINT8 gInSetup;                 // 1 while a setup session runs.
extern EFI_HII_HANDLE *gSendFormHandles;  // The handles of a running SendForm session, or null.
extern UINTN gSendFormHandleCount;
extern EFI_GUID *gSendFormFormsetGuid;  // The formset a SendForm caller asked for, or null.
extern UINT8 gSystemAccessLevel;       // 1: user level.
extern UINT16 gCurrentPageIndex;       // The page shown.

//
// Refresh events and boxes.
//

/** Creates the refresh event of a REFRESH_ID group for a control. **/
[[nodiscard]] EFI_STATUS CreateRefreshIdEvent(const CONTROL_INFO *Control, const EFI_GUID *GroupGuid);

/**
  The post manager's info box (title, text, timeout in seconds) and message box (title, text, one
  Ok button). Null while no post manager is installed: the info box then falls back to the
  console and the message box counts as missing.
**/
typedef EFI_STATUS (*IFR_INFO_BOX_HANDLER)(const CHAR16 *Title, const CHAR16 *Text, UINTN Timeout);
typedef EFI_STATUS (*IFR_MESSAGE_BOX_HANDLER)(const CHAR16 *Title, const CHAR16 *Text);
extern IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler;
extern IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler;

/** Frees and clears the state of the stand-ins. **/
VOID ResetIfrStandInState(VOID);
