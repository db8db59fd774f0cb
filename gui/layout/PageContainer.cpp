// Page containers: focus navigation, keys for the screens, the page timer and the slide.
#include "gui/layout/PageContainer.h"

#include "gui/input/InputDispatch.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

// Shared by all pages: StartSlideIn clears it, and SlideFinished sets it again. It is a flag and
// not a count, so the first slide to finish marks the transition idle even if another page is
// still sliding.
UINT8 gPageTransitionIdle = 1;

// Restores the idle value without touching a running animation or a page's own Sliding flag.
VOID ResetGuiPageState(VOID) { gPageTransitionIdle = 1; }

namespace {

// Links of LinkedWindow chains may loop back: a walk gives up after this many steps.
constexpr INT32 kLinkChainLimit = 64;

// Reads at most Width bytes into a zeroed number, so a short attribute leaves the remaining bytes
// 0. Width must not exceed 4, the size of Number. With Length 4 and Width 1 a single byte is
// copied.
UINT32 ReadNumber(const LAYOUT_ATTRIBUTE *Attribute, UINT16 Width) {
  UINT32 Number = 0;
  CopyMem(&Number, Attribute->Value, Attribute->Length < Width ? Attribute->Length : Width);
  return Number;
}

// A window that can take the focus itself: shown, with a widget, focusable and enabled.
BOOLEAN TakesFocus(CWindow *Window) {
  return Window->GetVisible() && Window->GetWidget() != nullptr && Window->GetFocusable() && Window->GetTabStop();
}

// The first window of Window's subtree (itself included) that takes the focus, searched forwards
// or backwards.
CWindow *SearchSubtree(CWindow *Window, BOOLEAN Forward) {
  // The window itself is tried before its children, so a focusable container wins over the
  // controls inside it.
  if (TakesFocus(Window)) return Window;
  CWindow *Inner = Forward ? Window->GetFirstChild() : Window->GetLastChild();
  if (Inner == nullptr) return nullptr;
  return Forward ? Window->FindFocusableForward(Inner) : Window->FindFocusableBackward(Inner);
}

CWindow *Step(CWindow *Window, BOOLEAN Forward) {
  return Forward ? Window->GetNextSibling() : Window->GetPrevSibling();
}

// The nearest ancestor of Window that has a widget, or null.
CWindow *NearestWidgetAncestor(CWindow *Window) {
  for (CWindow *Ancestor = Window->GetParent(); Ancestor != nullptr; Ancestor = Ancestor->GetParent()) {
    if (Ancestor->GetWidget() != nullptr) return Ancestor;
  }
  return nullptr;
}

// A window counts as the root's if it carries the root widget or is one of the root's two windows.
// Null gives FALSE, so the result of NearestWidgetAncestor can be passed in unchecked.
BOOLEAN IsRootWidgetWindow(CWindow *Window) {
  if (Window == nullptr) return FALSE;
  CRootWidget *Root = GetRootWidget();
  if (Root == nullptr) return FALSE;
  return Window->GetWidget() == Root || Window == Root->TopWindow || Window == Root->Window;
}

}  // namespace

//
// Helpers of the embedded objects.
//
VOID CPageTimerOwner::OnTimerCallback() { mOwner->FireTimerEvent(); }
// The id is ignored because the page gives this client to a single animation.
VOID CPageSlideClient::AnimationProgress(INT32 Id, double Value) { mOwner->SlideProgress(Value); }
VOID CPageSlideClient::AnimationFinished(INT32 Id) { mOwner->SlideFinished(); }

CPageContainer::CPageContainer(CWindow *Parent)
    : CItemControl(Parent), TimerOwner(this), SlideStartX(0), SlideStartY(0), SlideEndX(0), SlideEndY(0), FinalX(0),
      FinalY(0), HomeX(-1), HomeY(-1), SlideAnimation(nullptr), NavigationMode(1), Sliding(0), TimerId(0), FadeOut(0),
      mSlideClient(this) {
  SetClassTag(kClassPageContainer);
  SlideAnimation = PoolNew<CAnimation>();
  // A page without its animation still works; StartSlideIn then returns before it changes
  // anything.
  if (SlideAnimation != nullptr) {
    SlideAnimation->Duration = PAGE_SLIDE_DURATION_MS;
    SlideAnimation->Easing = EaseInCubic;
    SlideAnimation->Client = &mSlideClient;
  }
}

