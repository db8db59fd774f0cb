// The console control protocol of the board.
#include "host/consoles/ConsoleControl.h"

#include "host/consoles/Keyboard.h"

namespace host::consoles {

// Implements the console control slots as static functions that first recover their object through
// the signature stored beside the published interface and refuse the call when it does not match.
// The object holds the screen mode and the lock's password, while the locked state itself lives in
// the keyboard, where both GetMode and LockStdIn read it. A real change of mode runs the hook, if
// one is set.
ConsoleControl::ConsoleControl(Keyboard *keyboard, bool hasGraphics) : mKeyboard(keyboard), mHasGraphics(hasGraphics) {
  mRecord.signature = kSignature;
  mRecord.owner = this;
  mRecord.protocol.GetMode = GetMode;
  mRecord.protocol.SetMode = SetMode;
  mRecord.protocol.LockStdIn = LockStdIn;
}

ConsoleControl::~ConsoleControl() {
  std::fill(mPassword.begin(), mPassword.end(), u'\0');
  mRecord.signature = 0;
}

EFI_STATUS EFIAPI ConsoleControl::GetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode,
                                          BOOLEAN *GopUgaExists, BOOLEAN *StdInLocked) {
  ConsoleControl *self = OwnerOf<ConsoleControl>(This, kSignature);
  if (self == nullptr || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = self->mScreenMode;
  // Both flags are optional outputs; without a keyboard the input is reported as unlocked.
  if (GopUgaExists != nullptr) {
    *GopUgaExists = self->mHasGraphics ? TRUE : FALSE;
  }
  if (StdInLocked != nullptr) {
    *StdInLocked = self->mKeyboard != nullptr && self->mKeyboard->locked() ? TRUE : FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleControl::SetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  ConsoleControl *self = OwnerOf<ConsoleControl>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Mode != EfiConsoleControlScreenText && Mode != EfiConsoleControlScreenGraphics) {
    return EFI_UNSUPPORTED;
  }
  if (Mode == EfiConsoleControlScreenGraphics && !self->mHasGraphics) {
    return EFI_UNSUPPORTED;
  }
  bool changed = self->mScreenMode != Mode;
  // Stored before the hook runs, because the hook set by InstallConsoles reads screenMode() to
  // decide whether to redraw. Setting the current mode again succeeds without a redraw.
  self->mScreenMode = Mode;
  if (changed && self->mModeHook) {
    self->mModeHook();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsoleControl::LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password) {
  ConsoleControl *self = OwnerOf<ConsoleControl>(This, kSignature);
  if (self == nullptr || Password == nullptr || self->mKeyboard == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string given(Password);
  // The same call locks and unlocks: after locking with "ab", "abc" is denied and the input stays
  // locked, then "ab" unlocks it.
  if (!self->mKeyboard->locked()) {
    self->mPassword = given;
    self->mKeyboard->SetLocked(true);
    std::fill(given.begin(), given.end(), u'\0');
    return EFI_SUCCESS;
  }
  // The result is taken before the copy is overwritten, so the copy is wiped on a mismatch too.
  bool same = given == self->mPassword;
  std::fill(given.begin(), given.end(), u'\0');
  if (!same) {
    return EFI_ACCESS_DENIED;
  }
  std::fill(self->mPassword.begin(), self->mPassword.end(), u'\0');
  self->mPassword.clear();
  self->mKeyboard->SetLocked(false);
  return EFI_SUCCESS;
}

}  // namespace host::consoles
