// What the IFR parser, accessors and evaluator use of engine parts that are built elsewhere: the
// variable cache, formset loading, the setup session, refresh events and the post-manager boxes.
// IfrSessionLinks.cpp defines the session state and post-manager box adapters declared here.
#pragma once

#include "engine/forms/Records.h"
#include "engine/seams/ScreensSeam.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// The variable cache and config-routing access.
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/VariableCache.h"

// Formset loading and refresh events.
#include "engine/formsets/FormsetEntry.h"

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
// The post manager's boxes.
//

/**
  The post manager's info box (title, text, timeout in seconds) and message box (title, text, one
  Ok button): by default the installed POST_MANAGER_PROTOCOL's slots (EFI_NOT_FOUND without one,
  and the info box then falls back to the console). A null message box counts as missing.
**/
typedef EFI_STATUS (*IFR_INFO_BOX_HANDLER)(const CHAR16 *Title, const CHAR16 *Text, UINTN Timeout);
typedef EFI_STATUS (*IFR_MESSAGE_BOX_HANDLER)(const CHAR16 *Title, const CHAR16 *Text);
extern IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler;
extern IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler;

/** Puts the access level, the page shown and the box handlers back to their defaults. **/
VOID ResetIfrSessionLinkState(VOID);
