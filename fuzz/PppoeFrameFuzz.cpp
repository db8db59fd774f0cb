// Fuzz target of the PPPoE client's frame receive path: discovery frames (PADO, PADS, PADT) and
// session frames through the PPP dispatcher into LCP, PAP, CHAP and IPCP. The first input byte
// picks the PPPoE, LCP and IPCP states; the rest is a sequence of frames, each prefixed by its
// 2-byte length, handed to the receive path as the MNP child would. What the engine sends goes
// to a recording MNP child that completes each transmit at once.
// fuzz-deps: fw_update
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "update/net/Pppoe.h"

namespace {

EFI_STATUS EFIAPI Transmit(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent(Token->Event);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Configure(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) { return EFI_SUCCESS; }

const UINT8 kAc[6] = {0x02, 0, 0, 0, 0, 0xAC};
const UINT8 kOwn[6] = {0x02, 0, 0, 0, 0, 0x01};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  EFI_MANAGED_NETWORK_PROTOCOL mnp = {};
  mnp.Transmit = Transmit;
  mnp.Configure = Configure;
  PPPOE_SERVICE service = {};
  PPPOE_CONFIG config = {};
  PPPOE_SESSION_INFO info = {};
  PPP_CONTEXT ppp = {};
  service.Mnp = &mnp;
  service.SnpMode.MediaHeaderSize = 14;
  service.Config = &config;
  service.SessionInfo = &info;
  service.PppContext = &ppp;
  CopyMem(info.AcAddress.Addr, kAc, 6);
  CopyMem(info.OwnAddress.Addr, kOwn, 6);
  info.SessionId = 0x3412;
  ppp.Role = PPP_ROLE_CLIENT;
  ppp.Service = &service;
  ppp.SessionInfo = &info;
  std::strcpy(config.Login_Name, "user");
  std::strcpy(config.Login_Password, "pass");
  config.LoginNameLength = 4;
  config.PasswordLength = 4;
  config.MruFlag = 1;
  config.ServiceName = static_cast<UINT8 *>(AllocateCopyPool(4, "BIOS"));
  config.ServiceNameLength = 4;
  if (config.ServiceName == nullptr || EFI_ERROR(PPPEnvironmentInit(&service, &config))) {
    __builtin_trap();
  }
  UINT8 pick = data[0];
  static const UINT16 kPppoeStates[] = {PPPOE_STATE_PADI_SENT, PPPOE_STATE_PADR_SENT, PPPOE_STATE_SESSION,
                                        PPPOE_STATE_SESSION};
  service.PPPOEState = kPppoeStates[pick & 3];
  service.PPPOEHostUniq = 1;
  gLcpService->LCPCurrentState = static_cast<UINT16>(4 + ((pick >> 2) % 6));
  gIpcpData->IPCPCurrentState = static_cast<UINT8>(5 + ((pick >> 5) % 5));
  ppp.Phase = PPP_PHASE_LCP;
  ppp.LinkUp = 1;

  size_t offset = 1;
  while (offset + 2 <= size) {
    size_t length = static_cast<size_t>(data[offset] << 8 | data[offset + 1]);
    offset += 2;
    if (length > size - offset) {
      length = size - offset;
    }
    // Each frame in a pool block of exactly its size; the addresses are made right half the time
    // so that the checks past them are reached.
    UINT8 *frame = static_cast<UINT8 *>(AllocatePool(length == 0 ? 1 : length));
    if (frame == nullptr) {
      break;
    }
    CopyMem(frame, data + offset, length);
    if (length >= 12 && (frame[0] & 1) == 0) {
      CopyMem(frame, kOwn, 6);
      CopyMem(frame + 6, kAc, 6);
    }
    PPPOEHandleReceivedFrame(&service, frame, length);
    FreePool(frame);
    offset += length;
  }
  PPPEnvironmentFree(&ppp);
  FreePoolAndClear(&config.ServiceName);
  FreePoolAndClear(&config.AcName);
  FreePoolAndClear(&config.AcCookie);
  ResetPppoeState();
  host::ClearLog();  // The trace of a run is not kept.
  fuzz::CheckPoolAndReset();
  return 0;
}
