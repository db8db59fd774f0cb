// Entry of the setup driver's PE32+ image: the C++ runtime's start-up, then the engine's entry.
#include "engine/session/EngineEntry.h"
#include "platform/Runtime/UefiRuntime.h"

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunImageConstructors();
  EFI_STATUS Status = SetupEngineEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    // A driver that fails its entry is unloaded: what its constructors made goes with it.
    RunImageDestructors();
  }
  return Status;
}
