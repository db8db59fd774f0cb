// The post hot keys (Del, F2 and keypad "." enter setup, F8 opens the boot menu, Key#### options
// boot, Tab removes the logo), the boot-flow callbacks of the boot menu and fast boot, the boxes of
// a refused launch, and the key timer closed before an EFI boot.
#include "boot/options/BootOptions.h"
#include "boot/passwords/Passwords.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostHotKeys.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/Keys.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/KeyCode.h"

namespace {

constexpr UINT16 kScanDelete = 0x08;
constexpr UINT16 kScanF2 = 0x0C;
constexpr UINT16 kScanF8 = 0x12;
constexpr EFI_STRING_ID kEnteringBootMenuString = 23;
constexpr EFI_STRING_ID kSecureBootViolationTitle = 126;
constexpr EFI_STRING_ID kSecureBootViolationText = 127;
constexpr UINT16 kOkButtonString = 56;

BOOLEAN sBootMenuAnnounced = FALSE;

// The registered hot-key checkers: none in this build.
const POST_HOT_KEY_CHECKER kHotKeyCheckers[] = {nullptr};

// Only the toggle state and the scan code are judged here; callers test UnicodeChar themselves
// before they treat the record as no key.
BOOLEAN IsStateOnly(const KEY_CODE_DATA &Data) {
  return (Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Data.Key.ScanCode == 0;
}

BOOLEAN NoModifiers(const KEY_CODE_DATA &Data) { return MatchShiftState(Data.KeyState.KeyShiftState, 0); }

// The rules are tried from top to bottom and the first match wins, so a Key#### option on plain F2
// is never reached. Setup and flow keys leave a request behind, which ends the polling in
// CheckPostHotKeys; Tab leaves none, so polling goes on after it.
VOID ApplyKey(const KEY_CODE_DATA &Data) {
  const EFI_INPUT_KEY &Key = Data.Key;
  if ((Key.ScanCode == kScanDelete || Key.ScanCode == kScanF2) && Key.UnicodeChar == 0 && NoModifiers(Data)) {
    gEnterSetupRequested = 1;
    return;
  }
  if (Key.UnicodeChar == u'.' && Key.ScanCode == 0 && NoModifiers(Data)) {
    gEnterSetupRequested = 1;
    return;
  }
  if (Key.ScanCode == kScanF8 && Key.UnicodeChar == 0 && NoModifiers(Data)) {
    // The message is written once until ResetPostHotKeysState clears the flag; later F8 presses
    // still select the boot menu.
    if (!sBootMenuAnnounced) {
      sBootMenuAnnounced = TRUE;
      CHAR16 *Text = GetHiiString(gHiiHandle, kEnteringBootMenuString, nullptr);
      if (Text != nullptr && gST->ConOut != nullptr) {
        (void)WritePostMessage(Text, TRUE);
      }
      FreePoolAndClear(&Text);
    }
    gBootFlowState = BOOT_FLOW_BOOT_MENU;
    return;
  }
  for (UINTN Index = 0; gBootHotKeys != nullptr && Index < gBootHotKeyCount; Index++) {
    const BOOT_HOT_KEY &Hot = gBootHotKeys[Index];
    if (Hot.ScanCode == Key.ScanCode && Hot.UnicodeChar == Key.UnicodeChar &&
        MatchShiftState(Data.KeyState.KeyShiftState, Hot.ShiftState)) {
      gBootFlowState = BOOT_FLOW_KEY_OPTION;
      gHotKeyBootOption = Hot.BootOption;
      return;
    }
  }
  // A match has already stored its callback in gRegisteredHotKeyCallback, so the callback is in
  // place before the flow state refers to it.
  if (MatchRegisteredHotKey(&Data)) {
    gBootFlowState = BOOT_FLOW_REGISTERED_HOT_KEY;
    return;
  }
  if (Key.UnicodeChar == u'\t' && Key.ScanCode == 0 && gGraphicsPostActive != 0) {
    // With the flag at 0, DrawGraphicsString answers EFI_UNSUPPORTED and a further Tab is ignored.
    gGraphicsPostActive = 0;
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    RunHook(HOOK_LOGO_DISMISSED, nullptr);
    SwitchToTextPostScreen();
  }
}

VOID ShowViolationBox() {
  (void)SetConsoleTextMode();
  CHAR16 *Title = GetHiiString(gHiiHandle, kSecureBootViolationTitle, nullptr);
  CHAR16 *Text = GetHiiString(gHiiHandle, kSecureBootViolationText, nullptr);
  ClearTextScreen();
  UINT16 Buttons[1] = {kOkButtonString};
  UINT8 Choice = 0;
  // Without both strings there is no box, although the screen has already been cleared.
  if (Title != nullptr && Text != nullptr) {
    (void)gPostManagerProtocol.DisplayMessageBoxEx(Title, Text, nullptr, 5, 4, Buttons, 1, nullptr, 0, &Choice,
                                                   nullptr);
  }
  FreePoolAndClear(&Title);
  FreePoolAndClear(&Text);
}

}  // namespace

POST_HOT_KEY_CALLBACK gRegisteredHotKeyCallback = nullptr;

BOOLEAN MatchRegisteredHotKey(const KEY_CODE_DATA *Data) {
  for (POST_HOT_KEY_CHECKER Checker : kHotKeyCheckers) {
    if (Checker == nullptr) break;
    POST_HOT_KEY_CALLBACK Callback = nullptr;
    // A checker that claims the key without giving a callback does not count, and the search goes
    // on with the next one.
    if (Checker(Data->Key.UnicodeChar, Data->Key.ScanCode, Data->KeyState.KeyShiftState, &Callback) && Callback != nullptr) {
      gRegisteredHotKeyCallback = Callback;
      return TRUE;
    }
  }
  return FALSE;
}

// Reads keys until none is left or one of them asks for setup or a boot flow. Both parameters go
// unused.
VOID EFIAPI CheckPostHotKeys(VOID *Event, VOID *Context) {
  KEY_CODE_PROTOCOL *KeyCode = nullptr;
  if (gST == nullptr || gST->ConsoleInHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid, reinterpret_cast<VOID **>(&KeyCode))) ||
      KeyCode == nullptr) {
    return;
  }
  // A decision already taken stands: keys typed after it are left unread here.
  if (gST->ConIn == nullptr || gEnterSetupRequested != 0 || gBootFlowState != BOOT_FLOW_NONE) {
    return;
  }
  while (TRUE) {
    KEY_CODE_DATA Data;
    if (EFI_ERROR(KeyCode->ReadEfiKey(KeyCode, &Data))) {
      return;
    }
    if (IsStateOnly(Data) && Data.Key.UnicodeChar == 0) {
      continue;  // No key.
    }
    // Only the first key counts: the rest of the buffer is dropped.
    while (TRUE) {
      // A state-only record ends the dropping too. With a, b, state-only and F8 queued, and no
      // option on a, the a has no effect, b is dropped, and F8 is read in the next outer round and
      // selects the boot menu.
      KEY_CODE_DATA Rest;
      if (EFI_ERROR(KeyCode->ReadEfiKey(KeyCode, &Rest)) ||
          (IsStateOnly(Rest) && Rest.Key.UnicodeChar == 0)) {
        break;
      }
    }
    ApplyKey(Data);
    if (gEnterSetupRequested != 0 || gBootFlowState != BOOT_FLOW_NONE) {
      return;
    }
  }
}

