// The tree node container.
#include "gui/layout/TreeNodeContainer.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/ValueText.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "gui/layout/VerticalListContainer.h"
#include "gui/resources/ImageManager.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

namespace {

// Implements one node of a tree: a header text followed by child nodes, stacked in a content
// window that can be expanded and collapsed. Nodes find each other by walking the window tree and
// checking class tags, which yields the parent, the enclosing list and the previous or next shown
// node. Arrow and page keys move the focus along that order, and gaining the focus scrolls the
// enclosing list until the header is in view. The item state decides whether a node may be shown
// at all, while expanding a parent decides whether it is shown now. Both use the same window
// flags, so HiddenByState records which of the two hid it.
VOID TreeContentResized(VOID *Owner, CWindow *Window) { static_cast<CTreeNodeContainer *>(Owner)->OnHeightChanged(); }

// The class tag is tested before the cast, so a window without a widget, or with another kind of
// widget such as the header text, gives null.
CTreeNodeContainer *TreeNodeOf(CWindow *Window) {
  if (Window == nullptr) return nullptr;
  CWidget *Widget = Window->GetWidget();
  if (Widget == nullptr || !Widget->IsKindOf(kClassTreeNodeContainer)) return nullptr;
  return static_cast<CTreeNodeContainer *>(Widget);
}

// The last shown node from Start backwards (Start included), descending into expanded nodes.
CTreeNodeContainer *LastShownFrom(CWindow *Start) {
  for (CWindow *Window = Start; Window != nullptr; Window = Window->GetPrevSibling()) {
    CTreeNodeContainer *Node = ShownTreeNode(Window);
    if (Node == nullptr) continue;
    // A collapsed node's children are hidden without HiddenByState being set, so ShownTreeNode
    // alone may still accept them. The walk must test the expanded state before it descends.
    if (Node->Expanded && Node->Expandable && Node->HasChildNodes() && Node->ContentWindow != nullptr) {
      // The recursion finds the deepest last node: if A is expanded and holds A1 and A2, starting
      // at A gives A2. When all of its child nodes are hidden by state, the result falls back to
      // A.
      CTreeNodeContainer *Inner = LastShownFrom(Node->ContentWindow->GetLastChild());
      if (Inner != nullptr) return Inner;
    }
    return Node;
  }
  return nullptr;
}

CTreeNodeContainer *FirstShownFrom(CWindow *Start) {
  for (CWindow *Window = Start; Window != nullptr; Window = Window->GetNextSibling()) {
    CTreeNodeContainer *Node = ShownTreeNode(Window);
    if (Node != nullptr) return Node;
  }
  return nullptr;
}

// Copies no more than Width bytes and no more than the entry holds, into a zeroed number. A 1-byte
// entry read with width 2 is therefore zero-extended, and a longer entry is cut to its first
// bytes.
UINT32 ReadAttribute(const LAYOUT_ATTRIBUTE *Entry, UINT16 Width) {
  UINT32 Number = 0;
  CopyMem(&Number, Entry->Value, Entry->Length < Width ? Entry->Length : Width);
  return Number;
}

}  // namespace

// Answers for the node itself only: zero height or a hiding state rules it out, but a collapsed
// ancestor is not looked for.
CTreeNodeContainer *ShownTreeNode(CWindow *Window) {
  CTreeNodeContainer *Node = TreeNodeOf(Window);
  if (Node == nullptr || Window->GetHeight() == 0 || Node->HiddenByState) return nullptr;
  return Node;
}

