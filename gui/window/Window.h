// The window: a node of the one window tree under the desktop's root window, with a position
// relative to a reference window, a size, visual properties, an optional cached surface that
// holds its own drawing, and an optional widget that draws its content and handles its events.
#pragma once

#include "gui/app/Widget.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkRect.h"
#include "platform/Uefi/UefiBaseType.h"

// Declares a tree of drawable, event-taking nodes in two layers: a base that lists the virtual
// operations with empty answers, and the window class that overrides most of them and holds the
// state. Siblings form a doubly linked list whose order is also the drawing order, with the last
// child on top. Setters with a body in the class merely store, so they cause no redraw or new
// placement by themselves. Screen positions, subtree counts and the order of children along an
// axis are kept as cached answers, which let the paint and composition walks pass over what cannot
// show. Changes of place, size, visibility, links or held pixels therefore have to go through the
// methods that keep those answers up to date.
class COffscreenCanvas;
// Declared ahead because the observer and the base class take CWindow pointers before the class
// itself is defined.
class CWindow;

// Event masks of NotifyListeners.
#define WINDOW_EVENT_X_CHANGED 1
#define WINDOW_EVENT_Y_CHANGED 2
#define WINDOW_EVENT_WIDTH_CHANGED 4
#define WINDOW_EVENT_HEIGHT_CHANGED 8
#define WINDOW_EVENT_MARKED_DIRTY 16
#define WINDOW_EVENT_BROUGHT_TO_FRONT 17
#define WINDOW_EVENT_RESIZED 18

// Alignments.
#define WINDOW_ALIGN_START 0
#define WINDOW_ALIGN_CENTRE 1
#define WINDOW_ALIGN_END 2
// START is 0 and NONE is 3, so a zeroed alignment field asks for the start edge and does not mean
// "not aligned".
#define WINDOW_ALIGN_NONE 3

// Child axes (SetChildAxis): how a parent's children lie.
#define WINDOW_AXIS_NONE 0
#define WINDOW_AXIS_HORIZONTAL 1  // One after the other from left to right.
#define WINDOW_AXIS_VERTICAL 2    // One below the other.

#define WINDOW_LISTENER_BLOCK 100
// Length of the Style array: 4 rows of 5 values, 4 * 5 = 20.
#define WINDOW_STYLE_FLOATS 20

// A listener of a window's changes; reference counted by the window that holds it.
class CWindowListener {
 public:
  // Acquire and Release do nothing by default, so a listener whose lifetime is managed elsewhere
  // can leave them alone, while a counted one overrides both as a pair.
  virtual VOID Acquire() {}
  virtual VOID Release() {}
  // Gets neither the window nor the event mask. A listener that must tell several windows or
  // events apart needs a separate object for each, or has to look at the state itself.
  virtual VOID Notify() {}

 protected:
  // Protected and not virtual: nobody can delete a listener through this type, so its end is
  // decided by its own Release or by its owner.
  ~CWindowListener() = default;
};

// One registration in a window's Listeners array: whom to call, and for which WINDOW_EVENT_
// values.
struct WINDOW_LISTENER_ENTRY {
  CWindowListener *Listener;
  // As wide as the mask that AddListener and NotifyListeners take, so no bit is lost in between.
  UINT64 Mask;
};

// The object told of a window's resizes, visibility, children and destruction.
class CWindowObserver {
 public:
  virtual VOID OnWindowResized(CWindow *Window) {}
  virtual VOID OnChildAdded(CWindow *Window, CWindow *Child) {}
  virtual VOID OnChildRemoved(CWindow *Window, CWindow *Child) {}
  // Unused1 to Unused7 hold seven places in the virtual table between OnChildRemoved and
  // OnObserverAttached. Removing one would shift the later entries for code built against this
  // layout.
  virtual VOID Unused1() {}
  virtual VOID Unused2() {}
  virtual VOID Unused3() {}
  virtual VOID Unused4() {}
  virtual VOID Unused5() {}
  virtual VOID Unused6() {}
  virtual VOID Unused7() {}
  // Unlike the other named notices this one carries no window, so an observer shared by several
  // windows cannot tell from it which one it was attached to.
  virtual VOID OnObserverAttached() {}
  // The window is on its way out, so an observer that kept this pointer has to drop it here.
  virtual VOID OnWindowDestroyed(CWindow *Window) {}

 protected:
  // Protected and not virtual, so a window cannot delete its observer through this type; the
  // observer's lifetime belongs to its owner.
  ~CWindowObserver() = default;
};

