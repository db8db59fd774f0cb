// The simulator's run: board, driver, boot manager, input and output.
#include "host/simulator/Simulator.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "host/text/HostText.h"
#include "host/simulator/StandInDriver.h"
#include "host/simulator/Window.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::simulator {

namespace {

using namespace host::consoles;

constexpr uint64_t kTurnMicroseconds = 10'000;     // One turn of the board's idle loop.
constexpr uint64_t kFrameMicroseconds = 100'000;   // Shortest time between two headless frames.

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

  // A line for the log only.
  void Write(const std::string &text) {
    if (mFile) {
      char stamp[32];
      std::snprintf(stamp, sizeof(stamp), "[%10.3f] ", static_cast<double>(host::Now()) / 1e9);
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
};

// The device path bytes of one node and the end node.
template <typename Node>
std::vector<uint8_t> PathOf(const Node &node) {
  std::vector<uint8_t> bytes(sizeof(node) + sizeof(EFI_DEVICE_PATH_PROTOCOL));
  std::memcpy(bytes.data(), &node, sizeof(node));
  EFI_DEVICE_PATH_PROTOCOL end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  std::memcpy(bytes.data() + sizeof(node), &end, sizeof(end));
  return bytes;
}

// Loads and starts the driver as the platform would: an image registered under its firmware
// file in the board's volume, loaded by its full device path, started with StartImage.
EFI_STATUS LoadDriver(RunLog &log, std::vector<uint8_t> *volumePath) {
  MEDIA_FW_VOL_DEVICE_PATH volume = {};
  volume.Header = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, {sizeof(volume), 0}};
  volume.FvName = kBoardVolumeGuid;
  *volumePath = PathOf(volume);
  // The volume's handle. It carries the volume's device path; the driver's firmware volume itself
  // is served here once the board is given one.
  EFI_HANDLE device = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    volumePath->data());
  if (EFI_ERROR(status)) {
    return status;
  }
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH file = {};
  file.Header = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {sizeof(file), 0}};
  file.FvFileName = kStandInFileGuid;
  host::HostImage image;
  image.name = "stand-in setup driver";
  image.entry = StandInDriverEntry;
  image.kind = host::ImageKind::BootServiceDriver;
  image.device = device;
  image.filePath = PathOf(file);
  status = host::RegisterImage(image);
  if (EFI_ERROR(status)) {
    return status;
  }
  std::vector<uint8_t> fullPath(volumePath->begin(), volumePath->end() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  fullPath.insert(fullPath.end(), image.filePath.begin(), image.filePath.end());
  EFI_HANDLE handle = nullptr;
  status = gBS->LoadImage(FALSE, host::CoreImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(fullPath.data()),
                          nullptr, 0, &handle);
  log.Write(std::string("board: LoadImage of the ") + image.name + ": " + EfiStatusName(status));
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->StartImage(handle, nullptr, nullptr);
  log.Write(std::string("board: the driver's entry returned ") + EfiStatusName(status));
  return EFI_SUCCESS;
}

// The boot manager's idle screen: keys and pointer changes are echoed on the console and in the
// log; Ctrl+Alt+Del resets the board.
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
    std::string name = KeyStrokeName(stroke);
    log.Write("input: key " + name);
    std::u16string line = u"Key: " + Utf8ToUtf16(name) + u"\r\n";
    (void)gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(line.c_str()));  // Echo only.
    // Ctrl+Alt+Del resets the board, as a console's reset keys do.
    uint32_t control = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
    uint32_t alt = EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED;
    if (record.Key.ScanCode == SCAN_DELETE && (stroke.shiftState & control) != 0 && (stroke.shiftState & alt) != 0) {
      gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
      return;
    }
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

bool ScriptsDone(ConsoleSet &consoles) {
  return consoles.keyboard->ScriptDone() && consoles.keyboard->QueuedKeys() == 0 &&
         (!consoles.pointer || (consoles.pointer->ScriptDone() && !consoles.pointer->pending()));
}

}  // namespace

