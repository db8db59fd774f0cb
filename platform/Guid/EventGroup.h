// GUIDs of the event groups that the UEFI core signals at fixed points of the boot.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Each group comes as a brace initializer, so a static structure can be filled with it, and as a
// variable, for services that take a GUID by pointer.
#define EFI_EVENT_GROUP_EXIT_BOOT_SERVICES \
  {0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}}
#define EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE \
  {0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}}
#define EFI_EVENT_GROUP_MEMORY_MAP_CHANGE \
  {0x78BEE926, 0x692F, 0x48FD, {0x9E, 0xDB, 0x01, 0x42, 0x2E, 0xF0, 0xD7, 0xAB}}
#define EFI_EVENT_GROUP_READY_TO_BOOT \
  {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}}

// Being inline, each variable is one object across all sources that include this header, so no
// separate definition is needed.
inline EFI_GUID gEfiEventExitBootServicesGuid = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
inline EFI_GUID gEfiEventVirtualAddressChangeGuid = EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
inline EFI_GUID gEfiEventMemoryMapChangeGuid = EFI_EVENT_GROUP_MEMORY_MAP_CHANGE;
inline EFI_GUID gEfiEventReadyToBootGuid = EFI_EVENT_GROUP_READY_TO_BOOT;
