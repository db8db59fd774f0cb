// The simulator's run: board, driver, boot manager, input and output.
#include "host/simulator/Simulator.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/SetupSession.h"
#include "host/board/Board.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/driver/DriverImage.h"
#include "host/net/Namespace.h"
#include "host/storage/HostStorage.h"
#include "host/simulator/SendFormDriver.h"
#include "host/simulator/TextSetup.h"
#include "host/simulator/Window.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/LogoStatus.h"
#include "platform/Protocol/PostManager.h"

namespace host::simulator {

namespace {

using namespace host::consoles;

constexpr uint64_t kTurnMicroseconds = 10'000;     // One turn of the board's idle loop.
constexpr uint64_t kFrameMicroseconds = 100'000;   // Shortest time between two headless frames.
constexpr unsigned kMaxBoots = 16;                 // A driver that resets at every boot ends the run.

// The post manager's GUID: the driver publishes it; the boot manager calls its slot 0.
EFI_GUID kPostManagerProtocolGuid = {0x8A91B1E1, 0x56C7, 0x4ADC, {0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF}};
typedef EFI_STATUS(EFIAPI *POST_MANAGER_HANDSHAKE)();

// The board's log: every line carries the virtual time.
class RunLog {
 public:
  explicit RunLog(std::FILE *out) : mOut(out) {}

  bool Open(const std::string &path, std::string *error) {
    if (path.empty()) {
      return true;
    }
    mFile.open(path, std::ios::out | std::ios::trunc);
    if (!mFile) {
      *error = "cannot write the log " + path;
      return false;
    }
    return true;
  }

  // A line for the log and the terminal.
  void Say(const std::string &text) {
    std::fprintf(mOut, "%s\n", text.c_str());
    Write(text);
  }

  // The run's time before the current boot, in microseconds.
  void SetOffset(uint64_t microseconds) {
    mOffset = microseconds;
    mCoreLines = 0;
  }

  // A line for the log only.
  void Write(const std::string &text) {
    if (mFile) {
      char stamp[32];
      std::snprintf(stamp, sizeof(stamp), "[%10.3f] ",
                    static_cast<double>(mOffset) / 1e6 + static_cast<double>(host::Now()) / 1e9);
      mFile << stamp << text << "\n";
    }
  }

  // New lines of the core's log and of the console transcript.
  void Drain(std::u16string *transcript) {
    const std::vector<std::string> &core = host::Log();
    for (; mCoreLines < core.size(); mCoreLines++) {
      Write(core[mCoreLines]);
    }
    size_t end;
    while ((end = transcript->find_first_of(u"\n")) != std::u16string::npos) {
      std::u16string line = transcript->substr(0, end);
      transcript->erase(0, end + 1);
      while (!line.empty() && (line.back() == u'\r')) {
        line.pop_back();
      }
      Write("conout: " + Utf16ToUtf8(line));
    }
  }

 private:
  std::FILE *mOut;
  std::ofstream mFile;
  size_t mCoreLines = 0;
  uint64_t mOffset = 0;
};

// The protocols on the handle that carries the driver's post manager, by name.
std::string DriverProtocols() {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gPostManagerProtocolGuid, nullptr, &count, &handles)) ||
      count == 0) {
    return "none";
  }
  EFI_GUID **guids = nullptr;
  UINTN guidCount = 0;
  std::string names;
  if (!EFI_ERROR(gBS->ProtocolsPerHandle(handles[0], &guids, &guidCount))) {
    for (UINTN i = 0; i < guidCount; i++) {
      const char *name = std::memcmp(guids[i], &gPostManagerProtocolGuid, sizeof(EFI_GUID)) == 0 ? "POST_MANAGER_PROTOCOL"
                         : std::memcmp(guids[i], &gEfiFormBrowser2ProtocolGuid, sizeof(EFI_GUID)) == 0
                             ? "EFI_FORM_BROWSER2_PROTOCOL"
                         : std::memcmp(guids[i], &gLogoStatusProtocolGuid, sizeof(EFI_GUID)) == 0 ? "LOGO_STATUS_PROTOCOL"
                                                                                                : nullptr;
      names += (names.empty() ? "" : ", ") + (name != nullptr ? std::string(name) : std::string("another protocol"));
    }
    (void)gBS->FreePool(guids);
  }
  (void)gBS->FreePool(handles);
  return names;
}