CTreeNodeContainer::CTreeNodeContainer(CWindow *Parent)
    : CItemControl(Parent), ContentWindow(nullptr), Layout(nullptr), ContentHeightSeen(-1), ValueText(nullptr),
      HeaderText(nullptr), Expandable(0), Expanded(0), LastIcon(nullptr), CollapsedIconId(0), ExpandedIconId(0),
      UnusedIconId(0), ButtonIconId(0), ButtonHoverIconId(0), HiddenByState(0), PointerOnButton(0),
      mResizeDelegate(nullptr) {
  // TreeNodeOf recognises nodes by this tag. Without it, parent lookup, navigation and expanding
  // would all pass over this node.
  SetClassTag(kClassTreeNodeContainer);
  if (InnerWindow == nullptr) return;
  ContentWindow = PoolNew<CWindow>(InnerWindow);
  if (ContentWindow == nullptr) return;
  // The header and the child nodes lie one below the other.
  ContentWindow->SetChildAxis(WINDOW_AXIS_VERTICAL);
  Layout = PoolNew<CTreeLayout>();
  if (Layout != nullptr) AttachLayoutManager(ContentWindow, Layout, nullptr);
  // The header is the content window's first child, so the layout stacks it first.
  HeaderText = PoolNew<CText>(ContentWindow);
  if (HeaderText == nullptr) return;
  // The default text size, scaled to the screen: a vertical scale of 1.5 gives 30. A nonzero
  // Attribute310 replaces it later.
  HeaderText->TextSize = static_cast<INT32>(20 * gLayoutScaleY);
  CWindow *Header = HeaderText->GetWindow();
  if (Header != nullptr) {
    Header->SetColor(0xFFFFFFFF);
    Header->SetFitWidth(1);
    Header->SetHeight(TREE_HEADER_HEIGHT);
  }
}

CTreeNodeContainer::~CTreeNodeContainer() {
  DropWindowDelegate(&mResizeDelegate, FALSE);
  if (HeaderText != nullptr) {
    // The header's font key names this node's font GUID, freed by the base destructor.
    HeaderText->FontKey = nullptr;
    // The header only borrows the string that ValueText owns and that is freed below, so its
    // pointer is cleared before it is released.
    HeaderText->Text = nullptr;
    HeaderText->Release();
    HeaderText = nullptr;
  }
  FreePoolAndClear(&ValueText);
}

//
// Attributes, value and state.
//
VOID CTreeNodeContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // The base class goes first, because the steps after the loop use the base fields FontGuid,
  // Attribute310 and LayoutValues.
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr || InnerWindow == nullptr || ContentWindow == nullptr) return;
  CWindow *Header = HeaderText != nullptr ? HeaderText->GetWindow() : nullptr;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case TREE_ATTRIBUTE_TEXT_HALIGN:
        if (Header != nullptr) Header->SetHorizontalAlign(static_cast<INT32>(ReadAttribute(Entry, 1)));
        break;
      case TREE_ATTRIBUTE_TEXT_VALIGN:
        if (Header != nullptr) Header->SetVerticalAlign(static_cast<INT32>(ReadAttribute(Entry, 1)));
        break;
      case TREE_ATTRIBUTE_TEXT_FIT:
        if (Header != nullptr) Header->SetFitToContent(ReadAttribute(Entry, 1) != 0);
        break;
      case TREE_ATTRIBUTE_TEXT_X:
        if (Header != nullptr) Header->SetX(static_cast<INT32>(ReadAttribute(Entry, 4)));
        break;
      case TREE_ATTRIBUTE_EXPANDABLE:
        Expandable = ReadAttribute(Entry, 1) != 0;
        break;
      case TREE_ATTRIBUTE_EXPANDED_ICON:
        ExpandedIconId = static_cast<UINT16>(ReadAttribute(Entry, 2));
        break;
      case TREE_ATTRIBUTE_COLLAPSED_ICON:
        CollapsedIconId = static_cast<UINT16>(ReadAttribute(Entry, 2));
        break;
      case TREE_ATTRIBUTE_UNUSED_ICON:
        UnusedIconId = static_cast<UINT16>(ReadAttribute(Entry, 2));
        break;
      case TREE_ATTRIBUTE_BUTTON_ICON:
        ButtonIconId = static_cast<UINT16>(ReadAttribute(Entry, 2));
        break;
      case TREE_ATTRIBUTE_BUTTON_HOVER_ICON:
        ButtonHoverIconId = static_cast<UINT16>(ReadAttribute(Entry, 2));
        break;
      default:
        break;
    }
  }
  if (HeaderText != nullptr) {
    // The header takes the pointer, not a copy, so it depends on this node's GUID until the
    // destructor clears it.
    HeaderText->FontKey = FontGuid;
    // Zero means that no size was given, and the header keeps the one it has.
    if (Attribute310 != 0) {
      HeaderText->TextSize = static_cast<INT32>(Attribute310);
      if (Header != nullptr) Header->SetHeight(TREE_HEADER_HEIGHT);
    }
  }
  if (Layout != nullptr) {
    ApplyLayoutValues(Layout, LayoutValues);
    Layout->OnWindowResized(ContentWindow);
  }
  if (Window->GetFitHeight()) {
    ContentWindow->SetFitHeight(1);
    // Registers once even if attributes are applied again; from then on each content resize refits
    // the node through OnHeightChanged.
    if (mResizeDelegate == nullptr) {
      mResizeDelegate = RegisterWindowDelegate(ContentWindow, LIST_RESIZE_MASK, this, TreeContentResized);
    }
    OnHeightChanged();
  } else {
    // Without fit-to-height the dependency runs the other way: the inner and content windows take
    // the height that the node's window already has.
    InnerWindow->SetHeight(Window->GetHeight());
    ContentWindow->SetHeight(Window->GetHeight());
  }
}

