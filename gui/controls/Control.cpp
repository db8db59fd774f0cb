// The control and item-control base: frame drawing, pointer behaviours, attribute lists, visual
// states, focus and hover notification, navigation keys and the move animation.
#include "gui/controls/Control.h"

#include "gui/app/Application.h"
#include "gui/controls/ValueText.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkPaint.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Desktop.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// The package that item images refer to until an attribute names another, and the one the cursor
// images come from.
const EFI_GUID kBuiltInImagePackage = GUI_BUILTIN_IMAGE_PACKAGE_GUID;

// Attribute numbers read from the start of a value; a value too short for the width reads the
// bytes it has, the rest as 0.
UINT32 ReadValue32(const LAYOUT_ATTRIBUTE *Attribute) {
  UINT32 Number = 0;
  // The bytes are copied as they lie in the value, so on a little-endian machine a 2-byte value of
  // 0x34, 0x12 reads as 0x1234. Bytes past the fourth are ignored.
  CopyMem(&Number, Attribute->Value, Attribute->Length < 4 ? Attribute->Length : 4);
  return Number;
}

UINT16 ReadValue16(const LAYOUT_ATTRIBUTE *Attribute) {
  UINT16 Number = 0;
  CopyMem(&Number, Attribute->Value, Attribute->Length < 2 ? Attribute->Length : 2);
  return Number;
}

UINT8 ReadValue8(const LAYOUT_ATTRIBUTE *Attribute) { return Attribute->Length > 0 ? Attribute->Value[0] : 0; }

// A new zero-filled 16-byte GUID holding at most 16 bytes of Data; null without memory.
EFI_GUID *CopyGuid(UINT16 Length, const VOID *Data) {
  auto *Guid = static_cast<EFI_GUID *>(AllocateZeroPool(ITEM_GUID_SIZE));
  // Null Data still gives a buffer, an all-zero GUID. The caller owns the result and must free it
  // to the pool.
  if (Guid != nullptr && Data != nullptr) {
    CopyMem(Guid, Data, Length < ITEM_GUID_SIZE ? Length : ITEM_GUID_SIZE);
  }
  return Guid;
}

// Copies at most 16 bytes into an image reference's buffer (which holds 16).
VOID FillGuidBuffer(EFI_GUID *Buffer, UINT16 Length, const VOID *Data) {
  // Unlike CopyGuid, this does not clear the buffer first: a 4-byte value replaces the first 4
  // bytes and keeps the other 12.
  if (Buffer != nullptr && Data != nullptr) {
    CopyMem(Buffer, Data, Length < ITEM_GUID_SIZE ? Length : ITEM_GUID_SIZE);
  }
}

VOID ShowImageReference(CWindow *Window, const ITEM_IMAGE_REFERENCE &Reference) {
  // An id of 0 counts as not set. The GUID and the id arrive as separate attributes in either
  // order, so this is called after each and does nothing until both are there.
  if (Window != nullptr && Reference.Guid != nullptr && Reference.ImageId != 0) {
    Window->SetBackgroundImageById(Reference.Guid, Reference.ImageId);
  }
}

VOID ShowImageFile(CWindow *Window, const EFI_GUID *File) {
  if (Window != nullptr && File != nullptr) {
    // A file image is named by its GUID alone and passes id 0, the value that ShowImageReference
    // never passes on.
    Window->SetBackgroundImageById(File, 0);
  }
}

// State-image file slots of the attributes 313, 324, 326 and 327.
INT32 ImageFileSlot(UINT32 Code) {
  // A result of -1 tells ApplyItemAttributes that the code is not an image file, and it goes on to
  // its next test.
  switch (Code) {
    case 313:
      return ITEM_VISUAL_NORMAL;
    case 324:
      return ITEM_VISUAL_FOCUSED;
    case 326:
      return ITEM_VISUAL_HOVER;
    case 327:
      return ITEM_VISUAL_HOVER_FOCUSED;
    default:
      return -1;
  }
}

// State-image reference slots of 367/372, 368/373, 370/375 and 371/376.
INT32 ImageReferenceSlot(UINT32 Code) {
  // Codes up to 371 carry the package GUID and those from 372 the image id, five apart for the
  // same state: 368 and 373 share the focused slot.
  switch (Code) {
    case 367:
    case 372:
      return ITEM_VISUAL_NORMAL;
    case 368:
    case 373:
      return ITEM_VISUAL_FOCUSED;
    case 370:
    case 375:
      return ITEM_VISUAL_HOVER;
    case 371:
    case 376:
      return ITEM_VISUAL_HOVER_FOCUSED;
    default:
      return -1;
  }
}

}  // namespace

//
// CControl.
//
CControl::CControl(CWindow *Parent)
    : CWidget(Parent), InnerInsetX(30), InnerInsetY(30), FillColor(0x80FFFFFF), BorderColor(0xFF404040),
      ShadowColor(0xFF000000), CornerRadius(5), FrameInset(10), MoveByDrag(0), ResizeByDrag(0),
      KineticScrolling(0), Scroller(DRAG_MODE_BOTH), InnerWindow(nullptr), InSizeHook(0) {
  // The trackers and the scroller all act on the outer window, not on the inner one. Window may be
  // null here, when the base constructor could not allocate it.
  MoveTracker.Target = Window;
  ResizeTracker.Target = Window;
  Scroller.Target = Window;
  Scroller.ScrollTarget = Window;
  if (Window == nullptr) {
    return;
  }
  // The inner window belongs to the window tree (its parent holds it).
  InnerWindow = PoolNew<CWindow>(Window);
  // A failed allocation is tolerated: the control goes on without an inner window, so later code
  // must test InnerWindow before using it.
  if (InnerWindow != nullptr) {
    InnerWindow->SetClipToBounds(1);
    InnerWindow->SetX(InnerInsetX);
    InnerWindow->SetY(InnerInsetY);
  }
  Window->SetHasContent(1);
}

