// The board's console control: which screen (text or graphics) the console shows, and the lock
// of the console input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/consoles/DeviceSupport.h"
#include "platform/Protocol/ConsoleControl.h"

namespace host::consoles {

class Keyboard;

class ConsoleControl {
 public:
  static constexpr uint32_t kSignature = 0x43434F4E;  // "CCON"

  // `keyboard` is locked and unlocked by LockStdIn; `hasGraphics` is what GetMode reports.
  ConsoleControl(Keyboard *keyboard, bool hasGraphics);
  ConsoleControl(const ConsoleControl &) = delete;
  ConsoleControl &operator=(const ConsoleControl &) = delete;
  ~ConsoleControl();

  EFI_CONSOLE_CONTROL_PROTOCOL *protocol() { return &mRecord.protocol; }
  EFI_CONSOLE_CONTROL_SCREEN_MODE screenMode() const { return mScreenMode; }
  // Called after SetMode changed the screen mode.
  void SetModeHook(std::function<void()> hook) { mModeHook = std::move(hook); }

 private:
  static EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                   BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked);
  static EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode);
  static EFI_STATUS EFIAPI LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password);

  ProtocolRecord<EFI_CONSOLE_CONTROL_PROTOCOL, ConsoleControl> mRecord{};
  Keyboard *mKeyboard;
  bool mHasGraphics;
  EFI_CONSOLE_CONTROL_SCREEN_MODE mScreenMode = EfiConsoleControlScreenText;
  std::function<void()> mModeHook;
  std::u16string mPassword;  // The password the input is locked with; wiped on unlock.
};

}  // namespace host::consoles
