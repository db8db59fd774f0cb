#include "host/simulator/SendFormDriver.h"

#include <memory>

#include "host/consoles/Consoles.h"
#include "host/consoles/KeyScript.h"
#include "host/drivers/BoardSetupDriver.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/FormBrowser2.h"

namespace host::simulator {
namespace {

std::unique_ptr<host::drivers::BoardSetupDriver> sBoardForms;
bool sSendFormRunning = false;

// The test driver's user: every half second of its session a key, Esc then Enter, so that the
// session asks to be left and the confirmation is answered.
constexpr uint64_t kKeyPeriod = 5'000'000;  // 100 ns units.
unsigned sKeysPressed = 0;

VOID EFIAPI PressNextKey(EFI_EVENT Event, VOID *Context) {
  host::consoles::KeyStroke stroke;
  if (host::consoles::ParseKeyStroke(sKeysPressed % 2 == 0 ? "Esc" : "Enter", &stroke)) {
    host::consoles::Consoles()->keyboard->Press(stroke);
  }
  sKeysPressed++;
}

const char *TplName(EFI_TPL tpl) {
  switch (tpl) {
    case TPL_APPLICATION: return "TPL_APPLICATION";
    case TPL_CALLBACK: return "TPL_CALLBACK";
    case TPL_NOTIFY: return "TPL_NOTIFY";
    case TPL_HIGH_LEVEL: return "TPL_HIGH_LEVEL";
    default: return "another level";
  }
}

// The current task priority, read as a driver can: raise to the top and put it back.
EFI_TPL CurrentTpl() {
  EFI_TPL tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(tpl);
  return tpl;
}

}  // namespace

bool StartBoardForms(std::string *failure) {
  sBoardForms = std::make_unique<host::drivers::BoardSetupDriver>(host::drivers::ReadBoardFile(FW_BOARD_FORMS_PATH),
                                                                  host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_PATH));
  if (EFI_ERROR(sBoardForms->Start())) {
    *failure = "the board's setup forms could not be published";
    sBoardForms.reset();
    return false;
  }
  return true;
}

void StopBoardForms() {
  sSendFormRunning = false;  // The board may have been powered off under the test driver.
  if (sBoardForms) {
    sBoardForms->Stop();
    sBoardForms.reset();
  }
}

EFI_HII_HANDLE BoardFormsHandle() { return sBoardForms ? sBoardForms->HiiHandle() : nullptr; }

bool SendFormTestRunning() { return sSendFormRunning; }

void RunSendFormTestDriver(const std::function<void(const std::string &)> &say) {
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&browser)))) {
    say("test driver: no form browser is installed");
    return;
  }
  EFI_HII_HANDLE handle = BoardFormsHandle();
  if (handle == nullptr) {
    say("test driver: the board's forms are not published");
    return;
  }
  EFI_EVENT keys = nullptr;
  sKeysPressed = 0;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, PressNextKey, nullptr, &keys)) ||
      EFI_ERROR(gBS->SetTimer(keys, TimerPeriodic, kKeyPeriod))) {
    say("test driver: no timer for its keys");
    if (keys != nullptr) (void)gBS->CloseEvent(keys);
    return;
  }
  // A driver's notification or callback calls SendForm at TPL_CALLBACK.
  EFI_TPL before = gBS->RaiseTPL(TPL_CALLBACK);
  say(std::string("test driver: SendForm over the board's forms at ") + TplName(CurrentTpl()));
  EFI_BROWSER_ACTION_REQUEST request = 0xFF;
  sSendFormRunning = true;
  EFI_STATUS status = browser->SendForm(browser, &handle, 1, nullptr, 0, nullptr, &request);
  sSendFormRunning = false;
  EFI_TPL after = CurrentTpl();
  say(std::string("test driver: SendForm returned ") + EfiStatusName(status) + ", action request " +
      std::to_string(request) + ", " + TplName(after) +
      (after == TPL_CALLBACK ? " (the caller's, restored)" : " (not the caller's TPL_CALLBACK)"));
  gBS->RestoreTPL(before);
  (void)gBS->CloseEvent(keys);
}

}  // namespace host::simulator