CControl::~CControl() {
  // The fling's animation leaves the manager with the scroller (CAnimation's destructor).
  StopAnimation(&Scroller.Animation);
}

// Shadow, border and fill are drawn in that order over the same rectangle, each only if its window
// flag is set. The fill comes last and so covers the inner half of the 1-pixel border, which is
// centred on the edge.
VOID CControl::DrawItemControl(SkCanvas *Canvas) {
  if (Canvas == nullptr || Window == nullptr) {
    return;
  }
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Paint.setColor(0xFF000000);
  // The frame keeps this distance from every window edge, which is also the room the shadow
  // spreads into: a 200 by 100 window with an inset of 10 gets a frame from (10, 10) to (190, 90).
  float Inset = static_cast<float>(FrameInset);
  SkRect Frame = SkRect::MakeLTRB(Inset, Inset, static_cast<float>(Window->GetWidth()) - Inset,
                                  static_cast<float>(Window->GetHeight()) - Inset);
  float Radius = static_cast<float>(CornerRadius);
  // The lambda captures Paint by reference, so each call draws with whatever style, colour and
  // filter were set just before it.
  auto DrawFrame = [&]() {
    if (CornerRadius > 0) {
      Canvas->drawRoundRect(Frame, Radius, Radius, Paint);
    } else {
      Canvas->drawRect(Frame, Paint);
    }
  };
  // The shadow is the outer blur of the frame; an inset of 2 or less leaves no room for it, so
  // no shadow is drawn then.
  if (Window->GetShadow() && FrameInset > 2) {
    // The outer style leaves the inside of the frame empty, so a translucent fill is not darkened
    // by the shadow. The default inset of 10 passes 8 to the blur.
    SkMaskFilter *Blur =
        SkBlurMaskFilter::Create(static_cast<float>(FrameInset - 2), SkMaskFilter::kOuter_BlurStyle);
    if (Blur != nullptr) {
      Paint.setMaskFilter(Blur);
      // The paint holds its own reference, so the creation reference is dropped here and the
      // filter dies when the paint lets go of it.
      Blur->unref();
      Paint.setColor(ShadowColor);
      DrawFrame();
      // Without this the border and the fill would be blurred too.
      Paint.setMaskFilter(nullptr);
    }
  }
  if (Window->GetFrameStroke()) {
    Paint.setStyle(SkPaint::kStroke_Style);
    Paint.setStrokeWidth(1.0f);
    Paint.setColor(BorderColor);
    DrawFrame();
  }
  if (Window->GetFrameFill()) {
    Paint.setStyle(SkPaint::kFill_Style);
    Paint.setColor(FillColor);
    DrawFrame();
  }
}

// At most one behaviour takes the press, with moving ahead of resizing and resizing ahead of
// scrolling. A press that starts one does not bubble; with all three off it goes to the parent, as
// in the base widget.
BOOLEAN CControl::OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (MoveByDrag) {
    if (Window != nullptr) Window->BringToFront();
    MoveTracker.BeginDrag();
    return TRUE;
  }
  if (ResizeByDrag) {
    ResizeTracker.BeginResize();
    return TRUE;
  }
  if (KineticScrolling) {
    Scroller.BeginDrag();
    return TRUE;
  }
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  return Parent != nullptr ? Parent->OnPointerPress(X, Y, Buttons, Hit) : FALSE;
}

BOOLEAN CControl::OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  // The flags are tested in the same order as in OnPointerPress, so the release ends the tracker
  // that the press started as long as the flags have not changed in between.
  if (MoveByDrag) {
    MoveTracker.EndDrag();
    // The parent also hears of the release that ends a move, but its answer is ignored: the
    // release counts as handled.
    if (Parent != nullptr) Parent->OnPointerRelease(X, Y, Buttons, Hit);
    return TRUE;
  }
  if (ResizeByDrag) {
    ResizeTracker.EndResize();
    return TRUE;
  }
  if (KineticScrolling) {
    Scroller.EndDrag();
    return TRUE;
  }
  return Parent != nullptr ? Parent->OnPointerRelease(X, Y, Buttons, Hit) : FALSE;
}

BOOLEAN CControl::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  return Parent != nullptr ? Parent->OnLeave(X, Y, Buttons, Hit) : FALSE;
}

