// The platform's services around post and boot: the post-error check and its reporter, the
// post-key service, the copy of tables into the legacy BIOS region, the boot-event service, the
// OS-loader hint and the boot-flow launcher. They do what their description says and record
// every call, so that tests see which ones the boot path made and in which order.
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/BootPlatformServices.h"

namespace host::am4 {

namespace {

constexpr size_t kLegacyRegionSize = 0x20000;  // E0000-FFFFF.

// The interface tables handed out by InstallBootServices and the region pointers handed out by
// CopyTable lead into this object, so it sits on the heap at one address until it is reset or
// replaced. Most callbacks receive no context argument and reach it through sState.
struct BootServiceState {
  POST_ERROR_PROTOCOL postError{};
  POST_ERROR_REPORTER_PROTOCOL reporter{};
  POST_KEY_SERVICE_PROTOCOL postKeys{};
  LEGACY_TABLE_COPY_PROTOCOL tableCopy{};
  BOOT_EVENT_PROTOCOL bootEvent{};
  OS_LOADER_HINT_PROTOCOL loaderHint{};
  BOOT_FLOW_LAUNCH_PROTOCOL bootFlow{};
  std::vector<std::string> calls;
  // Zero-filled once and not resized afterwards, which keeps addresses into it valid for as long
  // as the state lives.
  std::vector<uint8_t> legacyRegion = std::vector<uint8_t>(kLegacyRegionSize, 0);
  // Offset just past the last table copied; only a successful copy moves it.
  size_t legacyUsed = 0;
};
std::unique_ptr<BootServiceState> sState;

// With no state the call is dropped, so a service entered after ResetBootServices leaves no trace.
void Record(const char *call) {
  if (sState) {
    sState->calls.push_back(call);
  }
}

const BootServicesDescription &Description() { return TheBoard().description.bootServices; }

EFI_STATUS EFIAPI Reserved() { return EFI_UNSUPPORTED; }

// The call is recorded before the argument check, so rejected calls show up in the list too.
// EnterSetup is cleared even when the configured status is an error.
EFI_STATUS EFIAPI CheckErrors(UINT8 *EnterSetup) {
  Record("PostError.CheckErrors");
  if (EnterSetup == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *EnterSetup = 0;
  return Description().postErrorCheckStatus;
}

EFI_STATUS EFIAPI RefreshErrors() {
  Record("PostError.Refresh");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HasErrors(POST_ERROR_PROTOCOL *Check) {
  Record("PostErrorReporter.HasErrors");
  return Check == nullptr ? EFI_INVALID_PARAMETER : Description().reporterStatus;
}

EFI_STATUS EFIAPI PollKeys(POST_KEY_SERVICE_PROTOCOL *, UINTN) {
  Record("PostKeyService.Poll");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CopyTable(const VOID *Source, UINTN Alignment, UINTN Length, LEGACY_TABLE_COPY_RESULT *Result) {
  Record("LegacyTableCopy.Copy");
  // The alignment must be a power of two because the rounding below works by masking low bits.
  if (Source == nullptr || Length == 0 || Alignment == 0 || (Alignment & (Alignment - 1)) != 0 || !sState) {
    return EFI_INVALID_PARAMETER;
  }
  // Rounds the free offset up: with 0x25 bytes used and an alignment of 0x10, start is 0x30. The
  // offset is what gets aligned, not the host address.
  const size_t start = (sState->legacyUsed + Alignment - 1) & ~(Alignment - 1);
  // Comparing Length with the space left avoids a sum that could wrap, and the first test keeps
  // the subtraction from going below zero. At start 0x1FFF0, a Length of 0x10 fits and 0x11 does
  // not.
  if (start > kLegacyRegionSize || Length > kLegacyRegionSize - start) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(sState->legacyRegion.data() + start, Source, Length);
  sState->legacyUsed = start + Length;
  if (Result != nullptr) {
    // A host pointer into the buffer, not an address in the E0000 range.
    Result->Address = sState->legacyRegion.data() + start;
    Result->Size = Length;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BeforeStart() {
  Record("BootEvent.BeforeStartImage");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AfterStart() {
  Record("BootEvent.AfterStartImage");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HintEnterSetup() {
  Record("OsLoaderHint.EnterSetup");
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI HintWantsFallback() {
  Record("OsLoaderHint.WantsFallback");
  return Description().osLoaderFallback ? TRUE : FALSE;
}

EFI_STATUS EFIAPI HintGetRecord(OS_LOADER_HINT_RECORD *Record_) {
  Record("OsLoaderHint.GetRecord");
  if (Record_ == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memset(Record_, 0, sizeof(*Record_));
  Record_->Valid = Description().osLoaderHintValid ? 1 : 0;
  const std::u16string &folder = Description().osLoaderFolder;
  // Stops one element short of the limit, so a longer folder is cut and the zero from the memset
  // above ends the string.
  for (size_t i = 0; i < folder.size() && i + 1 < OS_LOADER_HINT_FOLDER_LENGTH; i++) {
    Record_->Folder[i] = folder[i];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LaunchBootFlow() {
  Record("BootFlowLaunch.Launch");
  return Description().bootFlowLaunchStatus;
}

}  // namespace

// Starts from fresh state, dropping recorded calls and copied tables. The pending and force-show
// flags are copied here, while the callbacks read their statuses from the board's description when
// called.
EFI_STATUS InstallBootServices(Board &board) {
  sState = std::make_unique<BootServiceState>();
  BootServiceState &s = *sState;
  const BootServicesDescription &d = board.description.bootServices;
  s.postError.Revision = 1;
  s.postError.ErrorPending = d.postErrorPending ? 1 : 0;
  s.postError.ForceShow = d.postErrorForceShow ? 1 : 0;
  s.postError.CheckErrors = CheckErrors;
  s.postError.Reserved2[0] = s.postError.Reserved2[1] = Reserved;
  s.postError.Refresh = RefreshErrors;
  s.reporter.HasErrors = HasErrors;
  s.postKeys = {Reserved, PollKeys};
  s.tableCopy = {Reserved, CopyTable};
  s.bootEvent = {BeforeStart, AfterStart};
  s.loaderHint = {Reserved, HintEnterSetup, HintWantsFallback, HintGetRecord};
  s.bootFlow = {LaunchBootFlow};
  // Pairs each interface with its condition; the legacy table copy also needs the board's CSM
  // setting.
  struct Install {
    EFI_GUID *guid;
    void *interface;
    bool wanted;
  } installs[] = {
      {&gPostErrorProtocolGuid, &s.postError, d.postErrorCheck},
      {&gPostErrorReporterGuid, &s.reporter, d.postErrorReporter},
      {&gPostKeyServiceProtocolGuid, &s.postKeys, d.postKeyService},
      {&gLegacyTableCopyProtocolGuid, &s.tableCopy, d.legacyTableCopy && board.description.legacy.csm},
      {&gBootEventProtocolGuid, &s.bootEvent, d.bootEvent},
      {&gOsLoaderHintProtocolGuid, &s.loaderHint, d.osLoaderHint},
      {&gBootFlowLaunchProtocolGuid, &s.bootFlow, d.bootFlowLaunch},
  };
  for (const Install &install : installs) {
    if (install.wanted) {
      // Reset on each pass, so one protocol's handle is not carried over to the next.
      EFI_HANDLE handle = nullptr;
      EFI_STATUS status = InstallInterface(&handle, install.guid, install.interface);
      // The first failure ends the loop; interfaces installed before it stay installed, and the
      // state is kept.
      if (EFI_ERROR(status)) {
        return status;
      }
    }
  }
  return EFI_SUCCESS;
}

void ResetBootServices() { sState.reset(); }

// Returns the live list, so later calls appear in it; the reference must not be held across a
// reset or a new install. The static empty list gives callers something to refer to when there is
// no state.
const std::vector<std::string> &OutsideCalls() {
  static const std::vector<std::string> kEmpty;
  return sState ? sState->calls : kEmpty;
}

uint8_t *LegacyRegion() { return sState ? sState->legacyRegion.data() : nullptr; }

}  // namespace host::am4