// The abstract base of every window: each operation but the destructor does nothing and
// answers 0 (false, null).
class CWindowBase {
 public:
  // Virtual, so that deleting through a CWindowBase pointer runs the destructors of CWindow and of
  // classes derived from it.
  virtual ~CWindowBase() = default;
  virtual INT32 GetAbsoluteX() { return 0; }
  virtual INT32 GetAbsoluteY() { return 0; }
  virtual INT32 CompareX(CWindow *Other) { return 0; }
  virtual INT32 CompareY(CWindow *Other) { return 0; }
  virtual UINT32 GetEffectiveAlpha() { return 0; }
  virtual CWindow *GetParent() { return nullptr; }
  virtual VOID SetParent(CWindow *NewParent) {}
  virtual CWidget *GetWidget() { return nullptr; }
  virtual VOID SetWidget(CWidget *NewWidget) {}
  virtual CWindow *AppendChild(CWindow *Child) { return nullptr; }
  virtual VOID NotifyChildAdded(CWindow *Child) {}
  virtual VOID RemoveChild(CWindow *Child) {}
  virtual VOID MoveChildToEnd(CWindow *Child) {}
  virtual VOID BringToFront() {}
  virtual VOID MoveChildToStart(CWindow *Child) {}
  virtual VOID SendToBack() {}
  virtual VOID InvalidateRect() {}
  virtual VOID Invalidate() {}
  virtual VOID PaintWindow() {}
  virtual VOID ComposeWindow(SkCanvas *Canvas, INT32 Count, const SkRect *Rects, const SkRect &Clip, INT32 OriginX, INT32 OriginY) {}
  virtual VOID MarkDirty() {}
  virtual VOID InvalidateSubtreeCache() {}
  virtual BOOLEAN IsDirty() { return 0; }
  virtual VOID AddListener(CWindowListener *Listener, UINT64 Mask) {}
  virtual VOID RemoveListener(CWindowListener *Listener) {}
  virtual VOID NotifyListeners(UINT64 Mask) {}
  virtual VOID ReleaseSurface() {}
  virtual BOOLEAN SkipIfOffscreen() { return 0; }
  // An object result has no plain 0, so the neutral answer here is the empty rectangle.
  virtual SkRect GetBounds() { return SkRect::MakeEmpty(); }
  virtual COffscreenCanvas *GetSurface() { return nullptr; }
  virtual VOID *LockSurfacePixels() { return nullptr; }
  virtual BOOLEAN HitTest(INT32 PointX, INT32 PointY) { return 0; }
  virtual BOOLEAN IsOnScreen() { return 0; }
  virtual CWindow *GetNextSibling() { return nullptr; }
  virtual VOID SetNextSibling(CWindow *Window) {}
  virtual CWindow *GetPrevSibling() { return nullptr; }
  virtual VOID SetPrevSibling(CWindow *Window) {}
  virtual CWindow *GetFirstChild() { return nullptr; }
  virtual VOID SetFirstChild(CWindow *Window) {}
  virtual CWindow *GetLastChild() { return nullptr; }
  virtual VOID SetLastChild(CWindow *Window) {}
  virtual CWindow *FindById(INT32 WantedId) { return nullptr; }
  virtual UINTN ForwardExtension1() { return 0; }
  virtual UINTN ForwardExtension2() { return 0; }
  virtual UINTN ForwardExtension3() { return 0; }
  virtual UINTN ForwardExtension4() { return 0; }
  virtual VOID OnFocusIn() {}
  virtual VOID OnFocusOut() {}
  virtual VOID ScrollIntoView() {}
  virtual CWindow *FindWindowAt(INT32 PointX, INT32 PointY, BOOLEAN PointerTargetsOnly) { return nullptr; }
  virtual CWindow *GetScrollContainer() { return nullptr; }
  virtual VOID FitToChildren() {}
  virtual VOID FitToChildrenAndNotify(BOOLEAN Notify) {}
  virtual VOID NotifyResized() {}
  virtual CWindowObserver *GetObserver() { return nullptr; }
  virtual VOID SetObserver(CWindowObserver *NewObserver) {}
  virtual VOID BroadcastEvent(GUI_EVENT Event) {}
  virtual VOID SendEvent(GUI_EVENT Event) {}
  // Reserved1 to Reserved7 are not overridden by CWindow either, so on a window they do nothing;
  // they still take up places in the virtual table.
  virtual VOID Reserved1() {}
  virtual VOID PostEventToAncestors(GUI_EVENT Event) {}
  virtual CWindow *FindFocusableForward(CWindow *Start) { return nullptr; }
  virtual CWindow *FindFocusableBackward(CWindow *Start) { return nullptr; }
  virtual CWindow *GetLinkedWindow() { return nullptr; }
  virtual VOID SetLinkedWindow(CWindow *Window) {}
  virtual VOID SetStyle(const float *Matrix) {}
  virtual VOID SetBackgroundImageById(const EFI_GUID *Guid, UINT16 ImageId) {}
  virtual VOID SetBackgroundImageFromPixels(const UINT32 *Pixels) {}
  virtual SkBitmap *GetBackgroundImage() { return nullptr; }
  virtual BOOLEAN OnKey(KEY_ACTION Action) { return 0; }
  virtual VOID Reserved2() {}
  virtual VOID Reserved3() {}
  virtual VOID ForwardReserved() {}
  // The pointer handlers from here to OnLeave share one signature, so they can be dispatched
  // alike; the base answers FALSE to each.
  virtual BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  // CWindow leaves OnSecondaryPress and OnSecondaryRelease as they are here, so a window answers
  // FALSE to both unless a derived class overrides them.
  virtual BOOLEAN OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  // OnPointer1 to OnPointer3 are also left alone by CWindow and answer FALSE there.
  virtual BOOLEAN OnPointer1(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnPointer2(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnPointer3(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnDrag(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return 0; }
  virtual VOID Reserved4() {}
  virtual VOID Reserved5() {}
  virtual VOID Reserved6() {}
  virtual VOID Reserved7() {}
  virtual VOID OnTimer(INT32 TimerId) {}
  virtual VOID MarkLinkedWindow() {}
  virtual INT32 GetId() { return 0; }
  virtual VOID SetId(INT32 Value) {}
  virtual INT32 GetX() { return 0; }
  virtual VOID SetX(INT32 Value) {}
  virtual INT32 GetY() { return 0; }
  virtual VOID SetY(INT32 Value) {}
  virtual INT32 GetWidth() { return 0; }
  virtual VOID SetWidth(INT32 Value) {}
  virtual INT32 GetHeight() { return 0; }
  virtual VOID SetHeight(INT32 Value) {}
  virtual INT32 GetRotationAngle() { return 0; }
  virtual VOID SetRotationAngle(INT32 Value) {}
  virtual INT32 GetPivotX() { return 0; }
  virtual VOID SetPivotX(INT32 Value) {}
  virtual INT32 GetPivotY() { return 0; }
  virtual VOID SetPivotY(INT32 Value) {}
  virtual UINT8 GetAlpha() { return 0; }
  virtual VOID SetAlpha(UINT8 Value) {}
  virtual UINT32 GetBackgroundColor() { return 0; }
  virtual VOID SetBackgroundColor(UINT32 Value) {}
  virtual UINT32 GetColor() { return 0; }
  virtual VOID SetColor(UINT32 Value) {}
  virtual UINT8 GetCacheSubtree() { return 0; }
  virtual VOID SetCacheSubtree(UINT8 Value) {}
  virtual UINT8 GetFocusable() { return 0; }
  virtual VOID SetFocusable(UINT8 Value) {}
  virtual UINT8 GetKeyPassThrough() { return 0; }
  virtual VOID SetKeyPassThrough(UINT8 Value) {}
  virtual UINT8 GetClipToBounds() { return 0; }
  virtual VOID SetClipToBounds(UINT8 Value) {}
  virtual UINT8 GetUserFlag1() { return 0; }
  virtual VOID SetUserFlag1(UINT8 Value) {}
  virtual UINT8 GetTabStop() { return 0; }
  virtual VOID SetTabStop(UINT8 Value) {}
  virtual UINT8 GetShadow() { return 0; }
  virtual VOID SetShadow(UINT8 Value) {}
  virtual UINT8 GetFrameStroke() { return 0; }
  virtual VOID SetFrameStroke(UINT8 Value) {}
  virtual UINT8 GetFrameFill() { return 0; }
  virtual VOID SetFrameFill(UINT8 Value) {}
  virtual INT32 GetHorizontalAlign() { return 0; }
  virtual VOID SetHorizontalAlign(INT32 Value) {}
  virtual INT32 GetVerticalAlign() { return 0; }
  virtual VOID SetVerticalAlign(INT32 Value) {}
  virtual UINT8 GetVisible() { return 0; }
  virtual VOID SetVisible(UINT8 Value) {}
  virtual UINT8 GetKeepPositionReference() { return 0; }
  virtual VOID SetKeepPositionReference(UINT8 Value) {}
  virtual CWindow *GetChildOrigin() { return nullptr; }
  virtual VOID SetChildOrigin(CWindow *Value) {}
  virtual CWindow *GetPositionReference() { return nullptr; }
  virtual VOID SetPositionReference(CWindow *Value) {}
  virtual UINT8 GetBordered() { return 0; }
  virtual VOID SetBordered(UINT8 Value) {}
  virtual INT32 GetBorderWidth() { return 0; }
  virtual VOID SetBorderWidth(INT32 Value) {}
  virtual INT32 GetTextBlurStyle() { return 0; }
  virtual VOID SetTextBlurStyle(INT32 Value) {}
  virtual INT32 GetHorizontalMargin() { return 0; }
  virtual VOID SetHorizontalMargin(INT32 Value) {}
  virtual INT32 GetVerticalMargin() { return 0; }
  virtual VOID SetVerticalMargin(INT32 Value) {}
  virtual float GetUserValue() { return 0; }
  virtual VOID SetUserValue(float Value) {}
  virtual UINT8 GetPointerTarget() { return 0; }
  virtual VOID SetPointerTarget(UINT8 Value) {}
  virtual UINT8 GetBackdropBlur() { return 0; }
  virtual VOID SetBackdropBlur(UINT8 Value) {}
  virtual const CHAR16 *GetBackgroundImagePath() { return nullptr; }
  virtual VOID SetBackgroundImageByPath(const CHAR16 *Path) {}
  virtual UINT8 GetDrawBackgroundImage() { return 0; }
  virtual VOID SetDrawBackgroundImage(UINT8 Value) {}
  virtual UINT8 GetHasContent() { return 0; }
  virtual VOID SetHasContent(UINT8 Value) {}
  virtual UINT8 GetOpaque() { return 0; }
  virtual VOID SetOpaque(UINT8 Value) {}
  virtual UINT8 GetQuietRefit() { return 0; }
  virtual VOID SetQuietRefit(UINT8 Value) {}
  virtual UINT8 GetUserFlag2() { return 0; }
  virtual VOID SetUserFlag2(UINT8 Value) {}
  virtual INT32 GetFitInsetLeft() { return 0; }
  virtual VOID SetFitInsetLeft(INT32 Value) {}
  virtual INT32 GetFitInsetRight() { return 0; }
  virtual VOID SetFitInsetRight(INT32 Value) {}
  virtual UINT8 GetFitToContent() { return 0; }
  virtual VOID SetFitToContent(UINT8 Value) {}
  virtual UINT8 GetFitWidth() { return 0; }
  virtual VOID SetFitWidth(UINT8 Value) {}
  virtual UINT8 GetFitHeight() { return 0; }
  virtual VOID SetFitHeight(UINT8 Value) {}
  virtual UINT8 GetScrollIntoViewOnResize() { return 0; }
  virtual VOID SetScrollIntoViewOnResize(UINT8 Value) {}
  virtual UINT8 GetColorFilter() { return 0; }
  virtual VOID SetColorFilter(UINT8 Value) {}
  virtual float GetScale() { return 0; }
  virtual VOID SetScale(float Value) {}
  virtual UINT8 GetKeepSurface() { return 0; }
  virtual VOID SetKeepSurface(UINT8 Value) {}
  virtual CWindow *GetMarkedWindow() { return nullptr; }
  virtual VOID SetMarkedWindow(CWindow *Value) {}
  virtual UINT8 GetMarkLinked() { return 0; }
  virtual VOID SetMarkLinked(UINT8 Value) {}
  virtual UINT8 GetMarked() { return 0; }
  virtual VOID SetMarked(UINT8 Value) {}
};

// The concrete window. Its lifetime is reference counted through AddRef and Release, which are not
// virtual and not part of the base, so holders need a CWindow pointer to count. The tree links and
// most properties are public fields; writing them directly skips the bookkeeping of the cached
// order, positions and counts below.
class CWindow : public CWindowBase {
 public:
  // A window under Parent (null: a detached window, such as the desktop's root). Built under a
  // parent it is owned by the parent alone and takes the parent's Color.
  explicit CWindow(CWindow *ParentWindow);
  // A copy would stand in the same sibling list and share the surface, bitmaps and listener array
  // with the original, and both destructors would then act on them.
  CWindow(const CWindow &) = delete;
  CWindow &operator=(const CWindow &) = delete;
  // Reached through Release when the count falls to 0; a direct delete would ignore references
  // that others still hold.
  ~CWindow() override;

  INT32 GetAbsoluteX() override;
  INT32 GetAbsoluteY() override;
  INT32 CompareX(CWindow *Other) override;
  INT32 CompareY(CWindow *Other) override;
  UINT32 GetEffectiveAlpha() override;
  CWindow *GetParent() override;
  VOID SetParent(CWindow *NewParent) override;
  CWidget *GetWidget() override;
  VOID SetWidget(CWidget *NewWidget) override;
  CWindow *AppendChild(CWindow *Child) override;
  VOID NotifyChildAdded(CWindow *Child) override;
  VOID RemoveChild(CWindow *Child) override;
  // The end of the child list is the top of the drawing order, since the last child is drawn last.
  // Reordering also changes the links, so the order along a child axis has to be checked again.
  VOID MoveChildToEnd(CWindow *Child) override;
  VOID BringToFront() override;
  // The counterpart of MoveChildToEnd: the start of the list is drawn first and so lies beneath
  // the siblings.
  VOID MoveChildToStart(CWindow *Child) override;
  VOID SendToBack() override;
  VOID InvalidateRect() override;
  VOID Invalidate() override;
  VOID PaintWindow() override;
  VOID ComposeWindow(SkCanvas *Canvas, INT32 Count, const SkRect *Rects, const SkRect &Clip, INT32 OriginX, INT32 OriginY) override;
  VOID MarkDirty() override;
  VOID InvalidateSubtreeCache() override;
  BOOLEAN IsDirty() override;
  VOID AddListener(CWindowListener *Listener, UINT64 Mask) override;
  VOID RemoveListener(CWindowListener *Listener) override;
  VOID NotifyListeners(UINT64 Mask) override;
  VOID ReleaseSurface() override;
  BOOLEAN SkipIfOffscreen() override;
  SkRect GetBounds() override;
  COffscreenCanvas *GetSurface() override;
  VOID *LockSurfacePixels() override;
  BOOLEAN HitTest(INT32 PointX, INT32 PointY) override;
  BOOLEAN IsOnScreen() override;
  CWindow *GetNextSibling() override;
  VOID SetNextSibling(CWindow *Window) override;
  CWindow *GetPrevSibling() override;
  VOID SetPrevSibling(CWindow *Window) override;
  CWindow *GetFirstChild() override;
  VOID SetFirstChild(CWindow *Window) override;
  CWindow *GetLastChild() override;
  VOID SetLastChild(CWindow *Window) override;
  CWindow *FindById(INT32 WantedId) override;
  UINTN ForwardExtension1() override;
  UINTN ForwardExtension2() override;
  UINTN ForwardExtension3() override;
  UINTN ForwardExtension4() override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID ScrollIntoView() override;
  CWindow *FindWindowAt(INT32 PointX, INT32 PointY, BOOLEAN PointerTargetsOnly) override;
  CWindow *GetScrollContainer() override;
  VOID FitToChildren() override;
  VOID FitToChildrenAndNotify(BOOLEAN Notify) override;
  VOID NotifyResized() override;
  CWindowObserver *GetObserver() override;
  VOID SetObserver(CWindowObserver *NewObserver) override;
  VOID BroadcastEvent(GUI_EVENT Event) override;
  VOID SendEvent(GUI_EVENT Event) override;
  VOID PostEventToAncestors(GUI_EVENT Event) override;
  CWindow *FindFocusableForward(CWindow *Start) override;
  CWindow *FindFocusableBackward(CWindow *Start) override;
  CWindow *GetLinkedWindow() override;
  VOID SetLinkedWindow(CWindow *Window) override;
  VOID SetStyle(const float *Matrix) override;
  VOID SetBackgroundImageById(const EFI_GUID *Guid, UINT16 ImageId) override;
  VOID SetBackgroundImageFromPixels(const UINT32 *Pixels) override;
  SkBitmap *GetBackgroundImage() override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID ForwardReserved() override;
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnDrag(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnTimer(INT32 TimerId) override;
  VOID MarkLinkedWindow() override;
  INT32 GetId() override { return Id; }
  // Stores without looking for duplicates, so several windows may carry the same Id.
  VOID SetId(INT32 Value) override { Id = Value; }
  INT32 GetX() override { return X; }
  // Not a plain store like SetId: a move outdates absolute positions that hang on this window, as
  // well as the parent's check of its children's order.
  VOID SetX(INT32 Value) override;
  INT32 GetY() override { return Y; }
  VOID SetY(INT32 Value) override;
  INT32 GetWidth() override { return Width; }
  // The size matters to the parent too, because the order along an axis is judged by where
  // children end as well as by where they begin.
  VOID SetWidth(INT32 Value) override;
  INT32 GetHeight() override { return Height; }
  VOID SetHeight(INT32 Value) override;
  INT32 GetRotationAngle() override { return RotationAngle; }
  VOID SetRotationAngle(INT32 Value) override;
  INT32 GetPivotX() override { return PivotX; }
  VOID SetPivotX(INT32 Value) override;
  INT32 GetPivotY() override { return PivotY; }
  VOID SetPivotY(INT32 Value) override;
  UINT8 GetAlpha() override { return Alpha; }
  VOID SetAlpha(UINT8 Value) override;
  UINT32 GetBackgroundColor() override { return BackgroundColor; }
  VOID SetBackgroundColor(UINT32 Value) override;
  UINT32 GetColor() override { return Color; }
  VOID SetColor(UINT32 Value) override;
  UINT8 GetCacheSubtree() override { return CacheSubtree; }
  VOID SetCacheSubtree(UINT8 Value) override;
  UINT8 GetFocusable() override { return Focusable; }
  // Changes just the flag: clearing it does not by itself take the focus away from a window that
  // has it.
  VOID SetFocusable(UINT8 Value) override { Focusable = Value; }
  UINT8 GetKeyPassThrough() override { return KeyPassThrough; }
  VOID SetKeyPassThrough(UINT8 Value) override { KeyPassThrough = Value; }
  UINT8 GetClipToBounds() override { return ClipToBounds; }
  VOID SetClipToBounds(UINT8 Value) override;
  UINT8 GetUserFlag1() override { return UserFlag1; }
  VOID SetUserFlag1(UINT8 Value) override { UserFlag1 = Value; }
  UINT8 GetTabStop() override { return TabStop; }
  VOID SetTabStop(UINT8 Value) override { TabStop = Value; }
  UINT8 GetShadow() override { return Shadow; }
  VOID SetShadow(UINT8 Value) override;
  UINT8 GetFrameStroke() override { return FrameStroke; }
  VOID SetFrameStroke(UINT8 Value) override;
  UINT8 GetFrameFill() override { return FrameFill; }
  VOID SetFrameFill(UINT8 Value) override;
  INT32 GetHorizontalAlign() override { return HorizontalAlign; }
  VOID SetHorizontalAlign(INT32 Value) override;
  INT32 GetVerticalAlign() override { return VerticalAlign; }
  VOID SetVerticalAlign(INT32 Value) override;
  UINT8 GetVisible() override { return Visible; }
  // Visibility is among the changes after which the parent's child order must be checked again.
  VOID SetVisible(UINT8 Value) override;
  UINT8 GetKeepPositionReference() override { return KeepPositionReference; }
  VOID SetKeepPositionReference(UINT8 Value) override { KeepPositionReference = Value; }
  CWindow *GetChildOrigin() override { return ChildOrigin; }
  // Children that are already there keep the PositionReference they hold. The pointer is stored
  // without taking a reference, so the window it names must stay alive as long as it is in use.
  VOID SetChildOrigin(CWindow *Value) override { ChildOrigin = Value; }
  CWindow *GetPositionReference() override { return PositionReference; }
  // The reference decides the screen place even when X stays the same: with X = 10, a reference
  // whose absolute x is 100 puts the window at 110, and one at 300 puts it at 310.
  VOID SetPositionReference(CWindow *Value) override;
  UINT8 GetBordered() override { return Bordered; }
  VOID SetBordered(UINT8 Value) override;
  INT32 GetBorderWidth() override { return BorderWidth; }
  VOID SetBorderWidth(INT32 Value) override;
  INT32 GetTextBlurStyle() override { return TextBlurStyle; }
  VOID SetTextBlurStyle(INT32 Value) override { TextBlurStyle = Value; }
  INT32 GetHorizontalMargin() override { return HorizontalMargin; }
  // Stores the distance only; the window stays where it is until ApplyAlignment runs. The same
  // holds for the vertical margin.
  VOID SetHorizontalMargin(INT32 Value) override { HorizontalMargin = Value; }
  INT32 GetVerticalMargin() override { return VerticalMargin; }
  VOID SetVerticalMargin(INT32 Value) override { VerticalMargin = Value; }
  float GetUserValue() override { return UserValue; }
  VOID SetUserValue(float Value) override;
  UINT8 GetPointerTarget() override { return PointerTarget; }
  VOID SetPointerTarget(UINT8 Value) override { PointerTarget = Value; }
  UINT8 GetBackdropBlur() override { return BackdropBlur; }
  // Not a plain store, because the blur count of this window and its ancestors has to follow the
  // flag.
  VOID SetBackdropBlur(UINT8 Value) override;
  const CHAR16 *GetBackgroundImagePath() override { return BackgroundImagePath; }
  VOID SetBackgroundImageByPath(const CHAR16 *Path) override;
  UINT8 GetDrawBackgroundImage() override { return DrawBackgroundImage; }
  VOID SetDrawBackgroundImage(UINT8 Value) override;
  UINT8 GetHasContent() override { return HasContent; }
  VOID SetHasContent(UINT8 Value) override { HasContent = Value; }
  UINT8 GetOpaque() override { return Opaque; }
  VOID SetOpaque(UINT8 Value) override { Opaque = Value; }
  UINT8 GetQuietRefit() override { return QuietRefit; }
  VOID SetQuietRefit(UINT8 Value) override { QuietRefit = Value; }
  UINT8 GetUserFlag2() override { return UserFlag2; }
  VOID SetUserFlag2(UINT8 Value) override { UserFlag2 = Value; }
  INT32 GetFitInsetLeft() override { return FitInsetLeft; }
  // The insets and the Fit flags below are plain stores too: changing them does not fit the window
  // anew by itself.
  VOID SetFitInsetLeft(INT32 Value) override { FitInsetLeft = Value; }
  INT32 GetFitInsetRight() override { return FitInsetRight; }
  VOID SetFitInsetRight(INT32 Value) override { FitInsetRight = Value; }
  UINT8 GetFitToContent() override { return FitToContent; }
  VOID SetFitToContent(UINT8 Value) override { FitToContent = Value; }
  UINT8 GetFitWidth() override { return FitWidth; }
  VOID SetFitWidth(UINT8 Value) override { FitWidth = Value; }
  UINT8 GetFitHeight() override { return FitHeight; }
  VOID SetFitHeight(UINT8 Value) override { FitHeight = Value; }
  UINT8 GetScrollIntoViewOnResize() override { return ScrollIntoViewOnResize; }
  VOID SetScrollIntoViewOnResize(UINT8 Value) override { ScrollIntoViewOnResize = Value; }
  UINT8 GetColorFilter() override { return ColorFilter; }
  // Switches the use of the Style matrix but neither fills it nor asks for a redraw, so a change
  // shows at the earliest when the window is next drawn or composed.
  VOID SetColorFilter(UINT8 Value) override { ColorFilter = Value; }
  float GetScale() override { return Scale; }
  VOID SetScale(float Value) override;
  UINT8 GetKeepSurface() override { return KeepSurface; }
  VOID SetKeepSurface(UINT8 Value) override { KeepSurface = Value; }
  CWindow *GetMarkedWindow() override { return MarkedWindow; }
  // Stores a bare pointer without taking a reference, as SetChildOrigin does.
  VOID SetMarkedWindow(CWindow *Value) override { MarkedWindow = Value; }
  UINT8 GetMarkLinked() override { return MarkLinked; }
  VOID SetMarkLinked(UINT8 Value) override { MarkLinked = Value; }
  UINT8 GetMarked() override { return Marked; }
  VOID SetMarked(UINT8 Value) override { Marked = Value; }

  // A plain increment, not an atomic one, so holders must not count from contexts that can
  // interrupt each other. Each AddRef needs one matching Release.
  VOID AddRef() { ReferenceCount++; }
  // Drops one reference; at 0 the window is destroyed and freed.
  VOID Release();
  // Places the window after its alignments (margins from the parent's edges), then its subtree.
  VOID ApplyAlignment();

  // A parent whose children lie one after the other along an axis (the rows of a list) says so:
  // the move, the paint pass and the composition then visit only the children that meet the
  // screen or the clip, found from the first one met last time, instead of every child. Whether
  // the children really lie in order (by position and end along the axis, all relative to one
  // reference) is checked again, once, after any change of a child's place, size, visibility or
  // links; while they do not, every child is visited as before.
  VOID SetChildAxis(UINT8 Axis);
  UINT8 GetChildAxis() const { return ChildAxis; }
  // The windows of this subtree, itself included, that hold pixels (a surface or a subtree
  // bitmap), and those that blur their backdrop: kept up to date on every change, so that walks
  // pass over subtrees with nothing to compose, free or blur.
  UINT32 GetSubtreeSurfaceCount() const { return SubtreeSurfaces; }
  UINT32 GetSubtreeBlurCount() const { return SubtreeBlurs; }

  // Null for a detached window, such as the root, so walks towards the top end here.
  CWindow *Parent;
  // Drawn before its siblings and thus beneath them.
  CWindow *FirstChild;
  CWindow *LastChild;  // Drawn last (on top).
  // The neighbour drawn after this window; following these links from FirstChild goes from bottom
  // to top.
  CWindow *NextSibling;
  CWindow *PreviousSibling;
  // May stay set while the window is off screen. UpdateDescendantPositions looks at it again after
  // a move, which is how drawing that was put off happens once the window comes into view.
  UINT8 Dirty;
  CWidget *Widget;
  COffscreenCanvas *Surface;  // This window's own drawing.
  // Tells whether SubtreeBitmap still matches. The bitmap contains the descendants too, so a
  // change deep in the subtree has to clear this flag on the caching windows above it.
  UINT8 SubtreeCacheValid;
  SkBitmap *SubtreeBitmap;  // This window and its descendants drawn together (CacheSubtree).
  CWindowObserver *Observer;
  CWindow *LinkedWindow;
  INT32 Id;
  // X and Y count from PositionReference, which need not be Parent. Use the absolute position to
  // compare windows with different references.
  INT32 X;
  INT32 Y;
  INT32 Width;
  INT32 Height;
  INT32 RotationAngle;  // Degrees about (PivotX, PivotY), relative to the window.
  INT32 PivotX;
  INT32 PivotY;
  // One byte, so it ranges from 0 to 255.
  UINT8 Alpha;
  UINT32 BackgroundColor;
  UINT32 Color;
  UINT8 CacheSubtree;
  UINT8 Focusable;
  UINT8 KeyPassThrough;
  UINT8 ClipToBounds;
  UINT8 UserFlag1;
  UINT8 TabStop;
  UINT8 Shadow;
  UINT8 FrameStroke;
  UINT8 FrameFill;
  // Holds a WINDOW_ALIGN_ value, as does VerticalAlign.
  INT32 HorizontalAlign;
  INT32 VerticalAlign;
  UINT8 Visible;
  UINT8 KeepPositionReference;
  CWindow *ChildOrigin;        // The window that children take as their position reference.
  CWindow *PositionReference;  // The window whose absolute position X and Y are relative to.
  UINT8 Bordered;
  INT32 TextBlurStyle;
  INT32 BorderWidth;
  INT32 HorizontalMargin;
  INT32 VerticalMargin;
  float UserValue;
  UINT8 PointerTarget;
  UINT8 DrawBackgroundImage;
  UINT8 HasContent;
  UINT8 Opaque;
  UINT8 QuietRefit;
  UINT8 UserFlag2;
  INT32 FitInsetLeft;
  INT32 FitInsetRight;
  UINT8 FitToContent;
  UINT8 FitWidth;
  UINT8 FitHeight;
  UINT8 ScrollIntoViewOnResize;
  UINT8 ColorFilter;
  float Scale;
  UINT8 KeepSurface;
  CWindow *MarkedWindow;
  UINT8 MarkLinked;
  UINT8 Marked;
  // Listeners is an array with room for ListenerCapacity entries, of which those from 0 to
  // ListenerCount - 1 are in use; the count must not pass the capacity without the array growing
  // first.
  INT32 ListenerCapacity;
  INT32 ListenerCount;
  WINDOW_LISTENER_ENTRY *Listeners;
  SkBitmap *BackgroundImage;
  INT32 BackgroundImageWidth;
  INT32 BackgroundImageHeight;
  float Style[WINDOW_STYLE_FLOATS];  // The 4 x 5 colour matrix used while ColorFilter is set.
  // A window built under a parent is owned by that parent alone, so a creator who wants to keep it
  // beyond its removal from the tree must call AddRef.
  INT32 ReferenceCount;
  const CHAR16 *BackgroundImagePath;  // Nothing sets it.

 private:
  // How a walk over a parent's children tests them along the parent's axis.
  struct CHILD_SPAN_TEST {
    // Chooses which other fields count: Extent when TRUE, Low and High when FALSE.
    BOOLEAN Screen;  // TRUE: SkipIfOffscreen's test against 0 and Extent; FALSE: meets (Low, High).
    INT32 Extent;
    SkScalar Low;
    SkScalar High;
  };
  // Fits methods without parameters or result, so one walk can serve several purposes. Virtual
  // methods called through it still reach the override of the child's own class.
  typedef VOID (CWindow::*CHILD_VISIT)();

  // The screen position, worked out again from the position reference only when a window has
  // moved (anywhere) since it was last worked out.
  VOID RefreshPosition();
  INT32 AbsX() {
    // Must come before the read, since AbsoluteX may date from before the last move. Both
    // coordinates share one stamp, so asking for AbsY right after AbsX does not work the position
    // out again.
    RefreshPosition();
    return AbsoluteX;
  }
  INT32 AbsY() {
    RefreshPosition();
    return AbsoluteY;
  }
  // After a move: a descendant that is dirty and not skipped by SkipIfOffscreen gets
  // ScheduleRepaint (RepaintIfDirty on each child, then its own descendants).
  VOID UpdateDescendantPositions();
  VOID RepaintIfDirty();
  VOID PaintChildren();
  VOID ComposeChildren(SkCanvas *Canvas, INT32 Count, const SkRect *Rects, const SkRect &Clip, INT32 OriginX,
                       INT32 OriginY);
  BOOLEAN ScreenSpanTest(CHILD_SPAN_TEST *Test);
  // Uses the answer in ChildOrderHolds while ChildOrderChecked is set, so a series of walks
  // without changes in between pays for one pass over the children.
  BOOLEAN ChildOrderIsKept();
  // LiesBefore and LiesAfter can end a search early because positions and ends both rise along the
  // list: once one child no longer lies before the span, no later one does, and after the first
  // child beyond it the rest are beyond it too.
  BOOLEAN LiesBefore(CWindow *Child, const CHILD_SPAN_TEST &Test);
  BOOLEAN LiesAfter(CWindow *Child, const CHILD_SPAN_TEST &Test);
  // With children 50 high at 0, 50, 100, 150 and 200 and a span from 120 to 180, those at 0 and 50
  // end before it and the one at 200 begins after it, which leaves the children at 100 and 150.
  // The search sets out from FirstShownChild, so a small scroll costs few steps.
  BOOLEAN FindChildSpan(const CHILD_SPAN_TEST &Test, CWindow **First, CWindow **Stop);
  // Children outside the span may still hold pixels from the time they were in view, and a walk
  // over the span alone would miss them. The subtree surface count shows which of them are worth a
  // visit.
  VOID VisitHoldersOutsideSpan(CWindow *First, CWindow *Stop, CHILD_VISIT Visit);
  VOID VisitScreenChildren(CHILD_VISIT Visit);
  // Windows also point at one another across the tree, for instance through ChildOrigin and
  // MarkedWindow, whose setters take no reference. Such a pointer into a subtree that is destroyed
  // would dangle.
  VOID ForgetLinksInto(CWindow *Subtree);
  VOID LeaveParent();
  // Called on the window whose child list changed. ChildOrderHolds keeps its old value and must
  // not be relied on until the next check; FirstShownChild is not reset here, so a child that
  // leaves has to be dropped from it separately.
  VOID ChildrenChanged() { ChildOrderChecked = 0; }
  // Called on the window that moved or changed size, but acts on its parent. Its own children need
  // no new check: sharing one reference, they shift by the same amount and keep their order.
  VOID PlaceChanged() {
    // A detached window has no siblings whose order could suffer, hence the null test.
    if (Parent != nullptr) Parent->ChildOrderChecked = 0;
  }
  // Adds to the surface and blur counts of this window and every ancestor.
  VOID AddToSubtreeCounts(INT64 Surfaces, INT64 Blurs);
  // Brings the counts into line with what the window holds now, using PixelsCounted as the memory
  // of what it last reported. A first surface adds 1 and losing the last pixels takes 1 away; a
  // surface and a subtree bitmap together still count as one window.
  VOID CountOwnPixels();
  // Has to go on past the direct parent, because any ancestor with CacheSubtree may have this
  // window's old look in its bitmap.
  VOID InvalidateCachesUpwards();
  VOID FreeSurfaces();
  VOID RebuildSubtreeCache();
  VOID ComposeSurfaceParts(SkCanvas *Canvas, const SkBitmap &Bitmap, INT32 Count, const SkRect *Rects,
                           const SkRect &Bounds, INT32 OriginX, INT32 OriginY);
  VOID SetBackgroundBitmap(SkBitmap *Bitmap);

  INT32 AbsoluteX = 0;  // Valid while PositionStamp is the current move count.
  INT32 AbsoluteY = 0;
  // Compared with one move count shared by all windows. With both at 7 the stored position is
  // used; after a move anywhere the count is 8, so the next question works the position out again
  // and stamps it 8.
  UINT64 PositionStamp = 0;
  // Private, unlike most properties, so outside code has to use SetBackdropBlur and cannot let
  // SubtreeBlurs go out of step.
  UINT8 BackdropBlur = 0;
  // A window that holds pixels and has two childless children that do so too stands at 3; when one
  // child frees its pixels, it and each of its ancestors go down by 1. AddToSubtreeCounts takes
  // signed amounts for this, and the unsigned totals must not fall below 0.
  UINT32 SubtreeSurfaces = 0;  // See GetSubtreeSurfaceCount.
  UINT32 SubtreeBlurs = 0;
  // Keeps a window from being added twice or taken away without having been added, which would
  // spoil the totals of its ancestors for good.
  UINT8 PixelsCounted = 0;     // This window counts itself in SubtreeSurfaces.
  // With NONE no order is assumed and walks visit each child.
  UINT8 ChildAxis = WINDOW_AXIS_NONE;
  // Two flags, since "not checked yet" and "checked, but out of order" differ: the first calls for
  // a check, while the second sends walks to every child without checking again.
  UINT8 ChildOrderChecked = 0;
  UINT8 ChildOrderHolds = 0;
  // A starting point for the search, not a result: the children may have moved since, so the span
  // is tested anew. Null until a walk has set it, and it must never be left naming a window that
  // is no longer a child.
  CWindow *FirstShownChild = nullptr;  // Where the last walk of the children along the axis began.
};
