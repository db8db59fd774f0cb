// Stand-ins for what the control classes use of driver callbacks and the text-mode application,
// which are built elsewhere. Each does what its callers may rely on today; the owning part's code
// replaces it.
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PopupClasses.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

VOID *gEngineApplication = nullptr;

VOID SaveControlOldValue(const CONTROL_INFO *Control) {
  // FIXME: the old-value copy belongs to the driver callbacks; nothing is kept until they land.
}

VOID SaveControlOldString(const CONTROL_INFO *Control, const CHAR16 *Text) {
  // FIXME: as SaveControlOldValue.
}

EFI_STATUS InvokeDriverCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Selector) {
  // FIXME: the driver callbacks are not built yet; no driver is called.
  return EFI_UNSUPPORTED;
}

VOID *FindControlOnCurrentPage(UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId) {
  // FIXME: the text-mode application is not built yet; without one no page holds the control.
  return nullptr;
}

VOID *GetCurrentEnginePage(VOID) { return nullptr; }

BOOLEAN IsPageEditActive(VOID *Page) { return FALSE; }

VOID EFIAPI FrameShowPage(VOID *Context, VOID *Object, VOID *Record) {}
VOID EFIAPI FrameSwitchTab(VOID *Context, VOID *Object, VOID *Record) {}

VOID EFIAPI FrameStoreValue(VOID *Context, VOID *Object, VOID *Record) {
  auto *Value = static_cast<CONTROL_CALLBACK_RECORD *>(Record);
  if (Value == nullptr || Value->Data == nullptr || Value->Size == 0) {
    return;
  }
  (VOID) SetValueInVariableCache(Value->Target, Value->Offset, Value->Size, Value->Data);  // The next draw shows what the cache holds.
}

VOID EFIAPI FrameStorePassword(VOID *Context, VOID *Object, VOID *Record) {
  // FIXME: the hard-disk hand-off is the frame's; until the frames land the value is stored.
  FrameStoreValue(Context, Object, Record);
}
