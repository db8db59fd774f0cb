// The control base of the toolkit: CControl, a widget that owns its window and an inner window,
// draws a framed background (shadow, border, fill) and can be moved, resized or scrolled by the
// pointer; and CItemControl, the base of every control built from a layout node, which applies
// the node's attribute list, keeps the item's state, value and data, picks colours and images for
// five visual states, reports focus, hover and navigation keys to its container, and moves
// windows with a short animation.
#pragma once

#include "engine/Keys.h"
#include "gui/app/Animation.h"
#include "gui/app/Delegate.h"
#include "gui/app/Widget.h"
#include "gui/input/DragTracker.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Window.h"
#include "platform/Uefi/UefiBaseType.h"

// Events sent between windows and widgets.
#define GUI_EVENT_RELAYOUT 3
#define GUI_EVENT_LEFT 0x9006
#define GUI_EVENT_RIGHT 0x9007
#define GUI_EVENT_UP 0x9008
#define GUI_EVENT_DOWN 0x9009
#define GUI_EVENT_REVEAL_FOCUS 0x900C
#define GUI_EVENT_TAB 0x900D
#define GUI_EVENT_COLLAPSE 0x900E
#define GUI_EVENT_EXPAND 0x900F
#define GUI_EVENT_PAGE_UP 0x9010
#define GUI_EVENT_PAGE_DOWN 0x9011
#define GUI_EVENT_HOME 0x9012
#define GUI_EVENT_END 0x9013
#define GUI_EVENT_FOCUS_IN 0x10001
#define GUI_EVENT_FOCUS_OUT 0x10002
#define GUI_EVENT_HOVER 0x10003
#define GUI_EVENT_LEAVE 0x10004
#define GUI_EVENT_REPAINT 0x10009

// Item events handed to the screens' event callback (first element of the ITEM_EVENT array).
#define ITEM_EVENT_ACTIVATE 9
#define ITEM_EVENT_CLICK 32

// The item state of a control.
typedef INT32 ITEM_STATE;
#define ITEM_STATE_NORMAL 0
#define ITEM_STATE_DISABLED 1
#define ITEM_STATE_HIDDEN 2

// Visual states: the index of the five colour, image and state-image lists.
#define ITEM_VISUAL_NORMAL 0
#define ITEM_VISUAL_FOCUSED 1
#define ITEM_VISUAL_DISABLED 2
#define ITEM_VISUAL_HOVER 3
#define ITEM_VISUAL_HOVER_FOCUSED 4
#define ITEM_VISUAL_STATES 5

// Icon references are kept in their own order: normal, focused, hover, hover-focused, disabled.
#define ITEM_ICON_NORMAL 0
#define ITEM_ICON_FOCUSED 1
#define ITEM_ICON_HOVER 2
#define ITEM_ICON_HOVER_FOCUSED 3
#define ITEM_ICON_DISABLED 4

// Layout values of attributes 340-347.
#define ITEM_LAYOUT_VALUES 8

// Cursor images of the built-in image package shown while the pointer is over an active control.
#define ITEM_CURSOR_IMAGE_ARROW 2560
#define ITEM_CURSOR_IMAGE_HAND 2561

// Relations of QueryFocusList.
#define ITEM_FOCUS_PREVIOUS 1
#define ITEM_FOCUS_NEXT 2
#define ITEM_FOCUS_FIRST 3
#define ITEM_FOCUS_LAST 4
#define ITEM_FOCUS_LAST_ENABLED 5
#define ITEM_FOCUS_FIRST_ENABLED 6
#define ITEM_FOCUS_CURRENT 7

#define ITEM_MOVE_DURATION_MS 100
#define ITEM_GUID_SIZE 16

// The GUI's built-in image package.
#define GUI_BUILTIN_IMAGE_PACKAGE_GUID \
  {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}}

#pragma pack(push, 1)
// One entry of a layout node's attribute list: code, value length, next entry, value bytes.
struct LAYOUT_ATTRIBUTE {
  UINT32 Code;
  UINT16 Length;
  LAYOUT_ATTRIBUTE *Next;
  UINT8 Value[1];  // Length bytes.
};
#pragma pack(pop)
static_assert(sizeof(VOID *) == 8);
static_assert(offsetof(LAYOUT_ATTRIBUTE, Length) == 4);
static_assert(offsetof(LAYOUT_ATTRIBUTE, Next) == 6);
static_assert(offsetof(LAYOUT_ATTRIBUTE, Value) == 14);
#define LAYOUT_ATTRIBUTE_HEADER_SIZE 14