// Loads and starts the driver as the platform would: the driver's firmware volume of this build is
// installed, the image is loaded by its full device path from the driver's firmware file in it,
// the string package its image carries goes on the image handle, and StartImage runs the engine's
// entry.
EFI_STATUS LoadDriver(RunLog &log, host::driver::DriverImage *image) {
  EFI_STATUS status = host::driver::LoadDriverImageFromFile(FW_DRIVER_FV_PATH, SetupEngineEntry, image);
  log.Write(std::string("board: LoadImage of the setup driver: ") + EfiStatusName(status));
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->StartImage(image->imageHandle, nullptr, nullptr);
  log.Say(std::string("board: the driver's entry returned ") + EfiStatusName(status));
  log.Say("board: protocols on the driver's handle: " + DriverProtocols());
  return EFI_SUCCESS;
}

// The board's own reaction to the keys pressed since the last call, whoever reads them: each key
// is logged, and Ctrl+Alt+Del resets the board, as a console's reset keys do.
void HandlePressedKeys(std::vector<std::string> *pressed, RunLog &log) {
  std::vector<std::string> keys;
  keys.swap(*pressed);
  for (const std::string &name : keys) {
    log.Write("input: key " + name);
    if (name == "Ctrl+Alt+Del") {
      gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    }
  }
}

// The boot manager's idle screen: keys and pointer changes are echoed on the console and in the
// log.
void EchoInput(ConsoleSet &consoles, RunLog &log) {
  KEY_CODE_PROTOCOL *keyCode = consoles.keyboard->keyCode();
  KEY_CODE_DATA record{};
  while (keyCode->ReadEfiKey(keyCode, &record) == EFI_SUCCESS) {
    KeyStroke stroke;
    stroke.key = record.Key;
    stroke.shiftState = record.KeyState.KeyShiftState & ~EFI_SHIFT_STATE_VALID;
    if (record.Key.ScanCode == 0 && record.Key.UnicodeChar == 0) {
      log.Write("input: key state " + std::to_string(record.KeyState.KeyToggleState));
      continue;
    }
    std::u16string line = u"Key: " + Utf8ToUtf16(KeyStrokeName(stroke)) + u"\r\n";
    (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(line.c_str()));  // Echo only.
  }
  if (consoles.pointer) {
    EFI_SIMPLE_POINTER_PROTOCOL *simple = consoles.pointer->simplePointer();
    EFI_SIMPLE_POINTER_STATE state{};
    while (simple->GetState(simple, &state) == EFI_SUCCESS) {
      const PointerState &now = consoles.pointer->state();
      char text[96];
      std::snprintf(text, sizeof(text), "input: pointer at %d,%d buttons %s%s%s", now.x, now.y,
                    now.primary ? "L" : "-", now.secondary ? "R" : "-", now.third ? "M" : "-");
      log.Write(text);
    }
  }
}

// A path the run will write (or read and replace) must be a regular file or not exist yet: a
// folder, FIFO or device there is a command-line error, found before the board boots.
bool CheckFilePath(const char *option, const std::string &path, std::FILE *out) {
  std::error_code code;
  std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code && status.type() != std::filesystem::file_type::not_found) {
    std::fprintf(out, "simulator: %s: %s: %s\n", option, path.c_str(), code.message().c_str());
    return false;
  }
  if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::regular) {
    return true;
  }
  const char *kind = status.type() == std::filesystem::file_type::directory ? "is a folder" : "is not a regular file";
  std::fprintf(out, "simulator: %s: %s %s (it takes a regular file, or a path that does not exist yet)\n", option,
               path.c_str(), kind);
  return false;
}

// The folder an option names, made with its parents where it is missing.
bool MakeFolder(const char *option, const std::string &path, std::FILE *out) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (code) {
    std::fprintf(out, "simulator: %s: cannot create %s\n", option, path.c_str());
    return false;
  }
  return true;
}

