// What the text-mode control classes use of engine parts that are built elsewhere (page and control
// values come from engine/defaults/PageValues.h): driver callbacks with the old-value copies and
// the running text-mode application. ControlStandIns.cpp holds a stand-in of each until its
// owner's code lands.
#pragma once

#include "engine/defaults/PageValues.h"
#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

// Selectors of InvokeDriverCallback.
#define DRIVER_CALLBACK_CHANGED 1
#define DRIVER_CALLBACK_RETRIEVE 2

/** Keeps a copy of a callback question's value before it changes (null only frees). **/
VOID SaveControlOldValue(const CONTROL_INFO *Control);
/** Keeps a copy of a typed text for the driver callback. **/
VOID SaveControlOldString(const CONTROL_INFO *Control, const CHAR16 *Text);
/** Calls the question's driver back. **/
EFI_STATUS InvokeDriverCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Selector);
/** Calls the driver of every callback question of every page back with Selector. **/
VOID InvokeCallbackForAllControls(UINTN Selector);
// Set while a callback runs and while the engine walks every control on the drivers' behalf.
extern UINT8 gBrowserActive;

// The running text-mode application, or null.
extern VOID *gEngineApplication;
/** The control of the current page's control frame with this type, handle and question id, or null. **/
VOID *FindControlOnCurrentPage(UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId);
/** The current page object of gEngineApplication, or null. **/
VOID *GetCurrentEnginePage(VOID);
/** Whether a frame of the page has its selected control editing; FALSE for null. **/
BOOLEAN IsPageEditActive(VOID *Page);
