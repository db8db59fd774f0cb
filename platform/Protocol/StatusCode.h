// The status-code service: progress, error and debug reports of the firmware, with optional
// data such as a debug string. The board logs every report.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID \
  {0xD2B2B828, 0x0826, 0x48A7, {0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0}}

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

// Code types (the low byte of EFI_STATUS_CODE_TYPE) and severities (its high bits).
#define EFI_STATUS_CODE_TYPE_MASK 0x000000FFU
#define EFI_STATUS_CODE_SEVERITY_MASK 0xFF000000U
#define EFI_PROGRESS_CODE 0x00000001U
#define EFI_ERROR_CODE 0x00000002U
#define EFI_DEBUG_CODE 0x00000003U
#define EFI_ERROR_MINOR 0x40000000U
#define EFI_ERROR_MAJOR 0x80000000U
#define EFI_ERROR_UNRECOVERED 0x90000000U
#define EFI_ERROR_UNCONTAINED 0xA0000000U

// Value fields: class (bits 24-31), subclass (16-23), operation (0-15).
#define EFI_STATUS_CODE_CLASS_MASK 0xFF000000U
#define EFI_STATUS_CODE_SUBCLASS_MASK 0x00FF0000U
#define EFI_STATUS_CODE_OPERATION_MASK 0x0000FFFFU
#define EFI_SOFTWARE 0x03000000U
#define EFI_SOFTWARE_DXE_BS_DRIVER (EFI_SOFTWARE | 0x00050000U)
#define EFI_SW_PC_USER_SETUP 0x00000007U

#pragma pack(push, 1)
// Header of the data that may come with a report; Size bytes of data follow the HeaderSize bytes.
struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
#pragma pack(pop)
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);

#define EFI_STATUS_CODE_DATA_TYPE_STRING_GUID \
  {0x92D11080, 0x496F, 0x4D95, {0xBE, 0x7E, 0x03, 0x74, 0x88, 0x38, 0x2B, 0x0A}}

enum EFI_STRING_TYPE : UINT32 {
  EfiStringAscii,
  EfiStringUnicode,
  EfiStringToken
};

struct EFI_STATUS_CODE_STRING_TOKEN {
  VOID *Handle;  // An HII handle.
  UINT16 Token;  // A string id of that package list.
};

#pragma pack(push, 1)
struct EFI_STATUS_CODE_STRING_DATA {
  EFI_STATUS_CODE_DATA DataHeader;
  EFI_STRING_TYPE StringType;
  union {
    CHAR8 *Ascii;
    CHAR16 *Unicode;
    EFI_STATUS_CODE_STRING_TOKEN Hii;
  } String;
};
#pragma pack(pop)

/**
  Reports a status code.

  @param Type      The code type and severity.
  @param Value     The class, subclass and operation.
  @param Instance  Which of several like devices reports; 0 when there is one.
  @param CallerId  The caller's GUID, or null.
  @param Data      Extra data, or null.

  @retval EFI_SUCCESS       The report was taken.
  @retval EFI_DEVICE_ERROR  The report could not be delivered.
**/
typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, const EFI_GUID *CallerId,
                                                   const EFI_STATUS_CODE_DATA *Data);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};

inline EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID;
inline EFI_GUID gEfiStatusCodeDataTypeStringGuid = EFI_STATUS_CODE_DATA_TYPE_STRING_GUID;
