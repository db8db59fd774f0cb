// The screens' page descriptions: layout nodes, the static layout and property tables they are
// built from, the attribute lists the widgets take, and the layout tree that turns nodes into the
// GUI toolkit's widgets and keeps the two in step.
#pragma once

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/Control.h"
#include "gui/controls/WidgetTypes.h"
#include "platform/Uefi/UefiBaseType.h"

class CWindow;

// Where an item's value comes from.
#define LAYOUT_SOURCE_ENGINE 0x1000  // Bound to an engine control.
#define LAYOUT_SOURCE_STATIC 0x1001  // A static item of a page.

// Refresh levels of a node (what the next refresh does with it).
#define LAYOUT_DIRTY_NONE 0
#define LAYOUT_DIRTY_REDRAW 2
#define LAYOUT_DIRTY_REBIND 4
#define LAYOUT_DIRTY_REBUILD 8

// The item data pointer of a static container node that has none.
#define LAYOUT_NO_ITEM_DATA (reinterpret_cast<LAYOUT_ITEM_DATA *>(~static_cast<UINTN>(0)))


#pragma pack(push, 1)
// One entry of a static layout table (laid out for a 1024 x 768 screen). A table has no
// terminator: its builder knows the count. The root comes first, children follow their parents.
struct LAYOUT_ITEM {
  ITEM_EVENT_CALLBACK Handler;  // Copied into the kind data; a handler makes the node want events.
  UINT16 StringId;              // In the driver's own package; 0 none.
  UINT16 Reserved;
  UINT32 ValueKind;             // What the widget shows; 0 nothing.
  UINT32 WidgetType;            // LAYOUT_WIDGET_*.
  UINT32 ParentLocalId;         // 0 for the table's root.
  UINT32 LocalId;
  UINT32 Id;                    // The node id: its property run and FindLayoutNodeById.
};
static_assert(sizeof(LAYOUT_ITEM) == 32);

// One entry of a property table: a node's properties are consecutive entries with its id, ended
// by an entry of that id with code 0; the table ends with an entry of node id 0.
struct LAYOUT_PROPERTY {
  UINT32 NodeId;
  UINT32 Code;       // An item attribute code.
  UINT8 Value[16];   // A number or colour in the first four bytes, a GUID, or 1, 2 or 8 bytes.
};
static_assert(sizeof(LAYOUT_PROPERTY) == 24);
#pragma pack(pop)

// The item behind a node; it is also its widget's user data, so that events come back with it.
struct LAYOUT_ITEM_DATA {
  UINT32 Source;           // LAYOUT_SOURCE_*.
  UINT32 Kind;             // What the item shows and how its events are handled.
  VOID *Options;           // The option list of an engine one-of item.
  VOID *KindData;          // Engine items: the CONTROL_INFO; static items: the kind's record.
  UINT8 State;             // ITEM_STATE_* last computed from the item's condition.
  VOID *Value;             // The value last read (bytes or UTF-16 text), owned.
  UINT32 ValueSize;
  UINT8 RefreshCountdown;
  UINT8 RefreshPeriod;
  ITEM_EVENT_CALLBACK FocusHandler;  // Item rows only: called with event 3.
  UINT64 PageFields[2];    // Kept for the page that builds the item.
};

// The kind data of a static item: its text and its handler.
struct LAYOUT_STATIC_KIND_DATA {
  UINT16 StringId;
  ITEM_EVENT_CALLBACK Handler;
};

struct LAYOUT_NODE {
  LAYOUT_ITEM_DATA *ItemData;   // LAYOUT_NO_ITEM_DATA for a static container without one.
  UINT32 ValueKind;             // Handed to the widget; 0: no value is bound.
  UINT32 StorageKind;           // Of the item data handed to the widget; 0 none.
  UINT32 WidgetType;            // LAYOUT_WIDGET_*.
  CItemControl *Widget;         // Made by CreateGuiItemWidget; none for a plain window.
  CWindow *PlainWindow;         // LAYOUT_WIDGET_PLAIN_WINDOW: the full-screen window without parent.
  LAYOUT_ATTRIBUTE *Attributes;
  UINT8 DirtyLevel;             // LAYOUT_DIRTY_*.
  UINT8 WantsEvents;            // 1: the screens' item handler is the widget's event callback.
  UINT32 Id;
  UINT32 LocalId;
  LAYOUT_NODE *Parent;
  LAYOUT_NODE *FirstChild;
  LAYOUT_NODE *NextSibling;
  LAYOUT_NODE *PrevSibling;
};

// A builder's map from local ids to the nodes of its array.
struct LAYOUT_ID_MAP_ENTRY {
  UINT32 LocalId;
  LAYOUT_NODE *Node;
};

