// The layout tree: linking and finding nodes, the widget factory, and the two configure passes
// that keep a subtree's widgets in step with its nodes.
#include "screens/layout/LayoutTree.h"

#include "engine/forms/Records.h"
#include "gui/app/Widget.h"
#include "gui/controls/TextLabel.h"
#include "gui/layout/AnimatedListContainer.h"
#include "gui/layout/HorizontalListContainer.h"
#include "gui/layout/ListContainer.h"
#include "gui/layout/PageContainer.h"
#include "gui/layout/ScrollPanel.h"
#include "gui/layout/TreeNodeContainer.h"
#include "gui/layout/VerticalListContainer.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/WidgetFactory.h"

namespace {

// ItemData can be null or the all-ones LAYOUT_NO_ITEM_DATA marker, and neither may be
// dereferenced, so a plain null test is not enough.
BOOLEAN HasItemData(const LAYOUT_NODE *Node) {
  return Node->ItemData != nullptr && Node->ItemData != LAYOUT_NO_ITEM_DATA;
}

BOOLEAN IsPageContainer(UINT32 Type) {
  return Type == LAYOUT_WIDGET_PAGE_CONTAINER || Type == LAYOUT_WIDGET_POPUP_PAGE || Type == LAYOUT_WIDGET_SETUP_PAGE;
}

// A new widget holds two references: the factory drops one, so that its window owns it.
template <typename T, typename... Args>
CItemControl *MakeWidget(CWindow *Parent, Args &&...Arguments) {
  T *Widget = PoolNew<T>(Parent, static_cast<Args &&>(Arguments)...);
  if (Widget == nullptr) {
    return nullptr;
  }
  Widget->Release();
  return Widget;
}

// Tests each child before its descendants, and those before the next sibling, so with duplicate
// ids the first in that order wins. If child A has a child B with id 7 and A's sibling C also has
// id 7, a search for 7 returns B.
LAYOUT_NODE *FindByIdBelow(LAYOUT_NODE *Node, UINT32 Id) {
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (Child->Id == Id) {
      return Child;
    }
    LAYOUT_NODE *Found = FindByIdBelow(Child, Id);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Clears pointers only and releases nothing. Node's own Widget is left to the caller, and
// PlainWindow pointers are not touched.
VOID ForgetWidgets(LAYOUT_NODE *Node) {
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    Child->Widget = nullptr;
    ForgetWidgets(Child);
  }
}

// Widget types a static item may take the focus with.
BOOLEAN IsFocusableStaticType(UINT32 Type) {
  switch (Type) {
    case LAYOUT_WIDGET_BUTTON:
    case LAYOUT_WIDGET_TOGGLE_SWITCH:
    case LAYOUT_WIDGET_LIST_BOX:
    case LAYOUT_WIDGET_EDIT_BOX:
    case LAYOUT_WIDGET_COMBO_BOX:
    case LAYOUT_WIDGET_VALUE_LABEL:
    case LAYOUT_WIDGET_CLOCK_DISPLAY:
    case LAYOUT_WIDGET_IMAGE_BUTTON:
    case LAYOUT_WIDGET_LABEL_WITH_BUTTON:
    case LAYOUT_WIDGET_TREE_NODE:
      return TRUE;
    default:
      return FALSE;
  }
}

// Engine item kinds and the control types they look at.
constexpr UINT32 kKindPrompt = 0x10000;
constexpr UINT32 kKindHelp = 0x10001;
constexpr UINT32 kKindValue = 0x10002;
constexpr UINT32 kKindItemRow = 0x40001;
constexpr UINT32 kKindStaticNoFocusA = 0x10017;
constexpr UINT32 kKindStaticNoFocusB = 0x10026;

BOOLEAN IsFocusableEngineItem(const LAYOUT_ITEM_DATA *Data) {
  // KindData holds a CONTROL_INFO for engine items only, so the caller checks Source before coming
  // here.
  const auto *Control = static_cast<const CONTROL_INFO *>(Data->KindData);
  BOOLEAN ReadOnly = Control != nullptr && (Control->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0;
  UINT16 Type = Control != nullptr ? static_cast<UINT16>(Control->ControlType & CONTROL_TYPE_MASK) : 0;
  switch (Data->Kind) {
    case kKindPrompt:
      // A prompt takes the focus only for these three control types, and only while the control is
      // not read-only.
      return Control != nullptr && !ReadOnly &&
             (Type == CONTROL_TYPE_SUBMENU || Type == CONTROL_TYPE_PASSWORD || Type == CONTROL_TYPE_INTERACTIVE_TEXT);
    case kKindHelp:
      return FALSE;
    case kKindValue:
      // Interactive text is excluded here because its prompt takes the focus instead. The other
      // excluded types never get it through their value.
      return Control != nullptr && !ReadOnly && Type != CONTROL_TYPE_TEXT && Type != CONTROL_TYPE_DATE &&
             Type != CONTROL_TYPE_TIME && Type != CONTROL_TYPE_LABEL && Type != CONTROL_TYPE_INTERACTIVE_TEXT;
    case kKindItemRow:
      // A row is focusable whatever its control says, even when it has no control or a read-only
      // one.
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

//
// Links.
//

VOID AppendLayoutChild(LAYOUT_NODE *Parent, LAYOUT_NODE *Child) {
  // Appending at the tail keeps siblings in the order of the calls, which is also the order in
  // which the tree walks create and configure their widgets.
  if (Parent == nullptr || Child == nullptr) {
    return;
  }
  if (Parent->FirstChild == nullptr) {
    Parent->FirstChild = Child;
  } else {
    LAYOUT_NODE *Last = Parent->FirstChild;
    while (Last->NextSibling != nullptr) {
      Last = Last->NextSibling;
    }
    // Child becomes the new tail, so a link left from an earlier list must not survive: the walks
    // over NextSibling stop only at null.
    Child->NextSibling = nullptr;
    Child->PrevSibling = Last;
    Last->NextSibling = Child;
  }
  Child->Parent = Parent;
}

VOID RemoveLayoutChild(LAYOUT_NODE *Parent, LAYOUT_NODE *Child) {
  if (Parent == nullptr || Child == nullptr || Parent->FirstChild == nullptr) {
    return;
  }
  // Membership is proved by walking the list before any link is changed, so a node of another
  // parent is left alone.
  LAYOUT_NODE *Each = Parent->FirstChild;
  while (Each != nullptr && Each != Child) {
    Each = Each->NextSibling;
  }
  if (Each == nullptr) {
    return;  // Not a child: nothing changes.
  }
  if (Child->PrevSibling != nullptr) {
    Child->PrevSibling->NextSibling = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PrevSibling = Child->PrevSibling;
  }
  // For children A, B, C, removing A makes B the first child; removing an only child leaves
  // FirstChild null. Child's own links and Parent pointer are not reset.
  if (Parent->FirstChild == Child) {
    Parent->FirstChild = Child->PrevSibling != nullptr ? Child->PrevSibling : Child->NextSibling;
  }
}

LAYOUT_NODE *FindLayoutNodeById(LAYOUT_NODE *Root, UINT32 Id) {
  return Root != nullptr ? FindByIdBelow(Root, Id) : nullptr;
}

LAYOUT_NODE *FindLayoutNodeByItemData(VOID *ItemData, LAYOUT_NODE *Root) {
  if (Root == nullptr) {
    return nullptr;
  }
  // Compares addresses, not contents. Containers may share LAYOUT_NO_ITEM_DATA, so searching for
  // that marker gives just the first such node.
  if (Root->ItemData == ItemData) {
    return Root;
  }
  for (LAYOUT_NODE *Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    LAYOUT_NODE *Found = FindLayoutNodeByItemData(ItemData, Child);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

//
// Widgets.
//

CWindow *LayoutNodeWindow(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  if (Node->PlainWindow != nullptr) {
    return Node->PlainWindow;
  }
  return Node->Widget != nullptr ? Node->Widget->GetWindow() : nullptr;
}

// Only makes the widget; storing it in Node->Widget is up to the caller. Null can also mean that
// the allocation failed.
CItemControl *CreateGuiItemWidget(LAYOUT_NODE *Node, CWindow *Parent) {
  if (Node == nullptr) {
    return nullptr;
  }
  switch (Node->WidgetType) {
    case LAYOUT_WIDGET_TEXT_LABEL:
      return MakeWidget<CTextLabel>(Parent);
    case LAYOUT_WIDGET_VALUE_LABEL:
      return MakeWidget<CFactoryValueLabel>(Parent);
    case LAYOUT_WIDGET_PAGE_CONTAINER:
      return MakeWidget<CPageContainer>(Parent);
    case LAYOUT_WIDGET_VERTICAL_LIST:
      return MakeWidget<CVerticalListContainer>(Parent);
    case LAYOUT_WIDGET_HORIZONTAL_LIST:
      return MakeWidget<CHorizontalListContainer>(Parent);
    case LAYOUT_WIDGET_SCROLL_PANEL:
      return MakeWidget<CScrollPanel>(Parent);
    case LAYOUT_WIDGET_ANIMATED_LIST:
      return MakeWidget<CAnimatedListContainer>(Parent);
    case LAYOUT_WIDGET_LIST_CONTAINER:
      return MakeWidget<CListContainer>(Parent);
    case LAYOUT_WIDGET_SCROLL_LIST:
      return MakeWidget<CScrollListContainer>(Parent);
    case LAYOUT_WIDGET_TREE_NODE:
      return MakeWidget<CTreeNodeContainer>(Parent);
    case LAYOUT_WIDGET_POPUP_PAGE:
      return MakeWidget<CPopupPageContainer>(Parent);
    case LAYOUT_WIDGET_SETUP_PAGE:
      return MakeWidget<CNovuSetupPageContainer>(Parent);
    default:
      // The widgets of their own folder (buttons, boxes, editors, images, gauges).
      return CreateWidgetOfType(Node->WidgetType, Parent);
  }
}

VOID CreateLayoutWidgets(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  CWindow *Parent = nullptr;
  // A node without a parent is a page root: its widget goes under the root widget's window, where
  // FindPageWindow later looks for it among the children.
  if (Node->Parent == nullptr) {
    CRootWidget *Root = GetRootWidget();
    Parent = Root != nullptr ? Root->GetWindow() : nullptr;
  } else if (Node->Parent->WidgetType == LAYOUT_WIDGET_PLAIN_WINDOW) {
    Parent = Node->Parent->PlainWindow;
  } else if (Node->Parent->Widget != nullptr) {
    // Children go into the parent widget's content window, which the widget supplies separately
    // from its own GetWindow.
    Parent = Node->Parent->Widget->GetContentWindow();
  }
  if (Node->WidgetType == LAYOUT_WIDGET_PLAIN_WINDOW) {
    // An existing window or widget is kept, so calling this again on a partly built subtree fills
    // only the gaps.
    if (Node->PlainWindow == nullptr) {
      CWindow *Window = PoolNew<CWindow>(nullptr);
      CRootWidget *Root = GetRootWidget();
      if (Window != nullptr && Root != nullptr) {
        Window->SetWidth(Root->ScreenWidth);
        Window->SetHeight(Root->ScreenHeight);
      }
      Node->PlainWindow = Window;  // Keeps its creation reference.
    }
  } else if (Node->Widget == nullptr) {
    Node->Widget = CreateGuiItemWidget(Node, Parent);
  }
  if (Node->Widget != nullptr && IsPageContainer(Node->WidgetType) && Node->Widget->GetWindow() != nullptr) {
    // The id is the low 32 bits of the item data address: 0x123456780 gives 0x23456780.
    // FindPageWindow computes the same value to recognise the page, so the two expressions must
    // change together.
    Node->Widget->GetWindow()->SetId(static_cast<INT32>(reinterpret_cast<UINTN>(Node->ItemData) & 0xFFFFFFFFu));
  }
  // The children come last because each one reads its parent window from this node's Widget or
  // PlainWindow, set above.
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    CreateLayoutWidgets(Child);
  }
}

VOID ConfigureLayoutWidgets(LAYOUT_NODE *Node, UINTN Pass) {
  if (Node == nullptr) {
    return;
  }
  // A plain window node has no widget to configure, but its children are still visited.
  if (Node->WidgetType != LAYOUT_WIDGET_PLAIN_WINDOW) {
    // Any pass other than 1 rebinds. A rebuild in RefreshLayoutTree runs pass 1 and then pass 2,
    // while the first show of a page runs pass 1 and leaves rebinding to the nodes' dirty levels.
    if (Pass == 1) {
      AttachLayoutWidget(Node);
    } else {
      RebindLayoutWidget(Node);
    }
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ConfigureLayoutWidgets(Child, Pass);
  }
}

VOID DetachLayoutWidgets(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  // Only the top window is unlinked; the windows of the descendants hang below it and go with it.
  CWindow *Window = Node->Widget != nullptr ? Node->Widget->GetWindow() : nullptr;
  if (Window != nullptr && Window->GetParent() != nullptr) {
    Window->GetParent()->RemoveChild(Window);  // Drops the parent's reference.
  }
  // Removal may have dropped the last reference, so no pointer into the subtree may be kept. Null
  // also makes CreateLayoutWidgets build new widgets, as it skips nodes that still have one.
  Node->Widget = nullptr;
  ForgetWidgets(Node);
}

VOID AttachLayoutWidget(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->Widget == nullptr) {
    return;
  }
  Node->Widget->SetUserData(Node->ItemData);
  if (Node->Attributes != nullptr) {
    Node->Widget->ApplyItemAttributes(Node->Attributes);
  }
  // Text labels of engine items get the event callback even when WantsEvents is not 1. HasItemData
  // comes first because Source is read through the pointer.
  BOOLEAN EngineLabel = HasItemData(Node) && Node->ItemData->Source == LAYOUT_SOURCE_ENGINE &&
                        Node->WidgetType == LAYOUT_WIDGET_TEXT_LABEL;
  if (Node->WantsEvents == 1 || EngineLabel) {
    Node->Widget->SetEventCallback(OnGuiItemEvent);
  }
}

VOID RebindLayoutWidget(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->Widget == nullptr) {
    return;
  }
  // With storage kind 0 the widget's storage data is left as it is; only value, focusability and
  // state are renewed.
  if (Node->StorageKind != 0) {
    VOID *Data = BuildItemStorageData(Node);
    Node->Widget->SetStorageKind(Node->StorageKind);
    Node->Widget->SetItemData(Data);  // The widget owns it and frees the previous one.
  }
  RefreshItemValue(Node);
  // Runs before ApplyItemState, which ends with RegisterFocus, so that the new focusable flag is
  // already set by then.
  ApplyItemFocusable(Node);
  ApplyItemState(Node);
}

VOID RefreshItemValue(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->ValueKind == 0 || Node->Widget == nullptr) {
    return;
  }
  // Stays null for a node without item data, so that null is bound rather than the previous value
  // left in place. Size is needed only for the call.
  VOID *Value = nullptr;
  UINT32 Size = 0;
  if (HasItemData(Node)) {
    GetItemValue(Node->ItemData, &Value, &Size);
  }
  Node->Widget->SetValueKind(Node->ValueKind);
  Node->Widget->BindItemValue(Value);
}

VOID ApplyItemState(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->Widget == nullptr) {
    return;
  }
  // A node without item data has no condition to evaluate and is shown in the normal state.
  ITEM_STATE State = ITEM_STATE_NORMAL;
  if (HasItemData(Node)) {
    State = EvaluateItemState(Node->ItemData);
    // The state is also kept in the item data, narrowed to a byte, so it can be read later without
    // evaluating the condition again.
    Node->ItemData->State = static_cast<UINT8>(State);
  }
  Node->Widget->SetItemState(State);
  Node->Widget->RegisterFocus();
}

VOID ApplyItemFocusable(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->Widget == nullptr) {
    return;
  }
  // Nodes without item data, and items of any source other than the two below, stay unfocusable.
  BOOLEAN Focusable = FALSE;
  if (HasItemData(Node)) {
    const LAYOUT_ITEM_DATA *Data = Node->ItemData;
    if (Data->Source == LAYOUT_SOURCE_STATIC) {
      // Both the widget type and the kind must allow it: a static button is focusable, but not
      // with kind 0x10017 or 0x10026.
      Focusable = IsFocusableStaticType(Node->WidgetType) && Data->Kind != kKindStaticNoFocusA &&
                  Data->Kind != kKindStaticNoFocusB;
    } else if (Data->Source == LAYOUT_SOURCE_ENGINE) {
      Focusable = IsFocusableEngineItem(Data);
    }
  }
  // Set on every call, FALSE included, so an item whose control has become read-only loses a flag
  // it had before.
  Node->Widget->SetFocusable(Focusable);
}