bool ScriptsDone(ConsoleSet &consoles) {
  return consoles.keyboard->ScriptDone() && consoles.keyboard->QueuedKeys() == 0 &&
         (!consoles.pointer || (consoles.pointer->ScriptDone() && !consoles.pointer->pending()));
}

// Where the board ends a boot while the driver runs a loop of its own (a setup session, the post
// handshake's wait): the run's end, a reset, or a closed window found by the input poll hook
// powers the board off under the driver, as the power button would.
std::jmp_buf sDriverJump;
bool sDriverJumpArmed = false;

// Runs a call into the driver; false when the board ended the boot inside it.
bool RunInDriver(const std::function<void()> &call) {
  if (setjmp(sDriverJump) != 0) {
    sDriverJumpArmed = false;
    return false;
  }
  sDriverJumpArmed = true;
  call();
  sDriverJumpArmed = false;
  return true;
}

// The text console's rows as text (each ended by '|'), a line "--", then each row's attributes
// as two hex digits a cell (the console's own wide-character flag left out).
std::string TextGrid(const TextConsole &console) {
  std::string grid;
  for (uint32_t row = 0; row < console.rows(); row++) {
    std::string line = console.RowText(row);
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    grid += line + "|\n";
  }
  grid += "--\n";
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t row = 0; row < console.rows(); row++) {
    for (uint8_t attribute : console.RowAttributes(row)) {
      attribute &= 0x7F;
      grid += kHex[attribute >> 4];
      grid += kHex[attribute & 0xF];
    }
    grid += "\n";
  }
  return grid;
}

struct NetAttachment {
  std::string ns;
  std::string ifname;
};

}  // namespace

