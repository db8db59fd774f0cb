// The reset of the whole text mode.
#include "engine/text/TextModeState.h"

VOID ResetTextModeState(VOID) {
  ResetTextApplicationState();
  ResetPageHistoryState();
  ResetControlClassState();
  ResetTextPopupState();
  ResetPopupClassState();
  ResetTextObjectState();
  ResetPostMessageState();
  ResetTextKeyState();
  ResetTextScreenState();
}