VOID CControl::FitInnerWindow(BOOLEAN Width, CWindow *Child, CWindow *Follower) {
  // InSizeHook stops re-entry, because setting a size below can lead back here through a
  // size-change handler. The one flag covers both axes, so a height change caused while the widths
  // are being set is skipped as well.
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) {
    return;
  }
  InSizeHook = 1;
  if (Width) {
    // The inset is taken off both sides: a 200-wide window with an inset of 30 gives an inner
    // width of 140.
    INT32 Size = Window->GetWidth() - 2 * InnerInsetX;
    InnerWindow->SetWidth(Size);
    // A child that fits its width to its content keeps its own size; the follower below is always
    // resized.
    if (Child != nullptr && !Child->GetFitWidth()) {
      Child->SetWidth(Size);
    }
    if (Follower != nullptr) {
      Follower->SetWidth(Size);
    }
  } else {
    INT32 Size = Window->GetHeight() - 2 * InnerInsetY;
    InnerWindow->SetHeight(Size);
    if (Child != nullptr && !Child->GetFitHeight()) {
      Child->SetHeight(Size);
    }
    if (Follower != nullptr) {
      Follower->SetHeight(Size);
    }
  }
  InSizeHook = 0;
}

VOID CControl::OnWidthChanged() { FitInnerWindow(TRUE, nullptr); }

VOID CControl::OnHeightChanged() { FitInnerWindow(FALSE, nullptr); }

CONTROL_DRAG_STATE CControl::GetDragTracker() {
  // A copy of the move tracker's state at this moment; the resize tracker and the scroller are not
  // part of it. The order of the values must match the fields of CONTROL_DRAG_STATE.
  return {MoveTracker.Dragging, MoveTracker.Target, MoveTracker.GrabX, MoveTracker.GrabY, MoveTracker.SpeedX,
          MoveTracker.SpeedY};
}

//
// CItemControl.
//
VOID CItemAnimationListener::AnimationProgress(INT32 Id, double Value) { mOwner->MoveProgress(Value); }

CItemControl::CItemControl(CWindow *Parent)
    : CControl(Parent), AnimationListener(this), ItemState(ITEM_STATE_NORMAL), Hovered(0), HasFocusedImage(0),
      HasDisabledImage(0), HasHoverImage(0), HasHoverFocusedImage(0), Focused(0), Marked(0), ShowDisabled(0),
      UserData(nullptr), ValueKind(0), StorageKind(0), EventCallback(nullptr), BoundValue(nullptr),
      ItemData(nullptr), AttributeList(nullptr),
      TextColors{0xFF404040, 0, 0, 0, 0}, BackgroundColors{0, 0, 0, 0, 0},
      BorderColors{0xFFFFFFFF, 0xFF1CECFE, 0, 0xFF1CECFE, 0},
      FillColors{0x33FFFFFF, 0x33FFFFFF, 0x0CFFFFFF, 0x33FFFFFF, 0}, ExtraColor(0), StateImageFiles{},
      StateImages{}, IconImages{}, Attribute308(nullptr), Attribute308Length(0), Attribute310(0),
      FontGuid(nullptr), Attribute312(0), AncestorCursor(nullptr), LayoutValues{-1, 0, 0, 0, 0, 0, 0, 0},
      MoveStartX(0), MoveStartY(0), MoveEndX(0), MoveEndY(0), MoveTarget(nullptr) {
  // The base constructor has already placed the inner window at its own insets of 30. An item
  // control starts without insets, colours or rounded corners, so these fields are reset here and
  // the inner window is moved to 0, 0 further down.
  InnerInsetX = 0;
  InnerInsetY = 0;
  FillColor = 0;
  BorderColor = 0;
  CornerRadius = 0;
  FrameInset = 3;
  for (INT32 Index = 0; Index < ITEM_VISUAL_STATES; Index++) {
    // A missing buffer leaves that reference unusable (its image is never shown).
    StateImages[Index].Guid = CopyGuid(ITEM_GUID_SIZE, &kBuiltInImagePackage);
    IconImages[Index].Guid = CopyGuid(ITEM_GUID_SIZE, &kBuiltInImagePackage);
  }
  // The animation is set up once here; a scroll then only sets the end points and starts it. Its
  // progress comes back through AnimationListener to MoveProgress.
  MoveAnimation.Duration = ITEM_MOVE_DURATION_MS;
  MoveAnimation.Easing = EaseInCubic;
  MoveAnimation.Client = &AnimationListener;
  MoveAnimation.ClientId = 0;
  if (InnerWindow != nullptr) {
    InnerWindow->SetHorizontalMargin(0);
    InnerWindow->SetVerticalMargin(0);
    InnerWindow->SetX(0);
    InnerWindow->SetY(0);
  }
  if (Window != nullptr) {
    Window->SetPointerTarget(1);
    // The frame parts are off by default; attributes 393 to 395 switch the fill, the border and
    // the shadow back on.
    Window->SetShadow(0);
    Window->SetFrameStroke(0);
    Window->SetFrameFill(0);
  }
}

CItemControl::~CItemControl() {
  FreePoolAndClear(&BoundValue);
  // StorageKind is passed along with the data, so it must still describe ItemData at this point.
  // AttributeList is not freed, since the control only borrows it.
  FreeItemData(this, ItemData, StorageKind);
  ItemData = nullptr;
  FreePoolAndClear(&Attribute308);
  FreePoolAndClear(&FontGuid);
  for (INT32 Index = 0; Index < ITEM_VISUAL_STATES; Index++) {
    FreePoolAndClear(&StateImageFiles[Index]);
    FreePoolAndClear(&StateImages[Index].Guid);
    FreePoolAndClear(&IconImages[Index].Guid);
  }
  // The animation reports to AnimationListener, a member of this object, so it must be stopped and
  // cut off before the members are destroyed.
  StopAnimation(&MoveAnimation);
  MoveAnimation.Client = nullptr;
}

