// FIXME: stand-in until the graphical setup session lands: no session has located a graphics
// output, so there is no 1024-pixel mode to select.
#include "engine/seams/ScreensSeam.h"

EFI_STATUS SelectGuiVideoMode(VOID *Unused) { return EFI_NOT_FOUND; }
