// Installation of the board's console set.
#include "host/consoles/Consoles.h"

#include <algorithm>

#include "host/consoles/Edid.h"
#include "host/core/HostCore.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {

namespace {

// Builds the console devices as one set, wires text changes and mode switches to the screen
// drawing, publishes the protocols on three handles and points the system table at them. The
// finished set is held by sConsoles, which the lookups, the pump and the idle hook all read, and
// which is null while nothing is installed. Installation hands the set over only after every
// handle succeeded; removal takes it back, unpublishes it and frees it. While a caller waits, the
// idle hook releases due input and moves the clock in small steps towards the next scripted one.
ConsoleSet *sConsoles = nullptr;
constexpr uint64_t kIdleStepMicroseconds = 1000;

// The video output's handle: device path, graphics output and the display's EDID.
EFI_STATUS InstallVideoOutput(ConsoleSet &set, const GraphicsMode &display) {
  ACPI_HID_DEVICE_PATH root = {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID(0x0A03), 0};
  PCI_DEVICE_PATH bridge = {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, 0x1, 0x1};
  PCI_DEVICE_PATH adapter = {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, 0x0, 0x0};
  ACPI_ADR_DEVICE_PATH output = {{ACPI_DEVICE_PATH, ACPI_ADR_DP, {sizeof(ACPI_ADR_DEVICE_PATH), 0}}, 0x80010100};
  EFI_DEVICE_PATH_PROTOCOL end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  // Nodes are laid back to back from the root to the end node, as a device path is walked by each
  // node's length: 12 + 6 + 6 + 8 + 4 = 36 bytes.
  auto append = [&set](const void *node, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(node);
    set.videoPath.insert(set.videoPath.end(), bytes, bytes + size);
  };
  append(&root, sizeof(root));
  append(&bridge, sizeof(bridge));
  append(&adapter, sizeof(adapter));
  append(&output, sizeof(output));
  append(&end, sizeof(end));
  // The interface pointer is taken only after the last append, since a growing vector may move its
  // bytes. The path must not change while it is installed.
  std::vector<ProtocolEntry> video = {
      {&gEfiDevicePathProtocolGuid, set.videoPath.data()},
      {&gEfiGraphicsOutputProtocolGuid, set.graphics->protocol()},
  };
  // One zero dimension is enough to leave out the EDID. Otherwise both EDID protocols point into
  // the same buffer in the set, which must stay unchanged while they are published.
  if (display.width != 0 && display.height != 0) {
    set.edid = BuildEdid(display.width, display.height);
    set.edidDiscovered = {static_cast<UINT32>(set.edid.size()), set.edid.data()};
    set.edidActive = {static_cast<UINT32>(set.edid.size()), set.edid.data()};
    video.push_back({&gEfiEdidDiscoveredProtocolGuid, &set.edidDiscovered});
    video.push_back({&gEfiEdidActiveProtocolGuid, &set.edidActive});
  }
  return set.videoHandle.Install(video);
}

}  // namespace

// Null both without an installed set and with a set that has no pointer.
PointerDevice *CurrentPointerDevice() { return sConsoles == nullptr ? nullptr : sConsoles->pointer.get(); }

ConsoleSet *Consoles() { return sConsoles; }

EFI_STATUS InstallConsoles(const ConsoleOptions &options) {
  // Runs before the readiness check, so an earlier set is gone even when this call returns
  // EFI_NOT_READY.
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
      // Any negative setting searches the list; with 800 x 600 followed by two 1024 x 768 modes,
      // index 1 is chosen.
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
    // The pointer gets the size of the graphics mode just set up, so the graphics device has to be
    // created first.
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
    // The hooks may keep this plain pointer because they are stored in devices the set owns, and
    // the set stays at the same address when release() hands it over later.
    ConsoleSet *raw = set.get();
    set->textOut->SetChangeHook([raw] {
      if (raw->control->screenMode() == EfiConsoleControlScreenText) {
        raw->textScreen->Render(*raw->textOut, *raw->graphics, raw->textOut->TakeFullRepaint());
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
  // A failed Install takes back its own protocols, so each error branch below uninstalls only the
  // handles published before it. The set is still owned locally here and is freed on return.
  EFI_STATUS status = set->outputHandle.Install(output);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = set->inputHandle.Install(input);
  if (EFI_ERROR(status)) {
    set->outputHandle.Uninstall();
    return status;
  }
  if (set->graphics) {
    status = InstallVideoOutput(*set, options.display);
    if (EFI_ERROR(status)) {
      set->inputHandle.Uninstall();
      set->outputHandle.Uninstall();
      return status;
    }
  }

  // The system table is touched only once all handles are installed, so a failure above leaves no
  // pointer to a freed device in it. Its checksum covers these fields and is recomputed
  // afterwards.
  gST->ConsoleInHandle = set->inputHandle.handle();
  gST->ConIn = set->keyboard->simpleTextIn();
  gST->ConsoleOutHandle = set->outputHandle.handle();
  gST->ConOut = set->textOut->protocol();
  gST->StandardErrorHandle = set->outputHandle.handle();
  gST->StdErr = set->textOut->protocol();
  host::UpdateTableCrcs();
  sConsoles = set.release();
  RegisterStateReset("host.consoles", RemoveConsoles);
  SetInputMovesClock(options.idleMovesClock);
  host::SetIdleHook(ConsolesIdle);
  return EFI_SUCCESS;
}

void RemoveConsoles() {
  if (sConsoles == nullptr) {
    return;
  }
  ConsoleSet *set = sConsoles;
  // Cleared first, so that the lookups, the pump and the idle hook see no set while it is being
  // taken apart.
  sConsoles = nullptr;
  if (gST != nullptr) {
    // Each field is cleared only if it still names this set's device; a console that someone else
    // has put there since is left in place.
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
    host::UpdateTableCrcs();
  }
  host::SetIdleHook(nullptr);
  SetInputMovesClock(true);
  // The published interfaces live inside the devices, so they are withdrawn before the set is
  // deleted.
  set->videoHandle.Uninstall();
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

// Without an installed set this still changes the shared flag, but the next InstallConsoles
// overwrites it from its options.
void SetIdleMovesClock(bool moves) { SetInputMovesClock(moves); }

bool ConsolesIdle() {
  if (sConsoles == nullptr) {
    return false;
  }
  // Due keys are queued at once; pointer steps already due wait for the reader's next sample and
  // are no reason to move the clock.
  PumpConsoles();
  if (!InputMovesClock()) {
    return false;  // The core sleeps and polls; due input is released when it checks again.
  }
  uint64_t now = NowMicroseconds();
  uint64_t due = 0;
  bool pending = sConsoles->keyboard->NextDue(&due);
  uint64_t pointerDue = 0;
  // The earlier of the two steps wins: with a key due at 9000 and a pointer step at 7000, due
  // becomes 7000. On a tie the key's time stays.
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
    // With now at 5000 and a step due at 7500, successive calls advance by 1000, 1000 and 500, if
    // nothing else moves the clock. The pump after the last one releases a key that has become
    // due.
    AdvanceClock(std::min<uint64_t>(due - now, kIdleStepMicroseconds));
  }
  PumpConsoles();
  return true;
}

}  // namespace host::consoles
