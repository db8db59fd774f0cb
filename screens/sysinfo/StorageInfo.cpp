// The drives on the SATA connectors and the M.2 slot: every disk-info handle is placed on its
// connector from the processor model, the controller it sits on and its port, and named from
// its identify data (model and capacity).
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/PciRootBridgeIo.h"
#include "platform/Protocol/SystemInfoServices.h"
#include "screens/storage/StorageServices.h"
#include "screens/sysinfo/SystemInfo.h"

// Builds one display text for each of the five storage connectors. InitStorageInfo first gives
// every connector a label and "N/A", then walks the disk-info handles, works out a connector index
// for each and lets FormatDriveText overwrite the placeholder with model and capacity. Handles
// that cannot be placed or identified are skipped, so their connector keeps "N/A". The buffers
// belong to gStorageTexts: GetStorageText hands out the shared pointer, which goes stale when
// InitStorageInfo or ResetSystemInfoState frees it.
CHAR16 *gStorageTexts[SYSINFO_STORAGE_COUNT] = {};

namespace {

constexpr UINT32 kM2Index = 4;
// Lies above any real device and function: the highest, 31.7, packs to 0x1F07.
constexpr UINT32 kNoLocation = 0xFFFF;

// Device and function as one value: D.F.
constexpr UINT32 At(UINT32 Device, UINT32 Function) { return (Device << 8) | Function; }

// One row per supported processor; Signature and Package must both match the masked CPUID values
// computed in InitStorageInfo.
struct PROCESSOR_STORAGE {
  UINT32 Signature;
  UINT32 Package;
  UINT32 SataBridge;        // The processor's SATA bridge on bus 0, or kNoLocation.
  UINT32 ChipsetRootPort;   // The root port that leads to the chipset.
};

constexpr PROCESSOR_STORAGE kProcessors[] = {
    {0x00660F00, 2, kNoLocation, At(2, 4)},
    {0x00800F00, 2, At(8, 1), At(1, 3)},
    {0x00810F00, 2, At(8, 2), At(1, 2)},
};

// The chipset-link service's root-port order.
constexpr UINT32 kRootPorts[] = {At(2, 1), At(2, 2), At(2, 3), At(2, 4), At(2, 5), At(1, 1), At(1, 2), At(1, 3),
                                 At(1, 4), At(1, 5), At(1, 6), At(1, 7), At(3, 1), At(3, 2), At(3, 3), At(3, 4)};

// Chipset SATA ports to connectors (port p -> entry p, minus 1).
constexpr UINT32 kChipsetPortMap[] = {1, 2, 5, 6, 3, 4, 7, 8};

constexpr UINT32 kIdentifyBytes = 512;

// Offset 0x19 of a bridge's configuration space holds its secondary bus number, the bus on which
// the device behind the bridge is found. Location is unpacked the way At packed it, so 0x0801
// reads device 8, function 1.
UINT8 SecondaryBus(UINT32 Location) {
  return MmioRead8(PCI_ECAM_ADDRESS(0, Location >> 8, Location & 0xFF, 0x19));
}

// Reads the subclass byte of the class code at offset 0x0A. A failed read gives 0xFF, which
// differs from 1 (IDE), so InitStorageInfo then numbers the drive by port.
UINT8 Subclass(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, UINT32 Bus, UINT32 Device, UINT32 Function) {
  UINT8 Value = 0xFF;
  if (RootBridge->Pci.Read == nullptr ||
      EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint8, EFI_PCI_ADDRESS(Bus, Device, Function, 0x0A), 1,
                                     &Value))) {
    return 0xFF;
  }
  return Value;
}

// The first PCI node of a path, bounded by its nodes' lengths.
BOOLEAN FirstPciNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 *Location) {
  // The node limit and the length check keep a malformed path from looping: a node shorter than
  // its own header could leave the walk standing still.
  for (UINTN Nodes = 0; Path != nullptr && Nodes < 64; Nodes++) {
    const UINTN Length = DevicePathNodeLength(Path);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || IsDevicePathEnd(Path)) {
      return FALSE;
    }
    if (DevicePathType(Path) == HARDWARE_DEVICE_PATH && DevicePathSubType(Path) == HW_PCI_DP &&
        Length >= sizeof(PCI_DEVICE_PATH)) {
      // Only the first PCI node counts. For a drive behind a bridge that is the bridge or root
      // port, which is what the processor table lists.
      const PCI_DEVICE_PATH *Pci = reinterpret_cast<const PCI_DEVICE_PATH *>(Path);
      *Location = At(Pci->Device, Pci->Function);
      return TRUE;
    }
    Path = NextDevicePathNode(Path);
  }
  return FALSE;
}