// Refused when only a user password is installed, whatever the access level, and when both are
// installed and the access is at user level. With no password or only an admin password the menu
// opens. A refusal also returns EFI_SUCCESS, so the status does not tell the two apart.
EFI_STATUS EFIAPI OpenBootMenuFlow(VOID) {
  UINT8 Installed = GetInstalledPasswords();
  BOOLEAN OnlyUser = Installed == PASSWORD_USER_INSTALLED;
  BOOLEAN BothAtUserLevel = Installed == (PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED) &&
                            gPasswordAccess == PASSWORD_ACCESS_USER;
  if (!OnlyUser && !BothAtUserLevel) {
    // RunSessionLoop keeps this status instead of replacing it with POST_STATUS_IN_SETUP.
    gPostStatus = POST_STATUS_BOOT_MENU;
    gEnterSetupRequested = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RequestFastBootFlow(VOID) {
  gBootFlowState = BOOT_FLOW_FAST_BOOT;
  return EFI_SUCCESS;
}

VOID ShowSecureBootViolation(EFI_STATUS LaunchStatus) {
  if (LaunchStatus == EFI_SECURITY_VIOLATION) {
    ShowViolationBox();
  }
}

VOID ShowBootAccessDenied(EFI_STATUS LaunchStatus) {
  if (LaunchStatus != EFI_SECURITY_VIOLATION && LaunchStatus != EFI_ACCESS_DENIED) {
    return;
  }
  UINT32 Saved = gPostStatus;
  gPostStatus = POST_STATUS_GUI_SETUP;
  ShowViolationBox();
  InvalidateBootLogoTable();
  gPostStatus = Saved;
}

// The default of HOOK_BEFORE_EFI_BOOT.
VOID EFIAPI StopPostKeyPolling(VOID) {
  // Clearing the pointer makes a second call do nothing and keeps the handshake's CloseTimer from
  // closing the same event again.
  if (gBootKeyTimer != nullptr) {
    (void)gBS->SetTimer(gBootKeyTimer, TimerCancel, 0);
    (void)gBS->CloseEvent(gBootKeyTimer);
    gBootKeyTimer = nullptr;
  }
}

VOID ResetPostHotKeysState(VOID) {
  sBootMenuAnnounced = FALSE;
  gRegisteredHotKeyCallback = nullptr;
}
