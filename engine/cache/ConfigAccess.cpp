// Variable-store access through HII config routing.
#include "engine/cache/ConfigAccess.h"

#include "engine/HiiStrings.h"
#include "engine/cache/ConfigString.h"
#include "engine/cache/VariableRules.h"
#include "engine/session/CallbackContext.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// Decides how a variable store is reached and carries its bytes between callers and the driver
// that owns it. Reads and writes both start from BuildConfigHeader, which locates the HII
// protocols and formats the header; the later steps use those protocols and so must follow it. A
// read sends its request, then hands the answer together with that request to
// DecodeConfigResponse, while a write appends the value to the header and routes one string. The
// ExtractConfig and RouteConfig calls are bracketed by EnterDriverCall and LeaveDriverCall, and
// the strings are freed here on success and failure alike.
const EFI_GUID kUndiNvDataGuid = UNDI_NV_DATA_GUID;

// The store's name, terminated within its field.
VOID CopyName(const VARIABLE_INFO *VariableInfo, CHAR16 (&Name)[VARIABLE_NAME_LENGTH + 1]) {
  CopyMem(Name, VariableInfo->Name, sizeof(VariableInfo->Name));
  // A name that fills the whole field has no zero of its own, so the extra unit is what ends it.
  Name[VARIABLE_NAME_LENGTH] = 0;
}

// The answer selects the request form, the protocol asked and the way the value is coded.
BOOLEAN IsNameValueStore(const VARIABLE_INFO *VariableInfo) {
  UINT32 Flags = 0;
  // Copying the bytes out keeps the read independent of the field's alignment in the record.
  CopyMem(&Flags, &VariableInfo->VariableFlags, sizeof(Flags));
  return (Flags & VARIABLE_FLAG_NAME_VALUE) != 0 ? TRUE : FALSE;
}

EFI_HII_HANDLE HiiHandleOf(const VARIABLE_INFO *VariableInfo) {
  UINT64 Handle = 0;
  // The record holds the handle as a 64-bit integer, which is narrowed to pointer width after the
  // copy.
  CopyMem(&Handle, &VariableInfo->HiiHandle, sizeof(Handle));
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle));
}

// The config-access protocol of the driver that owns a package list.
EFI_STATUS FindConfigAccess(EFI_HII_HANDLE HiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **Access) {
  EFI_HANDLE DriverHandle = nullptr;
  // Protocols sit on the driver handle, not on the HII handle, hence this lookup first.
  // gHiiDatabase must be located by then; the read has done that through BuildConfigHeader.
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

}  // namespace

BOOLEAN IsPlainNvramVariable(UINT32 Index, const VARIABLE_INFO *VariableInfo) {
  // The index rule is asked first, so a fixed index is plain even when its record is null.
  if ((GetVariableIndexRules(Index) & VARIABLE_RULE_PLAIN_NVRAM) != 0) {
    return TRUE;
  }
  if (VariableInfo == nullptr) {
    return FALSE;
  }
  UINT32 Flags = 0;
  CopyMem(&Flags, &VariableInfo->VariableFlags, sizeof(Flags));
  return (Flags & VARIABLE_FLAG_EFI_VARSTORE) != 0 ? TRUE : FALSE;
}

EFI_STATUS BuildConfigHeader(const VARIABLE_INFO *VariableInfo, CHAR16 **Request, UINTN *Length) {
  if (VariableInfo == nullptr || Request == nullptr || Length == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Request = nullptr;
  *Length = 0;
  // Must precede the first use of gHiiDatabase below.
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE DriverHandle = nullptr;
  Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandleOf(VariableInfo), &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Another driver's device path: walked with a cap, refused when it has no end.
  UINTN PathSize = GetDevicePathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface));
  if (PathSize == 0) {
    return EFI_NOT_FOUND;
  }
  CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
  CopyName(VariableInfo, Name);
  EFI_GUID Guid;
  CopyMem(&Guid, &VariableInfo->VendorGuid, sizeof(Guid));
  // The new string passes to the caller, who frees it.
  return FormatConfigHeader(&Guid, Name, Interface, PathSize, Request, Length);
}

