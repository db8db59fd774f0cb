// Page switching: every page, popup and dialog is shown through ShowLayoutPage, which builds the
// page's widgets the first time, brings an existing page to the front, refreshes its dirty nodes
// and gives the focus to the item asked for.
#include "engine/seams/ScreensSeam.h"
#include "gui/app/Application.h"
#include "gui/app/Timers.h"
#include "gui/app/Widget.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/dialogs/TextConsole.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "screens/layout/LayoutServices.h"

LAYOUT_NODE *gShownPageNode = nullptr;
LAYOUT_ITEM_DATA *gShownPageItemData = nullptr;
UINT8 gPageShownFlag = 0;
LAYOUT_NODE *gCurrentPageNode = nullptr;
VOID *gCurrentPageFocus = nullptr;

namespace {

// The page timer: one window timer (10 ticks of 100 ms, id 0) taken on the first page show and
// moved to each page shown after it; -1 when no slot was free.
UINT8 mPageTimerTaken = 0;
INT32 mPageTimerSlot = -1;
constexpr INT32 kPageTimerTicks = 10;
// The text console was hidden because a popup came up.
UINT8 mConsoleHiddenForPopup = 0;

CWindow *mPageTimerWindow = nullptr;

INT32 FreeWindowTimerSlot(CTimerManager *Manager) {
  for (INT32 Slot = 0; Slot < GUI_WINDOW_TIMER_COUNT; Slot++) {
    if (!Manager->WindowTimers[Slot].Active) {
      return Slot;
    }
  }
  return -1;
}

VOID PointPageTimer(LAYOUT_NODE *Root, CWindow *Window) {
  CTimerManager *Manager = GetTimerManager();
  if (Manager == nullptr) {
    return;
  }
  if (!mPageTimerTaken) {
    mPageTimerTaken = 1;
    mPageTimerSlot = FreeWindowTimerSlot(Manager);
  } else if (Root == gShownPageNode || mPageTimerSlot < 0) {
    return;
  } else {
    WINDOW_TIMER &Timer = Manager->WindowTimers[mPageTimerSlot];
    if (Timer.Active && Timer.Window != mPageTimerWindow) {
      // The slot went with a destroyed page window and was taken since: take another.
      mPageTimerSlot = FreeWindowTimerSlot(Manager);
    } else if (Timer.Active) {
      Timer.Window = Window;
      mPageTimerWindow = Window;
      return;
    }
  }
  if (mPageTimerSlot >= 0) {
    Manager->WindowTimers[mPageTimerSlot] = {1, Window, kPageTimerTicks, kPageTimerTicks, 0};
    mPageTimerWindow = Window;
  }
}

BOOLEAN IsPopupRoot(LAYOUT_NODE *Root) {
  return Root != nullptr && (Root == gConfirmPopupRoot || Root == gPopupListPage);
}

// Popups hide the text console; the next ordinary page shows it again.
VOID KeepConsoleClearOfPopups(LAYOUT_NODE *Root) {
  if (mConsoleHiddenForPopup) {
    if (!IsPopupRoot(Root)) {
      (void)ToggleTextConsole();
      mConsoleHiddenForPopup = 0;
    }
  } else if (TextConsolePanelShown()) {
    if (IsPopupRoot(Root)) {
      (void)ToggleTextConsole();
      mConsoleHiddenForPopup = 1;
    } else if (gTextConsoleWindow != nullptr) {
      gTextConsoleWindow->BringToFront();
    }
  }
}

// The page window among the page layer's children whose id is the low 32 bits of ItemData.
CWindow *FindPageWindow(LAYOUT_NODE *Node) {
  CRootWidget *Root = GetRootWidget();
  CWindow *Layer = Root != nullptr ? Root->GetWindow() : nullptr;
  if (Layer == nullptr) {
    return nullptr;
  }
  INT32 Id = static_cast<INT32>(reinterpret_cast<UINTN>(Node->ItemData) & 0xFFFFFFFFu);
  for (CWindow *Child = Layer->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (Child->GetId() == Id && Node->Widget != nullptr && Child == Node->Widget->GetWindow()) {
      return Child;
    }
  }
  return nullptr;
}

}  // namespace

