/*
 * Publishes the board's forms through a driver object, loads the session model from them and runs
 * the text-mode application over it. StartTextSetup must succeed before TextSetupTurn does any
 * work, and StopTextSetup undoes the start in reverse. The driver object and the running flag are
 * file-level state, so there is one run at a time.
 */
#include "host/simulator/TextSetup.h"

#include <memory>

#include "engine/HiiStrings.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/SetupSession.h"
#include "engine/text/TextApplication.h"
#include "host/drivers/BoardSetupDriver.h"

namespace host::simulator {
namespace {

std::unique_ptr<host::drivers::BoardSetupDriver> sBoard;
bool sRunning = false;

}  // namespace

EFI_STATUS StartTextSetup(std::string *failure) {
  sBoard = std::make_unique<host::drivers::BoardSetupDriver>(host::drivers::ReadBoardFile(FW_BOARD_FORMS_PATH),
                                                             host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_PATH));
  EFI_STATUS status = sBoard->Start();
  if (EFI_ERROR(status)) {
    *failure = "the board's setup forms could not be published";
    // Nothing else has been started yet, so dropping the object is enough; later failures go
    // through StopTextSetup.
    sBoard.reset();
    return status;
  }
  status = LocateHiiProtocols();
  if (!EFI_ERROR(status)) status = LoadSessionModel();
  if (!EFI_ERROR(status)) {
    (VOID)BuildLanguageList();  // Without one the lines keep their placeholders.
    SetEngineVersionStrings();
  }
  if (EFI_ERROR(status)) {
    *failure = "the session could not be loaded";
    StopTextSetup();
    return status;
  }
  status = StartTextApplication();
  if (EFI_ERROR(status)) {
    *failure = "the text-mode application could not be started";
    StopTextSetup();
    return status;
  }
  sRunning = true;
  gInSetup = 1;  // As in a setup session: the board ends a finished run inside its loops.
  return EFI_SUCCESS;
}

bool TextSetupTurn() {
  if (!sRunning) {
    return false;
  }
  EFI_STATUS status = RunTextSetupTurn();
  // Only these two statuses end the run; after any other error the next turn is still played.
  if (status == EFI_ABORTED || status == EFI_NOT_STARTED) {
    sRunning = false;
  }
  return sRunning;
}

void StopTextSetup() {
  sRunning = false;
  gInSetup = 0;
  StopTextApplication();
  FreeDynamicFormsets();
  // Null when no start has succeeded or the run was already stopped.
  if (sBoard) {
    sBoard->Stop();
    sBoard.reset();
  }
}

}  // namespace host::simulator
