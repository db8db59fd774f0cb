// Stand-in for the refresh of engine items that the password editor uses, until the screens'
// own code lands.
#include "engine/seams/ScreensSeam.h"

// FIXME: stand-in until the screens' item refresh lands.
VOID RefreshEngineItemStates(LAYOUT_NODE *Root, UINTN Argument) {}
