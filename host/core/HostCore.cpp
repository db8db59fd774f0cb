// The emulated UEFI core: builds the system table from the service areas, tears them down again,
// and keeps the state resets and the core log. Slots that no area fills answer EFI_UNSUPPORTED.
#include "host/core/HostCore.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/HostPool.h"
#include "platform/Library/UefiLib.h"

namespace host {

namespace {

// Owns the one running core: three tables in a single heap block, a log that outlives it, and a
// list of named resets that stays registered from boot to boot. BootCore tears down any earlier
// core, lets the service areas start and fill their slots, then computes the checksums and sets
// the globals. ShutdownCore goes the other way: resets first, while the tables still stand, then
// the areas, and the block itself last.
struct CoreState {
  EFI_SYSTEM_TABLE systemTable;
  EFI_BOOT_SERVICES bootServices;
  EFI_RUNTIME_SERVICES runtimeServices;
};

CoreState *sCore = nullptr;
std::vector<std::string> sLog;

// A function-local static is built on the first call, so a static initializer in another source
// file can register a reset before this file's own globals exist.
std::vector<std::pair<std::string, std::function<void()>>> &Resets() {
  static std::vector<std::pair<std::string, std::function<void()>>> resets;
  return resets;
}

// A Size of 0 succeeds: the pool still hands out a distinct block, because its bookkeeping takes
// room even without data. On failure *Buffer is left null.
EFI_STATUS EFIAPI CoreAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !core::ValidAllocationType(PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = HostPool::Instance().Allocate(Size);
  core::MemoryMapChanged();
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreFreePool(VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HostPool::Instance().Free(Buffer)) {
    return EFI_INVALID_PARAMETER;
  }
  core::MemoryMapChanged();
  return EFI_SUCCESS;
}

VOID EFIAPI CoreCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  // memmove copes with ranges that overlap in either direction. The length test keeps null
  // pointers with a length of 0 away from it.
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}
// The size comes before the value here, the reverse of memset.
VOID EFIAPI CoreSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

// Every slot that has no service yet points at one of these, by its argument count.
template <typename... Args>
EFI_STATUS EFIAPI Unsupported(Args...) {
  return EFI_UNSUPPORTED;
}

// Only function pointers that return EFI_STATUS match the specialization below; a slot with
// another return type hits this undefined primary template and fails to compile.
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

void FillBootServices(EFI_BOOT_SERVICES &bs) {
  // Has to precede the calls below, since it would wipe any slot they filled; whatever they leave
  // alone stays null.
  std::memset(&bs, 0, sizeof(bs));
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  bs.Hdr.HeaderSize = sizeof(bs);
  bs.AllocatePool = CoreAllocatePool;
  bs.FreePool = CoreFreePool;
  bs.CopyMem = CoreCopyMem;
  bs.SetMem = CoreSetMem;
  core::FillEventServices(bs);
  core::FillHandleServices(bs);
  core::FillLocateServices(bs);
  core::FillDriverServices(bs);
  core::FillMemoryServices(bs);
  core::FillImageServices(bs);
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES &rt) {
  std::memset(&rt, 0, sizeof(rt));
  rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rt.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  rt.Hdr.HeaderSize = sizeof(rt);
  FillUnsupported(rt.SetVirtualAddressMap);
  FillUnsupported(rt.ConvertPointer);
  FillUnsupported(rt.UpdateCapsule);
  FillUnsupported(rt.QueryCapsuleCapabilities);
}

}  // namespace

namespace core {

// Unlike CoreAllocatePool this does not announce a changed memory map. It can return null, and it
// uses up the pool's failure countdown like any other allocation.
VOID *PoolAllocate(UINTN Size) { return HostPool::Instance().Allocate(Size); }

VOID PoolFree(VOID *Buffer) {
  if (Buffer != nullptr) {
    (void)HostPool::Instance().Free(Buffer);  // The core frees only blocks it allocated.
  }
}

void LogLine(const std::string &Line) { sLog.push_back(Line); }

void LogFormat(const char *Format, ...) {
  // Longer text is cut: vsnprintf writes at most 512 bytes, terminator included, so a
  // 600-character line keeps its first 511.
  char Buffer[512];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
  va_end(Args);
  sLog.emplace_back(Buffer);
}

}  // namespace core

