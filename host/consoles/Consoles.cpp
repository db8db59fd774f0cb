// Installation of the board's console set.
#include "host/consoles/Consoles.h"

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {

namespace {

ConsoleSet *sConsoles = nullptr;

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
  if (due > now) {
    AdvanceClock(due - now);
  }
  PumpConsoles();
  return true;
}

}  // namespace host::consoles
