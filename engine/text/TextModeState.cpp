// The reset of the whole text mode.
#include "engine/text/TextModeState.h"

VOID ResetTextModeState(VOID) {
  ResetPageHistoryState();
  ResetControlClassState();
  ResetTextPopupState();
  ResetPopupClassState();
  ResetTextObjectState();
  ResetPostMessageState();
  ResetTextKeyState();
  ResetTextScreenState();
}