int RunSimulator(const SimulatorOptions &options, std::FILE *out) {
  if (options.help) {
    std::fputs(SimulatorUsage().c_str(), out);
    return kExitSuccess;
  }
  for (const std::string &drive : options.usb) {
    std::error_code code;
    if (!std::filesystem::exists(drive, code)) {
      std::fprintf(out, "simulator: --usb: %s does not exist\n", drive.c_str());
      return kExitUsage;
    }
  }
  // Network namespaces: an existing one is used as it is, a missing one is made with a veth pair
  // (removed again when the run ends).
  std::vector<NetAttachment> networks;
  std::vector<std::unique_ptr<host::net::TestNetwork>> madeNetworks;
  for (const std::string &spec : options.net) {
    NetAttachment attachment;
    size_t colon = spec.find(':');
    attachment.ns = spec.substr(0, colon);
    attachment.ifname = colon == std::string::npos ? "eth0" : spec.substr(colon + 1);
    std::error_code code;
    if (!std::filesystem::exists("/run/netns/" + attachment.ns, code)) {
      std::string reason;
      if (!host::net::CanMakeNamespaces(&reason)) {
        std::fprintf(out, "simulator: --net: namespace %s does not exist and cannot be made: %s\n",
                     attachment.ns.c_str(), reason.c_str());
        return kExitUsage;
      }
      auto network = std::make_unique<host::net::TestNetwork>();
      network->ifname = attachment.ifname;
      if (!network->CreateNamed(attachment.ns, attachment.ns + "-peer", static_cast<int>(madeNetworks.size()),
                                &reason)) {
        std::fprintf(out, "simulator: --net: %s\n", reason.c_str());
        return kExitUsage;
      }
      madeNetworks.push_back(std::move(network));
    }
    networks.push_back(attachment);
  }
  KeyScript keys = ParseKeyScript(options.keys);
  if (!keys.error.empty()) {
    std::fprintf(out, "simulator: --keys: %s\n", keys.error.c_str());
    return kExitUsage;
  }
  PointerScript pointer = ParsePointerScript(options.pointer);
  if (!pointer.error.empty()) {
    std::fprintf(out, "simulator: --pointer: %s\n", pointer.error.c_str());
    return kExitUsage;
  }
  ConsoleOptions consoleOptions;
  if (!options.modes.empty()) {
    std::string error;
    if (!GraphicsDevice::ParseModes(options.modes, &consoleOptions.graphicsModes, &error)) {
      std::fprintf(out, "simulator: --mode: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  if ((!options.frames.empty() && !MakeFolder("--frames", options.frames, out)) ||
      (!options.textFrames.empty() && !MakeFolder("--text-frames", options.textFrames, out))) {
    return kExitUsage;
  }
  if ((!options.nvram.empty() && !CheckFilePath("--nvram", options.nvram, out)) ||
      (!options.screenshot.empty() && !CheckFilePath("--screenshot", options.screenshot, out)) ||
      (!options.textGrid.empty() && !CheckFilePath("--text-grid", options.textGrid, out))) {
    return kExitUsage;
  }
  bool windowed = !options.headless && Window::DisplayAvailable();

  RunLog log(out);
  std::string error;
  if (!log.Open(options.log, &error)) {
    std::fprintf(out, "simulator: %s\n", error.c_str());
    return kExitUsage;
  }

  uint64_t until = options.untilSeconds < 0 ? UINT64_MAX : static_cast<uint64_t>(options.untilSeconds * 1e6);
  uint64_t scriptEnd = 0;  // Run time at which the scripts end, trailing waits included.
  uint64_t elapsed = 0;    // Run time before the current boot.
  std::unique_ptr<Window> window;
  uint64_t lastFrameTime = 0;
  uint64_t lastFrameGeneration = ~uint64_t{0};
  unsigned frameNumber = 0;
  unsigned gridNumber = 0;           // Text grids of --text-frames.
  std::string lastGrid;
  uint64_t lastGridGeneration = ~uint64_t{0};
  int result = kExitSuccess;
  // Every way out of a boot powers the board off the same way.
  auto powerOff = [] {
    host::consoles::SetInputPollHook(nullptr);
    StopBoardForms();
    host::SetResetHook(nullptr);
    host::ShutdownCore();
  };

  for (unsigned boot = 0;; boot++) {
    host::BoardOptions boardOptions;
    boardOptions.core.nvramPath = options.nvram.empty() ? nullptr : options.nvram.c_str();
    boardOptions.core.clock = windowed ? host::ClockMode::RealTime : host::ClockMode::Virtual;
    // A whole board run: a loop that polls an event for a timeout must get there.
    boardOptions.core.pollAdvanceNs = 10'000;
    consoleOptions.idleMovesClock = !windowed;
    boardOptions.consoles = consoleOptions;
    for (const NetAttachment &attachment : networks) {
      host::net::NicOptions nic;
      nic.netnsPath = "/run/netns/" + attachment.ns;
      nic.ifname = attachment.ifname;
      nic.pollMovesClock = !windowed;
      boardOptions.nics.push_back(nic);
    }
    std::string failure;
    // The driver's globals go with the board: a reset boots it again with a fresh driver.
    host::RegisterStateReset("engine", [] { ResetEngineState(); });
    if (host::BootBoard(boardOptions, &failure) == nullptr) {
      log.Say("simulator: the board did not boot: " + failure);
      return kExitBoardFailed;
    }
    log.SetOffset(elapsed);
    log.Write(boot == 0 ? "board: core booted" : "board: core booted again");
    // What became of the variable store: one the board cannot use ends the run before anything
    // runs on it; a damaged one was kept aside, which the user must hear of.
    const host::VariableStoreInfo &store = host::VariableStore();
    if (!options.nvram.empty() && !store.unusable.empty()) {
      log.Say("simulator: --nvram: " + options.nvram + ": " + store.unusable);
      powerOff();
      return kExitUsage;
    }
    if (store.refused) {
      log.Say("simulator: the variable store " + options.nvram + " could not be read (" + store.reason +
              "); it is kept as " + store.keptAs + ". " + std::to_string(store.salvaged) +
              " variable(s) could still be read from it and were written to a new store" +
              (store.skipped != 0 ? "; " + std::to_string(store.skipped) + " damaged record(s) could not" : "") +
              (store.lastError.empty() ? "" : "; the new store could not be written: " + store.lastError));
    }
    // ResetSystem returns to its caller on this board; the board boots again at the next turn.
    bool resetRequested = false;
    EFI_RESET_TYPE resetType = EfiResetCold;
    host::SetResetHook([&](const host::ResetRecord &record) {
      static const char *const kNames[] = {"cold", "warm", "shutdown", "platform-specific"};
      log.Write(std::string("board: ResetSystem(") +
                (record.type <= EfiResetPlatformSpecific ? kNames[record.type] : "?") + ", " +
                EfiStatusName(record.status) + ")");
      resetRequested = true;
      resetType = record.type;
    });
    // USB drives: a folder is served as a file system, a file as a disk image.
    for (const std::string &drive : options.usb) {
      std::error_code code;
      bool folder = std::filesystem::is_directory(drive, code);
      EFI_HANDLE handle = folder ? host::AttachUsbFolder(drive) : host::AttachUsbImage(drive);
      if (handle == nullptr) {
        log.Say("simulator: --usb: " + drive + " could not be attached");
        powerOff();
        return kExitUsage;
      }
      log.Write("board: USB drive attached: " + drive + (folder ? " (folder)" : " (image)"));
    }
    EFI_STATUS status = EFI_SUCCESS;
    ConsoleSet &consoles = *host::consoles::Consoles();
    std::u16string transcript;
    consoles.textOut->SetTranscript(&transcript);
    char modeText[64];
    std::snprintf(modeText, sizeof(modeText), "board: consoles installed, graphics %ux%u",
                  consoles.graphics->width(), consoles.graphics->height());
    log.Write(modeText);
    lastFrameGeneration = ~uint64_t{0};

    if (windowed && !window) {
      window = Window::Open(consoles.graphics->width(), consoles.graphics->height(), &error);
      if (!window) {
        log.Say("simulator: no window (" + error + "); running headless");
        windowed = false;
        host::SetClockMode(host::ClockMode::Virtual);
        SetIdleMovesClock(true);
      }
    }
    // The scripts start with the first boot and go on across boots.
    if (boot == 0) {
      scriptEnd = std::max(consoles.keyboard->PlayScript(keys), consoles.pointer->PlayScript(pointer));
    } else {
      (void)consoles.keyboard->PlayScript(keys);
      (void)consoles.pointer->PlayScript(pointer);
    }

    // The board's platform driver publishes the board's setup forms before the setup driver loads.
    if (!options.textSetup) {
      std::string formsFailure;
      log.Write(StartBoardForms(&formsFailure) ? "board: the board's setup forms are published"
                                               : "board: " + formsFailure);
    }
    std::vector<std::string> pressedKeys;
    consoles.keyboard->SetKeyLog(&pressedKeys);

    // Frames of a headless run, written when the screen changed (at most every 100 ms).
    auto writeFrame = [&]() -> bool {
      // Text grids: each one the text console shows that differs from the one before.
      if (!options.textFrames.empty() && consoles.textOut->generation() != lastGridGeneration) {
        lastGridGeneration = consoles.textOut->generation();
        std::string grid = TextGrid(*consoles.textOut);
        if (grid != lastGrid) {
          char name[32];
          std::snprintf(name, sizeof(name), "grid-%05u.txt", gridNumber++);
          std::ofstream file(std::filesystem::path(options.textFrames) / name, std::ios::binary | std::ios::trunc);
          file << grid;
          file.close();
          if (!file) {
            log.Say("simulator: --text-frames: cannot write " + std::string(name));
            result = kExitBoardFailed;
            return false;
          }
          lastGrid.swap(grid);
        }
      }
      uint64_t now = elapsed + NowMicroseconds();
      if (windowed || options.frames.empty() || consoles.graphics->generation() == lastFrameGeneration ||
          (frameNumber != 0 && now - lastFrameTime < kFrameMicroseconds)) {
        return true;
      }
      char name[32];
      std::snprintf(name, sizeof(name), "frame-%05u.png", frameNumber++);
      if (!consoles.graphics->WritePng((std::filesystem::path(options.frames) / name).string(), &error)) {
        log.Say("simulator: --frames: " + error);
        result = kExitBoardFailed;
        return false;
      }
      lastFrameTime = now;
      lastFrameGeneration = consoles.graphics->generation();
      return true;
    };

    // While the driver runs a loop of its own (the setup sessions and the post handshake read the
    // keyboard and sample the pointer every turn, and return here only when they end), the board
    // is served from those reads: the window is pumped at most once a turn of real time, its
    // frame shown; headless frames are written; the log is drained; and the boot ends there when
    // the run is over (its time is up, or without a time limit the scripts are done and the
    // driver waits in a setup session), a reset was requested or the window was closed.
    bool windowClosedInDriver = false;
    bool framesFailed = false;
    auto lastPump = std::chrono::steady_clock::now();
    // The boot ends there: a reset at once, wherever the driver is, as a reset does; the run's end
    // when the driver waits for its events (between the turns of a session it holds nothing half
    // done), or at a read in the post handshake's own wait.
    std::function<void(bool)> serveBoard = [&](bool idle) {
      HandlePressedKeys(&pressedKeys, log);
      if (windowed && window && !windowClosedInDriver) {
        auto nowReal = std::chrono::steady_clock::now();
        if (nowReal - lastPump >= std::chrono::microseconds(kTurnMicroseconds)) {
          lastPump = nowReal;
          if (!window->Pump(consoles)) {
            windowClosedInDriver = true;
            log.Write("board: window closed");
          } else {
            window->Present(*consoles.graphics);
            host::PollClock();
          }
        }
      }
      framesFailed = framesFailed || !writeFrame();
      log.Drain(&transcript);
      if (!sDriverJumpArmed || host::CurrentTpl() != TPL_APPLICATION) {
        return;  // Notifications are never left half done.
      }
      bool settled = idle || gInSetup == 0;
      uint64_t now = elapsed + NowMicroseconds();
      bool over = now >= until || (!windowed && options.untilSeconds < 0 && now >= scriptEnd &&
                                   ScriptsDone(consoles) && gInSetup != 0 && !SendFormTestRunning());
      if (resetRequested || (settled && (over || windowClosedInDriver || framesFailed))) {
        if (over) log.Write("board: the run ends while the driver runs");
        std::longjmp(sDriverJump, 1);
      }
    };
    host::consoles::SetInputPollHook([&serveBoard] { serveBoard(false); });
    // The core's idle hook: the consoles' script first, then the board. The hook keeps only a
    // reference, so that nothing of it is left on the heap when the boot ends inside it.
    host::SetIdleHook([&serveBoard] {
      if (host::consoles::ConsolesIdle()) {
        return true;
      }
      serveBoard(true);
      return false;
    });

    // Load the setup driver: the engine's entry.
    host::driver::DriverImage image;  // Stays loaded for the boot.
    status = LoadDriver(log, &image);
    if (EFI_ERROR(status)) {
      log.Say(std::string("simulator: the driver could not be loaded: ") + EfiStatusName(status));
      host::driver::UnloadDriverImage(&image);
      powerOff();
      return kExitBoardFailed;
    }

    // A platform application shows the board's forms through the driver's form browser once, at
    // the start of a run without scripts (a script's keys are the user's, for the boot manager).
    bool driverEnded = false;
    bool scripted = !options.keys.empty() || !options.pointer.empty();
    if (boot == 0 && !scripted && !resetRequested && !options.textSetup) {
      driverEnded = !RunInDriver([&] {
        RunSendFormTestDriver([&](const std::string &line) {
          log.Drain(&transcript);
          log.Say(line);
        });
      });
    }

    // The boot manager: hand over to the driver's post manager when it published one.
    VOID *postManager = nullptr;
    bool echo = false;
    bool textSetup = false;
    if (driverEnded) {
      // The board ended the boot inside the driver.
    } else if (!resetRequested && options.textSetup) {
      std::string failure;
      status = StartTextSetup(&failure);
      log.Say(std::string("text setup: ") + (EFI_ERROR(status) ? failure + ": " : std::string("started: ")) +
              EfiStatusName(status));
      textSetup = !EFI_ERROR(status);
    } else if (!resetRequested && !EFI_ERROR(gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, &postManager))) {
      log.Write("boot manager: calling the post manager's handshake");
      driverEnded = !RunInDriver([&] { status = (*static_cast<POST_MANAGER_HANDSHAKE *>(postManager))(); });
      if (!driverEnded) {
        log.Say(std::string("boot manager: handshake returned ") + EfiStatusName(status));
      }
    } else if (!resetRequested) {
      // Until the driver takes over, the boot manager's idle screen echoes the input it gets.
      log.Say("boot manager: the driver published no post manager; showing its screen until the run ends");
      echo = true;
    }

    bool ended = driverEnded && !resetRequested;
    if (framesFailed) {
      ended = true;
    }
    while (!driverEnded && !ended) {
      uint64_t turnStart = NowMicroseconds();
      if (windowed) {
        if (windowClosedInDriver || !window->Pump(consoles)) {
          if (!windowClosedInDriver) log.Write("board: window closed");
          ended = true;
          break;
        }
        window->Present(*consoles.graphics);
      }
      PumpConsoles();
      if (echo) {
        EchoInput(consoles, log);
      }
      HandlePressedKeys(&pressedKeys, log);
      // A turn may run a popup's loop of its own (an edit box, a message box): the board ends the
      // boot there as it does inside any other loop of the driver.
      bool turned = false;
      if (textSetup && !RunInDriver([&] { turned = TextSetupTurn(); })) {
        driverEnded = true;
        ended = !resetRequested;
        break;
      }
      if (textSetup && !turned) {
        log.Say("text setup: the application quit");
        StopTextSetup();
        textSetup = false;
        ended = true;
        break;
      }
      log.Drain(&transcript);
      if (resetRequested) {
        break;
      }
      uint64_t now = elapsed + NowMicroseconds();
      if (!writeFrame()) {
        ended = true;
        break;
      }
      if (now >= until || (!windowed && options.untilSeconds < 0 && now >= scriptEnd && ScriptsDone(consoles))) {
        ended = true;
        break;
      }
      if (windowed) {
        std::this_thread::sleep_for(std::chrono::microseconds(kTurnMicroseconds));
        host::PollClock();
      } else {
        // The turn's polls may have taken some of its time already.
        uint64_t spent = NowMicroseconds() - turnStart;
        if (spent < kTurnMicroseconds) {
          host::consoles::AdvanceClock(std::min<uint64_t>(kTurnMicroseconds - spent, until - now));
        }
      }
    }

    if (textSetup) {
      StopTextSetup();
    }
    if (!ended && resetType != EfiResetShutdown && boot + 1 < kMaxBoots) {
      // Booting again: the scripts go on where they stopped.
      uint64_t now = NowMicroseconds();
      keys = consoles.keyboard->RemainingScript(now);
      pointer = consoles.pointer->RemainingScript(now);
      consoles.textOut->SetTranscript(nullptr);
      elapsed += now;
      log.Write("board: resetting");
      host::driver::UnloadDriverImage(&image);
      powerOff();
      continue;
    }
    if (resetRequested && !ended) {
      log.Write(resetType == EfiResetShutdown ? "board: shut down by the driver"
                                              : "board: too many resets; the run ends");
    }
    host::consoles::SetInputPollHook(nullptr);
    window.reset();
    if (!options.screenshot.empty()) {
      if (consoles.graphics->WritePng(options.screenshot, &error)) {
        log.Say("board: screenshot written to " + options.screenshot);
      } else {
        log.Say("simulator: --screenshot: " + error);
        result = kExitBoardFailed;
      }
    }
    if (!options.textGrid.empty()) {
      std::ofstream grid(options.textGrid, std::ios::binary | std::ios::trunc);
      grid << TextGrid(*consoles.textOut);
      grid.close();
      if (grid) {
        log.Say("board: text grid written to " + options.textGrid);
      } else {
        log.Say("simulator: --text-grid: cannot write " + options.textGrid);
        result = kExitBoardFailed;
      }
    }
    char endText[64];
    std::snprintf(endText, sizeof(endText), "board: powered off after %.3f s",
                  static_cast<double>(elapsed + NowMicroseconds()) / 1e6);
    log.Drain(&transcript);
    log.Say(endText);
    consoles.textOut->SetTranscript(nullptr);
    host::driver::UnloadDriverImage(&image);
    powerOff();
    return result;
  }
}

}  // namespace host::simulator
