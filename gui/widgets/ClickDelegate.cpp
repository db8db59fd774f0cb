// The click delegate, the event gate and the helpers the widgets share.
#include "gui/widgets/ClickDelegate.h"

#include "gui/text/Text.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// Drops one reference. The last one runs the destructor explicitly and then returns the memory to
// the pool, matching the PoolNew in CreateClickDelegate. The object may be gone when this returns,
// so the caller must not touch it afterwards.
VOID CClickDelegate::Release() {
  if (--ReferenceCount <= 0) {
    CClickDelegate *Self = this;
    Self->~CClickDelegate();
    FreePool(Self);
  }
}

// Does nothing once Owner is null, which is how ReleaseClickDelegate silences a delegate that
// someone else still references.
VOID CClickDelegate::Invoke() {
  if (Activation != nullptr && Owner != nullptr) {
    Activation(Owner);
  }
}

CClickDelegate *CreateClickDelegate(CItemControl *Owner, CLICK_ACTIVATION Activation) {
  return PoolNew<CClickDelegate>(Owner, Activation);
}

VOID ReleaseClickDelegate(CClickDelegate **Delegate) {
  if (Delegate != nullptr && *Delegate != nullptr) {
    // The caller's pointer is cleared before the reference is dropped, so a second call with the
    // same pointer finds null and does nothing.
    CClickDelegate *Held = *Delegate;
    *Delegate = nullptr;
    Held->Owner = nullptr;
    Held->Release();
  }
}

BOOLEAN IsDisabledOrHidden(CItemControl *Item) {
  return Item->ItemState == ITEM_STATE_DISABLED || Item->ItemState == ITEM_STATE_HIDDEN;
}

BOOLEAN HoverRefresh(CItemControl *Item) {
  // An item already marked Hovered is skipped, so repeated pointer moves do not redo the visuals.
  // The result is TRUE on every path, even for disabled or hidden items.
  if (IsDisabledOrHidden(Item) || Item->Hovered) {
    return TRUE;
  }
  Item->OnItemHover();
  Item->UpdateStateVisuals();
  return TRUE;
}

BOOLEAN LeaveRefresh(CItemControl *Item) {
  if (IsDisabledOrHidden(Item)) {
    return TRUE;
  }
  Item->OnItemLeave();
  Item->UpdateStateVisuals();
  return TRUE;
}

VOID FollowInnerWidth(CItemControl *Item, CWindow *First, CWindow *Second) {
  if (Item->Window == nullptr || Item->InnerWindow == nullptr || Item->InSizeHook) {
    return;
  }
  // Resizing the windows below may trigger the size hooks again; while this flag is set, both
  // Follow functions return at once.
  Item->InSizeHook = 1;
  // The inset is taken off both sides: a 100 wide window with an inset of 4 gives 92 to the inner
  // window and to both optional windows.
  INT32 Width = Item->Window->GetWidth() - 2 * Item->InnerInsetX;
  Item->InnerWindow->SetWidth(Width);
  if (First != nullptr) First->SetWidth(Width);
  if (Second != nullptr) Second->SetWidth(Width);
  Item->InSizeHook = 0;
}

VOID FollowInnerHeight(CItemControl *Item, CWindow *First, CWindow *Second) {
  if (Item->Window == nullptr || Item->InnerWindow == nullptr || Item->InSizeHook) {
    return;
  }
  Item->InSizeHook = 1;
  INT32 Height = Item->Window->GetHeight() - 2 * Item->InnerInsetY;
  Item->InnerWindow->SetHeight(Height);
  if (First != nullptr) First->SetHeight(Height);
  if (Second != nullptr) Second->SetHeight(Height);
  Item->InSizeHook = 0;
}

BOOLEAN PassesItemEventGate(CItemControl *Item, BOOLEAN CheckFocusable) {
  if (Item == nullptr || Item->EventCallback == nullptr) {
    return FALSE;
  }
  // UserData of zero or all ones marks an item that reports no events, even though it has a
  // callback.
  UINTN Data = reinterpret_cast<UINTN>(Item->UserData);
  if (Data == 0 || Data == ~static_cast<UINTN>(0)) {
    return FALSE;
  }
  if (CheckFocusable && (Item->Window == nullptr || !Item->Window->GetFocusable())) {
    return FALSE;
  }
  return TRUE;
}

// Checks only the callback, not UserData or focusability; callers needing those rules go through
// PassesItemEventGate first. Event and a Detail passed by FireGatedEvent live on the stack, so
// they are valid only during the callback.
VOID SendItemEvent(CItemControl *Item, INT32 Code, INT32 *Detail) {
  if (Item == nullptr || Item->EventCallback == nullptr) {
    return;
  }
  ITEM_EVENT Event[2] = {Code, 0};
  Item->EventCallback(Item->UserData, Event, Detail, 0);
}

VOID FireGatedEvent(CItemControl *Item, INT32 Code, INT32 Detail) {
  if (PassesItemEventGate(Item, TRUE)) {
    INT32 Value = Detail;
    SendItemEvent(Item, Code, &Value);
  }
}

