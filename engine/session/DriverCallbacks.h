// Driver callbacks: a question whose opcode asks for a callback belongs to a driver that sees,
// checks and may change a value before the engine keeps it, and that hears its forms open and
// close. The engine calls the driver's EFI_HII_CONFIG_ACCESS_PROTOCOL.Callback with the browser
// actions, keeps the variable cache in step with the driver's answer and carries out the action
// request the driver hands back (reset, submit, exit, apply or discard a form).
//
// The value change path: a control writes the new value into the variable cache after keeping
// the old one (SaveControlOldValue, and for a typed text SaveControlOldString); the callback puts
// the old value back while the driver decides, then stores what the driver accepted.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Selectors of InvokeDriverCallback and InvokeCallbackForAllControls.
#define CALLBACK_SELECTOR_CHANGING 1  // CHANGING, followed by CHANGED when the driver accepts.
#define CALLBACK_SELECTOR_RETRIEVE 2
#define CALLBACK_SELECTOR_FORM_OPEN 3
#define CALLBACK_SELECTOR_FORM_CLOSE 4
#define CALLBACK_SELECTOR_DEFAULT_STANDARD 0x1000
#define CALLBACK_SELECTOR_DEFAULT_MANUFACTURING 0x1001

// A control whose HiiHandle is this value is never called back.
#define CALLBACK_SKIPPED_HII_HANDLE (~static_cast<UINT64>(0))

// Bytes of the value handed to a driver at least (the size of EFI_IFR_TYPE_VALUE).
#define CALLBACK_VALUE_SIZE 22

// Set while a driver callback runs and while InvokeCallbackForAllControls walks the pages.
extern UINT8 gBrowserActive;
// The browser action of the running callback; 0 otherwise.
extern UINT64 gCurrentBrowserAction;
// Set by the action requests FORM_DISCARD_EXIT and FORM_DISCARD: the value the driver returned
// is then not written to the cache.
extern UINT8 gDiscardRequested;

/**
  Runs the callback of one control's question: CHANGING (then CHANGED when accepted), RETRIEVE,
  FORM_OPEN, FORM_CLOSE or a DEFAULT action. The cache shows the saved old value while the
  driver decides; what the driver accepted (or answered with EFI_NOT_FOUND) is stored afterwards
  for CHANGING, CHANGED, RETRIEVE and the DEFAULT actions. The old value and the pending string
  are freed on every path.

  @param Control     The question's control.
  @param QuestionId  The question id the driver is called with.
  @param Selector    CALLBACK_SELECTOR_*.

  @retval EFI_SUCCESS            The driver accepted (a refused CHANGED after CHANGING counts as
                                 accepted), or the control's handle is all ones.
  @retval EFI_INVALID_PARAMETER  A null control.
  @retval EFI_UNSUPPORTED        An unknown selector.
  @retval EFI_OUT_OF_RESOURCES   No pool for the value or for the temporary string.
  @retval other                  The cache read's failure (the driver is not called), or the
                                 driver's or the call's own status (EFI_NOT_FOUND: stored, no
                                 CHANGED; any other error: the cache holds the old value).
**/
EFI_STATUS InvokeDriverCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Selector);

/**
  The raw callback: the driver handle of the package list, its config-access protocol, and
  Callback with gDriverCallActive and gBrowserActive set and the action recorded. Then the
  queued package changes are committed and a returned action request is carried out.

  @retval EFI_SUCCESS  The driver accepted and the request was carried out, or it accepted
                       and CommitPageTableChanges succeeded.
  @retval other        GetPackageListHandle's or HandleProtocol's status (nothing was called),
                       the driver's own failure (nothing else done), or CommitPageTableChanges'
                       status when the driver returned no request.
**/
EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 ValueType,
                                    EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action);

/**
  One CHANGED call with a 64-bit value; the action request the driver returns is ignored; the
  queued package changes are committed after.

  @retval EFI_SUCCESS  Called and committed.
  @retval other        As CallConfigAccessCallback, or the driver's failure.
**/
EFI_STATUS InvokeDriverCallbackChanged(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT64 Value);

/**
  A CHANGING call for a TEXT or ACTION item: type OTHER, the value the item's Prompt string id;
  the callback context is pushed and the action request carried out.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (null control or no opcode), or the call's status.
**/
EFI_STATUS InvokeTextItemCallback(const CONTROL_INFO *Control, UINT16 QuestionId);

/**
  Keeps a copy of a callback question's current value (its storage width, or for an ORDERED_LIST
  the option width times gOrderedListOptionCount) before it changes. An earlier copy is wiped
  and freed first; a null control only frees.
**/
VOID SaveControlOldValue(const CONTROL_INFO *Control);

/**
  Keeps a copy of the text a user typed into a callback STRING or PASSWORD question, in a buffer
  of the question's storage width. An earlier copy is wiped and freed first; a null control only
  frees.
**/
VOID SaveControlOldString(const CONTROL_INFO *Control, const CHAR16 *Text);

/** Calls back every control with the callback flag on every page that has a HiiHandle. **/
VOID InvokeCallbackForAllControls(UINTN Selector);

/**
  Carries out an action request of a driver on the screens' current page (gCurrentGuiPageIndex):
  RESET, SUBMIT and EXIT ask for confirmation; FORM_SUBMIT_EXIT saves and leaves the form;
  FORM_DISCARD_EXIT discards and leaves; FORM_APPLY saves; FORM_DISCARD discards; anything else
  does nothing. The visited-page list is emptied afterwards.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS ProcessActionRequest(EFI_BROWSER_ACTION_REQUEST ActionRequest);

/** Wipes and frees the old value and the pending string and clears the flags of this file. **/
VOID ResetDriverCallbackState(VOID);
