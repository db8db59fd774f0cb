// The form browser protocol: SendForm sessions over other drivers' formsets, and the browser's
// copy of a driver's stores read and changed from its callbacks.
#include "engine/session/FormBrowser.h"

#include "engine/HiiStrings.h"
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/ConfigString.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/forms/PageChanges.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/CallbackContext.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/session/SetupSession.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PostMessages.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PostManager.h"

// Lets other drivers show their formsets through the setup engine and lets their callbacks read or
// change the engine's copy of a store. SendForm filters the caller's package handles into the
// globals below, runs one setup session over them and clears them again. The session takes no
// arguments, so these globals are its only way to learn what was asked for. While a driver
// callback is active, BrowserCallback finds the store, turns its cached bytes into configuration
// text or merges such text into them, and writes a change back to the variable cache, not to the
// driver.
EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2Protocol = {SendForm, BrowserCallback};
EFI_HII_HANDLE *gSendFormHandles = nullptr;
UINTN gSendFormHandleCount = 0;
EFI_GUID *gSendFormFormsetGuid = nullptr;

namespace {

BOOLEAN IsHexDigit(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'a' && Char <= u'f') || (Char >= u'A' && Char <= u'F');
}

// Call it only for a character that IsHexDigit accepts: whatever is neither a decimal digit nor a
// lower-case letter is taken as upper case. u'c' gives 2 + 10 = 12.
UINTN HexDigitValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return Char - u'0';
  if (Char >= u'a' && Char <= u'f') return Char - u'a' + 10;
  return Char - u'A' + 10;
}

// The terminating null is not a hex digit, so the count cannot run past the end of the string.
UINTN CountHexDigits(const CHAR16 *Text) {
  UINTN Count = 0;
  while (IsHexDigit(Text[Count])) Count++;
  return Count;
}

// The hex number that follows Name in Text; FALSE when there is none or it does not fit a UINTN.
BOOLEAN ReadHexField(const CHAR16 *Text, const CHAR16 *Name, UINTN *Value, const CHAR16 **End) {
  UINTN NameLength = StrLen(Name);
  if (StrnCmp(Text, Name, NameLength) != 0) {
    return FALSE;
  }
  const CHAR16 *Digits = Text + NameLength;
  UINTN Count = CountHexDigits(Digits);
  if (Count == 0) {
    return FALSE;
  }
  UINTN Number = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Tested before the shift, so that no high digit is lost. With a 64-bit UINTN a number above
    // 0x0FFFFFFFFFFFFFFF cannot take another digit, while leading zeros are harmless however many
    // there are. Value and End are written only on success.
    if (Number > (MAX_UINTN >> 4)) {
      return FALSE;
    }
    Number = (Number << 4) | HexDigitValue(Digits[Index]);
  }
  *Value = Number;
  *End = Digits + Count;
  return TRUE;
}

// The store that BrowserCallback is about: by GUID and name, preferring the record of the driver
// being called back; without a GUID the store of the callback context.
EFI_STATUS FindCallbackStore(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINT32 *Index) {
  if (VariableGuid == nullptr) {
    // The context value may be stale or unset, so it counts only while it names an existing
    // record. This path does not filter by store kind, which is why BrowserCallback tests the
    // flags again.
    if (GetVariableRecord(gCallbackContextValue) == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Index = gCallbackContextValue;
    return EFI_SUCCESS;
  }
  UINT32 Count = GetVariableCount();
  if (Count == 0 || VariableName == nullptr) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Found = FALSE;
  for (UINT32 Candidate = 0; Candidate < Count; Candidate++) {
    const VARIABLE_INFO *Record = GetVariableRecord(Candidate);
    if (Record == nullptr || (Record->VariableFlags & (VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NAME_VALUE)) != 0 ||
        CompareMem(&Record->VendorGuid, VariableGuid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    // The record's name is bounded by its field.
    CHAR16 Name[VARIABLE_NAME_LENGTH + 1] = {};
    // The field may be full and carry no terminator. The local array is one character longer and
    // starts zeroed, so StrCmp always finds an end.
    CopyMem(Name, Record->Name, sizeof(Record->Name));
    if (StrCmp(Name, VariableName) != 0) {
      continue;
    }
    *Index = Candidate;
    // The search goes on after a match, because several drivers can have a store of the same GUID
    // and name. With matches at 3 and 7, record 3 wins if it belongs to the driver being called
    // back; if neither does, the last match, 7, stays.
    Found = TRUE;
    if (gCallbackContextHandle != nullptr &&
        Record->HiiHandle == reinterpret_cast<UINT64>(gCallbackContextHandle)) {
      break;  // The store of the driver being called back.
    }
  }
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Whether gCurrentBootOption still points at a loaded boot option.
BOOLEAN CurrentBootOptionIsLoaded() {
  if (gCurrentBootOption == nullptr || gBootOptions == nullptr) {
    return FALSE;
  }
  // Compares addresses only and never reads through gCurrentBootOption, which may point into an
  // array that has since been replaced.
  for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
    if (&gBootOptions[Index] == gCurrentBootOption) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID ShowNestedSendFormRefusal() {
  POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PostManager))) &&
      PostManager != nullptr && PostManager->DisplayMessageBox != nullptr) {
    (void)PostManager->DisplayMessageBox(const_cast<CHAR16 *>(u"SendForm Unsupported"),
                                         const_cast<CHAR16 *>(u"SendForm Not suppored Nestedly or from Valid Setup Context!"),
                                         POST_MESSAGE_BOX_OK, nullptr);  // The box only informs.
  }
}

// The end of every SendForm from the handle check on: queued package changes are dropped and the
// storage snapshot released.
EFI_STATUS EndSendForm(EFI_STATUS Status) {
  // Unlinking must take the node off the head of the queue, since the loop ends only when First
  // becomes null.
  if (gPageChangesPending != 0) {
    while (gPageChangeQueue != nullptr && gPageChangeQueue->First != nullptr) {
      UnlinkPageChangeNode(gPageChangeQueue->First);
    }
    gPageChangesPending = 0;
  }
  FreeVariableCacheBuffers();
  return Status;
}

}  // namespace

