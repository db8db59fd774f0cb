// The platform's TPM state record: the interface of the TPM protocol is this record itself.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define PLATFORM_TPM_PROTOCOL_GUID \
  {0xBB6CBEFF, 0xE072, 0x40D2, {0xA6, 0xEB, 0xBA, 0xB7, 0x5B, 0xDE, 0x87, 0xE7}}

// Flags bits.
#define PLATFORM_TPM_FLAG_SHA1 0x01
#define PLATFORM_TPM_FLAG_SHA256 0x02
#define PLATFORM_TPM_FLAG_SHA384 0x04
#define PLATFORM_TPM_FLAG_SM3 0x08
#define PLATFORM_TPM_FLAG_FIRMWARE_TPM 0x10

struct PLATFORM_TPM_INFO {
  UINT8 Signature[3];        // "TPM".
  UINT8 DevicePresent;       // 3
  UINT8 SupportEnabled;      // 4
  UINT8 Reserved1[3];
  UINT8 Tpm20;               // 8: 1 TPM 2.0, 0 TPM 1.2.
  UINT8 Enabled;             // 9
  UINT8 Activated;           // 10
  UINT8 Owned;               // 11
  UINT8 PlatformHierarchy;   // 12
  UINT8 StorageHierarchy;    // 13
  UINT8 EndorsementHierarchy;  // 14
  UINT8 Reserved2[4];
  UINT8 PendingOperation;    // 19: physical-presence request waiting for the next boot.
  UINT8 Reserved3[3];
  UINT8 InterfaceType;       // 23: 0 TIS, 1 CRB.
  UINT32 Flags;              // 24: PLATFORM_TPM_FLAG_ bits.
  UINT32 Reserved4;
};
static_assert(sizeof(PLATFORM_TPM_INFO) == 32);
static_assert(offsetof(PLATFORM_TPM_INFO, DevicePresent) == 3);
static_assert(offsetof(PLATFORM_TPM_INFO, Tpm20) == 8);
static_assert(offsetof(PLATFORM_TPM_INFO, EndorsementHierarchy) == 14);
static_assert(offsetof(PLATFORM_TPM_INFO, PendingOperation) == 19);
static_assert(offsetof(PLATFORM_TPM_INFO, InterfaceType) == 23);
static_assert(offsetof(PLATFORM_TPM_INFO, Flags) == 24);

// Where the TPM's TIS registers answer; the access register reads 0xFF when no TPM is fitted.
#define PLATFORM_TPM_TIS_BASE 0xFED40000ULL

inline EFI_GUID gPlatformTpmProtocolGuid = PLATFORM_TPM_PROTOCOL_GUID;
