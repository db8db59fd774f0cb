// The focus group: one list of focus nodes in registration order, the focused node, and the
// routing of key actions to the focused window, its ancestors or the active page.
#include "gui/input/FocusGroup.h"

#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

// Parent chains are walked at most this far, so that a broken chain cannot hold the loop.
constexpr INT32 kAncestorLimit = 256;

BOOLEAN BlockCountValid(CWindow **Windows, INT32 Count) {
  return Windows != nullptr && Count >= 1 && Count <= FOCUS_BLOCK_LIMIT;
}

}  // namespace

CFocusGroup::CFocusGroup()
    : LastNode(nullptr), FirstNode(nullptr), FocusedNode(nullptr), NodeCount(0), KeyListenerSlot(-1) {}

CFocusGroup::~CFocusGroup() { FreeAllNodes(); }

FOCUS_NODE *CFocusGroup::FindNode(CWindow *Window) {
  if (Window == nullptr) {
    return nullptr;
  }
  for (FOCUS_NODE *Node = FirstNode; Node != nullptr; Node = Node->Next) {
    if (Node->Window == Window) {
      return Node;
    }
  }
  return nullptr;
}

VOID CFocusGroup::Unlink(FOCUS_NODE *Node) {
  if (Node->Previous != nullptr) {
    Node->Previous->Next = Node->Next;
  } else {
    FirstNode = Node->Next;
  }
  if (Node->Next != nullptr) {
    Node->Next->Previous = Node->Previous;
  } else {
    LastNode = Node->Previous;
  }
  Node->Next = nullptr;
  Node->Previous = nullptr;
  NodeCount--;
}

// Links Node after Before, or at the start when Before is null.
VOID CFocusGroup::LinkAfter(FOCUS_NODE *Before, FOCUS_NODE *Node) {
  Node->Previous = Before;
  Node->Next = Before != nullptr ? Before->Next : FirstNode;
  if (Node->Next != nullptr) {
    Node->Next->Previous = Node;
  } else {
    LastNode = Node;
  }
  if (Before != nullptr) {
    Before->Next = Node;
  } else {
    FirstNode = Node;
  }
  NodeCount++;
}

VOID CFocusGroup::FreeAllNodes() {
  FOCUS_NODE *Node = FirstNode;
  while (Node != nullptr) {
    FOCUS_NODE *Next = Node->Next;
    FreePool(Node);
    Node = Next;
  }
  FirstNode = nullptr;
  LastNode = nullptr;
  FocusedNode = nullptr;
  NodeCount = 0;
}

VOID CFocusGroup::AddFocusable(CWindow *Window, BOOLEAN Enabled) {
  if (Window == nullptr) {
    return;
  }
  FOCUS_NODE *Node = FindNode(Window);
  if (Node != nullptr) {
    Node->Enabled = Enabled ? 1 : 0;
    return;
  }
  Node = static_cast<FOCUS_NODE *>(AllocateZeroPool(sizeof(FOCUS_NODE)));
  if (Node == nullptr) {
    return;
  }
  Node->Enabled = Enabled ? 1 : 0;
  Node->Window = Window;
  LinkAfter(LastNode, Node);
}

VOID CFocusGroup::FocusFirst() {
  for (FOCUS_NODE *Node = FirstNode; Node != nullptr; Node = Node->Next) {
    if (Node->Enabled) {
      SetFocus(Node->Window);
      return;
    }
  }
}

VOID CFocusGroup::SetFocus(CWindow *Window) {
  FOCUS_NODE *Node = FindNode(Window);
  if (Node == nullptr || !Node->Enabled) {
    return;
  }
  if (FocusedNode != nullptr) {
    CWindow *Old = FocusedNode->Window;
    FocusedNode = nullptr;
    Old->OnFocusOut();
  }
  // The focus-out handler may have changed the list: take the node again.
  Node = FindNode(Window);
  if (Node == nullptr || !Node->Enabled) {
    return;
  }
  FocusedNode = Node;
  Window->OnFocusIn();
}

VOID CFocusGroup::Blur(CWindow *Window) {
  if (Window == nullptr || FocusedNode == nullptr || FocusedNode->Window != Window) {
    return;
  }
  FocusedNode = nullptr;
  Window->OnFocusOut();
}

VOID CFocusGroup::ClearFocus() {
  CApplication *Application = PeekApplication();
  CWindow *Focused = FocusedWindow();
  FocusedNode = nullptr;
  if (Focused != nullptr && !(Application != nullptr && Application->MainExitFlag)) {
    Focused->OnFocusOut();
  }
  FreeAllNodes();
}

VOID CFocusGroup::EnsureFocus() {
  if (FocusedNode != nullptr && FocusedNode->Enabled) {
    return;
  }
  FocusFirst();
}

BOOLEAN CFocusGroup::QueryFocus(INT32 Kind, CWindow **Window) {
  if (Window == nullptr) {
    return FALSE;
  }
  FOCUS_NODE *Found = nullptr;
  switch (Kind) {
    case FOCUS_QUERY_PREVIOUS:
      for (Found = FocusedNode != nullptr ? FocusedNode->Previous : nullptr; Found != nullptr && !Found->Enabled;
           Found = Found->Previous) {
      }
      break;
    case FOCUS_QUERY_NEXT:
      for (Found = FocusedNode != nullptr ? FocusedNode->Next : nullptr; Found != nullptr && !Found->Enabled;
           Found = Found->Next) {
      }
      break;
    case FOCUS_QUERY_FIRST:
      Found = FirstNode;
      break;
    case FOCUS_QUERY_LAST:
      Found = LastNode;
      break;
    case FOCUS_QUERY_LAST_ENABLED:
      for (Found = LastNode; Found != nullptr && !Found->Enabled; Found = Found->Previous) {
      }
      break;
    case FOCUS_QUERY_FIRST_ENABLED:
      for (Found = FirstNode; Found != nullptr && !Found->Enabled; Found = Found->Next) {
      }
      break;
    case FOCUS_QUERY_FOCUSED:
      Found = FocusedNode;
      break;
    default:
      break;
  }
  if (Found == nullptr) {
    return FALSE;
  }
  *Window = Found->Window;
  return TRUE;
}

