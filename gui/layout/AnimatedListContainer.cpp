// The animated list container (the drawer).
#include "gui/layout/AnimatedListContainer.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

// Slides a drawer window between its home position and one window width to the right of it.
// OnHover starts the opening slide and OnLeave the closing one; both go through StartSlide, which
// sets the end points and starts DrawerAnimation. The animation reports through CDrawerClient to
// SlideProgress and, at the end, to SlideFinished. Open changes as soon as a slide starts, while
// Animating stays set until SlideFinished and keeps a second slide from starting.
VOID CDrawerClient::AnimationProgress(INT32 Id, double Value) { mOwner->SlideProgress(Value); }
VOID CDrawerClient::AnimationFinished(INT32 Id) { mOwner->SlideFinished(); }

CAnimatedListContainer::CAnimatedListContainer(CWindow *Parent)
    : CItemControl(Parent), ContentWindow(nullptr), Layout(nullptr), Opening(0), Animating(0), SlideStartX(0),
      SlideStartY(0), SlideEndX(0), SlideEndY(0), HomeX(0), HomeY(0), Open(0), HomeNotTaken(1), mClient(this) {
  DrawerAnimation.Duration = DRAWER_SLIDE_DURATION_MS;
  DrawerAnimation.Easing = EaseInCubic;
  DrawerAnimation.Client = &mClient;
  if (InnerWindow == nullptr) return;
  ContentWindow = PoolNew<CWindow>(InnerWindow);
  if (ContentWindow == nullptr) return;
  ContentWindow->SetVisible(0);
  Layout = PoolNew<CListLayout>();
  if (Layout != nullptr) AttachLayoutManager(ContentWindow, Layout, nullptr);
}

CAnimatedListContainer::~CAnimatedListContainer() {
  // The animation points at mClient, a member of this object, so it has to stop before the members
  // are destroyed.
  StopAnimation(&DrawerAnimation);
  DrawerAnimation.Client = nullptr;
}

VOID CAnimatedListContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr || ContentWindow == nullptr || Layout == nullptr) return;
  // The attribute counts the other way round from CListLayout: 0 here means vertical, which the
  // layout stores as 1. Any other value than 0 or 1 leaves the layout's settings as they are.
  if (LayoutValues[0] == 0) {
    Layout->SetOrientation(1);
    Layout->SetStartOffset(Scaled(LayoutValues[6], gLayoutScaleY));
    Layout->SetSpacing(Scaled(LayoutValues[7], gLayoutScaleY));
  } else if (LayoutValues[0] == 1) {
    Layout->SetOrientation(0);
    Layout->SetStartOffset(Scaled(LayoutValues[6], gLayoutScaleX));
    Layout->SetSpacing(Scaled(LayoutValues[7], gLayoutScaleX));
  }
  // The normal state image is the drawer's background.
  if (StateImageFiles[ITEM_VISUAL_NORMAL] != nullptr) {
    ContentWindow->SetBackgroundImageById(StateImageFiles[ITEM_VISUAL_NORMAL], 0);
    ContentWindow->SetDrawBackgroundImage(1);
  } else if (StateImages[ITEM_VISUAL_NORMAL].Guid != nullptr && StateImages[ITEM_VISUAL_NORMAL].ImageId != 0) {
    ContentWindow->SetBackgroundImageById(StateImages[ITEM_VISUAL_NORMAL].Guid, StateImages[ITEM_VISUAL_NORMAL].ImageId);
    ContentWindow->SetDrawBackgroundImage(1);
  }
  // The setters above only store their values; this call moves the children.
  Layout->OnWindowResized(ContentWindow);
}

VOID CAnimatedListContainer::OnWidthChanged() { FitInnerWindow(TRUE, ContentWindow); }

VOID CAnimatedListContainer::OnHeightChanged() { FitInnerWindow(FALSE, ContentWindow); }

VOID CAnimatedListContainer::RegisterChildren(BOOLEAN Enabled) {
  if (ContentWindow == nullptr) return;
  for (CWindow *Child = ContentWindow->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    RegisterFocusable(GetApplication(), Child, Enabled);
  }
}

