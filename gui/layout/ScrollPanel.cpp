// The scroll panel.
#include "gui/layout/ScrollPanel.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

namespace {

// Builds a panel from a highlight window and a content window inside the inner window, then reacts
// to attributes, size changes and GUI events. The attributes set the layout mode, which is handed
// to the layout and also decides whether Left, Right and Tab move the focus inside the panel or go
// up to the ancestors. A resize of the content window comes back through this callback into the
// height hook, which refits the panel and then the highlight. Focus and hover share one visual, so
// a pointer that leaves changes nothing while the panel is focused.
VOID PanelResized(VOID *Owner, CWindow *Window) { static_cast<CScrollPanel *>(Owner)->OnHeightChanged(); }

}  // namespace

// Every pointer starts as null because the body can return early, so the other methods test the
// windows and the layout before they use them.
CScrollPanel::CScrollPanel(CWindow *Parent)
    : CItemControl(Parent), HighlightWindow(nullptr), ContentWindow(nullptr), Layout(nullptr), LastContentExtent(-1),
      PanelHovered(0), LayoutMode(0), mResizeDelegate(nullptr) {
  if (InnerWindow == nullptr) return;
  InnerWindow->SetClipToBounds(0);
  HighlightWindow = PoolNew<CWindow>(InnerWindow);
  ContentWindow = PoolNew<CWindow>(InnerWindow);
  if (HighlightWindow != nullptr) HighlightWindow->SetY(InnerWindow->GetY() + 3);
  if (ContentWindow == nullptr) return;
  Layout = PoolNew<CFirstFitLayout>();
  if (Layout != nullptr) AttachLayoutManager(ContentWindow, Layout, nullptr);
}

// The delegate holds this panel as its owner, so it has to go before the panel does; otherwise a
// later resize would call into a destroyed object.
CScrollPanel::~CScrollPanel() { DropWindowDelegate(&mResizeDelegate, FALSE); }

VOID CScrollPanel::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) return;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Code != PANEL_ATTRIBUTE_LAYOUT_MODE) continue;
    INT32 Mode = 0;
    // Mode starts at zero and at most 4 bytes are copied, so a 1-byte value of 1 still reads as 1
    // and a longer value cannot overrun Mode. If the code occurs twice in the list, the last entry
    // wins.
    CopyMem(&Mode, Entry->Value, Entry->Length < 4 ? Entry->Length : 4);
    LayoutMode = Mode;
  }
  if (Layout == nullptr || ContentWindow == nullptr) return;
  // The mode and the values go into the layout before it is run, so that this pass already places
  // the controls by the new settings.
  Layout->Mode = LayoutMode;
  ApplyLayoutValues(Layout, LayoutValues);
  Layout->OnWindowResized(ContentWindow);
  if (Window->GetFitHeight()) {
    ContentWindow->SetFitHeight(1);
    // Attributes can be applied more than once; the test keeps a single registration, which the
    // destructor then drops.
    if (mResizeDelegate == nullptr) {
      mResizeDelegate = RegisterWindowDelegate(ContentWindow, LIST_RESIZE_MASK, this, PanelResized);
    }
    OnHeightChanged();
  }
}

VOID CScrollPanel::OnWidthChanged() { FitInnerWindow(TRUE, ContentWindow, HighlightWindow); }

