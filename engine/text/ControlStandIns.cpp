// Stand-ins for what the control classes use of page and control values, driver callbacks and the
// text-mode application, which are built elsewhere. Each does what its callers may rely on today;
// the owning part's code replaces it.
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PopupClasses.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

VOID *gEngineApplication = nullptr;

namespace {

// The storage bits of a DATE or TIME opcode's flags: 0x00 a variable, 0x10 the clock, 0x20 the
// wake-up timer.
UINT8 DateTimeStorage(const UINT8 *Opcode) {
  if (Opcode == nullptr || (Opcode[1] & 0x7F) < 14) {
    return 0x10;
  }
  return static_cast<UINT8>(Opcode[13] & 0x30);
}

}  // namespace

EFI_STATUS GetDateTimeValue(const CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Storage = DateTimeStorage(Control->Opcode);
  if (Control->Opcode == nullptr || Storage == 0x10) {
    return gRT->GetTime(Time, nullptr);
  }
  if (Storage == 0x20) {
    BOOLEAN Enabled = FALSE;
    BOOLEAN Pending = FALSE;
    return gRT->GetWakeupTime(&Enabled, &Pending, Time);
  }
  if (Storage == 0x30) {
    return EFI_UNSUPPORTED;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if ((Control->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_DATE) {
    UINT8 Bytes[4] = {};
    EFI_STATUS Status = GetValueFromVariableCache(Control->VariableIndex, Offset, sizeof(Bytes), Bytes, 0);
    if (!EFI_ERROR(Status)) {
      Time->Year = static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
      Time->Month = Bytes[2];
      Time->Day = Bytes[3];
    }
    return Status;
  }
  UINT8 Bytes[3] = {};
  EFI_STATUS Status = GetValueFromVariableCache(Control->VariableIndex, Offset, sizeof(Bytes), Bytes, 0);
  if (!EFI_ERROR(Status)) {
    Time->Hour = Bytes[0];
    Time->Minute = Bytes[1];
    Time->Second = Bytes[2];
  }
  return Status;
}

EFI_STATUS SetDateTimeValue(const CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Storage = DateTimeStorage(Control->Opcode);
  if (Control->Opcode == nullptr || Storage == 0x10) {
    return gRT->SetTime(Time);
  }
  if (Storage == 0x20) {
    return gRT->SetWakeupTime(TRUE, Time);
  }
  if (Storage == 0x30) {
    return EFI_UNSUPPORTED;
  }
  EFI_TIME Current = {};
  (VOID) GetDateTimeValue(Control, &Current);  // Only a fallback for fields out of range.
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if ((Control->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_DATE) {
    UINT8 Bytes[4];
    Bytes[0] = static_cast<UINT8>(Time->Year);
    Bytes[1] = static_cast<UINT8>(Time->Year >> 8);
    Bytes[2] = Time->Month <= 12 ? Time->Month : (Current.Month < 13 ? Current.Month : 1);
    Bytes[3] = Time->Day <= 31 ? Time->Day : (Current.Day < 32 ? Current.Day : 1);
    return SetValueInVariableCache(Control->VariableIndex, Offset, sizeof(Bytes), Bytes);
  }
  UINT8 Bytes[3];
  Bytes[0] = Time->Hour <= 23 ? Time->Hour : (Current.Hour < 24 ? Current.Hour : 0);
  Bytes[1] = Time->Minute <= 59 ? Time->Minute : (Current.Minute < 60 ? Current.Minute : 0);
  Bytes[2] = Time->Second <= 59 ? Time->Second : (Current.Second < 60 ? Current.Second : 0);
  return SetValueInVariableCache(Control->VariableIndex, Offset, sizeof(Bytes), Bytes);
}

EFI_STATUS RefreshControlValue(const CONTROL_INFO *Control) {
  // FIXME: re-reading a question from storage belongs to the page and control values; until they
  // land the cache keeps what it holds and the frame simply redraws.
  return EFI_SUCCESS;
}

BOOLEAN IsEncodedPasswordControl(const CONTROL_INFO *Control) {
  return Control != nullptr && (Control->VariableIndex == 5 || Control->VariableIndex == 6);
}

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