// Must run before the entry installs gFormBrowser2Protocol, or the handle found here could be the
// engine's own. Failures are silent, and the entry carries on.
VOID RemoveExistingFormBrowser(VOID) {
  UINTN Size = 0;
  EFI_HANDLE *Handles = nullptr;
  // The call with size 0 only asks for the buffer size. EFI_BUFFER_TOO_SMALL is therefore the good
  // answer, and any other status means there is nothing to remove.
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_HANDLE)) {
    return;
  }
  Handles = static_cast<EFI_HANDLE *>(AllocateZeroPool(Size));
  if (Handles == nullptr) {
    return;
  }
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, Handles)) &&
      !EFI_ERROR(gBS->HandleProtocol(Handles[0], &gEfiFormBrowser2ProtocolGuid, &Interface))) {
    // The interface of the first handle, so that exactly that install is taken away.
    (void)gBS->UninstallProtocolInterface(Handles[0], &gEfiFormBrowser2ProtocolGuid, Interface);
  }
  FreePool(Handles);
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (ActionRequest != nullptr) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  // 1. One session at a time.
  if (gInSetup != 0 || gEngineApplication != nullptr) {
    // Returns without EndSendForm on purpose: the queued page changes and the storage snapshot
    // belong to the session already running and must survive the refusal.
    ShowNestedSendFormRefusal();
    return EFI_UNSUPPORTED;
  }
  // 2.
  if (Handles == nullptr || HandleCount == 0) {
    return EndSendForm(EFI_INVALID_PARAMETER);
  }
  // 3. The post screen, when it never started.
  if (gConsoleControl == nullptr) {
    InitPostScreen();
    StartPostInputPhase();
  }
  // 4. The handles that carry a formset.
  gSendFormFormsetGuid = FormSetGuid;
  // Keeps the multiplication below from wrapping to a small allocation that the loop would then
  // overrun.
  if (HandleCount > MAX_UINTN / sizeof(EFI_HII_HANDLE)) {
    gSendFormFormsetGuid = nullptr;
    return EndSendForm(EFI_INVALID_PARAMETER);
  }
  gSendFormHandles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(HandleCount * sizeof(EFI_HII_HANDLE)));
  if (gSendFormHandles == nullptr) {
    gSendFormFormsetGuid = nullptr;
    return EndSendForm(EFI_OUT_OF_RESOURCES);
  }
  gSendFormHandleCount = 0;
  // Packs the usable handles to the front in the caller's order. If the second of three has no
  // formset, the array holds the first and third and the count is 2. The package is fetched only
  // as a test and freed at once.
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    UINT64 ListSize = 0;
    UINT8 *Package = Handles[Index] != nullptr ? FindFormsetPackage(Handles[Index], &ListSize) : nullptr;
    if (Package != nullptr) {
      gSendFormHandles[gSendFormHandleCount++] = Handles[Index];
      FreePool(Package);
    }
  }
  if (gSendFormHandleCount == 0) {
    FreePoolAndClear(&gSendFormHandles);
    gSendFormFormsetGuid = nullptr;
    return EndSendForm(EFI_NOT_FOUND);
  }
  // 5.
  if (gVariableCache == nullptr) {
    FreeVariableCacheBuffers();
    (void)LoadVariableCache(&gVariableCache, nullptr);  // The session loads it again in any case.
  }
  // 6. The session runs at application level; the caller's level comes back on return.
  EFI_TPL CallerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
  // 7.
  SetEngineVersionStrings();
  if (gST->ConIn != nullptr) {
    (void)gST->ConIn->Reset(gST->ConIn, FALSE);  // Only drops pending keys.
  }
  // 8. The post-time key check stays off meanwhile; the request to enter setup is kept.
  UINT8 EnterSetupRequested = gEnterSetupRequested;
  if (gPostKeyTimer != nullptr) {
    (void)gBS->CloseEvent(gPostKeyTimer);  // A valid event always closes.
    gPostKeyTimer = nullptr;
  }
  DebugTrace("setup engine: SendForm: a setup session over %u formset handle(s)",
             static_cast<UINT32>(gSendFormHandleCount));
  EFI_STATUS Status = RunSetupSession();
  gEnterSetupRequested = EnterSetupRequested;
  // 9.
  FreePoolAndClear(&gSendFormHandles);
  gSendFormHandleCount = 0;
  gSendFormFormsetGuid = nullptr;
  if (CallerTpl > TPL_APPLICATION) {
    (void)gBS->RaiseTPL(CallerTpl);
  }
  // 10.
  return EndSendForm(Status);
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName) {
  // Either flag is enough. Outside a callback there is no context that says whose store is meant.
  if (gBrowserActive == 0 && gDriverCallActive == 0) {
    return EFI_UNSUPPORTED;
  }
  // A null buffer is accepted only when reading with a size of 0, which is how a caller asks for
  // the size it needs. A write always needs text.
  if (ResultsDataSize == nullptr || (*ResultsDataSize != 0 && ResultsData == nullptr) ||
      (!RetrieveData && ResultsData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Index = 0;
  EFI_STATUS Status = FindCallbackStore(VariableGuid, VariableName, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const VARIABLE_INFO *Record = GetVariableRecord(Index);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  if ((Record->VariableFlags & VARIABLE_FLAG_EFI_VARSTORE) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN CachedSize = 0;
  // This block is released at Done, so edits to it stay private until SetValueInVariableCache
  // stores them.
  UINT8 *Cached = static_cast<UINT8 *>(GetVariableFromCache(Index, &CachedSize));
  if (Cached == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 *Header = nullptr;
  UINTN HeaderLength = 0;
  CHAR16 *Config = nullptr;
  CHAR16 *Request = nullptr;
  UINTN RequestSize = 0;
  Status = BuildConfigHeader(Record, &Header, &HeaderLength);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  if (RetrieveData) {
    // The store as the browser holds it; the answer is what follows the header and its "&".
    VARIABLE_INFO Whole = *Record;
    // The size is limited in a copy of the record, so the shared record stays as it is and the
    // conversion cannot read past the cached bytes. A record size of 0x40 with 0x20 bytes cached
    // gives 0x20.
    Whole.Size = static_cast<UINT16>(CachedSize < Record->Size ? CachedSize : Record->Size);
    Status = BuildConfigResponse(&Whole, Cached, Header, &Config);
    if (EFI_ERROR(Status)) {
      goto Done;
    }
    const CHAR16 *Answer = StrStr(Config, u"&OFFSET=");
    if (Answer == nullptr) {
      Status = EFI_NOT_FOUND;
      goto Done;
    }
    Answer++;
    // Counts bytes including the terminator: an answer of 20 characters needs 42. A smaller buffer
    // is left untouched and only the needed size is returned.
    UINTN Needed = (StrLen(Answer) + 1) * sizeof(CHAR16);
    if (*ResultsDataSize < Needed) {
      *ResultsDataSize = Needed;
      Status = EFI_BUFFER_TOO_SMALL;
      goto Done;
    }
    CopyMem(ResultsData, Answer, Needed);
    *ResultsDataSize = Needed;
    Status = EFI_SUCCESS;
  } else {
    if ((Record->VariableFlags & VARIABLE_FLAG_NAME_VALUE) != 0) {
      Status = EFI_UNSUPPORTED;
      goto Done;
    }
    Status = AppendConfigText(&Request, &RequestSize, Header);
    // The caller's text starts at "OFFSET=", as a read returns it. This "&" gives the first block
    // the "&OFFSET=" that ApplyConfigValue searches for.
    if (!EFI_ERROR(Status)) Status = AppendConfigText(&Request, &RequestSize, u"&");
    if (!EFI_ERROR(Status)) Status = AppendConfigText(&Request, &RequestSize, ResultsData);
    if (!EFI_ERROR(Status)) Status = ApplyConfigValue(&Cached, &CachedSize, Request);
    if (EFI_ERROR(Status)) {
      goto Done;
    }
    // LegacyDevOrder belongs to the boot option being edited: only while it is still loaded.
    if (Index != VARIABLE_INDEX_LEGACY_DEV_ORDER || CurrentBootOptionIsLoaded()) {
      // When the boot option is gone, this store is skipped and the status stays EFI_SUCCESS.
      Status = SetValueInVariableCache(Index, 0, CachedSize, Cached);
    }
  }

// Every exit after the header is begun comes here. The pointers start null, and ApplyConfigValue
// replaces Cached only on success, so each block is freed once.
Done:
  FreePoolAndClear(&Header);
  FreePoolAndClear(&Config);
  FreePoolAndClear(&Request);
  FreePoolAndClear(&Cached);
  return Status;
}

// Asks for a single block, offset 0 and the full size, and lets the HII routing protocol add the
// value digits. On success the caller owns the string in Config and must free it.
EFI_STATUS BuildConfigResponse(const VARIABLE_INFO *VariableInfo, const UINT8 *Data, const CHAR16 *ConfigHdr,
                               CHAR16 **Config) {
  if (VariableInfo == nullptr || Data == nullptr || ConfigHdr == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((VariableInfo->VariableFlags & (VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NAME_VALUE)) != 0) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Request = nullptr;
  UINTN RequestSize = 0;
  EFI_STATUS Status = AppendConfigText(&Request, &RequestSize, ConfigHdr);
  if (!EFI_ERROR(Status)) Status = AppendOffsetWidth(&Request, &RequestSize, 0, VariableInfo->Size);
  // Must come before gHiiConfigRouting is used, as this call is what makes sure the protocol
  // pointers are set.
  if (!EFI_ERROR(Status)) Status = LocateHiiProtocols();
  if (!EFI_ERROR(Status)) {
    EFI_STRING Progress = nullptr;
    Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, Data, VariableInfo->Size, Config, &Progress);
  }
  FreePoolAndClear(&Request);
  return Status;
}

EFI_STATUS ApplyConfigValue(UINT8 **Data, UINTN *Size, const CHAR16 *Request) {
  if (Data == nullptr || *Data == nullptr || Size == nullptr || Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // All blocks go into a copy that replaces the original only when every one succeeded. A bad
  // third block therefore leaves the caller's data as it was, without the first two.
  UINT8 *Copy = static_cast<UINT8 *>(AllocateCopyPool(*Size, *Data));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Blocks = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // Every "&OFFSET=<o>&WIDTH=<w>&VALUE=<digits>" block, in order.
  for (const CHAR16 *At = StrStr(Request, u"&OFFSET="); At != nullptr; At = StrStr(At, u"&OFFSET=")) {
    UINTN Offset = 0;
    UINTN Width = 0;
    const CHAR16 *End = At;
    if (!ReadHexField(At, u"&OFFSET=", &Offset, &End) || !ReadHexField(End, u"&WIDTH=", &Width, &End) ||
        StrnCmp(End, u"&VALUE=", 7) != 0) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    const CHAR16 *Digits = End + 7;
    UINTN DigitCount = CountHexDigits(Digits);
    // The block must lie within the store, and its value fit its width.
    if (Width == 0 || Offset > *Size || Width > *Size - Offset || DigitCount == 0 || (DigitCount + 1) / 2 > Width) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    UINT8 *Value = nullptr;
    UINTN ValueSize = 0;
    Status = DecodeConfigNumber(Digits, DigitCount, Width, &Value, &ValueSize);
    if (EFI_ERROR(Status)) {
      break;
    }
    // Copies the full width, not just the digits given, so a short value also overwrites the
    // remaining bytes of its field. A later block wins where two overlap.
    CopyMem(Copy + Offset, Value, Width);
    FreePool(Value);
    Blocks++;
    At = Digits + DigitCount;
  }
  // Text without a single block is an error, so that a malformed request is not mistaken for a
  // change that was made.
  if (!EFI_ERROR(Status) && Blocks == 0) {
    Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    FreePool(Copy);
    return Status;
  }
  FreePool(*Data);
  *Data = Copy;
  return EFI_SUCCESS;
}

VOID ResetFormBrowserState(VOID) {
  FreePoolAndClear(&gSendFormHandles);
  gSendFormHandleCount = 0;
  // Only cleared, not freed: it points at the GUID that SendForm's caller passed in.
  gSendFormFormsetGuid = nullptr;
}