//
// Tables and attributes.
//

/**
  Builds a static page from its layout table: one node and one item data a table entry (static
  source, kind by KindOf, string id and handler in a kind record), the nodes linked by parent local
  id in table order, and the property table applied.

  @param KindOf       The page's kind rule on an entry; null gives kind 0.
  @param StorageKind  Given to every node (0 none).
  @param Nodes        Receives the node array (the root is its first node).

  @retval EFI_OUT_OF_RESOURCES  Nothing is left allocated.
**/
typedef UINT32 (*LAYOUT_KIND_RULE)(const LAYOUT_ITEM *Entry);
EFI_STATUS BuildStaticLayoutPage(const LAYOUT_ITEM *Table, UINTN Count, const LAYOUT_PROPERTY *Properties,
                                 LAYOUT_KIND_RULE KindOf, UINT32 StorageKind, LAYOUT_NODE **Nodes);
/** Frees a page built by BuildStaticLayoutPage: item data, kind records, attributes, nodes. **/
VOID FreeStaticLayoutPage(LAYOUT_NODE **Nodes, UINTN Count);

/** Marks the subtree for a rebind and gives each node with a property run its attributes. **/
VOID ApplyLayoutProperties(LAYOUT_NODE *Root, const LAYOUT_PROPERTY *Properties);
/** Replaces *List by the attributes of the run that starts at First (scaled by the layout scale). **/
VOID BuildLayoutAttributes(LAYOUT_ATTRIBUTE **List, const LAYOUT_PROPERTY *First);
/** Appends an attribute with Length value bytes; nothing when memory is short. **/
VOID AppendLayoutAttribute(LAYOUT_ATTRIBUTE **List, UINT32 Code, UINT16 Length, const VOID *Value);
/** Frees the attributes from the head on while their code is not 0. **/
VOID FreeLayoutAttributes(LAYOUT_ATTRIBUTE **List);
/**
  Removes the entries with the listed local ids from a table, moving the rest down and zeroing
  the freed tail; *Count becomes the leading entries with a local id, plus one.

  @retval EFI_UNSUPPORTED  No table, or a count of 0.
**/
EFI_STATUS RemoveLayoutItems(LAYOUT_ITEM *Table, UINTN *Count, const UINT32 *LocalIds, UINTN IdCount);

//
// The tree.
//
VOID AppendLayoutChild(LAYOUT_NODE *Parent, LAYOUT_NODE *Child);
VOID RemoveLayoutChild(LAYOUT_NODE *Parent, LAYOUT_NODE *Child);
/** Pre-order search of Root's descendants (Root itself is not tested). **/
LAYOUT_NODE *FindLayoutNodeById(LAYOUT_NODE *Root, UINT32 Id);
/** Pre-order search of Root and its descendants. **/
LAYOUT_NODE *FindLayoutNodeByItemData(VOID *ItemData, LAYOUT_NODE *Root);

/** The node's widget made under Parent by its widget type; null for a type without a class. **/
CItemControl *CreateGuiItemWidget(LAYOUT_NODE *Node, CWindow *Parent);
/** Creates the missing widgets of a subtree, parents before children. **/
VOID CreateLayoutWidgets(LAYOUT_NODE *Node);
/** Pass 1 attaches user data, attributes and the event callback; pass 2 rebinds. **/
VOID ConfigureLayoutWidgets(LAYOUT_NODE *Node, UINTN Pass);
/** Takes a subtree's widgets out of the window tree and forgets every pointer to them. **/
VOID DetachLayoutWidgets(LAYOUT_NODE *Node);

VOID AttachLayoutWidget(LAYOUT_NODE *Node);
VOID RebindLayoutWidget(LAYOUT_NODE *Node);
VOID RefreshItemValue(LAYOUT_NODE *Node);
VOID ApplyItemState(LAYOUT_NODE *Node);
VOID ApplyItemFocusable(LAYOUT_NODE *Node);

/** The window of a node: the widget's own, or the plain window of a 1007 node. **/
CWindow *LayoutNodeWindow(LAYOUT_NODE *Node);

//
// What the tree uses of the item kinds and the refresh (their own code lands with the screens).
//
/** The screens' event handler of items. **/
UINTN OnGuiItemEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);
/** A new storage record of the node's item for its storage kind, or null. **/
VOID *BuildItemStorageData(LAYOUT_NODE *Node);
/** The item's value (owned by the item data) and its size. **/
VOID GetItemValue(LAYOUT_ITEM_DATA *ItemData, VOID **Value, UINT32 *Size);
/** The item's state from its condition. **/
ITEM_STATE EvaluateItemState(LAYOUT_ITEM_DATA *ItemData);
