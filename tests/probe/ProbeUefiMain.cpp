// Entry of the probe as a UEFI application: runs the probe, writes each line to the debug
// console (I/O port 0x402) and powers the machine off.
#include "platform/Library/UefiLib.h"
#include "platform/Runtime/UefiRuntime.h"
#include "tests/probe/Probe.h"

namespace {

constexpr UINT16 kDebugPort = 0x402;

VOID PortWrite(CHAR8 Character) {
  __asm__ __volatile__("outb %0, %1" : : "a"(static_cast<UINT8>(Character)), "Nd"(kDebugPort));
}

VOID EmitToDebugPort(const CHAR8 *Line) {
  for (const CHAR8 *Prefix = "PROBE: "; *Prefix != '\0'; Prefix++) {
    PortWrite(*Prefix);
  }
  while (*Line != '\0') {
    PortWrite(*Line++);
  }
  PortWrite('\n');
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunImageConstructors();
  if (EFI_ERROR(InitializeUefiGlobals(ImageHandle, SystemTable))) {
    return EFI_INVALID_PARAMETER;
  }
  RunProbe(ImageHandle, SystemTable, EmitToDebugPort);
  RunImageDestructors();
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