// The chipset root port that the chipset-link service names.
BOOLEAN ChipsetLinkPort(UINT32 *Location) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gChipsetLinkGuid, nullptr, &Interface)) || Interface == nullptr) {
    return FALSE;
  }
  const CHIPSET_LINK_PROTOCOL *Link = static_cast<const CHIPSET_LINK_PROTOCOL *>(Interface);
  if (Link->Link == nullptr) {
    return FALSE;
  }
  const UINT8 Index = Link->Link->RootPortIndex;
  // The index comes from outside, so it is checked against the table before use. Index 7, for
  // example, selects device 1, function 3.
  if (Index == CHIPSET_LINK_NO_PORT || Index >= sizeof(kRootPorts) / sizeof(kRootPorts[0])) {
    return FALSE;
  }
  *Location = kRootPorts[Index];
  return TRUE;
}

// Formats from the start of the buffer, so it discards whatever text was there; AppendText then
// adds to it. With M2Name false, index 4 is labelled SATA6G_5 instead of M.2.
VOID ConnectorLabel(CHAR16 *Text, UINT32 Index, BOOLEAN M2Name) {
  if (M2Name && Index == kM2Index) {
    FormatString(Text, SYSINFO_STORAGE_TEXT_LENGTH, SYSINFO_LABEL_COLOR u"M.2: " SYSINFO_VALUE_COLOR);
  } else {
    FormatString(Text, SYSINFO_STORAGE_TEXT_LENGTH, SYSINFO_LABEL_COLOR u"SATA6G_%d: " SYSINFO_VALUE_COLOR, Index + 1);
  }
}

VOID AppendText(CHAR16 *Text, const CHAR16 *Format, ...) {
  UINTN Used = StrnLenS(Text, SYSINFO_STORAGE_TEXT_LENGTH);
  // With no room left beyond the terminating NUL there is nothing to append.
  if (Used + 1 >= SYSINFO_STORAGE_TEXT_LENGTH) {
    return;
  }
  va_list Marker;
  va_start(Marker, Format);
  FormatStringV(Text + Used, SYSINFO_STORAGE_TEXT_LENGTH - Used, Format, Marker);
  va_end(Marker);
}

// The identify data: 512 bytes, or what the disk reports when it has more. Null on failure.
UINT16 *ReadIdentify(EFI_DISK_INFO_PROTOCOL *DiskInfo) {
  if (DiskInfo->Identify == nullptr) {
    return nullptr;
  }
  UINT32 Size = kIdentifyBytes;
  UINT16 *Data = static_cast<UINT16 *>(AllocateZeroPool(Size));
  if (Data == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = DiskInfo->Identify(DiskInfo, Data, &Size);
  if (Status == EFI_BUFFER_TOO_SMALL && Size > kIdentifyBytes) {
    FreePool(Data);
    // The second call may change Size again, so the allocated length is kept apart to detect a
    // disk that reports more than the buffer holds.
    const UINT32 Larger = Size;
    Data = static_cast<UINT16 *>(AllocateZeroPool(Larger));
    if (Data == nullptr) {
      return nullptr;
    }
    Status = DiskInfo->Identify(DiskInfo, Data, &Size);
    if (!EFI_ERROR(Status) && Size > Larger) {
      Status = EFI_BAD_BUFFER_SIZE;
    }
  }
  if (EFI_ERROR(Status) || Size < kIdentifyBytes) {
    FreePool(Data);
    return nullptr;
  }
  return Data;
}

}  // namespace