VOID CTreeNodeContainer::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  CHAR16 *Text = nullptr;
  ValueToText(this, Value, &Text, ValueKind, 0);
  // The header keeps the caller's string: the new one is in place before the old one goes.
  if (HeaderText != nullptr) HeaderText->SetText(Text);
  FreePoolAndClear(&ValueText);
  // The node owns the converted string until the next binding or its destruction, even when there
  // is no header to show it.
  ValueText = Text;
}

VOID CTreeNodeContainer::SetItemState(ITEM_STATE State) {
  CItemControl::SetItemState(State);
  if (Window == nullptr) return;
  // ParentNode walks the window's ancestors, so the result depends on the node already being in
  // its place in the tree. Only a normal node without a parent node is shown straight away.
  if (State == ITEM_STATE_NORMAL && ParentNode() == nullptr) {
    Window->SetVisible(1);
    Window->SetPointerTarget(1);
    Window->SetQuietRefit(0);
    HiddenByState = 0;
  } else {
    // A node inside another node starts hidden: its parent shows it when it expands.
    Window->SetVisible(0);
    Window->SetPointerTarget(0);
    Window->SetQuietRefit(1);
    // A nested node in the normal state gets 0 here although it is hidden now, so that
    // ShowChildren can reveal it. In any other state it gets 1 and stays hidden when its parent
    // expands.
    HiddenByState = State != ITEM_STATE_NORMAL;
  }
  Expanded = 0;
}

//
// Sizes.
//
VOID CTreeNodeContainer::OnWidthChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  CWindow *Parent = Window->GetParent();
  // With a parent window this replaces the width set above, so the node's own width counts only
  // when it has no parent. The content window then follows whichever result stands.
  if (Parent != nullptr) InnerWindow->SetWidth(Parent->GetWidth() - TREE_INDENT);
  if (ContentWindow != nullptr) ContentWindow->SetWidth(InnerWindow->GetWidth());
  InSizeHook = 0;
}

// Shares InSizeHook with OnWidthChanged, so a height change that arrives while either hook is
// running is ignored.
VOID CTreeNodeContainer::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || ContentWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  FitContentHeight(this, ContentWindow, Layout != nullptr ? Layout->ContentExtent : -1, &ContentHeightSeen);
  InSizeHook = 0;
}