// An item event: the event code, then event data.
typedef INT32 ITEM_EVENT;

/** The screens' handler of a control's events (its result is ignored). **/
typedef UINTN (*ITEM_EVENT_CALLBACK)(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);

// What GetDragTracker reports of the move-drag tracker.
struct CONTROL_DRAG_STATE {
  UINT8 Dragging;
  CWindow *Target;
  INT32 GrabX;
  INT32 GrabY;
  double SpeedX;
  double SpeedY;
};

class CControl : public CWidget {
 public:
  explicit CControl(CWindow *Parent);
  ~CControl() override;

  CWindow *GetWindow() override { return Window; }
  VOID Draw(SkCanvas *Canvas) override { DrawItemControl(Canvas); }
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override { return FALSE; }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnEvent(GUI_EVENT Event) override {}
  VOID OnMarkChanged() override {}
  virtual CONTROL_DRAG_STATE GetDragTracker();

  /** Shadow, border and fill of the frame, as the window's flags ask. **/
  VOID DrawItemControl(SkCanvas *Canvas);
  /**
    The size hooks' common step: the inner window follows the window's width (or height) less
    the insets, and so does Child unless it fits its own content on that axis; Follower always
    does.
  **/
  VOID FitInnerWindow(BOOLEAN Width, CWindow *Child, CWindow *Follower = nullptr);

  INT32 InnerInsetX;
  INT32 InnerInsetY;
  UINT32 FillColor;
  UINT32 BorderColor;
  UINT32 ShadowColor;
  INT32 CornerRadius;
  INT32 FrameInset;
  UINT8 MoveByDrag;
  UINT8 ResizeByDrag;
  UINT8 KineticScrolling;
  CDragTracker MoveTracker;
  CResizeTracker ResizeTracker;
  CKineticScroller Scroller;
  CWindow *InnerWindow;  // Child of the window (held by it); containers put their content here.
  // Set while a size hook resizes the inner window: a window that fits its children then resizes
  // itself again, and the hook must not answer that (with a margin the sizes would grow forever).
  UINT8 InSizeHook;
};

class CItemControl;

// The move animation's client.
class CItemAnimationListener final : public CAnimationClient {
 public:
  explicit CItemAnimationListener(CItemControl *Owner) : mOwner(Owner) {}
  VOID AnimationStarted(INT32 Id) override {}
  VOID AnimationFinished(INT32 Id) override {}
  VOID AnimationProgress(INT32 Id, double Value) override;

 private:
  CItemControl *mOwner;
};

// An image of the image packages: its id and an owned 16-byte package GUID.
struct ITEM_IMAGE_REFERENCE {
  UINT16 ImageId;
  EFI_GUID *Guid;
};

class CItemControl : public CControl {
 public:
  explicit CItemControl(CWindow *Parent);
  ~CItemControl() override;

  VOID Draw(SkCanvas *Canvas) override { DrawItemControl(Canvas); }
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override { return OnItemKey(Action); }
  VOID OnFocusIn() override { OnItemFocusIn(); }
  VOID OnFocusOut() override { OnItemFocusOut(); }
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnMarkChanged() override;

