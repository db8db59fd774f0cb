// The emulated UEFI core. Services that are not built yet answer EFI_UNSUPPORTED.
#include "host/core/HostCore.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/core/HostPool.h"
#include "platform/Library/UefiLib.h"

namespace host {

namespace {

struct CoreState {
  EFI_SYSTEM_TABLE systemTable;
  EFI_BOOT_SERVICES bootServices;
  EFI_RUNTIME_SERVICES runtimeServices;
};

CoreState *sCore = nullptr;
std::vector<std::pair<std::string, std::function<void()>>> &Resets() {
  static std::vector<std::pair<std::string, std::function<void()>>> resets;
  return resets;
}

EFI_STATUS EFIAPI CoreAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType || PoolType == EfiConventionalMemory ||
      PoolType == EfiPersistentMemory) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = HostPool::Instance().Allocate(Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreFreePool(VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return HostPool::Instance().Free(Buffer) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_TPL EFIAPI CoreRaiseTpl(EFI_TPL NewTpl) { return TPL_APPLICATION; }
VOID EFIAPI CoreRestoreTpl(EFI_TPL OldTpl) {}

VOID EFIAPI CoreCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  std::memmove(Destination, Source, Length);
}
VOID EFIAPI CoreSetMem(VOID *Buffer, UINTN Size, UINT8 Value) { std::memset(Buffer, Value, Size); }

// Every slot that has no service yet points at one of these, by its argument count.
template <typename... Args>
EFI_STATUS EFIAPI Unsupported(Args...) {
  return EFI_UNSUPPORTED;
}

template <typename Fn>
struct UnsupportedSlot;
template <typename... Args>
struct UnsupportedSlot<EFI_STATUS(EFIAPI *)(Args...)> {
  static constexpr EFI_STATUS(EFIAPI *value)(Args...) = &Unsupported<Args...>;
};

template <typename Fn>
void FillUnsupported(Fn &slot) {
  slot = UnsupportedSlot<Fn>::value;
}

EFI_STATUS EFIAPI UnsupportedVariadic(EFI_HANDLE, ...) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UnsupportedVariadicOut(EFI_HANDLE *, ...) { return EFI_UNSUPPORTED; }
VOID EFIAPI IgnoreReset(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID *) {}

}  // namespace

EFI_SYSTEM_TABLE *BootCore(const CoreOptions &options) {
  ShutdownCore();
  sCore = new CoreState();
  EFI_BOOT_SERVICES &bs = sCore->bootServices;
  std::memset(&bs, 0, sizeof(bs));
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  bs.Hdr.HeaderSize = sizeof(bs);
  bs.RaiseTPL = CoreRaiseTpl;
  bs.RestoreTPL = CoreRestoreTpl;
  FillUnsupported(bs.AllocatePages);
  FillUnsupported(bs.FreePages);
  FillUnsupported(bs.GetMemoryMap);
  bs.AllocatePool = CoreAllocatePool;
  bs.FreePool = CoreFreePool;
  FillUnsupported(bs.CreateEvent);
  FillUnsupported(bs.SetTimer);
  FillUnsupported(bs.WaitForEvent);
  FillUnsupported(bs.SignalEvent);
  FillUnsupported(bs.CloseEvent);
  FillUnsupported(bs.CheckEvent);
  FillUnsupported(bs.InstallProtocolInterface);
  FillUnsupported(bs.ReinstallProtocolInterface);
  FillUnsupported(bs.UninstallProtocolInterface);
  FillUnsupported(bs.HandleProtocol);
  FillUnsupported(bs.RegisterProtocolNotify);
  FillUnsupported(bs.LocateHandle);
  FillUnsupported(bs.LocateDevicePath);
  FillUnsupported(bs.InstallConfigurationTable);
  FillUnsupported(bs.LoadImage);
  FillUnsupported(bs.StartImage);
  FillUnsupported(bs.Exit);
  FillUnsupported(bs.UnloadImage);
  FillUnsupported(bs.ExitBootServices);
  FillUnsupported(bs.GetNextMonotonicCount);
  FillUnsupported(bs.Stall);
  FillUnsupported(bs.SetWatchdogTimer);
  FillUnsupported(bs.ConnectController);
  FillUnsupported(bs.DisconnectController);
  FillUnsupported(bs.OpenProtocol);
  FillUnsupported(bs.CloseProtocol);
  FillUnsupported(bs.OpenProtocolInformation);
  FillUnsupported(bs.ProtocolsPerHandle);
  FillUnsupported(bs.LocateHandleBuffer);
  FillUnsupported(bs.LocateProtocol);
  bs.InstallMultipleProtocolInterfaces = UnsupportedVariadicOut;
  bs.UninstallMultipleProtocolInterfaces = UnsupportedVariadic;
  FillUnsupported(bs.CalculateCrc32);
  bs.CopyMem = CoreCopyMem;
  bs.SetMem = CoreSetMem;
  FillUnsupported(bs.CreateEventEx);

  EFI_RUNTIME_SERVICES &rt = sCore->runtimeServices;
  std::memset(&rt, 0, sizeof(rt));
  rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rt.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  rt.Hdr.HeaderSize = sizeof(rt);
  FillUnsupported(rt.GetTime);
  FillUnsupported(rt.SetTime);
  FillUnsupported(rt.GetWakeupTime);
  FillUnsupported(rt.SetWakeupTime);
  FillUnsupported(rt.SetVirtualAddressMap);
  FillUnsupported(rt.ConvertPointer);
  FillUnsupported(rt.GetVariable);
  FillUnsupported(rt.GetNextVariableName);
  FillUnsupported(rt.SetVariable);
  FillUnsupported(rt.GetNextHighMonotonicCount);
  rt.ResetSystem = IgnoreReset;
  FillUnsupported(rt.UpdateCapsule);
  FillUnsupported(rt.QueryCapsuleCapabilities);
  FillUnsupported(rt.QueryVariableInfo);

  EFI_SYSTEM_TABLE &st = sCore->systemTable;
  std::memset(&st, 0, sizeof(st));
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  st.Hdr.HeaderSize = sizeof(st);
  st.FirmwareVendor = const_cast<CHAR16 *>(u"Emulated board");
  st.FirmwareRevision = 0x00010000;
  st.BootServices = &bs;
  st.RuntimeServices = &rt;
  (void)InitializeUefiGlobals(nullptr, &st);  // The table was just filled: it cannot be refused.
  return &st;
}

void ShutdownCore() {
  RunStateResets();
  delete sCore;
  sCore = nullptr;
  gImageHandle = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

EFI_SYSTEM_TABLE *SystemTable() { return sCore == nullptr ? nullptr : &sCore->systemTable; }

void RegisterStateReset(const char *name, std::function<void()> reset) {
  for (auto &entry : Resets()) {
    if (entry.first == name) {
      entry.second = std::move(reset);
      return;
    }
  }
  Resets().emplace_back(name, std::move(reset));
}

void RunStateResets() {
  auto &resets = Resets();
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) {
    it->second();
  }
}

}  // namespace host