//
// Expanding and the button.
//
VOID CTreeNodeContainer::ShowChildren(BOOLEAN Show) {
  if (ContentWindow == nullptr) return;
  CWindow *Header = ContentWindow->GetFirstChild();
  if (Header == nullptr) return;
  // Starts after the header, which stays visible in a collapsed node. Only direct children are
  // switched; a child keeps its own Expanded flag, so a subtree that was open is still marked open
  // when its parent expands again.
  for (CWindow *Child = Header->GetNextSibling(); Child != nullptr; Child = Child->GetNextSibling()) {
    CTreeNodeContainer *Node = TreeNodeOf(Child);
    // Nodes hidden by their state are left alone in both directions, otherwise expanding would
    // reveal a disabled or hidden item.
    if (Node != nullptr && Node->HiddenByState) continue;
    Child->SetPointerTarget(Show ? 1 : 0);
    Child->SetQuietRefit(Show ? 0 : 1);
    Child->SetVisible(Show ? 1 : 0);
  }
}

VOID CTreeNodeContainer::Expand() {
  ShowChildren(TRUE);
  // The flag is set even on a node that is not expandable, so code that reads it has to test
  // Expandable too, as the walks and Draw do.
  Expanded = 1;
}

VOID CTreeNodeContainer::Collapse() {
  ShowChildren(FALSE);
  Expanded = 0;
}

VOID CTreeNodeContainer::FireButton() {
  UINTN Data = reinterpret_cast<UINTN>(UserData);
  // User data of zero or all ones counts as no target, and the event is dropped.
  if (EventCallback == nullptr || Data == 0 || Data == ~static_cast<UINTN>(0)) return;
  if (Window == nullptr || !Window->GetFocusable()) return;
  // The callback receives the address of this local, which is valid only until the call returns.
  UINT64 Zero = 0;
  ITEM_EVENT Record[1] = {ITEM_EVENT_ACTIVATE};
  EventCallback(UserData, Record, &Zero, 0);
}

//
// Drawing.
//
VOID CTreeNodeContainer::Draw(SkCanvas *Canvas) {
  DrawItemControl(Canvas);
  if (Canvas == nullptr || InnerWindow == nullptr) return;
  INT32 InnerWidth = InnerWindow->GetWidth();
  // Focus wins over hover, and the strip covers only the header's height, so the child nodes of an
  // expanded node are not tinted.
  UINT32 Highlight = Focused ? TREE_HIGHLIGHT_FOCUSED : (Hovered ? TREE_HIGHLIGHT_HOVERED : 0);
  if (Highlight != 0) {
    SkPaint Paint;
    Paint.setColor(Highlight);
    Canvas->drawRect(SkRect::MakeLTRB(0, 0, static_cast<SkScalar>(InnerWidth), TREE_HEADER_HEIGHT), Paint);
  }
  const EFI_GUID *Guid = StateImages[ITEM_VISUAL_NORMAL].Guid;
  // All icons are looked up under the normal state image's GUID, so without it there is nothing
  // more to draw.
  if (Guid == nullptr) return;
  // The button shows only under the pointer, and only when both of its images are set, since
  // moving on and off it switches between them.
  if (Hovered && ButtonIconId != 0 && ButtonHoverIconId != 0) {
    UINT16 Id = PointerOnButton ? ButtonHoverIconId : ButtonIconId;
    LastIcon = LoadImageByGuidAndId(GetPlaceholderImage(), Guid, Id);
    if (LastIcon != nullptr) {
      // Right-aligned with a gap of 5: an inner width of 300 and an icon 16 wide give X = 279.
      // Half the icon's height is taken off to centre it on the header line.
      Canvas->drawBitmap(*LastIcon, static_cast<SkScalar>(InnerWidth - LastIcon->width() - 5),
                         static_cast<SkScalar>(TREE_ICON_CENTRE_Y - LastIcon->height() / 2));
    }
  }
  if (Expandable) {
    UINT16 Id = Expanded ? ExpandedIconId : CollapsedIconId;
    if (Id == 0) return;
    LastIcon = LoadImageByGuidAndId(GetPlaceholderImage(), Guid, Id);
    if (LastIcon != nullptr) {
      Canvas->drawBitmap(*LastIcon, 0, static_cast<SkScalar>(TREE_ICON_CENTRE_Y - LastIcon->height() / 2));
    }
  }
}

