// One installed formset and what the IFR parser uses of formset loading and refresh events.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiDatabase.h"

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

/**
  Creates the event of a control's REFRESH_ID group; its context is a private copy of the
  control's header.

  @retval EFI_SUCCESS, EFI_UNSUPPORTED (no event was made), EFI_OUT_OF_RESOURCES
**/
EFI_STATUS CreateRefreshIdEvent(const CONTROL_INFO *Control, const EFI_GUID *GroupGuid);
