// The reset of the whole text mode.
#include "engine/text/TextModeState.h"

#include "engine/text/NavigationControls.h"

VOID ResetTextModeState(VOID) {
  ResetTextApplicationState();
  ResetPageHistoryState();
  ResetNavigationControlState();
  ResetControlClassState();
  ResetTextPopupState();
  ResetPopupClassState();
  ResetTextObjectState();
  ResetPostMessageState();
  ResetTextKeyState();
  ResetTextScreenState();
}