VOID CAnimatedListContainer::StartSlide(BOOLEAN Open) {
  Opening = Open ? 1 : 0;
  Animating = 1;
  // With HomeX 800 and a width of 200, Away is 1000: opening runs from 1000 to 800 and closing
  // from 800 to 1000. The home position must be known before this is called.
  INT32 Away = HomeX + Window->GetWidth();
  SlideStartX = Open ? Away : HomeX;
  SlideEndX = Open ? HomeX : Away;
  SlideStartY = HomeY;
  SlideEndY = HomeY;
  StartAnimation(&DrawerAnimation);
}

BOOLEAN CAnimatedListContainer::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (Window == nullptr || Animating || Open) return TRUE;
  // In a window 300 wide the corner is X from 280 and Y up to 20.
  if (X < Window->GetWidth() - DRAWER_CORNER_SIZE || Y > DRAWER_CORNER_SIZE) return TRUE;
  // Home is read once, before the first slide moves the window; reading it during or after a slide
  // could pick up a displaced position.
  if (HomeNotTaken) {
    HomeX = Window->GetX();
    HomeY = Window->GetY();
    HomeNotTaken = 0;
  }
  Window->SetVisible(1);
  if (ContentWindow != nullptr) ContentWindow->SetVisible(1);
  StartSlide(TRUE);
  Open = 1;
  RegisterChildren(TRUE);
  return TRUE;
}

BOOLEAN CAnimatedListContainer::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (Window == nullptr || !Open || Animating) return TRUE;
  // The pointer's position is given relative to the window; home is in the parent's frame.
  INT32 AbsoluteX = X + Window->GetAbsoluteX();
  // The window's absolute X less its own X is the parent's left edge. With an absolute X of 900, X
  // 800 and HomeX 800, the parent starts at 100 and home lies at 900, so a pointer at 895 closes
  // the drawer and one at 900 does not.
  INT32 HomeAbsoluteX = Window->GetAbsoluteX() - Window->GetX() + HomeX;
  if (AbsoluteX >= HomeAbsoluteX) return TRUE;
  StartSlide(FALSE);
  Open = 0;
  RegisterChildren(FALSE);
  return TRUE;
}

VOID CAnimatedListContainer::SlideProgress(double Value) {
  if (Window == nullptr) return;
  // From 1000 to 800, a value of 0.25 gives 950.
  Window->SetX(static_cast<INT32>(SlideStartX + static_cast<double>(SlideEndX - SlideStartX) * Value));
  Window->SetY(static_cast<INT32>(SlideStartY + static_cast<double>(SlideEndY - SlideStartY) * Value));
}

VOID CAnimatedListContainer::SlideFinished() {
  Animating = 0;
  if (Window == nullptr) return;
  // Both directions end at home. After a closing slide the window is hidden there, and the next
  // opening slide supplies its own start position.
  Window->SetX(HomeX);
  Window->SetY(HomeY);
  if (Opening) return;
  Window->SetVisible(0);
  if (ContentWindow != nullptr) ContentWindow->SetVisible(0);
  CApplication *Application = GetApplication();
  if (Application == nullptr) return;
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) Listener->Reserved();
  }
}

BOOLEAN CAnimatedListContainer::OnKey(KEY_ACTION Action) {
  if (Window == nullptr) return FALSE;
  if (Action != KEY_ACTION_UP && Action != KEY_ACTION_DOWN) return FALSE;
  CWindow *Found = FromLinked(Window, Action == KEY_ACTION_DOWN, nullptr);
  if (Found == nullptr) return FALSE;
  Focus(Found);
  return TRUE;
}

VOID CAnimatedListContainer::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  switch (Event) {
    case GUI_EVENT_UP:
    case GUI_EVENT_DOWN:
      (VOID) OnKey(NavigationKey(Event));
      return;
    case GUI_EVENT_FOCUS_IN:
      RememberFocus(Window, FALSE);
      return;
    default:
      Window->PostEventToAncestors(Event);
      return;
  }
}
