// EFI_FORM_BROWSER2_PROTOCOL: the system's form browser. Drivers and applications call SendForm to
// show their formsets in a setup session, and BrowserCallback from inside their own config-access
// callbacks to read or change the browser's copy of their variable stores.
#pragma once

#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_FORM_BROWSER2_PROTOCOL_GUID \
  {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}}

struct EFI_FORM_BROWSER2_PROTOCOL;

// The part of the screen a browser may use (columns and rows).
struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

// What the caller of SendForm is asked to do when the browser returns.
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3

/**
  Shows the formsets of the given HII handles in a browser session and returns when it ends.

  @param This              The protocol.
  @param Handles           The package lists whose formsets are shown.
  @param HandleCount       Entries of Handles.
  @param FormSetGuid       The formset to show, or null for all.
  @param FormId            The form to show first, or 0.
  @param ScreenDimensions  The screen area to use, or null for the whole screen.
  @param ActionRequest     Receives what the caller is asked to do; may be null.
**/
typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles,
                                           UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);

/**
  Reads (RetrieveData TRUE) or changes the browser's copy of a variable store, from inside a
  callback of the store's driver.

  @param This             The protocol.
  @param ResultsDataSize  In: bytes of ResultsData; out: bytes of the answer (retrieve).
  @param ResultsData      The configuration text without routing information (OFFSET, WIDTH,
                          VALUE), read or written.
  @param RetrieveData     TRUE to read the browser's copy, FALSE to change it.
  @param VariableGuid     The store's GUID, or null for the store of the driver being called.
  @param VariableName     The store's name (with VariableGuid).
**/
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 2 * sizeof(VOID *));

inline EFI_GUID gEfiFormBrowser2ProtocolGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
