// Entry of the setup driver's PE32+ image: the C++ runtime's start-up, then the driver's entry.
// The engine's own entry does not exist yet; until it does, the stand-in entry that the emulated
// board also starts is the driver's entry.
#include "engine/seams/StandInDriver.h"
#include "platform/Runtime/UefiRuntime.h"

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunImageConstructors();
  EFI_STATUS Status = StandInDriverEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    // A driver that fails its entry is unloaded: what its constructors made goes with it.
    RunImageDestructors();
  }
  return Status;
}
