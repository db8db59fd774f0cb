// Stand-in for the item conditions that the layout tree calls, until their own code lands: a
// static item has the normal state.
#include "screens/layout/LayoutTree.h"

// FIXME: stand-in until the refresh lands.
ITEM_STATE EvaluateItemState(LAYOUT_ITEM_DATA *ItemData) { return ITEM_STATE_NORMAL; }
