/*
 * Answers questions about storage controllers and the platform by asking the firmware's handle
 * database and then the hardware. The controller check goes from a device path to a PCI I/O
 * handle, takes its location and reads the configuration space directly through the memory-mapped
 * window. The name lookup walks the open-protocol records of a handle to find the drivers that
 * manage it and asks them one after another until one answers. The platform type comes from a
 * single hardware-monitor register. The functions share no state and can be called in any order.
 */
#include "screens/storage/StorageServices.h"

#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/HardwareMonitor.h"
#include "platform/Protocol/PciIo.h"

namespace {

// The chipset's SATA controller (function 1 of device 0 behind the chipset link) in its modes.
constexpr UINT16 kChipsetSataIds[] = {0x43B5, 0x43B6, 0x43B7, 0x43B8, 0x43BD, 0x43C8};
constexpr UINT16 kAmdVendor = 0x1022;
// Base class in the high byte and subclass in the low byte, as the 16-bit read at configuration
// offset 0x0A returns them.
constexpr UINT16 kClassSataAhci = 0x0106;
constexpr UINT16 kClassNvme = 0x0108;

BOOLEAN SameGuid(const EFI_GUID *A, const EFI_GUID *B) { return CompareMem(A, B, sizeof(EFI_GUID)) == 0; }

// Asks one driver (the agent) for the controller's name: component name 2 in "en-US", then
// "en", then the older component name in "eng".
BOOLEAN AskDriver(EFI_HANDLE Agent, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name) {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, &Interface)) && Interface != nullptr) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
    static const CHAR8 *const kLanguages[] = {"en-US", "en"};
    for (const CHAR8 *Language : kLanguages) {
      CHAR16 *Found = nullptr;
      if (Names->GetControllerName != nullptr &&
          !EFI_ERROR(Names->GetControllerName(Names, Controller, Child, const_cast<CHAR8 *>(Language), &Found)) &&
          Found != nullptr) {
        *Name = Found;
        return TRUE;
      }
    }
  }
  Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentNameProtocolGuid, &Interface)) && Interface != nullptr) {
    EFI_COMPONENT_NAME_PROTOCOL *Names = static_cast<EFI_COMPONENT_NAME_PROTOCOL *>(Interface);
    CHAR16 *Found = nullptr;
    if (Names->GetControllerName != nullptr &&
        !EFI_ERROR(Names->GetControllerName(Names, Controller, Child, const_cast<CHAR8 *>("eng"), &Found)) &&
        Found != nullptr) {
      *Name = Found;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN IsOtherStorageController(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return FALSE;
  }
  // LocateDevicePath advances the pointer it is given past the part it matched, so it works on a
  // copy.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle)) || Handle == nullptr) {
    return FALSE;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, &Interface)) || Interface == nullptr) {
    return FALSE;
  }
  EFI_PCI_IO_PROTOCOL *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  // Each number must fit its field in the address, or it would spill into the next one: device 32
  // on bus 0 would read bus 1. As an example, bus 1, device 0, function 1 gives 0xF8000000 + 257 *
  // 4096 = 0xF8101000.
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) || Bus > 255 || Device > 31 ||
      Function > 7) {
    return FALSE;
  }
  // Vendor id in the low half, device id in the high half: 0x43B51022 is vendor 0x1022, device
  // 0x43B5.
  const UINT32 Id = MmioRead32(PCI_ECAM_ADDRESS(Bus, Device, Function, 0));
  const UINT16 ClassWord = MmioRead16(PCI_ECAM_ADDRESS(Bus, Device, Function, 0x0A));
  if (Device == 0 && Function == 1 && static_cast<UINT16>(Id) == kAmdVendor) {
    for (UINT16 ChipsetId : kChipsetSataIds) {
      if (static_cast<UINT16>(Id >> 16) == ChipsetId) {
        return FALSE;
      }
    }
  }
  return (ClassWord == kClassSataAhci || ClassWord == kClassNvme) ? TRUE : FALSE;
}

// Finds the drivers through the records of who opened each protocol on Controller. The string put
// into *Name belongs to the driver and must not be freed.
BOOLEAN GetControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, UINT8 *FoundAsChild) {
  if (Name == nullptr) {
    return FALSE;
  }
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (FoundAsChild != nullptr) {
    *FoundAsChild = 0;
  }
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &ProtocolCount)) || Protocols == nullptr) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  // Found ends both loops through their conditions rather than by a return, so the two buffers are
  // freed on every path.
  for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
    // Drivers that opened disk I/O are not asked, so their names never come up.
    if (SameGuid(Protocols[P], &gEfiDiskIoProtocolGuid)) {
      continue;
    }
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocols[P], &Entries, &EntryCount)) ||
        Entries == nullptr) {
      continue;
    }
    for (UINTN E = 0; E < EntryCount && !Found; E++) {
      const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry = Entries[E];
      BOOLEAN AsChild = FALSE;
      // Without a child, the driver managing the controller is wanted. With one, the record must
      // be a bus driver's open on behalf of exactly that child, whose handle is then in
      // ControllerHandle.
      if (Child == nullptr) {
        if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0) {
          continue;
        }
      } else {
        if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0 || Entry.ControllerHandle != Child) {
          continue;
        }
        AsChild = TRUE;
      }
      if (AsChild && FoundAsChild != nullptr) {
        *FoundAsChild = 1;
      }
      Found = AskDriver(Entry.AgentHandle, Controller, Child, Name);
    }
    FreePool(Entries);
  }
  FreePool(Protocols);
  return Found;
}

EFI_STATUS ReadPlatformType(UINT8 *Type, UINT8 *Flag) {
  if (Type != nullptr) {
    *Type = 0;
  }
  if (Flag != nullptr) {
    *Flag = 0;
  }
  HARDWARE_MONITOR_PROTOCOL *Monitor = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gHardwareMonitorProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Monitor));
  if (EFI_ERROR(Status) || Monitor == nullptr) {
    // A success status with a null interface is turned into an error, so success means that there
    // was a monitor.
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // Stays 0 if the monitor has no read function, and the outputs are then 0 with a success status.
  // For a value of 0x83, Type is 3 and Flag is 1.
  UINT8 Value = 0;
  if (Monitor->ReadRegister != nullptr) {
    (void)Monitor->ReadRegister(Monitor, HWM_REGISTER_PLATFORM_TYPE, &Value);
  }
  if (Type != nullptr) {
    *Type = static_cast<UINT8>(Value & 0x0F);
  }
  if (Flag != nullptr) {
    *Flag = static_cast<UINT8>((Value >> 7) & 1);
  }
  return Status;
}