VOID FormatDriveText(CHAR16 *Text, UINT32 Index, const UINT16 *Id) {
  if (Text == nullptr || Id == nullptr || Index > kM2Index) {
    return;
  }
  CHAR8 Model[41];
  // Words 27 to 46 hold the 40 model characters, two per word with the first in the high byte, so
  // each pair is unpacked high byte first.
  for (UINTN I = 0; I < 20; I++) {
    Model[2 * I] = static_cast<CHAR8>(Id[27 + I] >> 8);
    Model[2 * I + 1] = static_cast<CHAR8>(Id[27 + I] & 0xFF);
  }
  Model[40] = 0;
  // The model field is padded with spaces; trimming from the end keeps the spaces inside the name.
  for (UINTN End = 40; End > 0 && (Model[End - 1] == ' ' || Model[End - 1] == 0); End--) {
    Model[End - 1] = 0;
  }
  // Bit 15 of word 0 marks a packet device, which gets no capacity.
  if ((Id[0] & 0x8000) != 0) {
    ConnectorLabel(Text, Index, FALSE);
    AppendText(Text, u"%a ATAPI", Model);
    return;
  }
  UINT64 Sectors;
  UINT64 SectorSize = 512;
  // Bit 10 of word 83 announces 48-bit addressing. The sector count is then in words 100 to 103,
  // lowest word first; otherwise the 28-bit count in words 60 and 61 is used.
  if ((Id[83] & (1U << 10)) != 0) {
    Sectors = static_cast<UINT64>(Id[100]) | (static_cast<UINT64>(Id[101]) << 16) |
              (static_cast<UINT64>(Id[102]) << 32) | (static_cast<UINT64>(Id[103]) << 48);
    // Word 106 is valid only when its top two bits are 01, and bit 12 says that the logical sector
    // is longer than 512 bytes. Words 117 and 118 count 16-bit words, hence the doubling: 2048
    // words make 4096 bytes.
    if ((Id[106] & 0xC000) == 0x4000 && (Id[106] & (1U << 12)) != 0) {
      SectorSize = 2 * (static_cast<UINT64>(Id[117]) | (static_cast<UINT64>(Id[118]) << 16));
    }
  } else {
    Sectors = static_cast<UINT64>(Id[60]) | (static_cast<UINT64>(Id[61]) << 16);
  }
  // Capacity is in decimal gigabytes with one truncated digit: 1000215216 sectors of 512 bytes are
  // 512110190592 bytes, shown as 512.1GB.
  const UINT64 Bytes = Sectors * SectorSize;
  ConnectorLabel(Text, Index, TRUE);
  AppendText(Text, u"%a (%ld.%dGB)", Model, Bytes / 1000000000ULL,
             static_cast<UINT32>((Bytes % 1000000000ULL) / 100000000ULL));
}

