// Miscellaneous services of the emulated core: the monotonic counter, the watchdog timer and
// the CRC-32 service and the configuration tables of the system table.
#include <algorithm>
#include <vector>

#include "host/core/CoreInternal.h"

namespace host::core {

UINT32 Crc32(const VOID *Data, UINTN Size, UINT32 Crc) {
  static UINT32 Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (UINT32 Index = 0; Index < 256; Index++) {
      UINT32 Value = Index;
      for (int Bit = 0; Bit < 8; Bit++) {
        Value = (Value & 1) != 0 ? 0xEDB88320U ^ (Value >> 1) : Value >> 1;
      }
      Table[Index] = Value;
    }
    Ready = true;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Crc = ~Crc;
  for (UINTN Index = 0; Index < Size; Index++) {
    Crc = Table[(Crc ^ Bytes[Index]) & 0xFF] ^ (Crc >> 8);
  }
  return ~Crc;
}

namespace {

struct MISC_STATE {
  UINT64 MonotonicCount = 0;
  WatchdogRecord Watchdog;
  bool Exited = false;
};

MISC_STATE sMisc;

EFI_STATUS EFIAPI CoreGetNextMonotonicCount(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = sMisc.MonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The high half moves on and the low half starts again.
  sMisc.MonotonicCount = ((sMisc.MonotonicCount >> 32) + 1) << 32;
  *HighCount = static_cast<UINT32>(sMisc.MonotonicCount >> 32);
  return EFI_SUCCESS;
}

// The watchdog is recorded, never fired: the board has no one to reset it for.
EFI_STATUS EFIAPI CoreSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData) {
  // Codes up to 0xFFFF belong to the firmware; the setup driver is part of it, so every code is
  // taken.
  if (DataSize != 0 && WatchdogData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  sMisc.Watchdog.calls++;
  sMisc.Watchdog.timeoutSeconds = Timeout;
  sMisc.Watchdog.code = WatchdogCode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

std::vector<EFI_CONFIGURATION_TABLE> sTables;

void PublishTables() {
  EFI_SYSTEM_TABLE *St = host::SystemTable();
  if (St == nullptr) {
    return;
  }
  St->NumberOfTableEntries = sTables.size();
  St->ConfigurationTable = sTables.empty() ? nullptr : sTables.data();
  St->Hdr.CRC32 = 0;
  St->Hdr.CRC32 = Crc32(St, St->Hdr.HeaderSize);
}

/**
  Adds, replaces or (with a null Table) removes a configuration table, and signals the event
  group of its GUID.

  @retval EFI_SUCCESS            Done.
  @retval EFI_NOT_FOUND          Removal of a table that is not there.
  @retval EFI_OUT_OF_RESOURCES   The table list is full.
  @retval EFI_INVALID_PARAMETER  A null Guid.
**/
EFI_STATUS EFIAPI CoreInstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = std::find_if(sTables.begin(), sTables.end(),
                         [&](const EFI_CONFIGURATION_TABLE &Entry) { return Entry.VendorGuid == *Guid; });
  if (Table == nullptr) {
    if (It == sTables.end()) {
      return EFI_NOT_FOUND;
    }
    sTables.erase(It);
  } else if (It != sTables.end()) {
    It->VendorTable = Table;
  } else {
    if (sTables.size() >= 256) {
      return EFI_OUT_OF_RESOURCES;
    }
    sTables.push_back({*Guid, Table});
  }
  PublishTables();
  // Drivers that wait for the table hear of it through the event group of its GUID.
  SignalEventGroup(*Guid);
  return EFI_SUCCESS;
}

}  // namespace

void ShutdownConfigurationTables() { sTables.clear(); }

bool BootServicesExited() { return sMisc.Exited; }
void MarkBootServicesExited() { sMisc.Exited = true; }

void FillMiscServices(EFI_BOOT_SERVICES &Bs, EFI_RUNTIME_SERVICES &Rt) {
  Bs.CalculateCrc32 = CoreCalculateCrc32;
  Bs.InstallConfigurationTable = CoreInstallConfigurationTable;
  Bs.GetNextMonotonicCount = CoreGetNextMonotonicCount;
  Bs.SetWatchdogTimer = CoreSetWatchdogTimer;
  Rt.GetNextHighMonotonicCount = CoreGetNextHighMonotonicCount;
}

void StartMisc() {
  // The high half counts boots; every boot of the emulated board is the first one.
  sMisc = MISC_STATE();
  sMisc.MonotonicCount = 1ULL << 32;
  // The firmware arms a five-minute watchdog before it starts a boot-service driver.
  sMisc.Watchdog.timeoutSeconds = 300;
}

}  // namespace host::core

namespace host {

const WatchdogRecord &Watchdog() { return core::sMisc.Watchdog; }

}  // namespace host