CPageContainer::~CPageContainer() {
  // The animation points to mSlideClient and the timer to TimerOwner, both members of this object.
  // Both must be stopped before the members go, or a later tick would reach a destroyed page.
  if (SlideAnimation != nullptr) StopAnimation(SlideAnimation);
  PoolDelete(&SlideAnimation);  // Its destructor leaves the animation manager's slot.
  if (TimerId != 0) RemoveTimer(GetTimerManager(), TimerId);
  TimerId = 0;
}

// Common end of OnTimer and the TimerOwner callback. The screen gets the event without data, and
// no answer is expected.
VOID CPageContainer::FireTimerEvent() {
  if (EventCallback == nullptr) return;
  ITEM_EVENT Event[1] = {ITEM_EVENT_PAGE_TIMER};
  EventCallback(UserData, Event, nullptr, 0);
}

VOID CPageContainer::OnTimer(INT32 Id) { FireTimerEvent(); }

VOID CPageContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) return;
  // The whole list is walked in order, so if a code occurs twice the later entry decides.
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case PAGE_ATTRIBUTE_NAVIGATION_MODE:
        NavigationMode = static_cast<INT32>(ReadNumber(Entry, 4));
        break;
      case PAGE_ATTRIBUTE_TIMER_PERIOD:
        // Applied again, the attribute replaces the timer rather than adding one.
        if (TimerId != 0) RemoveTimer(GetTimerManager(), TimerId);
        // The period is read from a single byte, so it lies between 0 and 255.
        TimerId = AddCallbackTimer(GetTimerManager(), &TimerOwner, static_cast<INT32>(ReadNumber(Entry, 1)));
        // A failed timer is stored as 0, the value the other tests in this class take to mean no
        // timer.
        if (TimerId == -1) TimerId = 0;
        break;
      case PAGE_ATTRIBUTE_CLIP:
        // The attribute's presence alone turns clipping on, for both windows; its value is not
        // read.
        if (InnerWindow != nullptr) InnerWindow->SetClipToBounds(1);
        Window->SetClipToBounds(1);
        break;
      default:
        break;
    }
  }
}

//
// Keys.
//
BOOLEAN CPageContainer::ReportKey(KEY_ACTION Action) {
  // Key actions and item events share one parameter: the action's number is passed on as the
  // event. Handled starts at 0, so a callback that leaves it alone reports the key as unused, as
  // does a page without a callback.
  if (EventCallback == nullptr) return FALSE;
  ITEM_EVENT Event[1] = {static_cast<ITEM_EVENT>(Action)};
  UINT8 Handled = 0;
  EventCallback(UserData, Event, &Handled, 0);
  return Handled;
}

// Tries to use the key for moving the focus and offers it to the screen otherwise. Every break
// leads to ReportKey, so an arrow on a page with nothing to focus still reaches the screen, while
// a key that moved the focus does not.
BOOLEAN CPageContainer::OnKey(KEY_ACTION Action) {
  CWindow *Found = nullptr;
  switch (Action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_UP:
      QueryFocusList(ITEM_FOCUS_PREVIOUS, &Found);
      // Nothing before the current control means wrapping to the last one; the forward keys wrap
      // to the first in the same way.
      if (Found == nullptr) QueryFocusList(ITEM_FOCUS_LAST, &Found);
      if (Found == nullptr) break;
      SetFocus(GetApplication(), Found);
      return TRUE;
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_TAB:
      QueryFocusList(ITEM_FOCUS_NEXT, &Found);
      if (Found == nullptr) QueryFocusList(ITEM_FOCUS_FIRST, &Found);
      if (Found == nullptr) break;
      SetFocus(GetApplication(), Found);
      return TRUE;
    case KEY_ACTION_HOME:
      FocusFirst(GetApplication());
      return TRUE;
    case KEY_ACTION_END:
      QueryFocusList(ITEM_FOCUS_LAST_ENABLED, &Found);
      if (Found == nullptr) break;
      SetFocus(GetApplication(), Found);
      // Scrolling containers between the control and this page show the end. The walk stops at
      // the page: given End again, the page would start the same walk without end.
      for (CWindow *Ancestor = Found->GetParent(); Ancestor != nullptr && Ancestor != Window;
           Ancestor = Ancestor->GetParent()) {
        CWidget *Widget = Ancestor->GetWidget();
        // The innermost ancestor that handles End stops the walk, so containers further out are
        // not scrolled.
        if (Widget != nullptr && Widget->OnKey(KEY_ACTION_END)) break;
      }
      return TRUE;
    default:
      break;
  }
  return ReportKey(Action);
}