EFI_STATUS GetStorageText(UINT32 Connector, CHAR16 **Text) {
  if (Text == nullptr || Connector >= SYSINFO_STORAGE_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  *Text = gStorageTexts[Connector];
  return EFI_SUCCESS;
}

VOID InitStorageInfo(VOID) {
  // The placeholders come before any check that can return early, so an unknown processor or a
  // missing protocol still leaves readable texts.
  for (UINT32 N = 0; N < SYSINFO_STORAGE_COUNT; N++) {
    FreePoolAndClear(&gStorageTexts[N]);
    gStorageTexts[N] = static_cast<CHAR16 *>(AllocateZeroPool(SYSINFO_STORAGE_TEXT_LENGTH * sizeof(CHAR16)));
    if (gStorageTexts[N] != nullptr) {
      ConnectorLabel(gStorageTexts[N], N, TRUE);
      AppendText(gStorageTexts[N], u"N/A");
    }
  }

  UINT32 Eax = 0, Ebx = 0;
  AsmCpuid(0x80000001, &Eax, &Ebx, nullptr, nullptr);
  // The mask drops the stepping and the low model digit, so 0x00800F11 matches the row 0x00800F00.
  // The package type is in the top four bits of EBX.
  const UINT32 Signature = Eax & 0x0FFF0F00;
  const UINT32 Package = Ebx >> 28;
  const PROCESSOR_STORAGE *Processor = nullptr;
  for (const PROCESSOR_STORAGE &Row : kProcessors) {
    if (Row.Signature == Signature && Row.Package == Package) {
      Processor = &Row;
      break;
    }
  }
  if (Processor == nullptr) {
    return;
  }

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiPciRootBridgeIoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&RootBridge))) ||
      RootBridge == nullptr) {
    return;
  }
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDiskInfoProtocolGuid, nullptr, &HandleCount, &Handles)) ||
      Handles == nullptr) {
    return;
  }
  for (UINTN H = 0; H < HandleCount; H++) {
    VOID *PathInterface = nullptr;
    VOID *InfoInterface = nullptr;
    UINT32 Location = 0;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[H], &gEfiDevicePathProtocolGuid, &PathInterface)) ||
        EFI_ERROR(gBS->HandleProtocol(Handles[H], &gEfiDiskInfoProtocolGuid, &InfoInterface)) ||
        PathInterface == nullptr || InfoInterface == nullptr ||
        !FirstPciNode(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathInterface), &Location)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathInterface);
    EFI_DISK_INFO_PROTOCOL *DiskInfo = static_cast<EFI_DISK_INFO_PROTOCOL *>(InfoInterface);
    const UINT32 Function = Location & 0xFF;
    // The processor row decides what a first PCI node means; the same location can be the chipset
    // port on one processor and nothing on another.
    const BOOLEAN OnChipset = Location == Processor->ChipsetRootPort;
    const BOOLEAN OnProcessorSata = Processor->SataBridge != kNoLocation && Location == Processor->SataBridge;
    UINT8 Class;
    if (OnChipset) {
      if (IsOtherStorageController(Path)) {
        continue;
      }
      UINT32 LinkPort = 0;
      if (!ChipsetLinkPort(&LinkPort)) {
        break;  // Without the chipset link there is no chipset to scan.
      }
      Class = Subclass(RootBridge, SecondaryBus(LinkPort), 0, 1);
    } else if (OnProcessorSata) {
      // The SATA controller sits behind the bridge as device 0, at function 2 for signature
      // 0x00800F00 and function 0 for the other processor with such a bridge.
      Class = Subclass(RootBridge, SecondaryBus(Location), 0, Signature == 0x00800F00 ? 2 : 0);
    } else if (Signature == 0x00660F00 && Location == At(0x11, 0)) {
      Class = Subclass(RootBridge, 0, 0x11, 0);
    } else {
      continue;
    }

    UINT32 Channel = 0, Device = 0;
    if (DiskInfo->WhichIde == nullptr || EFI_ERROR(DiskInfo->WhichIde(DiskInfo, &Channel, &Device))) {
      continue;
    }
    UINT32 Index;
    if (Class == 1) {
      // IDE mode: two channels of master and slave, the middle two swapped; function 5 is the
      // second controller.
      UINT64 Port = static_cast<UINT64>(Device) + 2ULL * Channel;
      Port = Port == 1 ? 2 : Port == 2 ? 1 : Port;
      Port += Function == 5 ? 4 : 0;
      Index = Port > kM2Index ? kM2Index + 1 : static_cast<UINT32>(Port);
    } else {
      Index = Channel;
      if (OnChipset) {
        // Chipset port 4 maps to entry 3, so index 2 and SATA6G_3. Ports outside the table get an
        // index past the last connector and are dropped below.
        Index = Channel < sizeof(kChipsetPortMap) / sizeof(kChipsetPortMap[0]) ? kChipsetPortMap[Channel] - 1
                                                                               : kM2Index + 1;
      }
      // These processor ports are wired to the M.2 slot, so they override the plain port number.
      if ((Signature == 0x00660F00 && Location == At(0x11, 0) && Channel == 1) ||
          (Signature == 0x00800F00 && OnProcessorSata && Channel == 3) ||
          (Signature == 0x00810F00 && OnProcessorSata && Channel == 1)) {
        Index = kM2Index;
      }
    }
    if (Index > kM2Index || gStorageTexts[Index] == nullptr) {
      continue;
    }
    // Identify data is read only for drives that have a connector. If two handles land on one
    // connector, the later one replaces the text.
    UINT16 *Identify = ReadIdentify(DiskInfo);
    if (Identify == nullptr) {
      continue;
    }
    FormatDriveText(gStorageTexts[Index], Index, Identify);
    FreePool(Identify);
  }
  FreePool(Handles);
}
