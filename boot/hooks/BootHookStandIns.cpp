// Stand-ins for the boot menus' hook handlers, whose own code is not built yet. Each does only
// what the engine may rely on today, which is nothing. Each is replaced in place when its feature
// is built.
#include "engine/seams/BootSeam.h"

VOID EFIAPI ShowTextBootMenu(VOID) {}
VOID EFIAPI ShowBootMenuPopup(VOID) {}
VOID EFIAPI BootMenuSelection(VOID) {}
