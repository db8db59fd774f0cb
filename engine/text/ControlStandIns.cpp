// Stand-ins for what the control classes use of the driver callbacks, which are built elsewhere.
// Each does what its callers may rely on today; the owning part's code replaces it.
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PopupClasses.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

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