VOID CFocusGroup::InsertFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) {
  FOCUS_NODE *After = FindNode(Anchor);
  if (After == nullptr || !BlockCountValid(Windows, Count)) {
    return;
  }
  // Refuse the whole block when a window is null, already has a node or is given twice, so
  // that every window keeps exactly one node.
  for (INT32 Index = 0; Index < Count; Index++) {
    if (Windows[Index] == nullptr || FindNode(Windows[Index]) != nullptr) {
      return;
    }
    for (INT32 Other = 0; Other < Index; Other++) {
      if (Windows[Other] == Windows[Index]) {
        return;
      }
    }
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    auto *Node = static_cast<FOCUS_NODE *>(AllocateZeroPool(sizeof(FOCUS_NODE)));
    if (Node == nullptr) {
      return;  // The windows linked so far stay linked, in order.
    }
    Node->Enabled = 1;
    Node->Window = Windows[Index];
    LinkAfter(After, Node);
    After = Node;
  }
}

VOID CFocusGroup::RemoveFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) {
  FOCUS_NODE *AnchorNode = FindNode(Anchor);
  if (AnchorNode == nullptr || !BlockCountValid(Windows, Count)) {
    return;
  }
  // The windows must be the nodes that directly follow the anchor, in the given order.
  FOCUS_NODE *Node = AnchorNode->Next;
  for (INT32 Index = 0; Index < Count; Index++, Node = Node->Next) {
    if (Node == nullptr || Node->Window != Windows[Index]) {
      return;
    }
  }
  CWindow *LostFocus = nullptr;
  for (INT32 Index = 0; Index < Count; Index++) {
    FOCUS_NODE *Removed = AnchorNode->Next;
    if (Removed == FocusedNode) {
      FocusedNode = nullptr;
      LostFocus = Removed->Window;
    }
    Unlink(Removed);
    FreePool(Removed);
  }
  // The windows are alive (the caller names them): a focused one is told it lost the focus.
  if (LostFocus != nullptr) {
    LostFocus->OnFocusOut();
  }
}

VOID CFocusGroup::MoveFocusBlock(CWindow **Windows, INT32 Count) {
  if (!BlockCountValid(Windows, Count)) {
    return;
  }
  FOCUS_NODE *Nodes[FOCUS_BLOCK_LIMIT];
  for (INT32 Index = 0; Index < Count; Index++) {
    Nodes[Index] = FindNode(Windows[Index]);
    if (Nodes[Index] == nullptr) {
      return;
    }
    for (INT32 Other = 0; Other < Index; Other++) {
      if (Nodes[Other] == Nodes[Index]) {
        return;
      }
    }
  }
  // The block goes where its earliest node stood: after the nearest node before it that is not
  // part of the block. Nodes between the block's members that are not in it keep their place
  // after the block, so none is lost.
  FOCUS_NODE *Before = nullptr;
  for (FOCUS_NODE *Node = FirstNode; Node != nullptr; Node = Node->Next) {
    BOOLEAN InBlock = FALSE;
    for (INT32 Index = 0; Index < Count && !InBlock; Index++) {
      InBlock = Nodes[Index] == Node;
    }
    if (InBlock) {
      break;
    }
    Before = Node;
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    Unlink(Nodes[Index]);
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    LinkAfter(Before, Nodes[Index]);
    Before = Nodes[Index];
  }
}

VOID CFocusGroup::ForgetWindow(CWindow *Window) {
  FOCUS_NODE *Node = FindNode(Window);
  if (Node == nullptr) {
    return;
  }
  if (Node == FocusedNode) {
    FocusedNode = nullptr;
  }
  Unlink(Node);
  FreePool(Node);
}

VOID CFocusGroup::OnKeyAction(KEY_ACTION Action) {
  if (FocusedNode == nullptr) {
    CDesktop *Desktop = GetDesktop();
    if (Desktop != nullptr && Desktop->ActivePageWindow != nullptr) {
      (VOID) Desktop->ActivePageWindow->OnKey(Action);
    }
    return;
  }
  CWindow *Focused = FocusedNode->Window;
  CWindow *Target = Focused;
  if (Focused->GetKeyPassThrough() && FocusedNode->Next != nullptr) {
    Target = FocusedNode->Next->Window;
  }
  if (Target->OnKey(Action)) {
    return;
  }
  // A key nobody handles is lost: it does not go to the active page while a window has focus.
  // Walk from the focused window only while it still has its node: a destroyed window loses it,
  // and so does every window of a page that the handler left (ClearFocus).
  if (FindNode(Focused) == nullptr) {
    return;
  }
  INT32 Steps = 0;
  for (CWindow *Ancestor = Focused->GetParent(); Ancestor != nullptr && Steps < kAncestorLimit;
       Ancestor = Ancestor->GetParent(), Steps++) {
    if (Ancestor->OnKey(Action)) {
      return;
    }
  }
}
