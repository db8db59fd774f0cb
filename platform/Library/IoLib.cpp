// Hardware access: the processor's instructions in the UEFI image, the board's handlers on the host.
#include "platform/Library/IoLib.h"

#if defined(FW_UEFI_BUILD)

namespace {

// The width of T picks the instruction at compile time: 1 byte gives inb, 2 bytes inw, and the
// last branch takes whatever is left, so T must be a 1, 2 or 4-byte type. The volatile asm keeps
// each access even when its result is unused.
template <typename T>
T PortIn(UINTN Port) {
  T Value;
  // x86 port numbers are 16 bits wide, so higher bits of Port are dropped. The "Nd" constraint
  // lets a constant port below 256 be encoded in the instruction; other ports go through DX.
  UINT16 P = static_cast<UINT16>(Port);
  if constexpr (sizeof(T) == 1) {
    __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(P));
  } else if constexpr (sizeof(T) == 2) {
    __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(P));
  } else {
    __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(P));
  }
  return Value;
}

template <typename T>
T PortOut(UINTN Port, T Value) {
  UINT16 P = static_cast<UINT16>(Port);
  if constexpr (sizeof(T) == 1) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(P));
  } else if constexpr (sizeof(T) == 2) {
    __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(P));
  } else {
    __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(P));
  }
  return Value;
}

// The volatile access makes the compiler perform this load each time, so polling a register in a
// loop sees its changes.
template <typename T>
T MmioIn(UINTN Address) {
  return *reinterpret_cast<volatile T *>(Address);
}

template <typename T>
T MmioOut(UINTN Address, T Value) {
  *reinterpret_cast<volatile T *>(Address) = Value;
  // The caller gets its own argument back; the register is not read again, as a read may have side
  // effects on a device.
  return Value;
}

void Cpuid(UINT32 Leaf, UINT32 SubLeaf, UINT32 Registers[4]) {
  __asm__ __volatile__("cpuid"
                       : "=a"(Registers[0]), "=b"(Registers[1]), "=c"(Registers[2]), "=d"(Registers[3])
                       : "a"(Leaf), "c"(SubLeaf));
}

// RDMSR returns the value in two halves: High 0x1 and Low 0x2 combine to 0x100000002. The widening
// cast must come before the shift, since shifting a 32-bit value by 32 is undefined. The processor
// faults on an index it does not implement.
UINT64 ReadMsr(UINT32 Index) {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (static_cast<UINT64>(High) << 32) | Low;
}

void WriteMsr(UINT32 Index, UINT64 Value) {
  __asm__ __volatile__("wrmsr"
                       :
                       : "c"(Index), "a"(static_cast<UINT32>(Value)), "d"(static_cast<UINT32>(Value >> 32)));
}

}  // namespace

#else

namespace {

// One table serves all host accesses below. Only the pointer is kept, and null stands for a board
// with no devices.
const HARDWARE_ACCESS_HANDLERS *sHandlers = nullptr;

template <typename T>
T PortIn(UINTN Port) {
  if (sHandlers == nullptr) {
    // ~ promotes a narrow T to int, so the cast brings the result back to the access width: 0xFF
    // for UINT8, 0xFFFF for UINT16.
    return static_cast<T>(~T(0));
  }
  // The handler returns 32 bits for every width, and the cast keeps only the low part: 0x1234 read
  // as UINT8 gives 0x34.
  return static_cast<T>(sHandlers->PortRead(static_cast<UINT16>(Port), sizeof(T)));
}

template <typename T>
T PortOut(UINTN Port, T Value) {
  if (sHandlers != nullptr) {
    sHandlers->PortWrite(static_cast<UINT16>(Port), sizeof(T), Value);
  }
  return Value;
}

template <typename T>
T MmioIn(UINTN Address) {
  if (sHandlers == nullptr) {
    return static_cast<T>(~T(0));
  }
  return static_cast<T>(sHandlers->MmioRead(Address, sizeof(T)));
}

template <typename T>
T MmioOut(UINTN Address, T Value) {
  if (sHandlers != nullptr) {
    sHandlers->MmioWrite(Address, sizeof(T), Value);
  }
  return Value;
}

void Cpuid(UINT32 Leaf, UINT32 SubLeaf, UINT32 Registers[4]) {
  // Clearing first defines the result when there is no handler, and also for a register that the
  // handler leaves unset.
  Registers[0] = Registers[1] = Registers[2] = Registers[3] = 0;
  if (sHandlers != nullptr) {
    sHandlers->Cpuid(Leaf, SubLeaf, Registers);
  }
}

UINT64 ReadMsr(UINT32 Index) { return sHandlers == nullptr ? 0 : sHandlers->ReadMsr(Index); }

void WriteMsr(UINT32 Index, UINT64 Value) {
  if (sHandlers != nullptr) {
    sHandlers->WriteMsr(Index, Value);
  }
}

}  // namespace

