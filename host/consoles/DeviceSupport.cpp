// Clock, protocol installation and wait events shared by the console devices.
#include "host/consoles/DeviceSupport.h"

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {

uint64_t NowMicroseconds() { return host::Now() / 1000; }

void AdvanceClock(uint64_t microseconds) { host::AdvanceClock(microseconds * 1000); }

namespace {
bool sInputMovesClock = true;
}  // namespace

bool InputMovesClock() { return sInputMovesClock; }

void SetInputMovesClock(bool moves) { sInputMovesClock = moves; }

namespace {
std::function<void()> sInputPollHook;
bool sInInputPollHook = false;
}  // namespace

void SetInputPollHook(std::function<void()> hook) {
  sInputPollHook = std::move(hook);
  sInInputPollHook = false;  // A hook may leave by longjmp (the simulator powering off under the driver).
}

void RunInputPollHook() {
  if (!sInputPollHook || sInInputPollHook) {
    return;
  }
  sInInputPollHook = true;
  sInputPollHook();
  sInInputPollHook = false;
}

EFI_STATUS DeviceHandle::Install(const std::vector<ProtocolEntry> &protocols) {
  mProtocols = protocols;
  mHandle = nullptr;
  mPublished = false;
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  for (size_t i = 0; i < protocols.size(); i++) {
    EFI_STATUS status =
        gBS->InstallProtocolInterface(&mHandle, protocols[i].guid, EFI_NATIVE_INTERFACE, protocols[i].interface);
    if (EFI_ERROR(status)) {
      // Undo what was installed, in reverse order.
      for (size_t j = i; j-- > 0;) {
        (void)gBS->UninstallProtocolInterface(mHandle, protocols[j].guid, protocols[j].interface);  // Best effort.
      }
      mHandle = nullptr;
      mProtocols.clear();
      return status;
    }
    mPublished = true;
  }
  return EFI_SUCCESS;
}

void DeviceHandle::Uninstall() {
  if (mPublished && gBS != nullptr) {
    for (size_t j = mProtocols.size(); j-- > 0;) {
      // A protocol that another agent still holds open stays; the board is going away anyway.
      (void)gBS->UninstallProtocolInterface(mHandle, mProtocols[j].guid, mProtocols[j].interface);
    }
  }
  mProtocols.clear();
  mHandle = nullptr;
  mPublished = false;
}

EFI_EVENT CreateWaitEvent(EFI_EVENT_NOTIFY notify, void *context) {
  if (gBS == nullptr) {
    return nullptr;
  }
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, notify, context, &event))) {
    return nullptr;
  }
  return event;
}

void SignalIfPresent(EFI_EVENT event) {
  if (event != nullptr && gBS != nullptr) {
    (void)gBS->SignalEvent(event);  // A valid event cannot be refused.
  }
}

void CloseIfPresent(EFI_EVENT &event) {
  if (event != nullptr && gBS != nullptr) {
    (void)gBS->CloseEvent(event);  // A valid event cannot be refused.
  }
  event = nullptr;
}

}  // namespace host::consoles