INT32 CItemControl::VisualState() {
  // Disabled wins over hover and focus, so a disabled item under the pointer keeps its disabled
  // look. A hidden item falls through to the tests below.
  if (ItemState == ITEM_STATE_DISABLED) return ITEM_VISUAL_DISABLED;
  if (Hovered && Focused) return ITEM_VISUAL_HOVER_FOCUSED;
  if (Hovered) return ITEM_VISUAL_HOVER;
  if (Focused) return ITEM_VISUAL_FOCUSED;
  return ITEM_VISUAL_NORMAL;
}

// Nothing calls this when Hovered, Focused or ItemState changes by itself; code that changes them
// must call it afterwards, as OnFocusOutRefresh and SetItemStateShowHide do. Only the border and
// fill colours are handled.
VOID CItemControl::UpdateStateVisuals() {
  INT32 State = VisualState();
  UINT32 Border = BorderColors[State];
  // A colour of 0 means that the state has none of its own and the current one stays: going from a
  // border of 0xFF1CECFE to a state whose entry is 0 keeps 0xFF1CECFE. An unchanged colour causes
  // no redraw.
  if (Border != 0 && Border != BorderColor) {
    BorderColor = Border;
    if (Window != nullptr) Window->Invalidate();
  }
  UINT32 Fill = FillColors[State];
  if (Fill != 0 && Fill != FillColor) {
    FillColor = Fill;
    if (Window != nullptr) Window->Invalidate();
  }
}

VOID CItemControl::SendToAncestorWidget(GUI_EVENT Event) {
  AncestorCursor = Window != nullptr ? Window->GetParent() : nullptr;
  // Windows without a widget are stepped over, and only the nearest ancestor that has one gets the
  // event. Whether it travels further is up to that widget; see OnEvent. AncestorCursor is left at
  // the window found, or null.
  while (AncestorCursor != nullptr && AncestorCursor->GetWidget() == nullptr) {
    AncestorCursor = AncestorCursor->GetParent();
  }
  if (AncestorCursor != nullptr) {
    AncestorCursor->SendEvent(Event);
  }
}

VOID CItemControl::OnItemFocusIn() {
  Focused = 1;
  // The flag and the global are set before the ancestors are told, so their handlers already see
  // the new focus.
  gFocusedWindow = Window;
  SendToAncestorWidget(GUI_EVENT_FOCUS_IN);
}

VOID CItemControl::OnItemFocusOut() {
  // gFocusedWindow is left as it is; only the next OnItemFocusIn replaces it here.
  Focused = 0;
  SendToAncestorWidget(GUI_EVENT_FOCUS_OUT);
}

namespace {

// The hand cursor is shown only over a control that acts: it reports to the screens, names an
// item and can take the focus.
BOOLEAN ShowsActiveCursor(CItemControl *Item) {
  // Null and all-ones user data both mean that no item is named. The conditions are the same as in
  // FireActivateEvent, so the hand appears just where an activation would reach the callback; keep
  // the two in step.
  UINTN Data = reinterpret_cast<UINTN>(Item->UserData);
  return Item->EventCallback != nullptr && Data != 0 && Data != ~static_cast<UINTN>(0) && Item->Window != nullptr &&
         Item->Window->GetFocusable();
}

VOID SetCursorImage(UINT16 ImageId) {
  CDesktop *Desktop = GetDesktop();
  // The cursor window may not exist, in which case the request is dropped.
  if (Desktop != nullptr && Desktop->CursorWindow != nullptr) {
    Desktop->CursorWindow->SetBackgroundImageById(&kBuiltInImagePackage, ImageId);
  }
}

}  // namespace

BOOLEAN CItemControl::OnItemHover() {
  // Repeated hover events while the pointer stays are swallowed, so the ancestors and the cursor
  // are updated once per entry. TRUE keeps the event from bubbling.
  if (Hovered) {
    return TRUE;
  }
  Hovered = 1;
  SendToAncestorWidget(GUI_EVENT_HOVER);
  if (ShowsActiveCursor(this)) {
    SetCursorImage(ITEM_CURSOR_IMAGE_HAND);
  }
  return TRUE;
}

BOOLEAN CItemControl::OnItemLeave() {
  // Unlike hover, a leave is not filtered: the ancestors are told each time, even if Hovered was
  // already 0.
  Hovered = 0;
  SendToAncestorWidget(GUI_EVENT_LEAVE);
  if (ShowsActiveCursor(this)) {
    SetCursorImage(ITEM_CURSOR_IMAGE_ARROW);
  }
  return TRUE;
}

BOOLEAN CItemControl::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return OnItemHover(); }

BOOLEAN CItemControl::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return OnItemLeave(); }