VOID ShowLayoutPage(LAYOUT_NODE *Root, VOID *ItemData) {
  if (Root == nullptr) {
    return;
  }
  CDesktop *Desktop = GetDesktop();
  CApplication *Application = GetApplication();
  // The tooltip goes behind the pages.
  if (Desktop != nullptr && Desktop->TooltipWindow != nullptr) {
    Desktop->TooltipWindow->SendToBack();
    Desktop->TooltipWindow->Invalidate();
  }
  gPageShownFlag = 0;
  CWindow *Found = FindPageWindow(Root);
  if (Found == nullptr) {
    CreateLayoutWidgets(Root);
    ConfigureLayoutWidgets(Root, 1);
    gPageShownFlag = 1;
  } else {
    Found->BringToFront();
    if (Root->ItemData != gShownPageItemData) {
      gPageShownFlag = 1;
    }
  }
  if (gPageShownFlag && Application != nullptr) {
    ReleasePointerCapture(Application);
    ClearFocus(Application);
  }
  RefreshLayoutTree(Root);
  CWindow *Window = LayoutNodeWindow(Root);
  if (Window != nullptr) {
    PointPageTimer(Root, Window);
  }
  if (ItemData != nullptr) {
    LAYOUT_NODE *Focus = FindLayoutNodeByItemData(ItemData, Root);
    if (Focus != nullptr && Focus->Widget != nullptr && Application != nullptr) {
      SetFocus(Application, Focus->Widget->GetWindow());
    }
  }
  if (Application != nullptr) {
    for (CKeyListener *Listener : Application->KeyListeners) {
      if (Listener != nullptr) {
        Listener->EnsureFocus();
      }
    }
  }
  if (Found != nullptr && gPageShownFlag && Window != nullptr) {
    Window->Invalidate();
  }
  KeepConsoleClearOfPopups(Root);
  if (Desktop != nullptr && Window != nullptr) {
    Desktop->ActivePageWindow = Window;
  }
  gShownPageNode = Root;
  gPageShownFlag = 0;
  gShownPageItemData = Root->ItemData;
}

VOID ResetPageShowState(VOID) {
  mPageTimerTaken = 0;
  mPageTimerSlot = -1;
  mPageTimerWindow = nullptr;
  mConsoleHiddenForPopup = 0;
}

VOID ShowCurrentPage(VOID) { ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus); }

VOID RefreshLayoutTree(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  UINT8 Level = Node->DirtyLevel;
  switch (Level) {
    case 1:
      ApplyItemState(Node);
      break;
    case LAYOUT_DIRTY_REDRAW:
      RefreshItemValue(Node);
      ApplyItemState(Node);
      break;
    case LAYOUT_DIRTY_REBIND:
      RebindLayoutWidget(Node);
      break;
    case LAYOUT_DIRTY_REBUILD: {
      CApplication *Application = GetApplication();
      if (gPageShownFlag == 0 && Application != nullptr) {
        ClearFocus(Application);
      }
      if (Application != nullptr) {
        ResetPointerListeners(Application);
      }
      DetachLayoutWidgets(Node);
      CreateLayoutWidgets(Node);
      ConfigureLayoutWidgets(Node, 1);
      ConfigureLayoutWidgets(Node, 2);
      Node->DirtyLevel = LAYOUT_DIRTY_NONE;
      return;  // The rebuild covered the children.
    }
    default:
      break;  // Other levels are cleared without work.
  }
  Node->DirtyLevel = LAYOUT_DIRTY_NONE;
  if (Level == LAYOUT_DIRTY_NONE && gPageShownFlag && Node->Widget != nullptr) {
    Node->Widget->RegisterFocus();
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    RefreshLayoutTree(Child);
  }
}