EFI_SYSTEM_TABLE *BootCore(const CoreOptions &options) {
  ShutdownCore();
  // Cleared after the shutdown, so lines logged while the earlier core was torn down go too.
  sLog.clear();
  sCore = new CoreState();
  core::StartEvents(options);
  FillBootServices(sCore->bootServices);
  FillRuntimeServices(sCore->runtimeServices);
  core::StartMisc();
  core::StartVariables(options);
  core::FillVariableServices(sCore->runtimeServices);
  core::StartTime(options);
  core::FillTimeServices(sCore->runtimeServices);
  core::FillReportServices(sCore->runtimeServices);
  core::FillMiscServices(sCore->bootServices, sCore->runtimeServices);

  EFI_SYSTEM_TABLE &st = sCore->systemTable;
  std::memset(&st, 0, sizeof(st));
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  st.Hdr.HeaderSize = sizeof(st);
  st.FirmwareVendor = const_cast<CHAR16 *>(u"Emulated board");
  st.FirmwareRevision = 0x00010000;
  st.BootServices = &sCore->bootServices;
  st.RuntimeServices = &sCore->runtimeServices;
  UpdateTableCrcs();
  (void)InitializeUefiGlobals(nullptr, &st);  // The table was just filled: it cannot be refused.
  core::StartReports();
  core::StartImages();
  return &st;
}

void ShutdownCore() {
  // Without a core the resets do not run either, so a second shutdown in a row does nothing.
  if (sCore == nullptr) {
    return;
  }
  RunStateResets();
  core::ShutdownReports();
  core::ShutdownImages();
  core::ShutdownConfigurationTables();
  core::ShutdownMemory();
  core::ShutdownHandles();
  core::ShutdownVariables();
  core::ShutdownEvents();
  delete sCore;
  sCore = nullptr;
  gImageHandle = nullptr;
  // These three pointed into the CoreState just deleted; left set, they would dangle.
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

EFI_SYSTEM_TABLE *SystemTable() { return sCore == nullptr ? nullptr : &sCore->systemTable; }

void UpdateTableCrcs() {
  if (sCore == nullptr) {
    return;
  }
  // Each header carries the CRC-32 of its whole table, computed with the field itself zero.
  EFI_TABLE_HEADER *Headers[] = {&sCore->bootServices.Hdr, &sCore->runtimeServices.Hdr, &sCore->systemTable.Hdr};
  // HeaderSize holds the size of the full table, not of EFI_TABLE_HEADER, so the sum covers the
  // slots too. The order of the three is free: the system table holds the addresses of the others,
  // not their checksums.
  for (EFI_TABLE_HEADER *Header : Headers) {
    Header->CRC32 = 0;
    Header->CRC32 = core::Crc32(Header, Header->HeaderSize);
  }
}

// Registering a known name swaps the function but keeps its place: after A, B and A again, the run
// order is still B, then the new A.
void RegisterStateReset(const char *name, std::function<void()> reset) {
  for (auto &entry : Resets()) {
    if (entry.first == name) {
      entry.second = std::move(reset);
      return;
    }
  }
  Resets().emplace_back(name, std::move(reset));
}

// The list is kept, so the same resets run again at the next shutdown. A reset must not register a
// new name: growing the vector would invalidate the iterator.
void RunStateResets() {
  auto &resets = Resets();
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) {
    it->second();
  }
}

const std::vector<std::string> &Log() { return sLog; }
void ClearLog() { sLog.clear(); }

}  // namespace host