//
// Pointer.
//
BOOLEAN CTreeNodeContainer::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // The left strip belongs to the expand icon at any height. A click there is consumed even if the
  // node cannot expand, so it never reaches the button test.
  if (X <= TREE_INDENT) {
    if (Expandable) {
      if (Expanded) {
        Collapse();
      } else {
        Expand();
      }
      if (Window != nullptr) Window->Invalidate();
    }
    return TRUE;
  }
  INT32 InnerWidth = InnerWindow != nullptr ? InnerWindow->GetWidth() : 0;
  // The button's click area is a square as wide as the header is high, at the header's right end;
  // clicks lower down, over child nodes, do not count.
  if (X > InnerWidth - TREE_HEADER_HEIGHT && X <= InnerWidth && Y >= 1 && Y <= TREE_HEADER_HEIGHT &&
      EventCallback != nullptr) {
    FireButton();
  }
  return TRUE;
}

BOOLEAN CTreeNodeContainer::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState == ITEM_STATE_DISABLED || ItemState == ITEM_STATE_HIDDEN) return TRUE;
  INT32 InnerWidth = InnerWindow != nullptr ? InnerWindow->GetWidth() : 0;
  // With an inner width of 300 this is X from 286 to 295 and Y from 7 to 21.
  UINT8 OnButton = X > InnerWidth - 15 && X <= InnerWidth - 5 && Y >= 7 && Y <= 21;
  if (OnButton != PointerOnButton) {
    PointerOnButton = OnButton;
  } else if (Hovered) {
    return TRUE;
  }
  (VOID) OnItemHover();
  if (Window != nullptr) Window->Invalidate();
  return TRUE;
}

BOOLEAN CTreeNodeContainer::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState == ITEM_STATE_DISABLED || ItemState == ITEM_STATE_HIDDEN) return TRUE;
  // Cleared so that the next entry does not start with the button's hover image.
  PointerOnButton = 0;
  (VOID) OnItemLeave();
  if (Window != nullptr) Window->Invalidate();
  return TRUE;
}

//
// Focus.
//
CTreeNodeContainer *CTreeNodeContainer::ParentNode() {
  for (CWindow *Ancestor = Window != nullptr ? Window->GetParent() : nullptr; Ancestor != nullptr;
       Ancestor = Ancestor->GetParent()) {
    // The direct parents are plain inner and content windows, so the walk continues until a window
    // belongs to a tree node. A top-level node gets null.
    CTreeNodeContainer *Node = TreeNodeOf(Ancestor);
    if (Node != nullptr) return Node;
  }
  return nullptr;
}

// Passes through any number of parent nodes on the way up. A node outside a vertical list gets
// null, and the callers then leave out the scrolling.
CVerticalListContainer *CTreeNodeContainer::EnclosingList() {
  for (CWindow *Ancestor = Window != nullptr ? Window->GetParent() : nullptr; Ancestor != nullptr;
       Ancestor = Ancestor->GetParent()) {
    CWidget *Widget = Ancestor->GetWidget();
    if (Widget != nullptr && Widget->IsKindOf(kClassVerticalListContainer)) {
      return static_cast<CVerticalListContainer *>(Widget);
    }
  }
  return nullptr;
}

// Counts nodes that are hidden by their state as well, so a caller can get TRUE here and still
// find no shown child.
BOOLEAN CTreeNodeContainer::HasChildNodes() {
  if (ContentWindow == nullptr) return FALSE;
  for (CWindow *Child = ContentWindow->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (TreeNodeOf(Child) != nullptr) return TRUE;
  }
  return FALSE;
}