// Translates a navigation key into the matching event for the ancestors, which do the actual
// moving. Any other key returns FALSE without an event, so the caller can tell that it was not
// used.
BOOLEAN CItemControl::OnItemKey(KEY_ACTION Action) {
  GUI_EVENT Event;
  switch (Action) {
    case KEY_ACTION_LEFT:
      Event = GUI_EVENT_LEFT;
      break;
    case KEY_ACTION_RIGHT:
      Event = GUI_EVENT_RIGHT;
      break;
    case KEY_ACTION_UP:
      Event = GUI_EVENT_UP;
      break;
    case KEY_ACTION_DOWN:
      Event = GUI_EVENT_DOWN;
      break;
    case KEY_ACTION_PAGE_UP:
      Event = GUI_EVENT_PAGE_UP;
      break;
    case KEY_ACTION_PAGE_DOWN:
      Event = GUI_EVENT_PAGE_DOWN;
      break;
    case KEY_ACTION_TAB:
      Event = GUI_EVENT_TAB;
      break;
    case KEY_ACTION_HOME:
      Event = GUI_EVENT_HOME;
      break;
    case KEY_ACTION_END:
      Event = GUI_EVENT_END;
      break;
    default:
      return FALSE;
  }
  if (Window != nullptr) {
    Window->PostEventToAncestors(Event);
  }
  // The key counts as handled even when there is no window to post from.
  return TRUE;
}

VOID CItemControl::OnEvent(GUI_EVENT Event) {
  // Only these three events are passed on, so with items nested in items they climb from one to
  // the next. Hover, leave and navigation events sent to this item stop here. Passing them on does
  // not change Focused.
  if (Event == GUI_EVENT_REVEAL_FOCUS || Event == GUI_EVENT_FOCUS_IN || Event == GUI_EVENT_FOCUS_OUT) {
    SendToAncestorWidget(Event);
  }
}

VOID CItemControl::OnMarkChanged() {
  if (Window != nullptr) {
    // Marked is a copy of the window's flag, refreshed only when this notification arrives.
    Marked = Window->GetMarked();
  }
}

VOID CItemControl::BindItemValue(VOID *Value) {
  // The control owns the bound value and frees the old one on replacement. Binding the same
  // pointer again must not free it, hence the comparison. Value must come from the pool, since it
  // is freed there.
  if (BoundValue != Value) {
    FreePoolAndClear(&BoundValue);
  }
  BoundValue = Value;
}

// The window has no flag of its own that says "enabled"; TabStop is the flag the window's
// forward and backward focus searches require, so an item control is a tab stop exactly while
// its state is normal.
VOID CItemControl::SetItemState(ITEM_STATE State) {
  // The state is kept even without a window, because VisualState reads it.
  ItemState = State;
  if (Window == nullptr) {
    return;
  }
  // A disabled item stays visible but is no tab stop; a hidden one is neither visible nor a tab
  // stop.
  Window->SetVisible(State != ITEM_STATE_HIDDEN);
  Window->SetTabStop(State == ITEM_STATE_NORMAL);
}

// Adds a refresh of the frame colours to SetItemState. The base call is qualified with its class
// because in a subclass that routes SetItemState here, a virtual call would recurse without end.
VOID CItemControl::SetItemStateShowHide(ITEM_STATE State) {
  // The base operation: subclasses install this one as their SetItemState.
  CItemControl::SetItemState(State);
  if (Window == nullptr) {
    return;
  }
  if (State == ITEM_STATE_HIDDEN) {
    Window->SetVisible(0);
  } else {
    Window->SetVisible(1);
    // ItemState is already stored, so this picks the colours of the new state. A hidden item is
    // not refreshed until it is shown again.
    UpdateStateVisuals();
  }
}

VOID CItemControl::OnFocusOutRefresh() {
  // Focused must be cleared first, since the refresh derives the colours from it.
  OnItemFocusOut();
  UpdateStateVisuals();
}

VOID CItemControl::SetItemData(VOID *Data) {
  // The old data is released according to the current StorageKind, so a caller that changes the
  // kind must do so after this call. Setting the same pointer again frees nothing.
  if (ItemData != Data) {
    FreeItemData(this, ItemData, StorageKind);
  }
  ItemData = Data;
}

VOID CItemControl::SetFocusable(BOOLEAN Focusable) {
  if (Window != nullptr) {
    Window->SetFocusable(Focusable ? 1 : 0);
  }
}

VOID CItemControl::RegisterFocus() {
  // The focusable flag and the item state are read at this moment, so both must be set before
  // registering. A window that is not focusable is never entered in the focus list by this method.
  if (Window != nullptr && Window->GetFocusable()) {
    RegisterFocusable(GetApplication(), Window, ItemState == ITEM_STATE_NORMAL);
  }
}

KEY_RECORD *CItemControl::GetKeyRecord(BOOLEAN NeedKeyState) {
  CApplication *Application = GetApplication();
  if (Application == nullptr) {
    return nullptr;
  }
  // Only the key-code protocol reports the shift and toggle state of a key.
  if (NeedKeyState && Application->KeyCode == nullptr) {
    return nullptr;
  }
  // The pointer leads to the application's single key record and is not a copy, so a caller must
  // copy whatever it needs to keep.
  return &Application->KeyRecord;
}

UINT16 CItemControl::GetKeyChar() {
  CApplication *Application = GetApplication();
  // Without an application the result is 0, the same value UEFI uses for a key that has no
  // character.
  return Application != nullptr ? Application->KeyRecord.UnicodeChar : 0;
}

UINT16 CItemControl::GetKeyScanCode() {
  CApplication *Application = GetApplication();
  return Application != nullptr ? Application->KeyRecord.ScanCode : 0;
}

