// Stand-ins for the engine's save path that the special controls call, until its own code lands:
// nothing is saved.
#include "boot/launch/SpecialControlAction.h"

// FIXME: stand-in until the engine's save and discard actions land.
BOOLEAN SaveAndRequestReset(VOID) { return FALSE; }