CTreeNodeContainer *CTreeNodeContainer::PreviousNode() {
  if (Window == nullptr) return nullptr;
  // Gives the reading order upwards. If A is expanded with A1 and A2 and is followed by B, then B
  // leads to A2, and A1, which has no earlier sibling, leads to its parent A.
  CTreeNodeContainer *Found = LastShownFrom(Window->GetPrevSibling());
  return Found != nullptr ? Found : ParentNode();
}

CTreeNodeContainer *CTreeNodeContainer::NextNode() {
  if (Window == nullptr) return nullptr;
  if (Expanded && Expandable && HasChildNodes()) {
    CTreeNodeContainer *Child = FirstShownFrom(ContentWindow->GetFirstChild());
    if (Child != nullptr) return Child;
  }
  // Climbs until some level has a later shown sibling: in the same tree A2 has none, so its parent
  // A is tried and yields B. From B the climb ends in null.
  for (CTreeNodeContainer *Node = this; Node != nullptr; Node = Node->ParentNode()) {
    CTreeNodeContainer *Sibling = FirstShownFrom(Node->Window->GetNextSibling());
    if (Sibling != nullptr) return Sibling;
  }
  return nullptr;
}

VOID CTreeNodeContainer::OnFocusIn() {
  OnItemFocusIn();
  CVerticalListContainer *List = EnclosingList();
  if (List != nullptr && List->ListWindow != nullptr && List->InnerWindow != nullptr && Window != nullptr) {
    CWindow *ListWindow = List->ListWindow;
    INT32 ViewTop = Top(List->InnerWindow);
    INT32 ViewBottom = Bottom(List->InnerWindow);
    INT32 NodeTop = Top(Window);
    // Only the header has to fit, not the whole expanded node. A header bottom at 330 with the
    // view ending at 300 moves the list up by 30; a node top at 80 with the view starting at 100
    // moves it down by 20.
    if (ViewBottom < NodeTop + TREE_HEADER_HEIGHT) {
      ListWindow->SetY(ListWindow->GetY() + ViewBottom - (NodeTop + TREE_HEADER_HEIGHT));
    } else if (NodeTop < ViewTop) {
      ListWindow->SetY(ListWindow->GetY() + ViewTop - NodeTop);
    }
  }
  if (Window != nullptr) Window->Invalidate();
}

VOID CTreeNodeContainer::OnFocusOut() {
  OnItemFocusOut();
  if (Window != nullptr) Window->Invalidate();
}

//
// Keys and events.
//
VOID CTreeNodeContainer::PageMove(BOOLEAN Down) {
  CVerticalListContainer *List = EnclosingList();
  if (List == nullptr || List->ListWindow == nullptr || List->InnerWindow == nullptr) return;
  CWindow *ListWindow = List->ListWindow;
  INT32 View = List->InnerWindow->GetHeight();
  INT32 StartY = ListWindow->GetY();
  INT32 Distance = 0;
  if (Down) {
    // What is still hidden below the view: a list 1000 high at Y = -300 in a view of 400 leaves
    // 300, less than a full page, so the target is Y = -600. With nothing left the focus stays
    // where it is.
    INT32 Rest = ListWindow->GetHeight() + StartY - View;
    if (Rest <= 0) return;
    Distance = Rest < View ? Rest : View;
  } else {
    INT32 Scrolled = -StartY;
    if (Scrolled <= 0) return;
    Distance = Scrolled < View ? Scrolled : View;
  }
  CTreeNodeContainer *Node = this;
  // The list is not moved directly. The focus steps from node to node, OnFocusIn scrolls as
  // needed, and the loop ends once the list has travelled the distance or the nodes run out.
  while (Down ? ListWindow->GetY() > StartY - Distance : ListWindow->GetY() < StartY + Distance) {
    CTreeNodeContainer *Step = Down ? Node->NextNode() : Node->PreviousNode();
    if (Step == nullptr) break;
    Focus(Step->Window);
    // Pending updates are carried out at each step, because the next pass reads the list's
    // position and OnFocusIn compares window positions.
    FlushDeferredUpdates(GetUpdateList());
    Node = Step;
  }
}

