// Setup sessions: the session that the post handshake and SendForm start, the setup model built
// once in a boot without a session, the tear-down after either, and the enter-setup signal.
#pragma once

#include "engine/seams/BootSeam.h"
#include "platform/Uefi/Uefi.h"

// 1 while RunSetupSession runs.
extern UINT8 gInSetup;
// 1 once SignalEnterSetup has run in this boot; never cleared.
extern UINT32 gEnterSetupSignalled;

/**
  One setup session: the version line is refreshed and the graphical session runs. Where there
  is no graphical session (no graphics output or no pointer device: EFI_NOT_FOUND), the session
  is the engine's text-mode application over the loaded forms. gInSetup is 1 meanwhile.

  @return The graphical session's status, or the text-mode session's.
**/
// EFI_STATUS RunSetupSession(VOID);            (declared with the boot seam)

/**
  The model of a session: the forms are loaded, the drivers told the forms are open, the
  defaults loaded, the variable cache filled over the standard defaults and the drivers asked for
  their current values. The HII protocols must have been located.

  @retval EFI_SUCCESS  The model is loaded.
  @retval other        A step failed; the steps before it are not undone.
**/
EFI_STATUS LoadSessionModel(VOID);

/**
  The text-mode session: the forms are loaded (as PrepareSetupData does), the text-mode
  application runs until it quits, and the engine is torn down.

  @retval EFI_SUCCESS  The application ran and quit.
  @retval other        The model could not be loaded, or the application not started.
**/
EFI_STATUS RunTextModeSession(VOID);

/**
  Signals the enter-setup group, runs HOOK_ENTER_SETUP, selects the GUI video mode when setup is
  entered from the post flow (post status 4 or 5), signals again and reports the user-setup
  progress code. Only the first call in a boot does anything.
**/
VOID SignalEnterSetup(VOID);

/** Clears the globals of this file (ResetEngineEntryState calls it). **/
VOID ResetSetupSessionState(VOID);