  virtual VOID Activate() {}
  virtual VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List);
  virtual VOID SetUserData(VOID *Data) { UserData = Data; }
  virtual VOID *GetUserData() { return UserData; }
  virtual VOID SetValueKind(UINT32 Kind) { ValueKind = Kind; }
  virtual VOID SetStorageKind(UINT32 Kind) { StorageKind = Kind; }
  virtual VOID SetEventCallback(ITEM_EVENT_CALLBACK Callback) { EventCallback = Callback; }
  virtual VOID BindItemValue(VOID *Value);
  virtual VOID SetItemState(ITEM_STATE State);
  virtual ITEM_STATE GetItemState() { return ItemState; }
  virtual VOID SetItemData(VOID *Data);
  virtual VOID SetFocusable(BOOLEAN Focusable);
  virtual VOID RegisterFocus();
  virtual CWindow *GetContentWindow() { return nullptr; }
  virtual UINT16 GetKeyChar();
  virtual UINT16 GetKeyScanCode();
  virtual VOID QueryFocusList(INT32 Relation, CWindow **Window);
  virtual VOID ReorderFocusList(CWindow **Windows, INT32 Count);
  virtual VOID InsertIntoFocusList(CWindow *After, CWindow **Windows, INT32 Count);
  virtual VOID RemoveFromFocusList(CWindow *Anchor, CWindow **Windows, INT32 Count);
  virtual KEY_RECORD *GetKeyRecord(BOOLEAN NeedKeyState);
  virtual VOID UpdateStateVisuals();

  // Shared overrides that subclasses put in place of the base operations.
  /** SetItemState, then hidden for state 2, else shown with its state visuals. **/
  VOID SetItemStateShowHide(ITEM_STATE State);
  /** OnItemFocusOut, then the state visuals. **/
  VOID OnFocusOutRefresh();

  BOOLEAN OnItemHover();
  BOOLEAN OnItemLeave();
  BOOLEAN OnItemKey(KEY_ACTION Action);
  VOID OnItemFocusIn();
  VOID OnItemFocusOut();

  /** The visual state by precedence: disabled, hover-focused, hover, focused, normal. **/
  INT32 VisualState();
  /** Sends the event to the nearest ancestor window that has a widget, if any. **/
  VOID SendToAncestorWidget(GUI_EVENT Event);

  /** Moves Content (animated) so that Child lines up with an edge of Viewport. **/
  VOID ScrollChildIntoView(CWindow *Content, CWindow *Child, CWindow *Viewport, INT32 Margin, INT32 Axis,
                           INT32 Mode);
  /** The vertical case of ScrollChildIntoView, at once. **/
  VOID ScrollChildIntoViewNow(CWindow *Content, CWindow *Child, CWindow *Viewport, INT32 Margin, INT32 Mode);
  /** The move animation's progress (eased). **/
  VOID MoveProgress(double Value);

  VOID SetNormalImage(UINT16 Length, const VOID *Data, UINT16 ImageId);
  VOID SetFocusedImage(UINT16 Length, const VOID *Data, UINT16 ImageId);
  VOID SetHoverImage(UINT16 Length, const VOID *Data, UINT16 ImageId);
  VOID SetFontGuid(UINT16 Length, const VOID *Data);

  CItemAnimationListener AnimationListener;
  ITEM_STATE ItemState;
  INT32 Hovered;
  UINT8 HasFocusedImage;
  UINT8 HasDisabledImage;
  UINT8 HasHoverImage;
  UINT8 HasHoverFocusedImage;
  UINT8 Focused;
  UINT8 Marked;
  UINT8 ShowDisabled;
  VOID *UserData;
  UINT32 ValueKind;
  UINT32 StorageKind;
  ITEM_EVENT_CALLBACK EventCallback;
  VOID *BoundValue;
  VOID *ItemData;
  const LAYOUT_ATTRIBUTE *AttributeList;
  UINT32 TextColors[ITEM_VISUAL_STATES];
  UINT32 BackgroundColors[ITEM_VISUAL_STATES];
  UINT32 BorderColors[ITEM_VISUAL_STATES];
  UINT32 FillColors[ITEM_VISUAL_STATES];
  UINT32 ExtraColor;
  EFI_GUID *StateImageFiles[ITEM_VISUAL_STATES];
  ITEM_IMAGE_REFERENCE StateImages[ITEM_VISUAL_STATES];
  ITEM_IMAGE_REFERENCE IconImages[ITEM_VISUAL_STATES];
  UINT8 *Attribute308;        // Owned copy.
  UINT16 Attribute308Length;
  UINT32 Attribute310;
  EFI_GUID *FontGuid;         // Owned copy of attribute 309.
  UINT32 Attribute312;
  CWindow *AncestorCursor;
  INT32 LayoutValues[ITEM_LAYOUT_VALUES];
  CAnimation MoveAnimation;
  INT32 MoveStartX;
  INT32 MoveStartY;
  INT32 MoveEndX;
  INT32 MoveEndY;
  CWindow *MoveTarget;
};

// A delegate that containers register to follow a window's size: its call runs the owning
// control's height hook. The stored integer is the registering container's own.
class CItemResizeDelegate final : public CDelegate {
 public:
  CItemResizeDelegate(CItemControl *Owner, INT32 Argument) : Owner(Owner), Argument(Argument) {}
  VOID Invoke() override {
    if (Owner != nullptr) Owner->OnHeightChanged();
  }

  CItemControl *Owner;
  INT32 Argument;
};

/**
  Sends item event 9 (activate) through the control's event callback, when it has one, its user
  data is neither 0 nor all ones and its window is focusable.
**/
VOID FireActivateEvent(CItemControl *Item);
