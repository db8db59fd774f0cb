// What the text-mode control classes use of engine parts that live elsewhere: page and control
// values (engine/defaults/PageValues.h), the driver callbacks with the old-value copies
// (engine/session/DriverCallbacks.h), and the running text-mode application.
#pragma once

#include "engine/defaults/PageValues.h"
#include "engine/forms/Records.h"
#include "engine/session/DriverCallbacks.h"
#include "platform/Uefi/Uefi.h"

// Selectors of InvokeDriverCallback the controls use: a changed value (CHANGING, then CHANGED
// when the driver accepts) and a refresh.
#define DRIVER_CALLBACK_CHANGED CALLBACK_SELECTOR_CHANGING
#define DRIVER_CALLBACK_RETRIEVE CALLBACK_SELECTOR_RETRIEVE

// The running text-mode application, or null.
extern VOID *gEngineApplication;
/** The control of the current page's control frame with this type, handle and question id, or null. **/
VOID *FindControlOnCurrentPage(UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId);
/** The current page object of gEngineApplication, or null. **/
VOID *GetCurrentEnginePage(VOID);
/** Whether a frame of the page has its selected control editing; FALSE for null. **/
BOOLEAN IsPageEditActive(VOID *Page);
