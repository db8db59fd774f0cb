// Stand-ins for the item kinds, the refresh and the item event handler that the layout tree calls,
// until their own code lands: a static item has no value, no storage record and the normal state,
// and events are not handled.
#include "screens/layout/LayoutTree.h"

// FIXME: stand-in until the screens' item event handler lands.
UINTN OnGuiItemEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) { return 0; }
// FIXME: stand-in until the item kinds land.
VOID *BuildItemStorageData(LAYOUT_NODE *Node) { return nullptr; }
// FIXME: stand-in until the item kinds land.
VOID GetItemValue(LAYOUT_ITEM_DATA *ItemData, VOID **Value, UINT32 *Size) {
  *Value = nullptr;
  *Size = 0;
}
// FIXME: stand-in until the refresh lands.
ITEM_STATE EvaluateItemState(LAYOUT_ITEM_DATA *ItemData) { return ITEM_STATE_NORMAL; }
