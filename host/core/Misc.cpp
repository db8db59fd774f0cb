// Miscellaneous services of the emulated core: the monotonic counter and the watchdog timer.
#include "host/core/CoreInternal.h"

namespace host::core {

namespace {

struct MISC_STATE {
  UINT64 MonotonicCount = 0;
  WatchdogRecord Watchdog;
};

MISC_STATE sMisc;

EFI_STATUS EFIAPI CoreGetNextMonotonicCount(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = sMisc.MonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The high half moves on and the low half starts again.
  sMisc.MonotonicCount = ((sMisc.MonotonicCount >> 32) + 1) << 32;
  *HighCount = static_cast<UINT32>(sMisc.MonotonicCount >> 32);
  return EFI_SUCCESS;
}

// The watchdog is recorded, never fired: the board has no one to reset it for.
EFI_STATUS EFIAPI CoreSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData) {
  if (Timeout != 0 && WatchdogCode <= 0xFFFF) {
    return EFI_INVALID_PARAMETER;  // Codes up to 0xFFFF belong to the firmware itself.
  }
  if (DataSize != 0 && WatchdogData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  sMisc.Watchdog.calls++;
  sMisc.Watchdog.timeoutSeconds = Timeout;
  sMisc.Watchdog.code = WatchdogCode;
  return EFI_SUCCESS;
}

}  // namespace

void FillMiscServices(EFI_BOOT_SERVICES &Bs, EFI_RUNTIME_SERVICES &Rt) {
  Bs.GetNextMonotonicCount = CoreGetNextMonotonicCount;
  Bs.SetWatchdogTimer = CoreSetWatchdogTimer;
  Rt.GetNextHighMonotonicCount = CoreGetNextHighMonotonicCount;
}

void StartMisc() {
  // The high half counts boots; every boot of the emulated board is the first one.
  sMisc = MISC_STATE();
  sMisc.MonotonicCount = 1ULL << 32;
  // The firmware arms a five-minute watchdog before it starts a boot-service driver.
  sMisc.Watchdog.timeoutSeconds = 300;
}

}  // namespace host::core

namespace host {

const WatchdogRecord &Watchdog() { return core::sMisc.Watchdog; }

}  // namespace host
