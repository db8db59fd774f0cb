// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL: memory, I/O and PCI configuration access below one root bridge.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Defines the binary interface for reaching the buses below one root bridge, without going through
// a particular PCI function. Its addresses are therefore complete: memory and I/O calls take bus
// addresses, and configuration calls take a packed bus, device, function and register. The three
// address spaces share one access signature, so the member chosen decides how Address is
// understood. The DMA calls run in pairs, with allocation before mapping and unmapping before the
// buffer is freed.
#define EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID \
  {0x2F707EBB, 0x4A1A, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

// Has the same order and values as the width enumeration of the PCI I/O protocol, but is a
// separate type, so C++ needs a cast between them. The low two bits give the item size:
// EfiPciWidthFillUint32 is 10, and 10 & 3 is 2, which means 4 bytes.
typedef enum {
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
  EfiPciWidthFifoUint8,
  EfiPciWidthFifoUint16,
  EfiPciWidthFifoUint32,
  EfiPciWidthFifoUint64,
  EfiPciWidthFillUint8,
  EfiPciWidthFillUint16,
  EfiPciWidthFillUint32,
  EfiPciWidthFillUint64,
  EfiPciWidthMaximum
} EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH;

// The configuration address of PciRead and PciWrite: register in bits 0-7, function 8-15, device
// 16-23, bus 24-31; a register above 0xFF goes in bits 32-63 (the extended register) instead.
#define EFI_PCI_ADDRESS(bus, dev, func, reg)                                                  \
  (((UINT64)(bus) << 24) | ((UINT64)(dev) << 16) | ((UINT64)(func) << 8) |                  \
   (((UINT64)(reg)) < 256 ? (UINT64)(reg) : ((UINT64)(reg) << 32)))

// Address takes the place of the BAR index and offset of the per-function protocol. The poll ends
// when the masked value equals Value or when Delay, in units of 100 ns, has passed.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINT64 Mask,
    UINT64 Value, UINT64 Delay, UINT64 *Result);

/**
  Reads or writes Count items of Width at Address (memory, I/O or configuration space). A Fifo
  width keeps the address, a Fill width keeps the buffer item.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  Buffer is null or Width is not a width.
**/
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                   EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                   UINT64 Address, UINTN Count, VOID *Buffer);

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

// Count is in items, so 16 items of a 32-bit width move 64 bytes. Both addresses lie in the
// bridge's memory space, and no caller buffer is involved.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                     EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                     UINT64 DestAddress, UINT64 SrcAddress,
                                                                     UINTN Count);
// The device must be given DeviceAddress, which can differ from HostAddress. NumberOfBytes may
// come back smaller than requested, in which case the rest of the transfer needs a further
// mapping.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                UINT32 Operation, VOID *HostAddress,
                                                                UINTN *NumberOfBytes,
                                                                EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                  VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                            UINT32 Type, UINT32 MemoryType,
                                                                            UINTN Pages, VOID **HostAddress,
                                                                            UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                        UINTN Pages, VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           UINT64 *Supports, UINT64 *Attributes);
// ResourceBase and ResourceLength are pointers because the call can return the range it actually
// changed, which may be larger than the one requested.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           UINT64 Attributes, UINT64 *ResourceBase,
                                                                           UINT64 *ResourceLength);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                          VOID **Resources);

// The member order is the contract with the firmware that fills the table. ParentHandle comes
// first, so the function pointers start one pointer size into the structure rather than at its
// beginning.
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  // Address here is built with EFI_PCI_ADDRESS. Bus 0, device 0x1F, function 3, register 0x40
  // gives 0x1F0340. Register 0x100 does not fit the low byte, so it moves to the upper half and
  // gives 0x100001F0300, with the low byte left at zero.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP Map;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES GetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES SetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION Configuration;
  // The packed configuration address has no room for a segment, so a caller on a system with
  // several segments must pick the instance whose number matches before using Pci. Bridges can
  // share a segment, so the bus number may also have to be matched.
  UINT32 SegmentNumber;
};

// The macro is only a brace initializer and has no address; this variable gives protocol lookups
// something to point at. Being inline, it is one object however many sources include the header.
inline EFI_GUID gEfiPciRootBridgeIoProtocolGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
