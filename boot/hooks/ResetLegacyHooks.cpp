// The board's handlers of post, reset and legacy boot: the CMOS flag and the drives' software
// settings preservation before a reset at the end of setup, a reset another driver asks for while
// the post screen is drawn, the retry of a legacy boot group, and the processor checks at setup
// start.
#include "boot/hooks/BoardHooks.h"

#include "boot/launch/BootLaunch.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/Records.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/AtaPassThroughService.h"
#include "platform/Protocol/ResetRequest.h"

EFI_GUID gCpuSetupVariableGuid = CPU_SETUP_VARIABLE_GUID;
CPU_VARIABLE_COPY gCpuVariableA = {nullptr, 0, 0};
CPU_VARIABLE_COPY gCpuVariableB = {nullptr, 0, 0};

VOID ResetBootTimeHooksState(VOID);

namespace {

constexpr UINTN kCmosIndexPort = 0x72;
constexpr UINTN kCmosDataPort = 0x73;
// ATA SET FEATURES: disable a SATA feature, the feature being software settings preservation.
constexpr UINT8 kAtaSetFeatures = 0xEF;
constexpr UINT8 kAtaDisableSataFeature = 0x90;
constexpr UINT16 kSataFeatureSoftwareSettingsPreservation = 0x06;
constexpr UINT16 kNoDeviceOnPort = 0xFFFF;
// A controller has at most 32 ports with 15 devices behind a multiplier each: a longer list is
// a list that loops.
constexpr UINTN kMaxAtaDevices = 32 * 15;

UINT16 ReadUint16(const UINT8 *Bytes) {
  UINT16 Value;
  CopyMem(&Value, Bytes, sizeof(Value));
  return Value;
}

// Keeps a copy of the cached value of every variable of CPU_SETUP_VARIABLE_GUID (the last one
// wins) when the processor's signature is the check's and its package is AM4.
VOID RecordCpuVariable(UINT32 Signature, CPU_VARIABLE_COPY *Copy) {
  UINT32 Eax = 0;
  UINT32 Ebx = 0;
  (void)AsmCpuid(0x80000001, &Eax, &Ebx, nullptr, nullptr);
  if ((Eax & CPU_SIGNATURE_MASK) != Signature || (Ebx & CPU_PACKAGE_MASK) != CPU_PACKAGE_AM4) {
    return;
  }
  UINT32 Count = GetVariableCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    const VARIABLE_INFO *Variable = GetVariableRecord(Index);
    if (Variable == nullptr || CompareMem(&Variable->VendorGuid, &gCpuSetupVariableGuid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    UINTN Size = 0;
    VOID *Data = GetVariableFromCache(Index, &Size);
    if (Data == nullptr) {
      continue;
    }
    FreePoolAndClear(&Copy->Data);
    Copy->Data = Data;
    Copy->Size = Size;
    Copy->Flag = 1;
  }
}

}  // namespace

VOID ClearCmosFlagBeforeReset(VOID) {
  (void)IoWrite8(kCmosIndexPort, CMOS_RESET_FLAG_INDEX);
  UINT8 Value = IoRead8(kCmosDataPort);
  (void)IoWrite8(kCmosDataPort, static_cast<UINT8>(Value & ~CMOS_RESET_FLAG_BIT));
}

VOID DisableSataSoftwareSettingsPreservation(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gAtaPassThroughServiceGuid, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gAtaPassThroughServiceGuid, &Interface)) ||
        Interface == nullptr) {
      continue;
    }
    ATA_PASS_THROUGH_SERVICE *Service = static_cast<ATA_PASS_THROUGH_SERVICE *>(Interface);
    if (Service->ExecuteNonData == nullptr) {
      continue;
    }
    UINTN Walked = 0;
    for (ATA_DEVICE_LINK *Link = Service->DeviceList; Link != nullptr && Walked < kMaxAtaDevices;
         Link = Link->Next, Walked++) {
      UINT8 *Record = reinterpret_cast<UINT8 *>(Link) - ATA_DEVICE_LINK_OFFSET;
      UINT16 Features = ReadUint16(Record + ATA_DEVICE_SATA_FEATURES_OFFSET);
      if (ReadUint16(Record + ATA_DEVICE_PORT_OFFSET) == kNoDeviceOnPort ||
          (Record[ATA_DEVICE_STATUS_OFFSET] & ATA_STATUS_READY) == 0 ||
          (Features & ATA_SATA_FEATURE_SSP_SUPPORTED) == 0 || (Features & ATA_SATA_FEATURE_SSP_DISABLED) != 0) {
        continue;
      }
      ATA_COMMAND_BLOCK Command;
      ZeroMem(&Command, sizeof(Command));
      Command.Features = kAtaDisableSataFeature;
      Command.SectorCount = kSataFeatureSoftwareSettingsPreservation;
      Command.Command = kAtaSetFeatures;
      (void)Service->ExecuteNonData(reinterpret_cast<ATA_DEVICE_RECORD *>(Record), &Command);
    }
  }
  FreePoolAndClear(&Handles);
}

