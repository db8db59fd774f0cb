// The fan controller's byte registers by bank and register number. The operations take no
// interface argument; ReadRegister is the fifth member and WriteRegister the sixth.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define FAN_REGISTER_PROTOCOL_GUID \
  {0x6903637D, 0xEDB3, 0x4B98, {0xA0, 0xC3, 0xD4, 0xAC, 0x7E, 0x87, 0x8B, 0xC3}}

typedef EFI_STATUS(EFIAPI *FAN_REGISTER_RESERVED)(VOID);
/**
  @retval EFI_SUCCESS            *Value holds the register.
  @retval EFI_INVALID_PARAMETER  Value is null.
**/
typedef EFI_STATUS(EFIAPI *FAN_REGISTER_READ)(UINT8 Bank, UINT8 Register, UINT8 *Value);
typedef EFI_STATUS(EFIAPI *FAN_REGISTER_WRITE)(UINT8 Bank, UINT8 Register, UINT8 Value);

struct FAN_REGISTER_PROTOCOL {
  FAN_REGISTER_RESERVED Reserved[4];  // The platform's own; answer EFI_UNSUPPORTED.
  FAN_REGISTER_READ ReadRegister;
  FAN_REGISTER_WRITE WriteRegister;
};
static_assert(sizeof(FAN_REGISTER_PROTOCOL) == 48);

inline EFI_GUID gFanRegisterProtocolGuid = FAN_REGISTER_PROTOCOL_GUID;
