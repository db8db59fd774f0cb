// What the board reports outward: ResetSystem (recorded, then handed to the simulator's hook) and
// the status-code protocol, whose reports go to a record list and the core log.
#include <cstring>
#include <string>
#include <vector>

#include "host/core/CoreInternal.h"
#include "platform/Protocol/StatusCode.h"

namespace host::core {

namespace {

// Reset data and status-code strings longer than this are cut: they come from product code and
// their sizes are not trusted.
constexpr UINTN kMaxRecordedBytes = 4096;

struct REPORT_STATE {
  std::vector<ResetRecord> Resets;
  std::function<void(const ResetRecord &)> ResetHook;
  std::vector<StatusCodeRecord> StatusCodes;
  EFI_HANDLE StatusCodeHandle = nullptr;
};

REPORT_STATE sReport;

VOID EFIAPI CoreResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  ResetRecord Record;
  Record.type = ResetType;
  Record.status = ResetStatus;
  if (ResetData != nullptr && DataSize != 0) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(ResetData);
    Record.data.assign(Bytes, Bytes + std::min<UINTN>(DataSize, kMaxRecordedBytes));
  }
  LogFormat("core: ResetSystem type %u status 0x%llx", static_cast<unsigned>(ResetType),
            static_cast<unsigned long long>(ResetStatus));
  sReport.Resets.push_back(Record);
  if (sReport.ResetHook) {
    // Copy the hook: it may replace itself or shut the core down.
    auto Hook = sReport.ResetHook;
    Hook(Record);
  }
}

std::string StringOf(const EFI_STATUS_CODE_DATA *Data) {
  if (Data == nullptr || Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA) ||
      !(Data->Type == gEfiStatusCodeDataTypeStringGuid) ||
      Data->HeaderSize + static_cast<UINTN>(Data->Size) < sizeof(EFI_STATUS_CODE_STRING_DATA)) {
    return std::string();
  }
  const auto *StringData = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA *>(Data);
  std::string Text;
  if (StringData->StringType == EfiStringAscii && StringData->String.Ascii != nullptr) {
    for (UINTN Index = 0; Index < kMaxRecordedBytes && StringData->String.Ascii[Index] != 0; Index++) {
      Text.push_back(StringData->String.Ascii[Index]);
    }
  } else if (StringData->StringType == EfiStringUnicode && StringData->String.Unicode != nullptr) {
    for (UINTN Index = 0; Index < kMaxRecordedBytes && StringData->String.Unicode[Index] != 0; Index++) {
      CHAR16 Char = StringData->String.Unicode[Index];
      Text.push_back(Char < 0x80 ? static_cast<char>(Char) : '?');
    }
  }
  return Text;
}

EFI_STATUS EFIAPI CoreReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                       const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  StatusCodeRecord Record;
  Record.type = Type;
  Record.value = Value;
  Record.instance = Instance;
  Record.hasCaller = CallerId != nullptr;
  if (CallerId != nullptr) {
    Record.callerId = *CallerId;
  }
  Record.text = StringOf(Data);
  sReport.StatusCodes.push_back(Record);
  if (!Record.text.empty()) {
    // Debug strings often end in a newline; the log holds lines.
    std::string Line = Record.text;
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) {
      Line.pop_back();
    }
    LogLine(Line);
  } else {
    LogFormat("status: type 0x%08x value 0x%08x instance %u", Type, Value, Instance);
  }
  return EFI_SUCCESS;
}

EFI_STATUS_CODE_PROTOCOL sStatusCodeProtocol = {CoreReportStatusCode};

}  // namespace

void FillReportServices(EFI_RUNTIME_SERVICES &Rt) { Rt.ResetSystem = CoreResetSystem; }

void StartReports() {
  sReport = REPORT_STATE();
  // Installed on a handle of its own, as the platform's status-code driver would.
  (void)CoreInstallProtocolInterface(&sReport.StatusCodeHandle, &gEfiStatusCodeRuntimeProtocolGuid,
                                     EFI_NATIVE_INTERFACE, &sStatusCodeProtocol);  // A fresh database takes it.
}

void ShutdownReports() { sReport = REPORT_STATE(); }

}  // namespace host::core

namespace host {

const std::vector<ResetRecord> &ResetRecords() { return core::sReport.Resets; }

void SetResetHook(std::function<void(const ResetRecord &)> hook) { core::sReport.ResetHook = std::move(hook); }

const std::vector<StatusCodeRecord> &StatusCodes() { return core::sReport.StatusCodes; }

void ClearStatusCodes() { core::sReport.StatusCodes.clear(); }

}  // namespace host