//
// Focus navigation.
//
BOOLEAN CPageContainer::IsDetachedOrRoot() {
  // The guard at the start of each OnEvent here. It also ensures that Window is not null for
  // MoveFocus and TakeFocusIn, which do not test it.
  return Window == nullptr || Window->GetParent() == nullptr || IsRootWidgetWindow(Window);
}

// Searches the siblings beyond the linked window and, with Wrap, then all children from the start
// of the direction. With children A, B, C and the focus in B, going forward tries C, then A, B, C,
// so B itself may be found again. TRUE means that a window was given the focus.
BOOLEAN CPageContainer::MoveFocus(BOOLEAN Forward, BOOLEAN Wrap) {
  CWindow *Linked = Window->GetLinkedWindow();
  // Without a window the focus came through, the search starts at the near end of the page.
  CWindow *Start = Linked != nullptr ? Step(Linked, Forward) : (Forward ? Window->GetFirstChild() : Window->GetLastChild());
  for (CWindow *Sibling = Start; Sibling != nullptr; Sibling = Step(Sibling, Forward)) {
    // A hidden child is skipped with its whole subtree, since its descendants are not searched.
    if (!Sibling->GetVisible()) continue;
    CWindow *Found = SearchSubtree(Sibling, Forward);
    if (Found != nullptr) {
      SetFocus(GetApplication(), Found);
      return TRUE;
    }
  }
  if (!Wrap) return FALSE;
  // One pass over the page's children from the far end; a page with nothing to focus drops the
  // event instead of searching again and again.
  for (CWindow *Child = Forward ? Window->GetFirstChild() : Window->GetLastChild(); Child != nullptr;
       Child = Step(Child, Forward)) {
    if (!Child->GetVisible()) continue;
    CWindow *Found = SearchSubtree(Child, Forward);
    if (Found != nullptr) {
      SetFocus(GetApplication(), Found);
      return TRUE;
    }
  }
  return FALSE;
}

VOID CPageContainer::TakeFocusIn(BOOLEAN Mark) {
  // The previous focus holder must be saved before gFocusedWindow is replaced. Repeated at each
  // level on the way up, this builds the chain of linked windows that the setup page follows
  // later.
  Window->SetLinkedWindow(gFocusedWindow);
  gFocusedWindow = Window;
  Window->PostEventToAncestors(GUI_EVENT_FOCUS_IN);
  if (Mark) Window->MarkLinkedWindow();
}