VOID CScrollPanel::OnHeightChanged() {
  // InSizeHook stops re-entry: fitting the height can resize the content window, whose delegate
  // calls this method again.
  if (Window == nullptr || InnerWindow == nullptr || ContentWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  FitContentHeight(this, ContentWindow, Layout != nullptr ? Layout->ContentExtent : -1, &LastContentExtent);
  if (HighlightWindow != nullptr) {
    INT32 Inner = InnerWindow->GetHeight();
    // Leaves 3 units free above and below: an inner height of 40 gives 34. Heights of 5 or less
    // give 0 instead of a negative height.
    HighlightWindow->SetHeight(Inner <= 5 ? 0 : Inner - 6);
  }
  InSizeHook = 0;
}

VOID CScrollPanel::OnYChanged() {
  if (HighlightWindow != nullptr && InnerWindow != nullptr) HighlightWindow->SetY(InnerWindow->GetY() + 3);
}

BOOLEAN CScrollPanel::HasFocusedStateImage() {
  return StateImageFiles[ITEM_VISUAL_FOCUSED] != nullptr ||
         (StateImages[ITEM_VISUAL_FOCUSED].Guid != nullptr && StateImages[ITEM_VISUAL_FOCUSED].ImageId != 0);
}

VOID CScrollPanel::ShowFocusedStateImage() {
  // An image file wins over an image reference and is passed with id 0. Window is used untested
  // here, so callers must have checked it, as OnEvent does on entry.
  if (StateImageFiles[ITEM_VISUAL_FOCUSED] != nullptr) {
    Window->SetBackgroundImageById(StateImageFiles[ITEM_VISUAL_FOCUSED], 0);
  } else {
    Window->SetBackgroundImageById(StateImages[ITEM_VISUAL_FOCUSED].Guid, StateImages[ITEM_VISUAL_FOCUSED].ImageId);
  }
  Window->SetDrawBackgroundImage(1);
}

VOID CScrollPanel::MoveFocus(BOOLEAN Forward) {
  CWindow *Found = FromLinked(Window, Forward, nullptr);
  // One pass from the far end: a panel with nothing to focus drops the event.
  if (Found == nullptr) Found = Wrapped(ContentWindow, Forward);
  Focus(Found);
}

VOID CScrollPanel::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  switch (Event) {
    case GUI_EVENT_RELAYOUT:
      RelayoutParent(Window);
      return;
    case GUI_EVENT_PANEL_IGNORED:
      return;
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
      // Mode 0 leaves Left and Right to the ancestors and any other mode moves the focus here,
      // while Tab moves it only in mode 1. In mode 2, for example, Right steps to the next control
      // but Tab goes up.
      if (LayoutMode == 0) {
        Window->PostEventToAncestors(Event);
      } else {
        MoveFocus(Event == GUI_EVENT_RIGHT);
      }
      return;
    case GUI_EVENT_TAB:
      if (LayoutMode == 1) {
        MoveFocus(TRUE);
      } else {
        Window->PostEventToAncestors(Event);
      }
      return;
    case GUI_EVENT_FOCUS_IN: {
      RememberFocus(Window, FALSE);
      if (EventCallback != nullptr) {
        ITEM_EVENT Record[1] = {ITEM_EVENT_PANEL_FOCUS};
        EventCallback(UserData, Record, nullptr, 0);
      }
      Focused = 1;
      if (HasFocusedStateImage()) {
        ShowFocusedStateImage();
      } else if (BackgroundColors[ITEM_VISUAL_FOCUSED] != 0 && HighlightWindow != nullptr) {
        HighlightWindow->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_FOCUSED]);
      }
      return;
    }
    case GUI_EVENT_FOCUS_OUT: {
      Window->PostEventToAncestors(Event);
      if (EventCallback != nullptr) {
        // The callback tells leaving from entering by its third argument, which is null on entry
        // and points at the last record here.
        ITEM_EVENT Record[3] = {ITEM_EVENT_PANEL_FOCUS, 0, ITEM_EVENT_PANEL_FOCUS};
        EventCallback(UserData, Record, &Record[2], 0);
      }
      Focused = 0;
      if (HasFocusedStateImage()) Window->SetDrawBackgroundImage(0);
      if (HighlightWindow != nullptr) HighlightWindow->SetBackgroundColor(0);
      return;
    }
    case GUI_EVENT_HOVER:
      PanelHovered = 1;
      if (HasFocusedStateImage()) {
        ShowFocusedStateImage();
      } else if (HighlightWindow != nullptr) {
        UINT32 HoverColor = BackgroundColors[ITEM_VISUAL_HOVER];
        UINT32 FocusColor = BackgroundColors[ITEM_VISUAL_FOCUSED];
        // The hover colour is used only while the panel is unfocused. A focused panel keeps its
        // focus colour under the pointer, and an unfocused one without a hover colour borrows the
        // focus colour.
        if (!Focused && HoverColor != 0) {
          HighlightWindow->SetBackgroundColor(HoverColor);
        } else if (FocusColor != 0) {
          HighlightWindow->SetBackgroundColor(FocusColor);
        }
      }
      return;
    case GUI_EVENT_LEAVE:
      PanelHovered = 0;
      if (Focused) return;
      if (HasFocusedStateImage()) {
        Window->SetDrawBackgroundImage(0);
      } else if (HighlightWindow != nullptr) {
        HighlightWindow->SetBackgroundColor(0);
      }
      return;
    default:
      Window->PostEventToAncestors(Event);
      return;
  }
}