int RunSimulator(const SimulatorOptions &options, std::FILE *out) {
  if (options.help) {
    std::fputs(SimulatorUsage().c_str(), out);
    return kExitSuccess;
  }
  if (!options.usb.empty()) {
    std::fprintf(out, "simulator: --usb is recognised, but the board has no USB drives yet; nothing was run\n");
    return kExitNotBuilt;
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
  if (!options.frames.empty()) {
    std::error_code code;
    std::filesystem::create_directories(options.frames, code);
    if (code) {
      std::fprintf(out, "simulator: --frames: cannot create %s\n", options.frames.c_str());
      return kExitUsage;
    }
  }
  bool windowed = !options.headless && Window::DisplayAvailable();

  RunLog log(out);
  std::string error;
  if (!log.Open(options.log, &error)) {
    std::fprintf(out, "simulator: %s\n", error.c_str());
    return kExitUsage;
  }

  host::CoreOptions coreOptions;
  coreOptions.nvramPath = options.nvram.empty() ? nullptr : options.nvram.c_str();
  coreOptions.clock = windowed ? host::ClockMode::RealTime : host::ClockMode::Virtual;
  host::BootCore(coreOptions);
  log.Write("board: core booted");
  // ResetSystem returns to its caller on this board; the run ends at the next turn.
  bool resetRequested = false;
  host::SetResetHook([&](const host::ResetRecord &record) {
    static const char *const kNames[] = {"cold", "warm", "shutdown", "platform-specific"};
    log.Write(std::string("board: ResetSystem(") + (record.type <= EfiResetPlatformSpecific ? kNames[record.type] : "?") +
              ", " + EfiStatusName(record.status) + ")");
    resetRequested = true;
  });
  // Every way out of the run powers the board off the same way.
  auto powerOff = [] {
    host::SetResetHook(nullptr);
    host::ShutdownCore();
  };
  if (!options.nvram.empty()) {
    UINTN size = 0;
    EFI_GUID probeGuid = {};
    EFI_STATUS probe = gRT->GetVariable(const_cast<CHAR16 *>(u"BootOrder"), &probeGuid, nullptr, &size, nullptr);
    if (probe == EFI_UNSUPPORTED) {
      log.Say("simulator: --nvram is recognised, but the board has no variable services yet; nothing was run");
      powerOff();
      return kExitNotBuilt;
    }
  }
  // The board's services that the driver finds by GUID.
  EFI_HANDLE textHandle = nullptr;
  EFI_HANDLE collationHandle = nullptr;
  struct Service {
    const char *name;
    EFI_STATUS status;
  } services[] = {
      {"HII database", host::StartHiiDatabase()},
      {"device path to text", host::InstallDevicePathToText(&textHandle)},
      {"Unicode collation", host::InstallUnicodeCollation(&collationHandle)},
  };
  for (const Service &service : services) {
    log.Write(std::string("board: ") + service.name + ": " + EfiStatusName(service.status));
  }
  EFI_STATUS status = InstallConsoles(consoleOptions);
  if (EFI_ERROR(status)) {
    log.Say(std::string("simulator: the consoles could not be installed: ") + EfiStatusName(status));
    powerOff();
    return kExitBoardFailed;
  }
  ConsoleSet &consoles = *host::consoles::Consoles();
  std::u16string transcript;
  consoles.textOut->SetTranscript(&transcript);
  char modeText[64];
  std::snprintf(modeText, sizeof(modeText), "board: consoles installed, graphics %ux%u",
                consoles.graphics->width(), consoles.graphics->height());
  log.Write(modeText);

  std::unique_ptr<Window> window;
  if (windowed) {
    window = Window::Open(consoles.graphics->width(), consoles.graphics->height(), &error);
    if (!window) {
      log.Say("simulator: no window (" + error + "); running headless");
      windowed = false;
      host::SetClockMode(host::ClockMode::Virtual);
    }
  }

  // Load the driver: the stand-in until the setup driver's own entry exists.
  std::vector<uint8_t> volumePath;  // Stays installed on the volume's handle for the run.
  status = LoadDriver(log, &volumePath);
  if (EFI_ERROR(status)) {
    log.Say(std::string("simulator: the driver could not be loaded: ") + EfiStatusName(status));
    powerOff();
    return kExitBoardFailed;
  }

  // The boot manager: hand over to the driver's post manager when it published one.
  VOID *postManager = nullptr;
  bool echo = false;
  if (!EFI_ERROR(gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, &postManager))) {
    log.Write("boot manager: calling the post manager's handshake");
    status = (*static_cast<POST_MANAGER_HANDSHAKE *>(postManager))();
    log.Write(std::string("boot manager: handshake returned ") + EfiStatusName(status));
  } else {
    // Until the driver takes over, the boot manager's idle screen echoes the input it gets.
    log.Write("boot manager: the driver published no post manager; showing its screen until the run ends");
    echo = true;
  }

  uint64_t scriptEnd = consoles.keyboard->PlayScript(keys);
  scriptEnd = std::max(scriptEnd, consoles.pointer->PlayScript(pointer));
  uint64_t until = options.untilSeconds < 0 ? UINT64_MAX : static_cast<uint64_t>(options.untilSeconds * 1e6);
  uint64_t lastFrameTime = 0;
  uint64_t lastFrameGeneration = ~uint64_t{0};
  unsigned frameNumber = 0;
  bool frameFailed = false;
  while (true) {
    if (windowed) {
      if (!window->Pump(consoles)) {
        log.Write("board: window closed");
        break;
      }
      window->Present(*consoles.graphics);
    }
    PumpConsoles();
    if (echo) {
      EchoInput(consoles, log);
    }
    log.Drain(&transcript);
    if (resetRequested) {
      log.Write("board: reset requested; the run ends (booting the board again is not built yet)");
      break;
    }
    uint64_t now = NowMicroseconds();
    if (!windowed && !options.frames.empty() && consoles.graphics->generation() != lastFrameGeneration &&
        (frameNumber == 0 || now - lastFrameTime >= kFrameMicroseconds)) {
      char name[32];
      std::snprintf(name, sizeof(name), "frame-%05u.png", frameNumber++);
      if (!consoles.graphics->WritePng((std::filesystem::path(options.frames) / name).string(), &error)) {
        log.Say("simulator: --frames: " + error);
        frameFailed = true;
        break;
      }
      lastFrameTime = now;
      lastFrameGeneration = consoles.graphics->generation();
    }
    if (now >= until) {
      break;
    }
    if (!windowed && options.untilSeconds < 0 && now >= scriptEnd && ScriptsDone(consoles)) {
      break;
    }
    if (windowed) {
      std::this_thread::sleep_for(std::chrono::microseconds(kTurnMicroseconds));
      host::PollClock();
    } else {
      host::consoles::AdvanceClock(std::min<uint64_t>(kTurnMicroseconds, until - now));
    }
  }
  window.reset();

  int result = frameFailed ? kExitBoardFailed : kExitSuccess;
  if (!options.screenshot.empty()) {
    if (consoles.graphics->WritePng(options.screenshot, &error)) {
      log.Write("board: screenshot written to " + options.screenshot);
    } else {
      log.Say("simulator: --screenshot: " + error);
      result = kExitBoardFailed;
    }
  }
  char endText[64];
  std::snprintf(endText, sizeof(endText), "board: powered off after %.3f s", static_cast<double>(host::Now()) / 1e9);
  log.Drain(&transcript);
  log.Write(endText);
  consoles.textOut->SetTranscript(nullptr);
  powerOff();
  return result;
}

}  // namespace host::simulator
