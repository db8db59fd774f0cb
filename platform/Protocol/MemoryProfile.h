// The memory overclocking profiles of the DIMMs: three operations without an interface argument,
// then the active profile's name.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define MEMORY_PROFILE_PROTOCOL_GUID \
  {0x20E28787, 0xDF32, 0x4BDA, {0xB7, 0xE7, 0xCB, 0xBD, 0xA3, 0x37, 0x1E, 0xF8}}

// Availability codes.
#define MEMORY_PROFILE_NONE 0
#define MEMORY_PROFILE_FIRST_ONLY 1
#define MEMORY_PROFILE_SECOND_ONLY 2
#define MEMORY_PROFILE_BOTH 3
// The selection that means no profile.
#define MEMORY_PROFILE_SELECTION_NONE 0xFF

typedef UINT8(EFIAPI *MEMORY_PROFILE_AVAILABILITY)(VOID);
// Selects by the index of the offered choices (the profiles available, then "disabled").
typedef EFI_STATUS(EFIAPI *MEMORY_PROFILE_SELECT)(UINT8 Index);
typedef EFI_STATUS(EFIAPI *MEMORY_PROFILE_CURRENT)(UINT8 *Index);

#define MEMORY_PROFILE_NAME_LENGTH 32

struct MEMORY_PROFILE_PROTOCOL {
  MEMORY_PROFILE_AVAILABILITY Availability;
  MEMORY_PROFILE_SELECT Select;
  MEMORY_PROFILE_CURRENT CurrentSelection;
  CHAR16 ActiveName[MEMORY_PROFILE_NAME_LENGTH];  // Empty when no profile is active.
};
static_assert(offsetof(MEMORY_PROFILE_PROTOCOL, ActiveName) == 24);

inline EFI_GUID gMemoryProfileProtocolGuid = MEMORY_PROFILE_PROTOCOL_GUID;