VOID FireGatedEventNoDetail(CItemControl *Item, INT32 Code) {
  if (PassesItemEventGate(Item, TRUE)) {
    SendItemEvent(Item, Code, nullptr);
  }
}

VOID ShowWindowImage(CWindow *Window, const EFI_GUID *Guid, UINT16 Id) {
  if (Window == nullptr || Guid == nullptr) {
    return;
  }
  Window->SetDrawBackgroundImage(1);
  Window->SetBackgroundImageById(Guid, Id);
}

VOID HideWindowImage(CWindow *Window) {
  if (Window != nullptr && Window->GetDrawBackgroundImage()) {
    Window->SetDrawBackgroundImage(0);
  }
}

// Colour 0 means "not specified" and leaves the window as it is.
VOID ApplyWindowColor(CWindow *Window, UINT32 Color) {
  if (Window != nullptr && Color != 0 && Window->GetColor() != Color) {
    Window->SetColor(Color);
  }
}

// EvenZero lets a caller really set background 0, which is otherwise ignored as unspecified.
VOID ApplyWindowBackground(CWindow *Window, UINT32 Color, BOOLEAN EvenZero) {
  if (Window != nullptr && (Color != 0 || EvenZero) && Window->GetBackgroundColor() != Color) {
    Window->SetBackgroundColor(Color);
  }
}

UINT32 AttributeValue32(const LAYOUT_ATTRIBUTE *Attribute) {
  UINT32 Number = 0;
  // Short values are zero-extended and long ones cut to four bytes. On little-endian UEFI, the two
  // bytes 34 12 give 0x1234. Copying also avoids an unaligned read.
  CopyMem(&Number, Attribute->Value, Attribute->Length < 4 ? Attribute->Length : 4);
  return Number;
}

UINT16 AttributeValue16(const LAYOUT_ATTRIBUTE *Attribute) {
  UINT16 Number = 0;
  CopyMem(&Number, Attribute->Value, Attribute->Length < 2 ? Attribute->Length : 2);
  return Number;
}

UINT8 AttributeValue8(const LAYOUT_ATTRIBUTE *Attribute) { return Attribute->Length > 0 ? Attribute->Value[0] : 0; }

const LAYOUT_ATTRIBUTE *FindItemAttribute(const LAYOUT_ATTRIBUTE *List, UINT32 Code) {
  const LAYOUT_ATTRIBUTE *Found = nullptr;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Code == Code) {
      // The search goes on after a match, so the last duplicate wins: with code 352 listed as 1
      // and later as 3, the entry holding 3 is returned.
      Found = Entry;
    }
  }
  return Found;
}

// The buffer starts zeroed, so a short Data leaves zeros at the end. The caller owns the result,
// which is null if the allocation fails.
EFI_GUID *CopyImageGuid(UINT16 Length, const VOID *Data) {
  auto *Guid = static_cast<EFI_GUID *>(AllocateZeroPool(ITEM_GUID_SIZE));
  FillImageGuid(Guid, Length, Data);
  return Guid;
}

// Bytes beyond Length keep their previous contents.
VOID FillImageGuid(EFI_GUID *Buffer, UINT16 Length, const VOID *Data) {
  if (Buffer != nullptr && Data != nullptr) {
    CopyMem(Buffer, Data, Length < ITEM_GUID_SIZE ? Length : ITEM_GUID_SIZE);
  }
}

BOOLEAN HasStateImage(CItemControl *Item, INT32 VisualState) {
  return Item->StateImageFiles[VisualState] != nullptr ||
         (Item->StateImages[VisualState].Guid != nullptr && Item->StateImages[VisualState].ImageId != 0);
}

// A file image takes precedence over a (GUID, id) pair, which counts only with a non-zero id.
// FALSE means the window was left untouched, so the caller can choose another image; VisualState
// must be a valid index, as it is not checked.
BOOLEAN ShowStateImage(CItemControl *Item, INT32 VisualState, CWindow *Window) {
  if (Item->StateImageFiles[VisualState] != nullptr) {
    ShowWindowImage(Window, Item->StateImageFiles[VisualState], 0);
    return TRUE;
  }
  const ITEM_IMAGE_REFERENCE &Reference = Item->StateImages[VisualState];
  if (Reference.Guid != nullptr && Reference.ImageId != 0) {
    ShowWindowImage(Window, Reference.Guid, Reference.ImageId);
    return TRUE;
  }
  return FALSE;
}

CHAR16 *CopyWidgetText(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  // StrSize counts bytes including the terminator, so "OK" copies 6 bytes.
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
}

VOID ReleaseWidgetText(CText **Text) {
  if (*Text != nullptr) {
    (*Text)->FontKey = nullptr;
    (*Text)->Release();
    *Text = nullptr;
  }
}

VOID ReleaseWidgetLabel(CText **Label) {
  // The string is detached first because the widget, not the CText, owns it; the widget must still
  // free it.
  if (*Label != nullptr) {
    (*Label)->Text = nullptr;
  }
  ReleaseWidgetText(Label);
}