VOID HandlePendingResetRequest(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gResetRequestProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
    return;
  }
  RESET_REQUEST_RECORD *Request = static_cast<RESET_REQUEST_RECORD *>(Interface);
  if (Request->Pending == 0) {
    return;
  }
  Request->Pending = 0;
  gRT->ResetSystem(static_cast<EFI_RESET_TYPE>(Request->ResetType), EFI_SUCCESS, 0, nullptr);
#if defined(FW_UEFI_BUILD)
  // ResetSystem does not return; should it, nothing after the request may run.
  for (;;) {
  }
#endif
}

VOID RetryLegacyBootGroup(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
    return;
  }
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(Interface);
  UINT16 HddCount = 0;
  HDD_INFO *Hdd = nullptr;
  UINT16 BbsCount = 0;
  BBS_TABLE *Table = nullptr;
  if (LegacyBios->GetBbsInfo == nullptr || EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &Hdd, &BbsCount, &Table))) {
    return;
  }
  UINT16 Current = 0;
  UINTN Size = sizeof(Current);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid, nullptr, &Size,
                                 &Current)) ||
      Size != sizeof(Current)) {
    return;
  }
  const BOOT_OPTION *Option = FindBootOption(Current);
  if (Option == nullptr || !IsLegacyBootOption(Option) || Option->LegacyDeviceCount < 2) {
    return;
  }
  for (UINTN Attempt = 1; Attempt < Option->LegacyDeviceCount; Attempt++) {
    if (EFI_ERROR(LocateLegacyBios()) || gLegacyBios == nullptr || gLegacyBios->LegacyBoot == nullptr) {
      return;
    }
    (void)gLegacyBios->LegacyBoot(gLegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Option->FilePathList), 0,
                                  nullptr);
  }
}

VOID RecordCpuVariableA(VOID) { RecordCpuVariable(CPU_SIGNATURE_A, &gCpuVariableA); }
VOID RecordCpuVariableB(VOID) { RecordCpuVariable(CPU_SIGNATURE_B, &gCpuVariableB); }

//
// The engine's names of these handlers.
//

VOID EFIAPI ClearCmosResetFlag(VOID) { ClearCmosFlagBeforeReset(); }
VOID EFIAPI SendAtaFeaturesBeforeReset(VOID) { DisableSataSoftwareSettingsPreservation(); }
VOID EFIAPI ResetOnPendingRequest(VOID) { HandlePendingResetRequest(); }
VOID EFIAPI HandleLegacyBootReturn(VOID) { RetryLegacyBootGroup(); }
VOID EFIAPI CheckCpuFamilyItems(VOID) { RecordCpuVariableA(); }
VOID EFIAPI CheckCpuPackageItems(VOID) { RecordCpuVariableB(); }

VOID ResetBoardHooksState(VOID) {
  FreePoolAndClear(&gCpuVariableA.Data);
  gCpuVariableA = {nullptr, 0, 0};
  FreePoolAndClear(&gCpuVariableB.Data);
  gCpuVariableB = {nullptr, 0, 0};
  ResetBootTimeHooksState();
}