VOID CPageContainer::OnEvent(GUI_EVENT Event) {
  if (IsDetachedOrRoot()) return;
  INT32 Mode = NavigationMode;
  // Mode 7 makes the page transparent to events: even a focus-in goes up without the page
  // recording the linked window.
  if (Mode == 7) {
    Window->PostEventToAncestors(Event);
    return;
  }
  BOOLEAN Vertical = Event == GUI_EVENT_UP || Event == GUI_EVENT_DOWN;
  // Modes 3 to 6 never move the focus on Up or Down. Mode 3 passes only Down to the ancestors,
  // mode 4 only Up, mode 5 both and mode 6 neither. Left and Right continue to the switch below.
  if (Vertical && Mode >= 3 && Mode <= 6) {
    BOOLEAN PassUp = (Mode == 3 && Event == GUI_EVENT_DOWN) || (Mode == 4 && Event == GUI_EVENT_UP) || Mode == 5;
    if (PassUp) Window->PostEventToAncestors(Event);
    return;
  }
  if (Mode == 0 || Mode == 1 || (Mode >= 3 && Mode <= 6)) {
    switch (Event) {
      case GUI_EVENT_LEFT:
      case GUI_EVENT_UP:
      case GUI_EVENT_RIGHT:
      case GUI_EVENT_DOWN: {
        BOOLEAN Forward = Event == GUI_EVENT_RIGHT || Event == GUI_EVENT_DOWN;
        CWindow *Ancestor = NearestWidgetAncestor(Window);
        // Mode 1, the constructor's default, wraps only if the nearest ancestor with a widget
        // belongs to the root. Inside another page it does not wrap, and the event moves up so
        // that the outer page can continue.
        BOOLEAN Wrap = IsRootWidgetWindow(Ancestor) || Mode == 0 || Mode == 3 || Mode == 4 || Mode == 5;
        if (MoveFocus(Forward, Wrap)) return;
        if (Wrap || Mode == 6) return;  // Wrapped once and found nothing, or dropped.
        Window->PostEventToAncestors(Event);
        return;
      }
      case GUI_EVENT_TAB:
        Window->PostEventToAncestors(Event);
        return;
      case GUI_EVENT_FOCUS_IN:
        TakeFocusIn(TRUE);
        return;
      case GUI_EVENT_REPAINT:
        Window->Invalidate();
        Window->PostEventToAncestors(Event);
        return;
      default:
        return;
    }
  }
  // Reached by mode 2 and by values outside 0 to 7. Left and Right move without wrapping and then
  // go up, Tab wraps within the page, and Up and Down are dropped.
  switch (Event) {
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
      if (!MoveFocus(Event == GUI_EVENT_RIGHT, FALSE)) Window->PostEventToAncestors(Event);
      return;
    case GUI_EVENT_TAB:
      MoveFocus(TRUE, TRUE);
      return;
    case GUI_EVENT_FOCUS_IN:
      TakeFocusIn(FALSE);
      return;
    case GUI_EVENT_REPAINT:
      Window->Invalidate();
      Window->PostEventToAncestors(Event);
      return;
    default:
      return;
  }
}

//
// The slide.
//
VOID CPageContainer::StartSlideIn() {
  if (Window == nullptr || SlideAnimation == nullptr) return;
  FinalX = Window->GetX();
  FinalY = Window->GetY();
  // The first slide records the resting place, with -1 meaning not yet recorded. Later slides
  // return there even if the window is elsewhere when they start, for example part of the way
  // through a slide.
  if (HomeX == -1) {
    HomeX = FinalX;
  } else {
    FinalX = HomeX;
  }
  if (HomeY == -1) {
    HomeY = FinalY;
  } else {
    FinalY = HomeY;
  }
  // The page enters from one width to the right: with home at 100 and a width of 800 it moves from
  // 900 to 100. The vertical start and end are equal, so Y stays put.
  SlideStartX = HomeX + Window->GetWidth();
  SlideStartY = HomeY;
  SlideEndX = FinalX = HomeX;
  SlideEndY = FinalY = HomeY;
  // A fade changes the alpha of a visible window, so the page has to be shown before the first
  // step.
  if (FadeOut) Window->SetVisible(1);
  Sliding = 1;
  StartAnimation(SlideAnimation);
  gPageTransitionIdle = 0;
}

VOID CPageContainer::SlideProgress(double Value) {
  if (Window == nullptr) return;
  if (FadeOut) {
    // Value 0 gives alpha 255, 0.5 gives 127 after truncation, and 1 gives 0. The position is left
    // alone during a fade.
    Window->SetAlpha(static_cast<UINT8>((1.0 - Value) * 255.0));
    return;
  }
  // From 900 to 100, a Value of 0.25 gives 700.
  Window->SetX(static_cast<INT32>(SlideStartX + static_cast<double>(SlideEndX - SlideStartX) * Value));
  Window->SetY(static_cast<INT32>(SlideStartY + static_cast<double>(SlideEndY - SlideStartY) * Value));
}

VOID CPageContainer::SlideFinished() {
  if (Window != nullptr) {
    if (FadeOut) {
      // The alpha goes back to full so that the page is opaque when it is next shown. Clearing
      // FadeOut makes the next run a slide unless the flag is set again.
      Window->SetAlpha(255);
      Window->SetVisible(0);
      FadeOut = 0;
    } else {
      // The exact resting place is set here, so it does not depend on the value or rounding of the
      // last progress step.
      Window->SetX(FinalX);
      Window->SetY(FinalY);
    }
  }
  // Done even without a window; otherwise gPageTransitionIdle would stay 0 after the animation has
  // ended.
  Sliding = 0;
  gPageTransitionIdle = 1;
}