void SetHardwareAccessHandlers(const HARDWARE_ACCESS_HANDLERS *Handlers) { sHandlers = Handlers; }

#endif

UINT8 IoRead8(UINTN Port) { return PortIn<UINT8>(Port); }
UINT16 IoRead16(UINTN Port) { return PortIn<UINT16>(Port); }
UINT32 IoRead32(UINTN Port) { return PortIn<UINT32>(Port); }
UINT8 IoWrite8(UINTN Port, UINT8 Value) { return PortOut<UINT8>(Port, Value); }
UINT16 IoWrite16(UINTN Port, UINT16 Value) { return PortOut<UINT16>(Port, Value); }
UINT32 IoWrite32(UINTN Port, UINT32 Value) { return PortOut<UINT32>(Port, Value); }

UINT8 MmioRead8(UINTN Address) { return MmioIn<UINT8>(Address); }
UINT16 MmioRead16(UINTN Address) { return MmioIn<UINT16>(Address); }
UINT32 MmioRead32(UINTN Address) { return MmioIn<UINT32>(Address); }
UINT64 MmioRead64(UINTN Address) { return MmioIn<UINT64>(Address); }
UINT8 MmioWrite8(UINTN Address, UINT8 Value) { return MmioOut<UINT8>(Address, Value); }
UINT16 MmioWrite16(UINTN Address, UINT16 Value) { return MmioOut<UINT16>(Address, Value); }
UINT32 MmioWrite32(UINTN Address, UINT32 Value) { return MmioOut<UINT32>(Address, Value); }
UINT64 MmioWrite64(UINTN Address, UINT64 Value) { return MmioOut<UINT64>(Address, Value); }

// With 0x12345678 in the register, AndData 0xFFFF00FF and OrData 0xAB00 write 0x1234AB78. The read
// and the write are two separate accesses, so a change made between them is overwritten.
UINT32 MmioAndThenOr32(UINTN Address, UINT32 AndData, UINT32 OrData) {
  return MmioWrite32(Address, (MmioRead32(Address) & AndData) | OrData);
}
// An all-ones mask keeps every bit that was read, so only the bits in OrData can change, and only
// to 1.
UINT32 MmioOr32(UINTN Address, UINT32 OrData) { return MmioAndThenOr32(Address, 0xFFFFFFFFU, OrData); }
UINT32 MmioAnd32(UINTN Address, UINT32 AndData) { return MmioAndThenOr32(Address, AndData, 0); }

UINT32 AsmCpuidEx(UINT32 Index, UINT32 SubIndex, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  // The local array receives all four registers whichever pointers are null, so neither Cpuid
  // implementation has to test the caller's pointers.
  UINT32 Registers[4];
  Cpuid(Index, SubIndex, Registers);
  if (Eax != nullptr) {
    *Eax = Registers[0];
  }
  if (Ebx != nullptr) {
    *Ebx = Registers[1];
  }
  if (Ecx != nullptr) {
    *Ecx = Registers[2];
  }
  if (Edx != nullptr) {
    *Edx = Registers[3];
  }
  return Index;
}

UINT32 AsmCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  return AsmCpuidEx(Index, 0, Eax, Ebx, Ecx, Edx);
}

UINT64 AsmReadMsr64(UINT32 Index) { return ReadMsr(Index); }
UINT64 AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  WriteMsr(Index, Value);
  return Value;
}
