// EFI_PCI_IO_PROTOCOL: access to one PCI function (its configuration space, BARs and location).
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Defines the binary interface by which a driver reaches one PCI function through a table of
// function pointers. A caller obtains the table by its GUID and passes the same pointer back as
// This, so one implementation can serve many functions. Memory and I/O accesses name a BAR and an
// offset inside it, while configuration accesses give only an offset. The DMA calls depend on each
// other: a buffer is allocated, mapped for the device, unmapped and then freed.
#define EFI_PCI_IO_PROTOCOL_GUID \
  {0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}}

// Declared ahead of its body because the function pointer types below take a pointer to it, while
// the body in turn holds those pointers.
struct EFI_PCI_IO_PROTOCOL;

// The order carries meaning: the low two bits give the item size as a power of two, and the group
// of four gives the stepping. EfiPciIoWidthFifoUint16 is 5, and 5 & 3 is 1, so items are 2 bytes.
// Fifo widths stay at one device address while the buffer advances; Fill widths repeat one buffer
// item over advancing addresses.
typedef enum {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
} EFI_PCI_IO_PROTOCOL_WIDTH;

// Reads repeatedly until the value masked with Mask equals Value or Delay, counted in units of 100
// ns, runs out. Result receives the last value read.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                            UINT8 BarIndex, UINT64 Offset, UINT64 Mask, UINT64 Value,
                                                            UINT64 Delay, UINT64 *Result);
// Offset is relative to the start of the BAR, not a system address. Count is in items of Width, so
// Buffer must hold Count times the item size, except for Fill widths, which use a single item.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count, VOID *Buffer);
struct EFI_PCI_IO_PROTOCOL_ACCESS {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
};

/**
  Reads or writes Count items of Width in the function's configuration space from Offset.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  Buffer is null, Width is not a width, or the range leaves the
                                 4 KiB configuration space.
**/
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);
// Separate from the BAR access pair because these calls have no BarIndex and take a 32-bit offset.
// Four 32-bit items from 0xFF0 end exactly at 0x1000 and fit; a fifth would leave the space.
struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_COPY_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                         UINT8 DestBarIndex, UINT64 DestOffset, UINT8 SrcBarIndex,
                                                         UINT64 SrcOffset, UINTN Count);
// NumberOfBytes is read and written: the mapping may cover less than was asked, so the caller must
// check it before programming the device with DeviceAddress. Mapping is the token that Unmap needs
// later.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_MAP)(EFI_PCI_IO_PROTOCOL *This, UINT32 Operation, VOID *HostAddress,
                                                    UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress,
                                                    VOID **Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_UNMAP)(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER)(EFI_PCI_IO_PROTOCOL *This, UINT32 Type,
                                                                UINT32 MemoryType, UINTN Pages, VOID **HostAddress,
                                                                UINT64 Attributes);
// Pages must repeat the count given at allocation, since the call receives nothing else that tells
// the size.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FREE_BUFFER)(EFI_PCI_IO_PROTOCOL *This, UINTN Pages,
                                                            VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FLUSH)(EFI_PCI_IO_PROTOCOL *This);

/**
  The function's location.

  @retval EFI_SUCCESS            The four values were stored.
  @retval EFI_INVALID_PARAMETER  A pointer is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber,
                                                             UINTN *BusNumber, UINTN *DeviceNumber,
                                                             UINTN *FunctionNumber);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ATTRIBUTES)(EFI_PCI_IO_PROTOCOL *This, UINT32 Operation,
                                                           UINT64 Attributes, UINT64 *Result);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES)(EFI_PCI_IO_PROTOCOL *This, UINT8 BarIndex,
                                                                   UINT64 *Supports, VOID **Resources);
// Attributes comes before BarIndex here, whereas the query above takes BarIndex first.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES)(EFI_PCI_IO_PROTOCOL *This, UINT64 Attributes,
                                                                   UINT8 BarIndex, UINT64 *Offset, UINT64 *Length);

// Callers reach each entry by its offset, so the order and the signatures are a fixed contract;
// inserting or moving a member would send calls to the wrong function.
struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_PCI_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_IO_PROTOCOL_MAP Map;
  EFI_PCI_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  EFI_PCI_IO_PROTOCOL_ATTRIBUTES Attributes;
  EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES GetBarAttributes;
  EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};

inline EFI_GUID gEfiPciIoProtocolGuid = EFI_PCI_IO_PROTOCOL_GUID;
