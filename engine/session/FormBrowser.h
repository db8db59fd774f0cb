// The engine as the system's form browser: EFI_FORM_BROWSER2_PROTOCOL's SendForm runs a setup
// session over other drivers' formsets, and BrowserCallback lets a driver called back by the
// engine read or change the engine's copy (the variable cache) of its variable stores.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Protocol/FormBrowser2.h"

// The published interface (writable, as every published table).
extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2Protocol;

// The running SendForm session: its HII handles that carry a formset, and the formset asked for.
extern EFI_HII_HANDLE *gSendFormHandles;
extern UINTN gSendFormHandleCount;
extern EFI_GUID *gSendFormFormsetGuid;

/** Uninstalls the form browser of the first handle that carries one. Failures end it silently. **/
VOID RemoveExistingFormBrowser(VOID);

/**
  Runs a setup session over the formsets of Handles and returns when it ends. The session runs at
  TPL_APPLICATION; the caller's task priority is restored before the return. FormId and
  ScreenDimensions are not used. *ActionRequest (when given) is always written:
  EFI_BROWSER_ACTION_REQUEST_NONE.

  @retval EFI_SUCCESS            The session ran (or its status).
  @retval EFI_UNSUPPORTED        A session is running already: the caller is told in a message box.
  @retval EFI_INVALID_PARAMETER  Handles null or HandleCount 0.
  @retval EFI_NOT_FOUND          No handle carries a formset.
  @retval EFI_OUT_OF_RESOURCES   No pool for the handle list.
**/
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);

/**
  Reads or changes the cached copy of a buffer store from inside a callback.

  Retrieve: *ResultsDataSize receives the answer's size in bytes with its terminator; the answer
  is "OFFSET=0&WIDTH=<size>&VALUE=<digits>" for the whole store. Change: ResultsData holds one or
  more "OFFSET=<o>&WIDTH=<w>&VALUE=<digits>" blocks; each block's value (w bytes) is written at
  offset o of the cached store, and every block must lie within the store.

  @retval EFI_SUCCESS            Done (also for a store with nothing cached: no effect).
  @retval EFI_UNSUPPORTED        Not inside a callback of the engine, or a change of a name/value store.
  @retval EFI_INVALID_PARAMETER  ResultsDataSize null, data missing, a plain NVRAM store, or a
                                 change block that is malformed or outside the store.
  @retval EFI_NOT_FOUND          No such store.
  @retval EFI_BUFFER_TOO_SMALL   Retrieve: *ResultsDataSize is too small; it holds the size needed.
  @retval other                  Building the configuration strings failed.
**/
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);

/**
  A configuration string of a whole buffer store: BlockToConfig of "Hdr&OFFSET=0&WIDTH=<size>".

  @retval EFI_SUCCESS      *Config is a new string the caller frees.
  @retval EFI_UNSUPPORTED  A store that is not a buffer store.
  @retval other            LocateHiiProtocols or BlockToConfig failed.
**/
EFI_STATUS BuildConfigResponse(const VARIABLE_INFO *VariableInfo, const UINT8 *Data, const CHAR16 *ConfigHdr,
                               CHAR16 **Config);

/**
  Applies the OFFSET, WIDTH and VALUE blocks of Request (after its ConfigHdr) to a copy of the
  store: *Data (of *Size bytes) is replaced by a new buffer of the same size with every block's
  value at its offset. Nothing changes on failure.

  @retval EFI_SUCCESS
  @retval EFI_INVALID_PARAMETER  A null argument, no block, a block without digits, or a block
                                 that does not lie within the store.
  @retval EFI_OUT_OF_RESOURCES
**/
EFI_STATUS ApplyConfigValue(UINT8 **Data, UINTN *Size, const CHAR16 *Request);

/** Frees the SendForm handle list and clears the globals of this file. **/
VOID ResetFormBrowserState(VOID);
