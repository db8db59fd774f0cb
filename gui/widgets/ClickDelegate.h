// The click delegate that every button-like widget owns (its Invoke runs the owner's activation),
// the event gate through which the widgets report to the screens' event callback, and the small
// helpers they share: attribute numbers, GUID copies and showing an image on a window.
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/WidgetTypes.h"
#include "platform/Uefi/UefiBaseType.h"

// Item events of the widgets (the first element of the ITEM_EVENT array).
#define ITEM_EVENT_FOCUS_GAINED 26
#define ITEM_EVENT_FOCUS_LOST 27
#define ITEM_EVENT_POINTER_ENTERED 28
#define ITEM_EVENT_POINTER_LEFT 29


class CText;

// What a click delegate runs: the owner's activation.
typedef VOID (*CLICK_ACTIVATION)(CItemControl *Owner);

// A small reference-counted object (count 1 at creation) whose Invoke runs its owner's
// activation. Release frees it at 0.
class CClickDelegate {
 public:
  CClickDelegate(CItemControl *Owner, CLICK_ACTIVATION Activation)
      : Owner(Owner), ReferenceCount(1), Activation(Activation) {}
  CClickDelegate(const CClickDelegate &) = delete;
  CClickDelegate &operator=(const CClickDelegate &) = delete;

  virtual VOID AddRef() { ReferenceCount++; }
  virtual VOID Release();
  virtual VOID Invoke();

  CItemControl *Owner;
  INT32 ReferenceCount;
  CLICK_ACTIVATION Activation;

 protected:
  virtual ~CClickDelegate() = default;
};

/** A new click delegate for Owner, or null without memory. **/
CClickDelegate *CreateClickDelegate(CItemControl *Owner, CLICK_ACTIVATION Activation);

/** Releases the delegate in *Delegate (when there is one) and clears the pointer. **/
VOID ReleaseClickDelegate(CClickDelegate **Delegate);

/**
  The event gate: the control has an event callback and its user data is neither null nor all
  ones; with CheckFocusable, its window must also be focusable.
**/
BOOLEAN PassesItemEventGate(CItemControl *Item, BOOLEAN CheckFocusable);

/** Whether the control is disabled or hidden: then it answers no pointer or key. **/
BOOLEAN IsDisabledOrHidden(CItemControl *Item);

/**
  The pointer hooks of the widgets that only change their look: a control that is available (and,
  for the hover, not hovered yet) takes the hover (leave) of the base class, then its state
  visuals. Both answer TRUE (the pointer event is taken).
**/
BOOLEAN HoverRefresh(CItemControl *Item);
BOOLEAN LeaveRefresh(CItemControl *Item);

/**
  The size hooks of a control with up to two windows that fill its inner window: the inner window
  and First and Second (each may be null) take the control's width (height) less twice its inset.
**/
VOID FollowInnerWidth(CItemControl *Item, CWindow *First, CWindow *Second);
VOID FollowInnerHeight(CItemControl *Item, CWindow *First, CWindow *Second);

/** Calls the control's event callback with the event Code and the detail pointer (no gate). **/
VOID SendItemEvent(CItemControl *Item, INT32 Code, INT32 *Detail);

/** Fires Code with a pointer to the 32-bit Detail through the full gate. **/
VOID FireGatedEvent(CItemControl *Item, INT32 Code, INT32 Detail);

/** Fires Code with a null detail through the full gate. **/
VOID FireGatedEventNoDetail(CItemControl *Item, INT32 Code);

/** Switches the window's DrawBackgroundImage on and shows (Guid, Id) on it; null Guid: nothing. **/
VOID ShowWindowImage(CWindow *Window, const EFI_GUID *Guid, UINT16 Id);

/** Switches the window's background image off. **/
VOID HideWindowImage(CWindow *Window);

/** Sets a window's text colour when it is non-zero and differs from the current one. **/
VOID ApplyWindowColor(CWindow *Window, UINT32 Color);

/** Sets a window's background when it differs; a colour of 0 only when EvenZero. **/
VOID ApplyWindowBackground(CWindow *Window, UINT32 Color, BOOLEAN EvenZero);

/** Numbers read from the start of an attribute value (bytes it lacks read as 0). **/
UINT32 AttributeValue32(const LAYOUT_ATTRIBUTE *Attribute);
UINT16 AttributeValue16(const LAYOUT_ATTRIBUTE *Attribute);
UINT8 AttributeValue8(const LAYOUT_ATTRIBUTE *Attribute);

/** The last entry with Code in the list, or null. **/
const LAYOUT_ATTRIBUTE *FindItemAttribute(const LAYOUT_ATTRIBUTE *List, UINT32 Code);

/** A new zeroed 16-byte GUID holding at most 16 bytes of Data; null without memory. **/
EFI_GUID *CopyImageGuid(UINT16 Length, const VOID *Data);

/** Copies at most 16 bytes of Data into a 16-byte GUID buffer (a null buffer is left alone). **/
VOID FillImageGuid(EFI_GUID *Buffer, UINT16 Length, const VOID *Data);

/** Whether a state of the base class has an image: GUID-only, or (GUID, id) with a non-zero id. **/
BOOLEAN HasStateImage(CItemControl *Item, INT32 VisualState);

/**
  Shows a state image of the base class on Window: the GUID-only image with id 0, else the
  (GUID, id) image when its id is non-zero. FALSE (and nothing shown) without either.
**/
BOOLEAN ShowStateImage(CItemControl *Item, INT32 VisualState, CWindow *Window);

/** A new copy of a NUL-terminated UTF-16 text; null for null or without memory. **/
CHAR16 *CopyWidgetText(const CHAR16 *Text);

/**
  Releases a text a widget made for itself and clears *Text (a null text is left alone). The text
  first lets go of its font key, which may name the control's font GUID that the base destructor
  frees.
**/
VOID ReleaseWidgetText(CText **Text);

/** ReleaseWidgetText for a label whose string the widget owns: the label lets go of the string too. **/
VOID ReleaseWidgetLabel(CText **Label);

/**
  Releases a control a widget made for itself (a button, a list) and clears *Control (a null
  control is left alone); the control loses its user data and event callback first.
**/
template <typename CONTROL>
VOID ReleaseChildControl(CONTROL **Control) {
  if (*Control != nullptr) {
    (*Control)->SetUserData(nullptr);
    (*Control)->SetEventCallback(nullptr);
    (*Control)->Release();
    *Control = nullptr;
  }
}