//
// The tabbed setup page.
//
CNovuSetupPageContainer::CNovuSetupPageContainer(CWindow *Parent) : CPageContainer(Parent) {
  SetClassTag(kClassNovuSetupPageContainer);
}

// Sends Left and Right to the tab strip and asks the screen for help text when the focus enters a
// nested page. NavigationMode is not consulted.
VOID CNovuSetupPageContainer::OnEvent(GUI_EVENT Event) {
  if (IsDetachedOrRoot()) return;
  CWidget *TabStrip = nullptr;
  // The tab strip is the first direct child of the right kind. It is looked up for each event, so
  // no pointer to it can go stale.
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    CWidget *Widget = Child->GetWidget();
    if (Widget != nullptr && Widget->IsKindOf(kClassHorizontalListContainer)) {
      TabStrip = Widget;
      break;
    }
  }
  switch (Event) {
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
      if (TabStrip != nullptr) TabStrip->OnKey(Event == GUI_EVENT_LEFT ? KEY_ACTION_LEFT : KEY_ACTION_RIGHT);
      return;
    case GUI_EVENT_TAB:
      Window->PostEventToAncestors(Event);
      return;
    case GUI_EVENT_FOCUS_IN: {
      // Must come first: it sets the linked window that is read next.
      TakeFocusIn(TRUE);
      CWindow *Linked = Window->GetLinkedWindow();
      if (Linked == nullptr || Linked->GetWidget() == nullptr || !Linked->GetWidget()->IsKindOf(kClassPageContainer)) {
        return;
      }
      CWindow *Last = Linked;
      // Follows the links inwards, for example from page to list to button, and ends at the window
      // with no further link.
      for (INT32 Steps = 0; Last->GetLinkedWindow() != nullptr && Steps < kLinkChainLimit; Steps++) {
        Last = Last->GetLinkedWindow();
      }
      // The chain ends at the focused control: every focusable window of a page is an item
      // control's.
      auto *Focused = static_cast<CItemControl *>(Last->GetWidget());
      if (Focused == nullptr || EventCallback == nullptr) return;
      ITEM_EVENT Record[1] = {ITEM_EVENT_SHOW_HELP};
      // The third argument carries the focused control's user data here, where ReportKey passes
      // the address of its Handled byte.
      EventCallback(UserData, Record, Focused->GetUserData(), 0);
      return;
    }
    default:
      return;
  }
}

//
// The popup page.
//
CPopupPageContainer::CPopupPageContainer(CWindow *Parent) : CPageContainer(Parent), SecondTimerId(0) {}

CPopupPageContainer::~CPopupPageContainer() {
  // The second timer also points to this object's TimerOwner. The base destructor runs afterwards
  // and removes the first one.
  if (SecondTimerId != 0) RemoveTimer(GetTimerManager(), SecondTimerId);
  SecondTimerId = 0;
}

VOID CPopupPageContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CPageContainer::ApplyItemAttributes(List);
  if (Window == nullptr) return;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Code != PAGE_ATTRIBUTE_TIMER_PERIOD) continue;
    if (SecondTimerId != 0) RemoveTimer(GetTimerManager(), SecondTimerId);
    // The base class has already started TimerId from the same entry. This timer has the same
    // period and the same owner, so each of the two raises its own page timer event.
    SecondTimerId = AddCallbackTimer(GetTimerManager(), &TimerOwner, static_cast<INT32>(ReadNumber(Entry, 1)));
    if (SecondTimerId == -1) SecondTimerId = 0;
  }
}

// Keeps the focus inside the popup: both directions wrap, and a failed search is not passed to the
// ancestors. Up and Down act like Left and Right whatever the NavigationMode.
VOID CPopupPageContainer::OnEvent(GUI_EVENT Event) {
  if (IsDetachedOrRoot()) return;
  switch (Event) {
    case GUI_EVENT_LEFT:
    case GUI_EVENT_UP:
      MoveFocus(FALSE, TRUE);
      return;
    case GUI_EVENT_RIGHT:
    case GUI_EVENT_DOWN:
    case GUI_EVENT_TAB:
      MoveFocus(TRUE, TRUE);
      return;
    case GUI_EVENT_FOCUS_IN:
      TakeFocusIn(TRUE);
      return;
    default:
      return;
  }
}
