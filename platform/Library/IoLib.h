// Direct hardware access: I/O ports, memory-mapped registers, CPUID and model-specific registers.
// In the UEFI image these are the processor's own instructions (in, out, a volatile load or store,
// cpuid, rdmsr, wrmsr). On the emulated board the same calls are answered by the board's devices,
// which install their handlers with SetHardwareAccessHandlers; without handlers a read gives all
// ones (an undecoded bus), a write is dropped, CPUID answers zeros and an MSR reads 0.
//
// Product code reaches physical addresses (the PCI configuration window, chipset registers) only
// through the Mmio functions, never by dereferencing an address, so that both builds work.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

UINT8 IoRead8(UINTN Port);
UINT16 IoRead16(UINTN Port);
UINT32 IoRead32(UINTN Port);
// The writes return the value written.
UINT8 IoWrite8(UINTN Port, UINT8 Value);
UINT16 IoWrite16(UINTN Port, UINT16 Value);
UINT32 IoWrite32(UINTN Port, UINT32 Value);

UINT8 MmioRead8(UINTN Address);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
UINT64 MmioRead64(UINTN Address);
UINT8 MmioWrite8(UINTN Address, UINT8 Value);
UINT16 MmioWrite16(UINTN Address, UINT16 Value);
UINT32 MmioWrite32(UINTN Address, UINT32 Value);
UINT64 MmioWrite64(UINTN Address, UINT64 Value);
// Read-modify-write helpers: (value AND AndData) OR OrData; they return the value written.
UINT32 MmioAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData);
UINT32 MmioOr32(UINTN Address, UINT32 OrData);
UINT32 MmioAnd32(UINTN Address, UINT32 AndData);

/**
  Runs CPUID for a leaf (sub-leaf 0). Any output pointer may be null.

  @return The leaf asked for (as the instruction leaves it in EAX's input).
**/
UINT32 AsmCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT32 AsmCpuidEx(UINT32 Index, UINT32 SubIndex, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);

UINT64 AsmReadMsr64(UINT32 Index);
// Returns the value written.
UINT64 AsmWriteMsr64(UINT32 Index, UINT64 Value);

#if !defined(FW_UEFI_BUILD)
// The emulated board's answers to the calls above. Width is the access size in bytes (1, 2, 4 or
// 8). Every member must be set.
struct HARDWARE_ACCESS_HANDLERS {
  UINT32 (*PortRead)(UINT16 Port, UINT8 Width);
  void (*PortWrite)(UINT16 Port, UINT8 Width, UINT32 Value);
  UINT64 (*MmioRead)(UINT64 Address, UINT8 Width);
  void (*MmioWrite)(UINT64 Address, UINT8 Width, UINT64 Value);
  void (*Cpuid)(UINT32 Leaf, UINT32 SubLeaf, UINT32 Registers[4]);  // EAX, EBX, ECX, EDX out.
  UINT64 (*ReadMsr)(UINT32 Index);
  void (*WriteMsr)(UINT32 Index, UINT64 Value);
};

// Installs the board's handlers (null: no devices answer). The table must outlive its use.
void SetHardwareAccessHandlers(const HARDWARE_ACCESS_HANDLERS *Handlers);
#endif
