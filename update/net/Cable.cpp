// The "cable" link: a DHCPv4 lease on one network handle.
#include "update/net/Cable.h"

#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ServiceBinding.h"

namespace {

// Obtains a DHCPv4 lease on a network handle and turns it into an address, mask and default route
// for the caller. Cable_Init creates a temporary DHCP child, starts the exchange unless a lease is
// already bound, and polls until the notify function sets a byte on its stack. The event and the
// child are released on the way out, whether or not a lease was obtained.
VOID EFIAPI DhcpDoneNotify(EFI_EVENT, VOID *Context) {
  if (Context != nullptr) {
    *static_cast<volatile UINT8 *>(Context) = 1;
  }
}

// On success the handle array is pool memory that the caller must free.
EFI_STATUS EFIAPI LocateDhcp4ServiceHandles(NOVU_CABLE_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **HandleBuffer) {
  if (This == nullptr || HandleCount == nullptr || HandleBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiDhcp4ServiceBindingProtocolGuid, nullptr, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    DebugTrace("Locate Handle Buffer support Ip4 Config2 = %r\n", Status);
  }
  return Status;
}

VOID TraceAddress(const EFI_IPv4_ADDRESS &Address) {
  DebugTrace("    %d.%d.%d.%d\n", Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}

// Waits for the done byte: it ends on the 11th change of the RTC second, or after
// CABLE_MAX_STALLS half-second stalls when the RTC does not move.
EFI_STATUS WaitForLease(volatile UINT8 *Done) {
  EFI_TIME Time = {};
  (void)gRT->GetTime(&Time, nullptr);
  UINT8 LastSecond = Time.Second;
  UINTN Count = 0;
  for (UINTN Stalls = 0;; Stalls++) {
    // Tested before the limits, so a lease that completes during the last stall still counts.
    if (*Done != 0) {
      return EFI_SUCCESS;
    }
    (void)gRT->GetTime(&Time, nullptr);
    // Changes are counted, not elapsed time. Starting at 12.9 s, the first change comes after 0.1
    // s and the 11th after 10.1 s.
    if (Time.Second != LastSecond) {
      LastSecond = Time.Second;
      Count++;
    }
    if (Count > CABLE_TIMEOUT_SECOND_CHANGES || Stalls >= CABLE_MAX_STALLS) {
      DebugTrace("Cable_Init timeout fail -%r!\n", EFI_TIMEOUT);
      return EFI_TIMEOUT;
    }
    (void)gBS->Stall(CABLE_STALL_MICROSECONDS);
  }
}

// Blocks until the exchange ends or times out. On success Config->RouteTable points to pool memory
// that passes to the caller.
EFI_STATUS EFIAPI Cable_Init(NOVU_CABLE_PROTOCOL *This, EFI_HANDLE ControllerHandle, IP4_ADDRESS_CONFIG *Config) {
  if (This == nullptr || ControllerHandle == nullptr || Config == nullptr) {
    DebugTrace("Cable_Init invalid parameters!\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_HANDLE Child = nullptr;
  // A GET_PROTOCOL open needs no matching CloseProtocol, so cleanup closes only the child's
  // protocol.
  EFI_STATUS Status = gBS->OpenProtocol(ControllerHandle, &gEfiDhcp4ServiceBindingProtocolGuid,
                                        reinterpret_cast<VOID **>(&Binding), This->ImageHandle, ControllerHandle,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    Status = Binding->CreateChild(Binding, &Child);
  }
  // Success with a null child is turned into an error. Returning directly is right here because
  // there is no child to destroy.
  if (EFI_ERROR(Status) || Child == nullptr) {
    Status = EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR;
    DebugTrace("Cable_Init create service child fail -%r!\n", Status);
    return Status;
  }

  // These are declared before the first goto because C++ forbids jumping over initialised
  // variables, and CleanUp reads DoneEvent and Opened.
  EFI_DHCP4_PROTOCOL *Dhcp4 = nullptr;
  EFI_EVENT DoneEvent = nullptr;
  // Volatile because the notify function changes it while WaitForLease is polling.
  volatile UINT8 Done = 0;
  BOOLEAN Opened = FALSE;
  EFI_DHCP4_MODE_DATA Mode = {};
  Status = gBS->OpenProtocol(Child, &gEfiDhcp4ProtocolGuid, reinterpret_cast<VOID **>(&Dhcp4), This->ImageHandle,
                             Child, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status) || Dhcp4 == nullptr) {
    Status = EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR;
    DebugTrace("Cable_Init open protocol fail -%r!\n", Status);
    goto CleanUp;
  }
  Opened = TRUE;

  Status = Dhcp4->GetModeData(Dhcp4, &Mode);
  if (EFI_ERROR(Status)) {
    goto CleanUp;
  }
  // The DHCP state is shared by the children of one interface, so even a new child can find a
  // lease bound.
  if (Mode.State == Dhcp4Bound) {
    DebugTrace("Cable_Init DHCP already complete!\n");
  } else {
    // Ask for subnet mask, router and DNS servers, and nothing else.
    static UINT8 RequestOption[] = {55, 3, 1, 3, 6};
    // The bytes follow the packed option layout, hence the cast: code 55 (parameter request list),
    // length 3, then the requested codes 1, 3 and 6.
    EFI_DHCP4_PACKET_OPTION *OptionList[1] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(RequestOption)};
    // Starting from the current configuration keeps its other settings; only the option list is
    // replaced.
    EFI_DHCP4_CONFIG_DATA ConfigData = Mode.ConfigData;
    ConfigData.OptionCount = 1;
    ConfigData.OptionList = OptionList;
    Status = Dhcp4->Configure(Dhcp4, &ConfigData);
    if (EFI_ERROR(Status)) {
      DebugTrace("Cable_Init DHCP configurature fail -%r!\n", Status);
      goto CleanUp;
    }
    // The notification runs at TPL_CALLBACK, so the caller must be below that level or the wait
    // can only time out.
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DhcpDoneNotify, const_cast<UINT8 *>(&Done),
                              &DoneEvent);
    if (EFI_ERROR(Status)) {
      DoneEvent = nullptr;
      DebugTrace("Cable_Init create event fail -%r!\n", Status);
      goto CleanUp;
    }
    Done = 0;
    // With an event given, Start returns at once and the exchange goes on in the background.
    Status = Dhcp4->Start(Dhcp4, DoneEvent);
    if (EFI_ERROR(Status)) {
      DebugTrace("Cable_Init start fail -%r!\n", Status);
      goto CleanUp;
    }
    Status = WaitForLease(&Done);
    if (EFI_ERROR(Status)) {
      // The exchange must not go on into a child that is about to go.
      (void)Dhcp4->Stop(Dhcp4);
      goto CleanUp;
    }
  }

  // The first copy of the mode data predates the exchange. The done byte tells only that the event
  // fired, so the state is checked again.
  Status = Dhcp4->GetModeData(Dhcp4, &Mode);
  if (!EFI_ERROR(Status) && Mode.State == Dhcp4Bound) {
    auto *Route = static_cast<IP4_ROUTE_ENTRY *>(AllocateZeroPool(sizeof(IP4_ROUTE_ENTRY)));
    if (Route == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      goto CleanUp;
    }
    Route->GatewayAddress = Mode.RouterAddress;
    Config->StationAddress = Mode.ClientAddress;
    Config->SubnetMask = Mode.SubnetMask;
    Config->RouteTableSize = 1;
    Config->RouteTable = Route;
    DebugTrace("Cable_Init start success:\n");
    TraceAddress(Mode.ClientAddress);
    TraceAddress(Mode.SubnetMask);
    TraceAddress(Mode.RouterAddress);
    Status = EFI_SUCCESS;
  }

CleanUp:
  if (DoneEvent != nullptr) {
    (void)gBS->CloseEvent(DoneEvent);
  }
  // The BY_DRIVER open must be closed before DestroyChild, which has to uninstall that protocol
  // from the child.
  if (Opened) {
    (void)gBS->CloseProtocol(Child, &gEfiDhcp4ProtocolGuid, This->ImageHandle, Child);
  }
  // The result is tested directly and not stored, so Status still carries the outcome of the
  // lease.
  if (!EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gEfiDhcp4ServiceBindingProtocolGuid,
                                   reinterpret_cast<VOID **>(&Binding), This->ImageHandle, ControllerHandle,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    (void)Binding->DestroyChild(Binding, Child);
  }
  return Status;
}

EFI_STATUS EFIAPI CableStop(NOVU_CABLE_PROTOCOL *This) { return EFI_SUCCESS; }

}  // namespace

// ImageHandle is null here and the object is const, so a copy must be given the real handle before
// Cable_Init uses it as the agent for its opens.
const NOVU_CABLE_PROTOCOL gCableProtocolTemplate = {nullptr, LocateDhcp4ServiceHandles, Cable_Init, CableStop};
