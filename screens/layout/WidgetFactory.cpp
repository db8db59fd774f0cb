// The widget folder's rows of the factory. Until its widgets are built, no type has a class here.
#include "screens/layout/WidgetFactory.h"

CItemControl *CreateWidgetOfType(UINT32 Type, CWindow *Parent) { return nullptr; }