VOID CItemControl::QueryFocusList(INT32 Relation, CWindow **Found) {
  CApplication *Application = GetApplication();
  if (Application == nullptr || Found == nullptr) {
    return;
  }
  // Every listener is asked in slot order with the same Found, so a later answer can replace an
  // earlier one. Nothing here sets *Found beforehand, so the caller must initialise it to
  // recognise that there was no answer.
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) {
      Listener->QueryFocus(Relation, Found);
    }
  }
}

VOID CItemControl::ReorderFocusList(CWindow **Windows, INT32 Count) {
  CApplication *Application = GetApplication();
  if (Application == nullptr) return;
  // The request goes to every registered listener with the same arguments, and empty slots are
  // skipped. InsertIntoFocusList and RemoveFromFocusList below work the same way.
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) Listener->MoveFocusBlock(Windows, Count);
  }
}

VOID CItemControl::InsertIntoFocusList(CWindow *After, CWindow **Windows, INT32 Count) {
  CApplication *Application = GetApplication();
  if (Application == nullptr) return;
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) Listener->InsertFocusables(After, Windows, Count);
  }
}

VOID CItemControl::RemoveFromFocusList(CWindow *Anchor, CWindow **Windows, INT32 Count) {
  CApplication *Application = GetApplication();
  if (Application == nullptr) return;
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) Listener->RemoveFocusables(Anchor, Windows, Count);
  }
}

