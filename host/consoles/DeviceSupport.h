// What every console device of the emulated board shares: the core's clock as the devices see it,
// the recovery of a device from a protocol pointer, protocol installation on a device handle, and
// wait events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host::consoles {

// The core's clock in microseconds. Scripts release their keys and pointer steps when it reaches
// them.
uint64_t NowMicroseconds();
// Moves the core's clock forward (firing its timers on the way).
void AdvanceClock(uint64_t microseconds);

// Whether waiting and polling for scripted input moves the virtual clock (the default). A caller
// that polls an input device in a loop, without Stall or WaitForEvent, would otherwise never see
// a scripted key that is due later: an empty poll while scripted input is pending takes
// kPollMicroseconds. Off on a board that runs on real time.
constexpr uint64_t kPollMicroseconds = 1000;
bool InputMovesClock();
void SetInputMovesClock(bool moves);

// Called whenever the driver reads an input device (a key read, a pointer sample), so that a
// window can feed its events while the driver polls in a loop of its own. A hook that reads a
// device itself does not run again inside. Null: none.
void SetInputPollHook(std::function<void()> hook);
void RunInputPollHook();

// A published interface embedded in a record with a signature and the device that owns it, so
// that a slot function gets from `This` back to its device (and refuses a foreign pointer).
template <typename Protocol, typename Owner>
struct ProtocolRecord {
  uint32_t signature;
  Protocol protocol;
  Owner *owner;
};

template <typename Owner, typename Protocol>
Owner *OwnerOf(Protocol *protocol, uint32_t signature) {
  if (protocol == nullptr) {
    return nullptr;
  }
  using Record = ProtocolRecord<Protocol, Owner>;
  auto *record = reinterpret_cast<Record *>(reinterpret_cast<unsigned char *>(protocol) - offsetof(Record, protocol));
  return record->signature == signature ? record->owner : nullptr;
}

// One protocol interface of a handle.
struct ProtocolEntry {
  EFI_GUID *guid;
  void *interface;
};

// The protocols of one device handle, installed on a new handle and uninstalled in reverse order.
class DeviceHandle {
 public:
  [[nodiscard]] EFI_STATUS Install(const std::vector<ProtocolEntry> &protocols);
  void Uninstall();
  EFI_HANDLE handle() const { return mHandle; }

 private:
  EFI_HANDLE mHandle = nullptr;
  bool mPublished = false;
  std::vector<ProtocolEntry> mProtocols;
};

// A wait event (TPL_NOTIFY) whose notification signals it while input waits. Null when the core
// cannot create one.
EFI_EVENT CreateWaitEvent(EFI_EVENT_NOTIFY notify, void *context);
void SignalIfPresent(EFI_EVENT event);
void CloseIfPresent(EFI_EVENT &event);

}  // namespace host::consoles