EFI_STATUS ReadVarstoreThroughConfigRouting(const VARIABLE_INFO *VariableInfo, VOID **Data, UINTN Offset,
                                            UINTN Width) {
  if (VariableInfo == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  BOOLEAN NameValue = IsNameValueStore(VariableInfo);
  CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
  CopyName(VariableInfo, Name);

  CHAR16 *Request = nullptr;
  UINTN RequestSize = 0;
  EFI_STATUS Status = BuildConfigHeader(VariableInfo, &Request, &RequestSize);
  if (!EFI_ERROR(Status)) {
    // A name/value request carries no offset or width; there Width only steers the decoding. For a
    // buffer store, offset 16 and width 2 add "&OFFSET=10&WIDTH=2".
    if (NameValue) {
      Status = AppendConfigText(&Request, &RequestSize, u"&");
      if (!EFI_ERROR(Status)) {
        Status = AppendConfigText(&Request, &RequestSize, Name);
      }
    } else {
      Status = AppendOffsetWidth(&Request, &RequestSize, Offset, Width);
    }
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  // Only name/value reads ask the driver directly; buffer stores go through the routing protocol.
  if (!EFI_ERROR(Status) && NameValue) {
    Status = FindConfigAccess(HiiHandleOf(VariableInfo), &Access);
  }
  if (!EFI_ERROR(Status)) {
    // The last step that can fail before the call, so the error return below has no context to
    // pop.
    Status = PushCallbackContext(HiiHandleOf(VariableInfo), 0);
  }
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(&Request);
    return Status;
  }

  // Progress points into the request string, so it is not freed and is of no use once Request is
  // gone.
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // The earlier value is kept and put back, so a call nested in another driver call does not clear
  // the outer one's mark.
  UINT8 Previous = EnterDriverCall();
  if (NameValue) {
    Status = Access->ExtractConfig(Access, Request, &Progress, &Results);
  } else {
    Status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Request, &Progress, &Results);
  }
  // Undone before Status is looked at, so a refused call leaves no context behind.
  LeaveDriverCall(Previous);
  PopCallbackContext();

  if (!EFI_ERROR(Status)) {
    if (Results == nullptr) {
      Status = EFI_NOT_FOUND;
    } else {
      UINT8 *Value = nullptr;
      UINTN ValueSize = 0;
      // The request is still needed here to check that the answer names the same store.
      Status = DecodeConfigResponse(Results, Request, NameValue, Name, Width, &Value, &ValueSize);
      *Data = Value;
    }
  }
  FreePoolAndClear(&Request);
  // The protocol hands Results over as pool memory that its caller must free.
  FreePoolAndClear(&Results);
  return Status;
}

EFI_STATUS WriteVarstoreThroughConfigRouting(const VARIABLE_INFO *VariableInfo, const VOID *Data, UINTN Size) {
  if (VariableInfo == nullptr || (Data == nullptr && Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
  CopyName(VariableInfo, Name);
  EFI_GUID Guid;
  CopyMem(&Guid, &VariableInfo->VendorGuid, sizeof(Guid));
  // Both GUID and name must match; another store under the same GUID is still written.
  if (CompareGuid(&Guid, &kUndiNvDataGuid) && StrCmp(Name, UNDI_NV_DATA_NAME) == 0) {
    // The network driver's store is never written; its caller hears so.
    return EFI_WRITE_PROTECTED;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  CHAR16 *Config = nullptr;
  UINTN ConfigSize = 0;
  EFI_STATUS Status = BuildConfigHeader(VariableInfo, &Config, &ConfigSize);
  if (!EFI_ERROR(Status) && IsNameValueStore(VariableInfo)) {
    Status = AppendConfigText(&Config, &ConfigSize, u"&");
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigText(&Config, &ConfigSize, Name);
    }
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigText(&Config, &ConfigSize, u"=");
    }
    if (!EFI_ERROR(Status)) {
      // Up to 8 bytes go out as a number, so the bytes 34 12 become "1234"; longer data goes out
      // as text.
      Status = Size > CONFIG_NUMBER_MAX_WIDTH ? AppendConfigStringValue(&Config, &ConfigSize, Bytes, Size)
                                              : AppendConfigNumber(&Config, &ConfigSize, Bytes, Size);
    }
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigText(&Config, &ConfigSize, u"&");
    }
  } else if (!EFI_ERROR(Status)) {
    Status = AppendOffsetWidth(&Config, &ConfigSize, 0, Size);
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigText(&Config, &ConfigSize, u"&VALUE=");
    }
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigNumber(&Config, &ConfigSize, Bytes, Size);
    }
  }
  // Failures of the building steps meet here, so a half-built string is never routed.
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(&Config);
    return Status;
  }
  EFI_STRING Progress = nullptr;
  UINT8 Previous = EnterDriverCall();
  Status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config, &Progress);
  LeaveDriverCall(Previous);
  FreePoolAndClear(&Config);
  return Status;
}

EFI_STATUS RouteActionConfig(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Opcode = Control->Opcode;
  // The top bit of the length byte is the scope flag, so it is masked off. The shorter ACTION form
  // has no string id and fails the length test.
  if (Opcode[0] != EFI_IFR_ACTION_OP || (Opcode[1] & 0x7F) != sizeof(EFI_IFR_ACTION)) {
    return EFI_SUCCESS;
  }
  EFI_STRING_ID ConfigId = 0;
  CopyMem(&ConfigId, Opcode + offsetof(EFI_IFR_ACTION, QuestionConfig), sizeof(ConfigId));
  if (ConfigId == 0 || ConfigId == 0xFFFF) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Handle = 0;
  CopyMem(&Handle, &Control->HiiHandle, sizeof(Handle));
  CHAR16 *Config = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle)), ConfigId, nullptr);
  // An empty string is still an allocation and has to be freed.
  if (Config == nullptr || Config[0] == 0) {
    FreePoolAndClear(&Config);
    return EFI_SUCCESS;
  }
  EFI_STRING Progress = nullptr;
  UINT8 Previous = EnterDriverCall();
  Status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config, &Progress);
  LeaveDriverCall(Previous);
  FreePoolAndClear(&Config);
  return Status;
}