// Values owned by the previous list are dropped first, then the new list is applied in order, so a
// later entry overrides an earlier one. Colours, layout values and image references are not reset:
// a code absent from the new list keeps its earlier value.
VOID CItemControl::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  FreePoolAndClear(&Attribute308);
  Attribute308Length = 0;
  FreePoolAndClear(&FontGuid);
  FreePoolAndClear(&StateImageFiles[ITEM_VISUAL_NORMAL]);
  FreePoolAndClear(&StateImageFiles[ITEM_VISUAL_FOCUSED]);
  FreePoolAndClear(&StateImageFiles[ITEM_VISUAL_HOVER]);
  FreePoolAndClear(&StateImageFiles[ITEM_VISUAL_HOVER_FOCUSED]);
  // The list is kept by pointer and not copied, so it must outlive any use of AttributeList. It is
  // stored even when there is no window to apply it to.
  AttributeList = List;
  if (Window == nullptr) {
    return;
  }
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    UINT32 Code = Entry->Code;
    if (Code >= 336 && Code <= 339) {
      // Focused, hover, hover-focused, disabled.
      static const INT32 kSlots[] = {ITEM_VISUAL_FOCUSED, ITEM_VISUAL_HOVER, ITEM_VISUAL_HOVER_FOCUSED,
                                     ITEM_VISUAL_DISABLED};
      // Code 338 gives index 2, the hover-focused slot. The normal background is not in this
      // range; it comes from code 306.
      BackgroundColors[kSlots[Code - 336]] = ReadValue32(Entry);
      continue;
    }
    if (Code >= 340 && Code <= 347) {
      // The code's offset is the index, so 342 fills LayoutValues[2]. The numbers are signed.
      LayoutValues[Code - 340] = static_cast<INT32>(ReadValue32(Entry));
      continue;
    }
    if (Code >= 1000 && Code <= 1004) {
      // The offset is used directly as an ITEM_VISUAL index, here and for the fill colours, so
      // renumbering those constants would change which state each code colours. The new colours
      // show only after UpdateStateVisuals.
      BorderColors[Code - 1000] = ReadValue32(Entry);
      continue;
    }
    if (Code >= 1005 && Code <= 1009) {
      FillColors[Code - 1005] = ReadValue32(Entry);
      continue;
    }
    if (Code >= 377 && Code <= 381) {
      // The GUID and the id of one icon are five codes apart: 379 and 384 both fill IconImages[2].
      // Icons are only stored here, not shown.
      FillGuidBuffer(IconImages[Code - 377].Guid, Entry->Length, Entry->Value);
      continue;
    }
    if (Code >= 382 && Code <= 386) {
      IconImages[Code - 382].ImageId = ReadValue16(Entry);
      continue;
    }
    INT32 Slot = ImageFileSlot(Code);
    if (Slot >= 0) {
      // The slot was emptied above, but a list may repeat a code, and the earlier copy would leak
      // without this.
      FreePoolAndClear(&StateImageFiles[Slot]);
      StateImageFiles[Slot] = CopyGuid(Entry->Length, Entry->Value);
      ShowImageFile(Window, StateImageFiles[Slot]);
      continue;
    }
    Slot = ImageReferenceSlot(Code);
    if (Slot >= 0) {
      // Either half shows the image once both are known. Code 372 with id 5 alone shows image 5 of
      // the built-in package; if 367 follows, image 5 is shown again from the package it names.
      if (Code <= 371) {
        FillGuidBuffer(StateImages[Slot].Guid, Entry->Length, Entry->Value);
      } else {
        StateImages[Slot].ImageId = ReadValue16(Entry);
      }
      ShowImageReference(Window, StateImages[Slot]);
      continue;
    }
    switch (Code) {
      case 301:
        // Positions are signed, so 0xFFFFFFF6 places the window at -10.
        Window->SetX(static_cast<INT32>(ReadValue32(Entry)));
        break;
      case 302:
        Window->SetY(static_cast<INT32>(ReadValue32(Entry)));
        break;
      case 303:
        Window->SetWidth(static_cast<INT32>(ReadValue32(Entry)));
        break;
      case 304:
        Window->SetHeight(static_cast<INT32>(ReadValue32(Entry)));
        break;
      case 305:
        TextColors[ITEM_VISUAL_NORMAL] = ReadValue32(Entry);
        // Only the normal text colour is passed to the window at once; the colours of the other
        // states, codes 314 to 317, are just stored.
        Window->SetColor(TextColors[ITEM_VISUAL_NORMAL]);
        break;
      case 306:
        BackgroundColors[ITEM_VISUAL_NORMAL] = ReadValue32(Entry);
        Window->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
        break;
      case 308:
        FreePoolAndClear(&Attribute308);
        // The length is zeroed before allocating, so a failure leaves a null pointer with length 0
        // and never a stale length.
        Attribute308Length = 0;
        Attribute308 = static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Entry->Length) + 2));
        if (Attribute308 != nullptr) {
          // Two zero bytes after the copy end a text value.
          CopyMem(Attribute308, Entry->Value, Entry->Length);
          // The recorded length leaves out the two extra bytes: a 6-byte value occupies 8 bytes
          // and is recorded as 6.
          Attribute308Length = Entry->Length;
        }
        break;
      case 309:
        SetFontGuid(Entry->Length, Entry->Value);
        break;
      case 310:
        Attribute310 = ReadValue32(Entry);
        break;
      case 312:
        Attribute312 = ReadValue32(Entry);
        break;
      case 314:
        TextColors[ITEM_VISUAL_FOCUSED] = ReadValue32(Entry);
        break;
      case 315:
        TextColors[ITEM_VISUAL_DISABLED] = ReadValue32(Entry);
        break;
      case 316:
        TextColors[ITEM_VISUAL_HOVER] = ReadValue32(Entry);
        break;
      case 317:
        TextColors[ITEM_VISUAL_HOVER_FOCUSED] = ReadValue32(Entry);
        break;
      case 322: {
        INT32 Margin = static_cast<INT32>(ReadValue32(Entry));
        Window->SetHorizontalMargin(Margin);
        if (InnerWindow != nullptr) {
          InnerWindow->SetHorizontalMargin(Margin);
          // The inner window is also moved by the margin, so its content starts that far from the
          // left edge; code 323 does the same for the top.
          InnerWindow->SetX(Margin);
        }
        break;
      }
      case 323: {
        INT32 Margin = static_cast<INT32>(ReadValue32(Entry));
        Window->SetVerticalMargin(Margin);
        if (InnerWindow != nullptr) {
          InnerWindow->SetVerticalMargin(Margin);
          InnerWindow->SetY(Margin);
        }
        break;
      }
      case 329:
        Window->SetAlpha(ReadValue8(Entry));
        break;
      case 330:
        // For these switches only the first byte counts, and an empty value reads as off.
        // Comparing with 0 turns any other byte into a plain TRUE.
        Window->SetFitHeight(ReadValue8(Entry) != 0);
        break;
      case 331:
        Window->SetFitWidth(ReadValue8(Entry) != 0);
        break;
      case 332:
        Window->SetFitToContent(ReadValue8(Entry) != 0);
        break;
      case 335:
        Window->SetFocusable(ReadValue8(Entry) != 0);
        break;
      case 366:
        Window->SetMarkLinked(ReadValue8(Entry) != 0);
        break;
      case 393:
        Window->SetFrameFill(ReadValue8(Entry) != 0);
        break;
      case 394:
        Window->SetFrameStroke(ReadValue8(Entry) != 0);
        break;
      case 395:
        Window->SetShadow(ReadValue8(Entry) != 0);
        break;
      case 409:
        Window->SetKeyPassThrough(ReadValue8(Entry) != 0);
        break;
      case 1024:
        ExtraColor = ReadValue32(Entry);
        break;
      // Codes without a case are ignored, so a list may carry attributes that this class does not
      // use.
      default:
        break;
    }
  }
}

namespace {

VOID SetStateImage(CItemControl *Item, INT32 Slot, UINT16 Length, const VOID *Data, UINT16 ImageId) {
  // A nonzero id selects the reference form, a GUID with an id, and zero the file form. Only the
  // chosen form is written and the other keeps its contents. Nothing is shown here, unlike in
  // ApplyItemAttributes.
  if (ImageId != 0) {
    FillGuidBuffer(Item->StateImages[Slot].Guid, Length, Data);
    Item->StateImages[Slot].ImageId = ImageId;
    return;
  }
  // The old copy is freed before Data is read, so Data must not point into it.
  FreePoolAndClear(&Item->StateImageFiles[Slot]);
  Item->StateImageFiles[Slot] = CopyGuid(Length, Data);
}

}  // namespace

VOID CItemControl::SetNormalImage(UINT16 Length, const VOID *Data, UINT16 ImageId) {
  SetStateImage(this, ITEM_VISUAL_NORMAL, Length, Data, ImageId);
}

VOID CItemControl::SetFocusedImage(UINT16 Length, const VOID *Data, UINT16 ImageId) {
  SetStateImage(this, ITEM_VISUAL_FOCUSED, Length, Data, ImageId);
}

