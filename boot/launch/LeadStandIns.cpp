// Stand-ins for the engine's save path, driver callbacks and driver health that the special
// controls call, until their own code lands: nothing is saved, no driver is called, no health
// list exists.
#include "boot/launch/SpecialControlAction.h"

// FIXME: stand-in until the engine's save and discard actions land.
BOOLEAN SaveAndRequestReset(VOID) { return FALSE; }
// FIXME: stand-in until the driver callbacks land.
EFI_STATUS InvokeDriverCallbackChanged(UINT64 HiiHandle, UINT16 QuestionId, UINT64 Value) { return EFI_UNSUPPORTED; }
// FIXME: stand-in until the driver health lands.
EFI_STATUS RefreshDriverHealthList(UINTN ProducerIndex) { return EFI_UNSUPPORTED; }
// FIXME: stand-in until the driver health lands.
VOID RunDriverHealthAction(const CONTROL_INFO *Control, UINTN NodeIndex) {}