BOOLEAN CTreeNodeContainer::OnKey(KEY_ACTION Action) {
  switch (Action) {
    case KEY_ACTION_LEFT:
      // Only expandable nodes use Left and Right for themselves; others hand them to the base
      // item's key handling.
      if (!Expandable) return OnItemKey(Action);
      Collapse();
      if (Window != nullptr) Window->Invalidate();
      return TRUE;
    case KEY_ACTION_RIGHT:
      if (!Expandable) return OnItemKey(Action);
      Expand();
      if (Window != nullptr) Window->Invalidate();
      return TRUE;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN: {
      CTreeNodeContainer *Node = Action == KEY_ACTION_UP ? PreviousNode() : NextNode();
      // At the first or last node nothing moves, yet the key still counts as handled.
      if (Node != nullptr) Focus(Node->Window);
      return TRUE;
    }
    case KEY_ACTION_PAGE_UP:
      PageMove(FALSE);
      return TRUE;
    case KEY_ACTION_PAGE_DOWN:
      PageMove(TRUE);
      return TRUE;
    case KEY_ACTION_TAB:
      if (Window != nullptr) Window->PostEventToAncestors(GUI_EVENT_TAB);
      return TRUE;
    case KEY_ACTION_ENTER:
      if (EventCallback != nullptr) FireButton();
      return TRUE;
    default:
      return FALSE;
  }
}

VOID CTreeNodeContainer::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  switch (Event) {
    case GUI_EVENT_RELAYOUT:
      RelayoutParent(Window);
      return;
    case GUI_EVENT_UP:
    // Navigation events take the same path as key presses, so both move the focus by the same
    // order.
    case GUI_EVENT_DOWN:
      (VOID) OnKey(NavigationKey(Event));
      return;
    case GUI_EVENT_REVEAL_FOCUS:
    case GUI_EVENT_TAB:
      Window->PostEventToAncestors(Event);
      return;
    case GUI_EVENT_COLLAPSE:
    case GUI_EVENT_EXPAND: {
      CVerticalListContainer *List = EnclosingList();
      // When this node is the first visible one in its list, its window gets the focus call before
      // the children are shown or hidden.
      if (List != nullptr && List->ListWindow != nullptr && FirstVisible(List->ListWindow) == Window) {
        Window->OnFocusIn();
      }
      if (Event == GUI_EVENT_COLLAPSE) {
        Collapse();
      } else {
        Expand();
      }
      Window->Invalidate();
      return;
    }
    case GUI_EVENT_FOCUS_IN:
      // Must run while gFocusedWindow still names the window that was focused inside this node. If
      // it is one of the layout's items, its index is remembered; otherwise CurrentIndex stays as
      // it was.
      if (Layout != nullptr && Layout->Array.Items != nullptr) {
        for (UINT16 Index = 0; Index < Layout->Array.Count; Index++) {
          if (Layout->Array.Items[Index] == gFocusedWindow) {
            Layout->CurrentIndex = Index;
            break;
          }
        }
      }
      // The order matters: the old focus is saved as the link before it is overwritten, and the
      // event goes up last. A parent node that handles it then finds this window in gFocusedWindow
      // and links to it in turn.
      Window->SetLinkedWindow(gFocusedWindow);
      gFocusedWindow = Window;
      Window->PostEventToAncestors(GUI_EVENT_FOCUS_IN);
      return;
    // Other events, Left and Right among them, end here and are not passed to the ancestors.
    default:
      return;
  }
}
