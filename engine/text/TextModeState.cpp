// The reset of the whole text mode.
#include "engine/text/TextModeState.h"

#include "engine/text/NavigationControls.h"
#include "engine/text/StatementControls.h"

// Each reset returns nothing, so no failure can stop the sequence. A reset missing from this list
// does not run from here directly.
VOID ResetTextModeState(VOID) {
  ResetTextApplicationState();
  ResetPageHistoryState();
  ResetNavigationControlState();
  ResetStatementControlState();
  ResetControlClassState();
  ResetTextPopupState();
  ResetPopupClassState();
  ResetTextObjectState();
  ResetPostMessageState();
  ResetTextKeyState();
  ResetTextScreenState();
}
