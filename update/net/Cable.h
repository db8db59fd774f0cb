// The "cable" link of the online update: the platform's DHCPv4 driver brings a lease up on a
// network handle, handed back as an IP4_ADDRESS_CONFIG. Published as NOVU_CABLE_PROTOCOL.
#pragma once

#include "platform/Protocol/Dhcp4.h"
#include "update/net/NetTypes.h"

#define NOVU_CABLE_PROTOCOL_GUID \
  {0xAD5308BB, 0x8507, 0x4A42, {0xA9, 0x17, 0x45, 0x37, 0x0E, 0xDB, 0xCF, 0xFB}}

// The lease wait ends on the 11th change of the RTC second; it also ends after this many
// half-second stalls, so that an RTC that does not advance cannot hold it for ever.
#define CABLE_TIMEOUT_SECOND_CHANGES 10
#define CABLE_STALL_MICROSECONDS 500000
#define CABLE_MAX_STALLS 30

struct NOVU_CABLE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *CABLE_LOCATE_DHCP4_SERVICE_HANDLES)(NOVU_CABLE_PROTOCOL *This, UINTN *HandleCount,
                                                               EFI_HANDLE **HandleBuffer);
typedef EFI_STATUS(EFIAPI *CABLE_INIT)(NOVU_CABLE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                       IP4_ADDRESS_CONFIG *Config);
typedef EFI_STATUS(EFIAPI *CABLE_STOP)(NOVU_CABLE_PROTOCOL *This);

struct NOVU_CABLE_PROTOCOL {
  EFI_HANDLE ImageHandle;  // Filled by the front end; the agent of every OpenProtocol here.
  CABLE_LOCATE_DHCP4_SERVICE_HANDLES LocateDhcp4ServiceHandles;
  CABLE_INIT Cable_Init;
  CABLE_STOP Stop;
};

inline EFI_GUID gNovuCableProtocolGuid = NOVU_CABLE_PROTOCOL_GUID;

/** The interface's function slots; the front end copies it and fills the image handle. **/
extern const NOVU_CABLE_PROTOCOL gCableProtocolTemplate;
