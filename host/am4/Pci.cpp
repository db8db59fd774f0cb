// PCI of the board: the configuration space of every function (ECAM at 0xF8000000 and the legacy
// 0xCF8/0xCFC ports reach the same space), the system-management network behind the 0xB8/0xBC
// index/data pair of the host bridge, the data fabric's DRAM-controller registers, and the root
// bridge I/O and PCI I/O protocols over them.
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/IoLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/PciRootBridgeIo.h"

namespace host::am4 {

namespace {

// FunctionsOf uses these bus numbers both as the secondary bus of a bridge and as the bus of the
// functions behind it, and LocationOf hands them out for the drives. Using the constants in all
// three places keeps the bridges, their devices and the drive locations in step.
constexpr uint8_t kGpuBus = 1, kNvmeBus = 2, kChipsetBus = 3, kProcessorBus = 4, kChipsetDownstreamBus = 5;

// One row of the board's function table. AddFunction expands it into a 4 KB configuration space; a
// nonzero secondaryBus has an effect only when classCode marks a PCI-to-PCI bridge.
struct FunctionSpec {
  uint8_t bus, device, function;
  uint16_t vendor, id;
  uint32_t classCode;  // Base class, subclass, programming interface.
  uint8_t secondaryBus;  // Bridges: the bus behind; 0 for other functions.
};

// Per-channel copies of the data fabric's DRAM-controller function (0:18.2) for the platform
// type whose memory controller is reached there; channel selected by 0:18.1 register 0x10C.
struct DctState {
  std::array<std::array<uint8_t, 4096>, 2> channel{};
};
// Kept outside Board, so BuildPci has to reset it for each board it builds. After that the
// contents are only read, because PciConfigWrite drops writes to these registers.
DctState sDct;

EFI_HANDLE sRootHandle = nullptr;
// Kept at file level because InstallPci passes a pointer into these bytes to InstallInterface, and
// that pointer must still be valid after InstallPci returns.
std::vector<uint8_t> sRootPath;

// Copies the low width bytes of value, least significant first: 0x1022 with width 2 is stored as
// 22 10. There is no range check, so the caller keeps offset + width within 4096 and width at 8 or
// less. It also ignores the read-only rules that PciConfigWrite applies, which is how the
// identification fields get filled.
void Put(std::array<uint8_t, 4096> &c, uint32_t offset, uint64_t value, uint8_t width) {
  std::memcpy(c.data() + offset, &value, width);
}

void AddFunction(Board &board, const FunctionSpec &entry) {
  auto fn = std::make_unique<PciFunction>();
  fn->bus = entry.bus;
  fn->device = entry.device;
  fn->function = entry.function;
  auto &c = fn->config;
  Put(c, 0x00, entry.vendor, 2);
  Put(c, 0x02, entry.id, 2);
  Put(c, 0x04, 0x0007, 2);                 // I/O, memory and bus master enabled.
  Put(c, 0x06, 0x0010, 2);                 // Capabilities list (none follow: pointer 0).
  c[0x08] = 0x00;                          // Revision.
  // The class code is stored low byte first: 0x010601 puts interface 0x01 at 0x09, subclass 0x06
  // at 0x0A and base class 0x01 at 0x0B.
  c[0x09] = static_cast<uint8_t>(entry.classCode);
  c[0x0A] = static_cast<uint8_t>(entry.classCode >> 8);
  c[0x0B] = static_cast<uint8_t>(entry.classCode >> 16);
  // The shift drops the programming interface, so 0x060400 gives 0x0604 and counts as a bridge,
  // while a host bridge's 0x060000 gives 0x0600 and does not.
  const bool bridge = (entry.classCode >> 8) == 0x0604;
  c[0x0E] = bridge ? 0x01 : 0x00;
  if (bridge) {
    c[0x18] = entry.bus;
    // PathOf finds the bridge in front of a bus by this register, so it must hold the bus number
    // that the functions behind the bridge use.
    c[0x19] = entry.secondaryBus;
    c[0x1A] = entry.secondaryBus;
  } else {
    // Only the ordinary header has subsystem IDs at 0x2C. In a bridge's header these bytes belong
    // to the prefetchable memory window, so they stay 0 there.
    Put(c, 0x2C, 0x1022, 2);  // Subsystem vendor.
    Put(c, 0x2E, entry.id, 2);
  }
  board.pci.push_back(std::move(fn));
}

std::vector<FunctionSpec> FunctionsOf(const Am4Description &d) {
  std::vector<FunctionSpec> list = {
      {0, 0x00, 0, 0x1022, 0x1450, 0x060000, 0},  // Root complex.
      {0, 0x00, 2, 0x1022, 0x1451, 0x080600, 0},  // IOMMU.
      {0, 0x01, 0, 0x1022, 0x1452, 0x060000, 0},
      {0, 0x01, 1, 0x1022, 0x1453, 0x060400, kGpuBus},      // PCIe x16 slot.
      {0, 0x01, 3, 0x1022, 0x1453, 0x060400, kChipsetBus},  // The chipset's link.
      {0, 0x07, 0, 0x1022, 0x1452, 0x060000, 0},
      {0, 0x08, 0, 0x1022, 0x1452, 0x060000, 0},
      {0, 0x08, 1, 0x1022, 0x1454, 0x060400, kProcessorBus},  // Internal bus: SATA and USB of the processor.
      {0, 0x14, 0, 0x1022, 0x790B, 0x0C0500, 0},  // SMBus.
      {0, 0x14, 3, 0x1022, 0x790E, 0x060100, 0},  // LPC bridge.
      {kChipsetBus, 0, 0, 0x1022, 0x43D0, 0x0C0330, 0},   // Chipset USB 3.1.
      {kChipsetBus, 0, 1, 0x1022, 0x43C8, 0x010601, 0},   // Chipset SATA (AHCI).
      {kChipsetBus, 0, 2, 0x1022, 0x43C6, 0x060400, kChipsetDownstreamBus},
      {kChipsetDownstreamBus, 0, 0, 0x10EC, 0x8168, 0x020000, 0},  // Gigabit Ethernet.
      {kProcessorBus, 0, 0, 0x1022, 0x145A, 0x130000, 0},
      {kProcessorBus, 0, 2, 0x1022, 0x7901, 0x010601, 0},  // Processor SATA (AHCI).
      {kProcessorBus, 0, 3, 0x1022, 0x145F, 0x0C0330, 0},  // Processor USB 3.0.
  };
  // Device 0x18 gets all eight functions, 0x1460 to 0x1467. Functions 1 and 2 must exist for the
  // channel select and the DRAM-controller registers to be reachable, since a configuration access
  // first looks the function up.
  for (uint8_t f = 0; f < 8; f++) {
    list.push_back({0, 0x18, f, 0x1022, static_cast<uint16_t>(0x1460 + f), 0x060000, 0});  // Data fabric.
  }
  if (d.gpu) {
    list.push_back({kGpuBus, 0, 0, 0x1002, 0x67DF, 0x030000, 0});  // Graphics.
    list.push_back({kGpuBus, 0, 1, 0x1002, 0xAAF0, 0x040300, 0});  // Its HDMI audio.
  }
  bool nvme = false;
  for (const DriveDescription &drive : d.drives) {
    nvme = nvme || drive.bus == DriveBus::Nvme;
  }
  // The slot's bridge depends on the description alone, while the controller behind it also needs
  // an NVMe drive. An empty slot thus shows a bridge with nothing on bus 2, and without the bridge
  // no controller is listed even if a drive is described.
  if (d.nvmeSlotBridge) {
    list.push_back({0, 0x01, 2, 0x1022, 0x1453, 0x060400, kNvmeBus});  // M.2 slot.
    if (nvme) {
      list.push_back({kNvmeBus, 0, 0, 0x144D, 0xA808, 0x010802, 0});
    }
  }
  return list;
}

// The bus-0 bridge in front of a bus (itself for bus 0), and the path to a function.
std::vector<uint8_t> PathOf(Board &board, const PciFunction &fn) {
  // Climbs from the function's bus to bus 0, putting each bridge at the front of the chain, then
  // writes the nodes from the root down. The Ethernet function 5:0.0 finds bridge 3:0.2, then
  // 0:1.3, so its path is PciRoot, Pci(1,3), Pci(0,2), Pci(0,0), end. If no bridge leads to a bus,
  // the climb stops and the path starts from there.
  std::vector<uint8_t> path = RootPath();
  std::vector<const PciFunction *> chain = {&fn};
  uint8_t bus = fn.bus;
  while (bus != 0) {
    const PciFunction *parent = nullptr;
    for (auto &other : board.pci) {
      // The compare is exact, so a header type of 0x81 does not match. BuildPci sets that high bit
      // on function 0 of multi-function devices, so a bridge must sit at a nonzero function to be
      // found, as those in FunctionsOf do.
      if (other->config[0x0E] == 0x01 && other->config[0x19] == bus) {
        parent = other.get();
      }
    }
    if (parent == nullptr) {
      break;
    }
    chain.insert(chain.begin(), parent);
    bus = parent->bus;
  }
  for (const PciFunction *node : chain) {
    AppendPciNode(path, node->device, node->function);
  }
  AppendEnd(path);
  return path;
}

uint32_t UnitOfChannel(const Board &board, int channel) {
  // When the low four bits of the platform type are 3, the two channels trade places. Channel 0 is
  // normally at 0x150000 and channel 1 at 0x50000; with a platform type of 0x13, channel 0 is at
  // 0x50000.
  const bool swapped = (board.description.monitor.platformType & 0x0F) == 3;
  const bool a = channel == 0;
  return (a != swapped) ? 0x150000U : 0x50000U;
}

int SelectedChannel(Board &board) {
  // The select register is an ordinary configuration byte, so a plain PciConfigWrite to 0:18.1
  // changes the channel for all later reads of 0:18.2. Only bit 0 counts, and a missing function
  // selects channel 0.
  PciFunction *f1 = FindPci(board, 0, 0x18, 1);
  return (f1 != nullptr && (f1->config[0x10C] & 1) != 0) ? 1 : 0;
}

//
// Width helpers of the two protocols (both number their widths alike).
//
bool SplitWidth(uint32_t width, uint8_t &size, bool &stepAddress, bool &stepBuffer) {
  // Widths come in three groups of four: 0-3 step both address and buffer, 4-7 keep the address
  // fixed (FIFO), 8-11 keep the buffer fixed (fill). The low two bits give the size: width 6 is 4
  // bytes at a fixed address, width 9 writes or reads 2 bytes at rising addresses with the same
  // buffer place. On false the outputs are left unset.
  if (width >= 12) {
    return false;
  }
  size = static_cast<uint8_t>(1U << (width & 3));
  stepAddress = width < 4 || width >= 8;
  stepBuffer = width < 8;
  return true;
}

// Runs access once per element with the current address, the element size and the buffer position.
// A count of 0 succeeds without an access, though a null buffer is still refused. The access
// cannot report a failure, so callers check ranges beforehand or handle them inside it.
template <typename Access>
EFI_STATUS Repeat(uint32_t width, uint64_t address, UINTN count, void *buffer, Access access) {
  uint8_t size;
  bool stepAddress, stepBuffer;
  if (buffer == nullptr || !SplitWidth(width, size, stepAddress, stepBuffer)) {
    return EFI_INVALID_PARAMETER;
  }
  auto *bytes = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; i++) {
    access(address, size, bytes);
    if (stepAddress) {
      address += size;
    }
    if (stepBuffer) {
      bytes += size;
    }
  }
  return EFI_SUCCESS;
}

//
// PCI I/O.
//
// The function whose protocol This is; null for any other pointer (it is never read through).
PciFunction *FunctionOf(EFI_PCI_IO_PROTOCOL *This) {
  if (This == nullptr || !HaveBoard()) {
    return nullptr;
  }
  for (auto &fn : TheBoard().pci) {
    // Only addresses are compared. AddFunction gives each PciFunction its own heap allocation, so
    // the address of io stays the same while board.pci grows.
    if (&fn->io == This) {
      return fn.get();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI PciIoConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                  UINTN Count, VOID *Buffer) {
  PciFunction *fn = FunctionOf(This);
  uint8_t size;
  bool stepAddress, stepBuffer;
  // The order matters: SplitWidth sets size before it is used, and the limit on Count comes before
  // the multiplication so that Count * size cannot overflow. Two bytes at 0xFFE end exactly at
  // 4096 and pass; a second element fails. A FIFO access stays on one register, so its size counts
  // once. The last test refuses 64-bit widths.
  if (fn == nullptr || !SplitWidth(Width, size, stepAddress, stepBuffer) || Count > 4096 ||
      Offset + (stepAddress ? Count * size : size) > 4096 || size > 4) {
    return EFI_INVALID_PARAMETER;
  }
  return Repeat(Width, Offset, Count, Buffer, [fn](uint64_t at, uint8_t sz, uint8_t *out) {
    // Calls PciConfigRead directly rather than through the port or MMIO handlers, so it leaves no
    // trace entry, but the special registers still behave as they do there.
    uint64_t v = PciConfigRead(TheBoard(), fn->bus, fn->device, fn->function, static_cast<uint32_t>(at), sz);
    std::memcpy(out, &v, sz);
  });
}

EFI_STATUS EFIAPI PciIoConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                   UINTN Count, VOID *Buffer) {
  PciFunction *fn = FunctionOf(This);
  uint8_t size;
  bool stepAddress, stepBuffer;
  if (fn == nullptr || !SplitWidth(Width, size, stepAddress, stepBuffer) || Count > 4096 ||
      Offset + (stepAddress ? Count * size : size) > 4096 || size > 4) {
    return EFI_INVALID_PARAMETER;
  }
  return Repeat(Width, Offset, Count, Buffer, [fn](uint64_t at, uint8_t sz, uint8_t *in) {
    // Cleared first because only sz bytes are copied in; the rest of v would otherwise be
    // undefined.
    uint64_t v = 0;
    std::memcpy(&v, in, sz);
    PciConfigWrite(TheBoard(), fn->bus, fn->device, fn->function, static_cast<uint32_t>(at), sz, v);
  });
}

EFI_STATUS EFIAPI PciIoGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                   UINTN *Function) {
  PciFunction *fn = FunctionOf(This);
  // All outputs are checked before the first is written, so a refused call changes none of them.
  if (fn == nullptr || Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Segment = 0;
  *Bus = fn->bus;
  *Device = fn->device;
  *Function = fn->function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciIoPoll(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64, UINT64,
                            UINT64 *) {
  return EFI_UNSUPPORTED;
}
// Fills four slots of the protocol, the memory and I/O reads and writes, which share one
// signature.
EFI_STATUS EFIAPI PciIoBar(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *) {
  return EFI_UNSUPPORTED;  // The board's devices have no registers behind their BARs.
}
EFI_STATUS EFIAPI PciIoCopy(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64, UINTN) {
  return EFI_UNSUPPORTED;
}
// Map of both PCI protocols: the board's DMA sees host memory 1:1, so a buffer maps to its own
// address and is its own mapping.
EFI_STATUS MapHostMemory(VOID *Host, UINTN *Bytes, EFI_PHYSICAL_ADDRESS *Device, VOID **Mapping) {
  // Bytes is required but left as it is, meaning the whole requested range is mapped. Nothing is
  // allocated, so both Unmap functions have nothing to release and just succeed.
  if (Host == nullptr || Bytes == nullptr || Device == nullptr || Mapping == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Host);
  *Mapping = Host;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PciIoMap(EFI_PCI_IO_PROTOCOL *, UINT32, VOID *Host, UINTN *Bytes, EFI_PHYSICAL_ADDRESS *Device,
                           VOID **Mapping) {
  return MapHostMemory(Host, Bytes, Device, Mapping);
}
EFI_STATUS EFIAPI PciIoUnmap(EFI_PCI_IO_PROTOCOL *, VOID *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI PciIoAllocate(EFI_PCI_IO_PROTOCOL *, UINT32, UINT32, UINTN, VOID **, UINT64) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PciIoFree(EFI_PCI_IO_PROTOCOL *, UINTN, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PciIoFlush(EFI_PCI_IO_PROTOCOL *) { return EFI_SUCCESS; }
// Operation is ignored: a query gets an empty set of attributes, and a request to set or enable
// some succeeds without changing anything.
EFI_STATUS EFIAPI PciIoAttributes(EFI_PCI_IO_PROTOCOL *, UINT32 Operation, UINT64, UINT64 *Result) {
  if (Result != nullptr) {
    *Result = 0;
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PciIoGetBarAttributes(EFI_PCI_IO_PROTOCOL *, UINT8, UINT64 *, VOID **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PciIoSetBarAttributes(EFI_PCI_IO_PROTOCOL *, UINT64, UINT8, UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}

//
// Root bridge I/O.
//
EFI_STATUS EFIAPI RootPoll(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64,
                           UINT64, UINT64, UINT64 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RootMemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                              UINT64 Address, UINTN Count, VOID *Buffer) {
  // Each element is one IoLib access of its own width: width 2 with a count of 3 gives 32-bit
  // reads at Address, Address + 4 and Address + 8.
  return Repeat(Width, Address, Count, Buffer, [](uint64_t at, uint8_t sz, uint8_t *out) {
    uint64_t v = sz == 1 ? MmioRead8(at) : sz == 2 ? MmioRead16(at) : sz == 4 ? MmioRead32(at) : MmioRead64(at);
    std::memcpy(out, &v, sz);
  });
}

EFI_STATUS EFIAPI RootMemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                               UINT64 Address, UINTN Count, VOID *Buffer) {
  return Repeat(Width, Address, Count, Buffer, [](uint64_t at, uint8_t sz, uint8_t *in) {
    uint64_t v = 0;
    std::memcpy(&v, in, sz);
    if (sz == 1) {
      MmioWrite8(at, static_cast<UINT8>(v));
    } else if (sz == 2) {
      MmioWrite16(at, static_cast<UINT16>(v));
    } else if (sz == 4) {
      MmioWrite32(at, static_cast<UINT32>(v));
    } else {
      MmioWrite64(at, v);
    }
  });
}

EFI_STATUS EFIAPI RootIoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                             UINT64 Address, UINTN Count, VOID *Buffer) {
  // Masking the width catches the 64-bit form of each group: 3, 7 and 11. Without this test an
  // 8-byte element would reach the 32-bit branch below and the copy would run past the 4-byte v.
  if ((Width & 3) == 3) {
    return EFI_INVALID_PARAMETER;  // No 64-bit port accesses.
  }
  return Repeat(Width, Address, Count, Buffer, [](uint64_t at, uint8_t sz, uint8_t *out) {
    uint32_t v = sz == 1 ? IoRead8(at) : sz == 2 ? IoRead16(at) : IoRead32(at);
    std::memcpy(out, &v, sz);
  });
}

EFI_STATUS EFIAPI RootIoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                              UINT64 Address, UINTN Count, VOID *Buffer) {
  // Same limit as in RootIoRead; here an 8-byte element would be copied into a 4-byte v.
  if ((Width & 3) == 3) {
    return EFI_INVALID_PARAMETER;
  }
  return Repeat(Width, Address, Count, Buffer, [](uint64_t at, uint8_t sz, uint8_t *in) {
    uint32_t v = 0;
    std::memcpy(&v, in, sz);
    if (sz == 1) {
      IoWrite8(at, static_cast<UINT8>(v));
    } else if (sz == 2) {
      IoWrite16(at, static_cast<UINT16>(v));
    } else {
      IoWrite32(at, v);
    }
  });
}

// Splits an EFI_PCI_ADDRESS; the extended register wins when it is set.
void DecodeAddress(uint64_t address, uint8_t &bus, uint8_t &device, uint8_t &function, uint32_t &reg) {
  // Bus, device, function and register take one byte each from bit 24 down, with the extended
  // register in the upper 32 bits. 0x0000010C00180100 gives bus 0, device 0x18, function 1,
  // register 0x10C; with the upper half 0 the register would be the low byte, 0x00.
  bus = static_cast<uint8_t>(address >> 24);
  device = static_cast<uint8_t>(address >> 16);
  function = static_cast<uint8_t>(address >> 8);
  const uint32_t extended = static_cast<uint32_t>(address >> 32);
  reg = extended != 0 ? extended : static_cast<uint32_t>(address & 0xFF);
}

EFI_STATUS EFIAPI RootPciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                              UINT64 Address, UINTN Count, VOID *Buffer) {
  uint8_t bus, device, function;
  uint32_t reg;
  DecodeAddress(Address, bus, device, function, reg);
  if (device > 31 || function > 7 || (Width & 3) == 3) {
    return EFI_INVALID_PARAMETER;
  }
  return Repeat(Width, reg, Count, Buffer, [&](uint64_t at, uint8_t sz, uint8_t *out) {
    // An element outside the 4 KB space reads as all ones and the call still succeeds, unlike
    // PciIoConfigRead, which refuses the whole request. The test is made in 64 bits before the
    // address is narrowed, since a narrowed address could land back in range.
    uint64_t v = at + sz <= 4096 ? PciConfigRead(TheBoard(), bus, device, function, static_cast<uint32_t>(at), sz)
                                 : ~0ULL;
    std::memcpy(out, &v, sz);
  });
}

EFI_STATUS EFIAPI RootPciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                               UINT64 Address, UINTN Count, VOID *Buffer) {
  uint8_t bus, device, function;
  uint32_t reg;
  DecodeAddress(Address, bus, device, function, reg);
  if (device > 31 || function > 7 || (Width & 3) == 3) {
    return EFI_INVALID_PARAMETER;
  }
  return Repeat(Width, reg, Count, Buffer, [&](uint64_t at, uint8_t sz, uint8_t *in) {
    uint64_t v = 0;
    std::memcpy(&v, in, sz);
    // Elements beyond the configuration space are dropped, and the call still returns success.
    if (at + sz <= 4096) {
      PciConfigWrite(TheBoard(), bus, device, function, static_cast<uint32_t>(at), sz, v);
    }
  });
}

EFI_STATUS EFIAPI RootCopy(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64, UINT64,
                           UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RootMap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT32, VOID *Host, UINTN *Bytes,
                          EFI_PHYSICAL_ADDRESS *Device, VOID **Mapping) {
  return MapHostMemory(Host, Bytes, Device, Mapping);
}
EFI_STATUS EFIAPI RootUnmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI RootAllocate(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT32, UINT32, UINTN, VOID **, UINT64) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RootFree(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINTN, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RootFlush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI RootGetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *Supports, UINT64 *Attributes) {
  // Either pointer may be null, but not both. Both sets are reported empty, which fits
  // RootSetAttributes refusing every change.
  if (Supports == nullptr && Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Supports != nullptr) {
    *Supports = 0;
  }
  if (Attributes != nullptr) {
    *Attributes = 0;
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI RootSetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64, UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RootConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **) { return EFI_UNSUPPORTED; }

// The initialiser is positional, so its order must follow the protocol's structure. RootPoll
// serves both poll slots, and ParentHandle stays null until InstallPci fills it in.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL sRootBridge = {
    nullptr,      RootPoll,     RootPoll,          {RootMemRead, RootMemWrite}, {RootIoRead, RootIoWrite},
    {RootPciRead, RootPciWrite}, RootCopy,     RootMap,           RootUnmap,   RootAllocate,
    RootFree,     RootFlush,    RootGetAttributes, RootSetAttributes,          RootConfiguration,
    0,
};

}  // namespace

// The result points into an object owned by board.pci and is valid only until BuildPci clears that
// list.
PciFunction *FindPci(Board &board, uint8_t bus, uint8_t device, uint8_t function) {
  for (auto &fn : board.pci) {
    if (fn->bus == bus && fn->device == device && fn->function == function) {
      return fn.get();
    }
  }
  return nullptr;
}

// The ports, the ECAM window and both protocols read through here. The registers with special
// behaviour are tested first; everything else comes from the function's stored bytes.
uint64_t PciConfigRead(Board &board, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset, uint8_t width) {
  PciFunction *fn = FindPci(board, bus, device, function);
  if (fn == nullptr || offset + width > 4096) {
    // Width 2 gives (1 << 16) - 1 = 0xFFFF. Width 8 is handled apart because shifting a 64-bit
    // value by 64 is undefined.
    return width >= 8 ? ~0ULL : ((1ULL << (8 * width)) - 1);  // No device: all ones.
  }
  // The host bridge's SMN data register.
  if (bus == 0 && device == 0 && function == 0 && offset == 0xBC && width == 4) {
    // Uses the index last written to 0xB8. An address without an entry reads 0, and find keeps the
    // read from creating one.
    auto it = board.smn.find(board.smnIndex);
    return it == board.smn.end() ? 0 : it->second;
  }
  // The data fabric's DRAM-controller function: per-channel registers, and the indirect pair.
  if (bus == 0 && device == 0x18 && function == 2 && offset >= 0x40 && offset != 0x98 && offset != 0x9C) {
    // Comes from the channel that 0:18.1 selects at this moment, not from the function's own
    // stored bytes, so a caller sets the select register first. Offsets below 0x40 are the normal
    // header and skip this branch.
    uint64_t value = 0;
    std::memcpy(&value, sDct.channel[SelectedChannel(board)].data() + offset, width);
    return value;
  }
  if (bus == 0 && device == 0x18 && function == 2 && offset == 0x9C && width == 4) {
    return 0;  // The indirect registers of this controller read 0.
  }
  uint64_t value = 0;
  std::memcpy(&value, fn->config.data() + offset, width);
  return value;
}

void PciConfigWrite(Board &board, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset, uint8_t width,
                    uint64_t value) {
  PciFunction *fn = FindPci(board, bus, device, function);
  if (fn == nullptr || offset + width > 4096) {
    return;  // No device: the write goes nowhere.
  }
  if (bus == 0 && device == 0 && function == 0 && width == 4 && (offset == 0xB8 || offset == 0xBC)) {
    if (offset == 0xB8) {
      // The index must be written before the data: 0x150204 to 0xB8, then a 32-bit access to 0xBC,
      // reaches entry 0x150204. The index does not advance by itself.
      board.smnIndex = static_cast<uint32_t>(value);
    } else {
      board.smn[board.smnIndex] = static_cast<uint32_t>(value);
    }
    // The stored copy lets 0xB8 be read back like any other register.
    Put(fn->config, offset, value, width);
    return;
  }
  if (bus == 0 && device == 0x18 && function == 2 && offset == 0x98 && width == 4) {
    // Bit 31 is removed from the kept index and set in the stored register: writing 0x0000000B
    // reads back as 0x8000000B, so a caller waiting for that bit finds it on its first read.
    board.dfIndirectIndex = static_cast<uint32_t>(value) & 0x7FFFFFFFU;
    Put(fn->config, 0x98, board.dfIndirectIndex | 0x80000000U, 4);  // Done at once.
    return;
  }
  if (bus == 0 && device == 0x18 && function == 2 && offset >= 0x40) {
    // This also drops writes to 0x9C and writes to 0x98 that are not 32 bits wide, because only
    // the 32-bit index write is handled above.
    return;  // Timing registers are set by the memory training, read-only here.
  }
  // Identification, class and header type are read-only.
  for (uint8_t i = 0; i < width; i++) {
    // The filter works byte by byte, so a write across a protected byte still changes its
    // neighbours: four bytes at 0x0C update 0x0C, 0x0D and 0x0F and leave 0x0E alone.
    const uint32_t at = offset + i;
    if (at < 0x04 || (at >= 0x08 && at < 0x0C) || at == 0x0E || (at >= 0x2C && at < 0x30)) {
      continue;
    }
    fn->config[at] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Must run before InstallPci, which publishes addresses inside the PciFunction objects; the clear
// below destroys those objects.
void BuildPci(Board &board) {
  const Am4Description &d = board.description;
  board.pci.clear();
  for (const FunctionSpec &entry : FunctionsOf(d)) {
    AddFunction(board, entry);
  }
  // Multi-function devices say so in function 0's header type.
  for (auto &fn : board.pci) {
    if (fn->function != 0) {
      // Done in a second pass, when all functions exist, so the order of the table does not
      // matter. Function 0 of device 0x18 ends up with header type 0x80.
      PciFunction *first = FindPci(board, fn->bus, fn->device, 0);
      if (first != nullptr) {
        first->config[0x0E] |= 0x80;
      }
    }
  }
  // The memory controller's channels: a channel with a module has its configuration and
  // timings; an empty one reads 0.
  board.smn.clear();
  sDct = DctState();
  for (int channel = 0; channel < 2; channel++) {
    if (!d.dimms[channel].present) {
      continue;
    }
    const uint32_t unit = UnitOfChannel(board, channel);
    for (const auto &[reg, value] : d.umcRegisters) {
      // Each register gets two views: the SMN one at unit + reg, and the configuration one of
      // 0:18.2. Register 0x204 of channel 0 without the swap is SMN address 0x150204. Registers
      // beyond 4 KB exist only in the SMN view, and a later SMN write does not change the other
      // copy.
      board.smn[unit + reg] = value;
      if (reg + 4 <= 4096) {
        Put(sDct.channel[channel], reg, value, 4);
      }
    }
    // Written after the loop so that these two values replace whatever the description gave for
    // 0x40 and 0x94. The SMN view keeps the described values.
    Put(sDct.channel[channel], 0x40, 0x00000001, 4);  // Chip select 0 enabled.
    Put(sDct.channel[channel], 0x94, 0x00000000, 4);
  }
}

EFI_STATUS InstallPci(Board &board) {
  sRootPath = RootPath();
  AppendEnd(sRootPath);
  // Starts as null so that the first install makes a new handle; the root bridge protocol then
  // goes on that same handle.
  sRootHandle = nullptr;
  EFI_STATUS status = InstallInterface(&sRootHandle, &gEfiDevicePathProtocolGuid, sRootPath.data());
  if (!EFI_ERROR(status)) {
    sRootBridge.ParentHandle = sRootHandle;
    status = InstallInterface(&sRootHandle, &gEfiPciRootBridgeIoProtocolGuid, &sRootBridge);
  }
  for (auto &fn : board.pci) {
    // The first failure, including one from the root bridge above, ends the loop and is returned.
    // What was installed before it stays installed.
    if (EFI_ERROR(status)) {
      break;
    }
    // The path and the protocol are both stored in the function before they are installed, because
    // pointers to them are handed over. Changing path afterwards could move its bytes.
    fn->path = PathOf(board, *fn);
    // Every function gets the same table of entry points; FunctionOf tells them apart by the
    // address of io alone.
    fn->io = {PciIoPoll,
                       PciIoPoll,
                       {PciIoBar, PciIoBar},
                       {PciIoBar, PciIoBar},
                       {PciIoConfigRead, PciIoConfigWrite},
                       PciIoCopy,
                       PciIoMap,
                       PciIoUnmap,
                       PciIoAllocate,
                       PciIoFree,
                       PciIoFlush,
                       PciIoGetLocation,
                       PciIoAttributes,
                       PciIoGetBarAttributes,
                       PciIoSetBarAttributes,
                       0,
                       nullptr};
    fn->handle = nullptr;
    status = InstallInterface(&fn->handle, &gEfiDevicePathProtocolGuid, fn->path.data());
    if (!EFI_ERROR(status)) {
      status = InstallInterface(&fn->handle, &gEfiPciIoProtocolGuid, &fn->io);
    }
  }
  return status;
}

void AppendNode(std::vector<uint8_t> &path, uint8_t type, uint8_t subType, const std::vector<uint8_t> &data) {
  // The length counts the 4-byte header and is stored low byte first, so a PCI node with 2 data
  // bytes has length 6, stored as 06 00. It must fit in 16 bits.
  const uint16_t length = static_cast<uint16_t>(4 + data.size());
  path.push_back(type);
  path.push_back(subType);
  path.push_back(static_cast<uint8_t>(length));
  path.push_back(static_cast<uint8_t>(length >> 8));
  path.insert(path.end(), data.begin(), data.end());
}

void AppendPciNode(std::vector<uint8_t> &path, uint8_t device, uint8_t function) {
  // The node stores the function before the device, the reverse of the parameter order: device 1,
  // function 3 becomes 03 01.
  AppendNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device});
}

// Returned without an end node so that callers can add further nodes; AppendEnd must come last.
std::vector<uint8_t> RootPath() {
  std::vector<uint8_t> path;
  // PciRoot(0): ACPI node with _HID PNP0A03 and _UID 0.
  AppendNode(path, ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  return path;
}

void AppendEnd(std::vector<uint8_t> &path) { AppendNode(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

// The first two values are the device and function of the bridge on bus 0, the other three the
// controller's own bus, device and function. They must match the rows in FunctionsOf: chipset SATA
// is 3:0.1 behind 0:1.3. The NVMe location is returned whether or not that slot is populated.
ControllerLocation LocationOf(DriveBus bus) {
  switch (bus) {
    case DriveBus::ChipsetSata: return {0x01, 3, kChipsetBus, 0, 1};
    case DriveBus::ProcessorSata: return {0x08, 1, kProcessorBus, 0, 2};
    case DriveBus::Nvme: return {0x01, 2, kNvmeBus, 0, 0};
  }
  return {0, 0, 0, 0, 0};
}

}  // namespace host::am4
