// The simulator's platform drivers around the setup driver: the board's setup driver, which
// publishes the board's forms as a board's platform driver does, and a test driver that shows
// those forms through the setup driver's form browser (SendForm) at the start of a run, as a
// platform application would, and checks that its task priority comes back.
#pragma once

#include <functional>
#include <string>

#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace host::simulator {

// Publishes the board's forms; false (with a reason) when they could not be published.
bool StartBoardForms(std::string *failure);
// Withdraws them (every boot ends so, also one that ended under the test driver).
void StopBoardForms();
// The package list of the board's forms, or null.
EFI_HII_HANDLE BoardFormsHandle();

// True while the test driver's SendForm runs.
bool SendFormTestRunning();

// The test driver: raises its task priority to TPL_CALLBACK, calls the form browser's SendForm
// over the board's forms and, while the session runs, closes it as a user would (Esc, then Enter
// on the confirmation). `say` receives the lines of its log.
void RunSendFormTestDriver(const std::function<void(const std::string &)> &say);

}  // namespace host::simulator
