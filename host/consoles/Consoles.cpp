// Installation of the board's console set.
#include "host/consoles/Consoles.h"

#include <algorithm>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {

namespace {

ConsoleSet *sConsoles = nullptr;
constexpr uint64_t kIdleStepMicroseconds = 1000;

}  // namespace

PointerDevice *CurrentPointerDevice() { return sConsoles == nullptr ? nullptr : sConsoles->pointer.get(); }

ConsoleSet *Consoles() { return sConsoles; }

EFI_STATUS InstallConsoles(const ConsoleOptions &options) {
  RemoveConsoles();
  if (gST == nullptr || gBS == nullptr) {
    return EFI_NOT_READY;
  }
  auto set = std::make_unique<ConsoleSet>();
  set->textOut = std::make_unique<TextConsole>(options.textModes);
  set->keyboard = std::make_unique<Keyboard>();
  set->keyboard->CreateEvents();
  if (options.graphics) {
    uint32_t initial = 0;
    if (options.initialGraphicsMode >= 0) {
      initial = static_cast<uint32_t>(options.initialGraphicsMode);
    } else {
      for (size_t i = 0; i < options.graphicsModes.size(); i++) {
        if (options.graphicsModes[i].width == 1024 && options.graphicsModes[i].height == 768) {
          initial = static_cast<uint32_t>(i);
          break;
        }
      }
    }
    set->graphics = std::make_unique<GraphicsDevice>(options.graphicsModes, initial);
  }
  if (options.pointer) {
    uint32_t width = set->graphics ? set->graphics->width() : 1024;
    uint32_t height = set->graphics ? set->graphics->height() : 768;
    set->pointer = std::make_unique<PointerDevice>(width, height);
    set->pointer->CreateEvents();
  }
  set->control = std::make_unique<ConsoleControl>(set->keyboard.get(), set->graphics != nullptr);
  if (set->graphics && options.textOnScreen) {
    // While the console shows its text screen, text changes are drawn into the frame buffer; a
    // switch back to the text screen redraws it whole.
    set->textScreen = std::make_unique<TextScreen>();
    ConsoleSet *raw = set.get();
    set->textOut->SetChangeHook([raw] {
      if (raw->control->screenMode() == EfiConsoleControlScreenText) {
        raw->textScreen->Render(*raw->textOut, *raw->graphics, false);
      }
    });
    set->control->SetModeHook([raw] {
      if (raw->control->screenMode() == EfiConsoleControlScreenText) {
        raw->textScreen->Render(*raw->textOut, *raw->graphics, true);
      }
    });
  }

  std::vector<ProtocolEntry> input = {
      {&gEfiSimpleTextInProtocolGuid, set->keyboard->simpleTextIn()},
      {&gEfiSimpleTextInputExProtocolGuid, set->keyboard->simpleTextInEx()},
      {&gKeyCodeProtocolGuid, set->keyboard->keyCode()},
  };
  if (set->pointer) {
    input.push_back({&gEfiSimplePointerProtocolGuid, set->pointer->simplePointer()});
    input.push_back({&gPointerDeviceProtocolGuid, set->pointer->pointerDevice()});
  }
  std::vector<ProtocolEntry> output = {
      {&gEfiSimpleTextOutProtocolGuid, set->textOut->protocol()},
      {&gEfiConsoleControlProtocolGuid, set->control->protocol()},
  };
  if (set->graphics) {
    output.push_back({&gEfiGraphicsOutputProtocolGuid, set->graphics->protocol()});
  }
  EFI_STATUS status = set->outputHandle.Install(output);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = set->inputHandle.Install(input);
  if (EFI_ERROR(status)) {
    set->outputHandle.Uninstall();
    return status;
  }

  gST->ConsoleInHandle = set->inputHandle.handle();
  gST->ConIn = set->keyboard->simpleTextIn();
  gST->ConsoleOutHandle = set->outputHandle.handle();
  gST->ConOut = set->textOut->protocol();
  gST->StandardErrorHandle = set->outputHandle.handle();
  gST->StdErr = set->textOut->protocol();
  sConsoles = set.release();
  RegisterStateReset("host.consoles", RemoveConsoles);
  host::SetIdleHook(ConsolesIdle);
  return EFI_SUCCESS;
}

void RemoveConsoles() {
  if (sConsoles == nullptr) {
    return;
  }
  ConsoleSet *set = sConsoles;
  sConsoles = nullptr;
  if (gST != nullptr) {
    if (gST->ConIn == set->keyboard->simpleTextIn()) {
      gST->ConsoleInHandle = nullptr;
      gST->ConIn = nullptr;
    }
    if (gST->ConOut == set->textOut->protocol()) {
      gST->ConsoleOutHandle = nullptr;
      gST->ConOut = nullptr;
    }
    if (gST->StdErr == set->textOut->protocol()) {
      gST->StandardErrorHandle = nullptr;
      gST->StdErr = nullptr;
    }
  }
  host::SetIdleHook(nullptr);
  set->inputHandle.Uninstall();
  set->outputHandle.Uninstall();
  set->keyboard->CloseEvents();
  if (set->pointer) {
    set->pointer->CloseEvents();
  }
  delete set;
}

void PumpConsoles() {
  if (sConsoles == nullptr) {
    return;
  }
  sConsoles->keyboard->Pump();
  if (sConsoles->pointer) {
    sConsoles->pointer->Pump();
  }
}

}  // namespace host::consoles

namespace host::consoles {

bool ConsolesIdle() {
  if (sConsoles == nullptr) {
    return false;
  }
  // Due keys are queued at once; pointer steps already due wait for the reader's next sample and
  // are no reason to move the clock.
  PumpConsoles();
  uint64_t now = NowMicroseconds();
  uint64_t due = 0;
  bool pending = sConsoles->keyboard->NextDue(&due);
  uint64_t pointerDue = 0;
  if (sConsoles->pointer && sConsoles->pointer->NextDueAfter(now, &pointerDue) && (!pending || pointerDue < due)) {
    due = pointerDue;
    pending = true;
  }
  if (!pending) {
    return false;
  }
  // Move in steps of at most a millisecond: the core's timers that fall due on the way fire at
  // their deadlines and the waiter sees them before a later key.
  if (due > now) {
    AdvanceClock(std::min<uint64_t>(due - now, kIdleStepMicroseconds));
  }
  PumpConsoles();
  return true;
}

}  // namespace host::consoles
