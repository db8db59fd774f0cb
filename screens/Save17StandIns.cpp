// Stand-ins for the screens and toolkit services that the setup-variable access service calls
// to run the user-profile tool, until the layout pages and the dialogs land.
#include "engine/seams/ScreensSeam.h"

// FIXME: stand-in until the layout pages land: a tree owns nothing.
VOID FreeLayoutTree(LAYOUT_NODE *Root) {}

// FIXME: stand-in until the screens run the toolkit's modal loop: nothing runs.
VOID RunGuiModalLoop(VOID) {}