VOID CItemControl::SetHoverImage(UINT16 Length, const VOID *Data, UINT16 ImageId) {
  SetStateImage(this, ITEM_VISUAL_HOVER, Length, Data, ImageId);
}

VOID CItemControl::SetFontGuid(UINT16 Length, const VOID *Data) {
  // Data must not point into the current FontGuid, which is freed before the copy. Null Data gives
  // an all-zero GUID, and a failed allocation leaves FontGuid null.
  FreePoolAndClear(&FontGuid);
  FontGuid = CopyGuid(Length, Data);
}

//
// The move animation.
//
VOID CItemControl::ScrollChildIntoView(CWindow *Content, CWindow *Child, CWindow *Viewport, INT32 Margin, INT32 Axis,
                                       INT32 Mode) {
  if (Content == nullptr || Child == nullptr || Viewport == nullptr) {
    return;
  }
  // The target is a plain pointer that MoveProgress uses on each step, so Content must stay alive
  // while the animation runs.
  MoveTarget = Content;
  MoveStartX = Content->GetX();
  MoveStartY = Content->GetY();
  // Axis 0 moves vertically and axis 1 horizontally. The other coordinate gets equal start and end
  // values, so MoveProgress holds it still.
  if (Axis == 0) {
    MoveEndX = MoveStartX;
    if (Mode == 1) {
      // Mode 1 lines up the leading edges. With the content at -100, the viewport at 50, the child
      // at 20 and a margin of 10, the end is -100 + 30 + 10 = -60; the child moves down by 40 to
      // 60, just inside the top.
      MoveEndY = MoveStartY + (Viewport->GetAbsoluteY() - Child->GetAbsoluteY()) + Margin;
    } else if (Mode == 2) {
      // Mode 2 lines up the trailing edges. With the content at -100, the viewport bottom at 250,
      // the child bottom at 310 and a margin of 10, the end is -100 + 250 - 310 - 10 = -170, which
      // puts the child's bottom at 240.
      MoveEndY = MoveStartY + (Viewport->GetAbsoluteY() + Viewport->GetHeight()) -
                 (Child->GetAbsoluteY() + Child->GetHeight()) - Margin;
    }
  } else if (Axis == 1) {
    MoveEndY = MoveStartY;
    if (Mode == 1) {
      MoveEndX = MoveStartX + (Viewport->GetAbsoluteX() - Child->GetAbsoluteX()) + Margin;
    } else if (Mode == 2) {
      MoveEndX = MoveStartX + (Viewport->GetAbsoluteX() + Viewport->GetWidth()) -
                 (Child->GetAbsoluteX() + Child->GetWidth()) - Margin;
    }
  }
  // The start and end points must be complete before this call, because the progress steps read
  // them.
  StartAnimation(&MoveAnimation);
}

// The vertical case of ScrollChildIntoView without animation: the same formulas give the end
// position, and the content is put there at once.
VOID CItemControl::ScrollChildIntoViewNow(CWindow *Content, CWindow *Child, CWindow *Viewport, INT32 Margin,
                                          INT32 Mode) {
  if (Content == nullptr || Child == nullptr || Viewport == nullptr) {
    return;
  }
  MoveTarget = Content;
  MoveStartX = Content->GetX();
  MoveStartY = Content->GetY();
  if (Mode == 1) {
    MoveEndY = MoveStartY + (Viewport->GetAbsoluteY() - Child->GetAbsoluteY()) + Margin;
  } else if (Mode == 2) {
    MoveEndY = MoveStartY + (Viewport->GetAbsoluteY() + Viewport->GetHeight()) -
               (Child->GetAbsoluteY() + Child->GetHeight()) - Margin;
  } else {
    // Any other mode leaves the content where it is.
    return;
  }
  Content->SetY(MoveEndY);
}

VOID CItemControl::MoveProgress(double Value) {
  if (MoveTarget == nullptr) {
    return;
  }
  // Each step is worked out from the fixed start and not from the current position, so rounding
  // does not add up. From -100 to -60, a Value of 0.25 gives -90, and 1 gives exactly -60.
  double X = MoveStartX + static_cast<double>(MoveEndX - MoveStartX) * Value;
  double Y = MoveStartY + static_cast<double>(MoveEndY - MoveStartY) * Value;
  // The cast drops the fraction towards zero, so -90.5 becomes -90.
  MoveTarget->SetX(static_cast<INT32>(X));
  MoveTarget->SetY(static_cast<INT32>(Y));
}

// Reports an activation to the item's callback, but only if the item is focusable and names
// something through its user data; otherwise it does nothing.
VOID FireActivateEvent(CItemControl *Item) {
  if (Item == nullptr || Item->EventCallback == nullptr || Item->Window == nullptr || !Item->Window->GetFocusable()) {
    return;
  }
  UINTN Data = reinterpret_cast<UINTN>(Item->UserData);
  if (Data == 0 || Data == ~static_cast<UINTN>(0)) {
    return;
  }
  // The event array lives on the stack, so the callback may use it only during the call.
  ITEM_EVENT Event[2] = {ITEM_EVENT_ACTIVATE, 0};
  Item->EventCallback(Item->UserData, Event, nullptr, 0);
}
