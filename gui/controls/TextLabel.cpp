// The text label and the value labels.
#include "gui/controls/TextLabel.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/ValueText.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// The whole list is walked, and an empty list or an absent code returns FALSE with *Found left as
// it was, so callers read Found only behind a TRUE result.
BOOLEAN FindAttribute(const LAYOUT_ATTRIBUTE *List, UINT32 Code, const LAYOUT_ATTRIBUTE **Found) {
  BOOLEAN Seen = FALSE;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Code == Code) {
      *Found = Entry;  // A later entry overrides an earlier one.
      Seen = TRUE;
    }
  }
  return Seen;
}

// Copies at most Width bytes, and no more than the entry holds, into a zeroed number, so a short
// value is zero-extended: the two bytes 14 00 read with Width 4 give 20. Width must not exceed 4,
// the size of Number.
UINT32 AttributeNumber(const LAYOUT_ATTRIBUTE *Attribute, UINTN Width) {
  UINT32 Number = 0;
  CopyMem(&Number, Attribute->Value, Attribute->Length < Width ? Attribute->Length : Width);
  return Number;
}

// Sets a text colour only when it is given (non-zero) and differs.
VOID ApplyTextColor(CWindow *TextWindow, UINT32 Color) {
  if (TextWindow != nullptr && Color != 0 && TextWindow->GetColor() != Color) {
    TextWindow->SetColor(Color);
  }
}

// Colour 0 means that no colour is given and is passed over, unless EvenZero asks for it to be set
// like any other; only the return to the normal state does so.
VOID ApplyBackground(CWindow *Window, UINT32 Color, BOOLEAN EvenZero) {
  if (Window != nullptr && (Color != 0 || EvenZero) && Window->GetBackgroundColor() != Color) {
    Window->SetBackgroundColor(Color);
  }
}

// The factory's activation target: the label's activate event.
class CFireActivateTarget final : public CActivationTarget {
 public:
  explicit CFireActivateTarget(CItemControl *Owner) : mOwner(Owner) {}
  VOID AddRef() override { mCount++; }
  VOID Release() override {
    // The last release destroys the object by hand and returns its memory to the pool, since
    // PoolNew made it there; no member may be used afterwards.
    if (--mCount == 0) {
      CFireActivateTarget *Self = this;
      Self->~CFireActivateTarget();
      FreePool(Self);
    }
  }
  VOID Activate(INT32 Index) override { FireActivateEvent(mOwner); }

 private:
  // Borrowed: the label holds a reference to this target and drops it in its destructor, while the
  // target holds none to the label.
  CItemControl *mOwner;
  // Starts at 1 for the creator, which has to release that reference once it has handed the target
  // on.
  INT32 mCount = 1;
};

}  // namespace

//
// CTextLabel.
//
CTextLabel::CTextLabel(CWindow *Parent)
    : CItemControl(Parent), TextCopy(nullptr), TextLength(0), Text(nullptr), FixedHeight(0),
      DisplayFormat(ITEM_FORMAT_SIGNED) {
  // Without an inner window or a CText the label still exists with Text null, which is why the
  // other methods test Text or TextWindow() first.
  if (InnerWindow == nullptr) {
    return;
  }
  Text = PoolNew<CText>(InnerWindow);
  if (Text == nullptr) {
    return;
  }
  Text->TextSize = static_cast<INT32>(20 * gLayoutScaleY);
  Text->VerticalAlign = TEXT_VALIGN_TOP;
  CWindow *Own = Text->GetWindow();
  if (Own != nullptr) {
    // The text window takes its height from its text. The width of 300 is only a start, replaced
    // when the label's width changes or a subclass sets it.
    Own->SetFitHeight(1);
    Own->SetWidth(300);
    Own->SetColor(0xFF404040);
  }
}

CTextLabel::~CTextLabel() {
  if (Text != nullptr) {
    // The text's font key may name this label's font GUID, freed by the base destructor.
    Text->FontKey = nullptr;
    Text->Release();
    Text = nullptr;
  }
  FreePoolAndClear(&TextCopy);
}

// The inner window is sized first because the text takes its width from it: a window 200 wide with
// an inset of 5 gives 190 to both. A text window that fits its own width is left alone, since
// BindItemValue sizes the outer window from it, the opposite direction.
VOID CTextLabel::OnWidthChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) {
    return;
  }
  InSizeHook = 1;
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  CWindow *Own = TextWindow();
  if (Own != nullptr && !Own->GetFitWidth()) {
    Own->SetWidth(InnerWindow->GetWidth());
  }
  InSizeHook = 0;
}

// The same steps as the width hook, on the other axis: a text window that fits its height keeps
// it, any other one follows the inner window.
VOID CTextLabel::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) {
    return;
  }
  InSizeHook = 1;
  InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
  CWindow *Own = TextWindow();
  if (Own != nullptr && !Own->GetFitHeight()) {
    Own->SetHeight(InnerWindow->GetHeight());
  }
  InSizeHook = 0;
}

VOID CTextLabel::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // Kept for comparison only. The base call below may free this GUID, so it must not be read
  // through afterwards.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  CWindow *Own = TextWindow();
  if (Text == nullptr || Own == nullptr || Window == nullptr) {
    return;
  }
  // Entries are applied in list order, so the last one of a code wins, as it does in
  // FindAttribute.
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case 312:
        Text->HorizontalAlign = AttributeNumber(Entry, 1);
        Own->Invalidate();
        break;
      case 328:
        Text->VerticalAlign = AttributeNumber(Entry, 1);
        Own->Invalidate();
        break;
      // Two bytes. The value holds only while the window fits its height; otherwise the window's
      // own height replaces it at the end of this method.
      case 402:
        FixedHeight = static_cast<UINT16>(AttributeNumber(Entry, 2));
        break;
      default:
        break;
    }
  }
  const LAYOUT_ATTRIBUTE *Found = nullptr;
  // The size is used as the table gives it; a size of 0 would show nothing and is passed over.
  if (FindAttribute(List, 310, &Found) && AttributeNumber(Found, 4) != 0) {
    Text->TextSize = static_cast<INT32>(AttributeNumber(Found, 4));
  }
  // The text borrows the base's FontGuid instead of owning a copy, so the key has to be set again,
  // or cleared, whenever the base replaces that GUID.
  if (FindAttribute(List, 309, &Found)) {
    Text->FontKey = FontGuid;
  } else if (Text->FontKey == OldFont) {
    // The base freed the font GUID the text was using.
    Text->FontKey = nullptr;
  }
  // Without a normal background from the list, the window's present one is remembered, so that
  // UpdateStateVisuals can bring it back after a hover or focus colour.
  if (BackgroundColors[ITEM_VISUAL_NORMAL] != 0) {
    Own->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
  } else {
    BackgroundColors[ITEM_VISUAL_NORMAL] = Window->GetBackgroundColor();
  }
  // The text window takes over the outer window's fit flags. BindItemValue later reads them from
  // the text window to decide whether the outer window follows the text.
  Own->SetFitHeight(Window->GetFitHeight());
  Own->SetFitWidth(Window->GetFitWidth());
  if (!Window->GetFitHeight()) {
    FixedHeight = static_cast<UINT16>(Window->GetHeight());
  }
}

// Converts the value to text, swaps it in and then sizes the label. A null value keeps the former
// text and only repeats the sizing; a value that yields no text leaves the label empty.
VOID CTextLabel::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  // The old text is freed only once the CText shows the new one, so it never names freed memory.
  CHAR16 *OldText = nullptr;
  if (Value != nullptr) {
    CHAR16 *NewText = nullptr;
    ValueToText(this, Value, &NewText, ValueKind, DisplayFormat);
    INT32 Length = 0;
    // The count stops at 0x7FFF, the largest TextLength can hold; the text itself is not cut.
    while (NewText != nullptr && NewText[Length] != 0 && Length < 0x7FFF) {
      Length++;
    }
    OldText = TextCopy;
    TextCopy = NewText;
    TextLength = static_cast<INT16>(Length);
    // An empty result has to be handed over here, because the call further down is made only for a
    // text with characters and the old buffer is freed at the end.
    if (Text != nullptr && Length == 0) {
      Text->SetText(TextCopy);
    }
  }
  CWindow *Own = TextWindow();
  if (Text != nullptr && Own != nullptr && Window != nullptr) {
    BOOLEAN HasText = TextCopy != nullptr && TextLength > 0;
    if (HasText) {
      if (FixedHeight != 0) {
        if (!Own->GetFitHeight()) {
          Own->SetHeight(FixedHeight);
        }
        Window->SetHeight(FixedHeight);
      }
      // Has to precede the fit steps below, which read the text window's size and need that of the
      // new text.
      Text->SetText(TextCopy);
    }
    // FixedHeight acts as a minimum here: with 40 and an inset of 4, a text 30 high gives a window
    // of 40, and a text 50 high gives 58. No text collapses the window to 0.
    if (Own->GetFitHeight()) {
      if (!HasText) {
        Window->SetHeight(0);
      } else if (FixedHeight < Own->GetHeight()) {
        Window->SetHeight(Own->GetHeight() + 2 * InnerInsetY);
      } else {
        Window->SetHeight(FixedHeight);
      }
    }
    if (Own->GetFitWidth()) {
      // Adds the insets that OnWidthChanged takes off again: a text 120 wide with an inset of 5
      // makes the window 130, and the inner window comes back to 120.
      Window->SetWidth(HasText ? Own->GetWidth() + 2 * InnerInsetX : 0);
    }
  }
  FreePoolAndClear(&OldText);
}

BOOLEAN CTextLabel::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState == ITEM_STATE_DISABLED || ItemState == ITEM_STATE_HIDDEN) {
    return FALSE;
  }
  UpdateStateVisuals();
  if (EventCallback != nullptr) {
    // The event array lives on the stack, so a handler that wants it later must copy it. The call
    // is the last step; no member is used after it.
    ITEM_EVENT Event[2] = {ITEM_EVENT_CLICK, 0};
    EventCallback(UserData, Event, nullptr, 0);
  }
  return TRUE;
}

// A label that is already hovered returns early, so further pointer moves do not repeat the hover
// step and the repaint of its colours.
BOOLEAN CTextLabel::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState == ITEM_STATE_DISABLED || ItemState == ITEM_STATE_HIDDEN || Hovered) {
    return TRUE;
  }
  OnItemHover();
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CTextLabel::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState == ITEM_STATE_DISABLED || ItemState == ITEM_STATE_HIDDEN) {
    return TRUE;
  }
  OnItemLeave();
  UpdateStateVisuals();
  return TRUE;
}

VOID CTextLabel::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

// The text colour goes to the text's window and the background to the outer one. Disabled wins
// over hover, and hover over focus; hovered and focused together pick list index 4.
VOID CTextLabel::UpdateStateVisuals() {
  CItemControl::UpdateStateVisuals();
  CWindow *Own = TextWindow();
  INT32 State;
  if (ItemState == ITEM_STATE_DISABLED) {
    State = ITEM_VISUAL_DISABLED;
  } else if (Hovered) {
    State = Focused ? ITEM_VISUAL_HOVER_FOCUSED : ITEM_VISUAL_HOVER;
  } else if (Focused) {
    State = ITEM_VISUAL_FOCUSED;
  } else {
    // Back to normal: the normal background returns even when it is none.
    ApplyTextColor(Own, TextColors[ITEM_VISUAL_NORMAL]);
    ApplyBackground(Window, BackgroundColors[ITEM_VISUAL_NORMAL], TRUE);
    return;
  }
  // A state whose colour is 0 changes nothing, so a label given only normal colours looks the same
  // in every state.
  ApplyTextColor(Own, TextColors[State]);
  ApplyBackground(Window, BackgroundColors[State], FALSE);
}

//
// CValueLabel.
//
CValueLabel::CValueLabel(CWindow *Parent, INT32 Width)
    : CTextLabel(Parent), ActivationTarget(nullptr), ActivationIndex(0) {
  if (Window == nullptr) {
    return;
  }
  Window->SetX(0);
  Window->SetY(0);
  Window->SetWidth(Width);
  // Starts collapsed; BindItemValue sets the height once there is text.
  Window->SetHeight(0);
  if (InnerWindow != nullptr) {
    InnerWindow->SetHorizontalMargin(0);
    InnerWindow->SetVerticalMargin(0);
  }
  if (Text != nullptr) {
    Text->MultiLine = 1;  // Broken at characters.
    Text->WordBreaking = 0;
    Text->RightInset = 10;
    if (CWindow *Own = TextWindow()) {
      Own->SetColor(0xFFFFFFFF);
    }
  }
  Window->SetHasContent(0);
  Window->SetPointerTarget(1);
  // FireActivateEvent sends nothing for a window that is not focusable, so a label activated
  // through it depends on this flag.
  Window->SetFocusable(1);
}

CValueLabel::~CValueLabel() {
  if (ActivationTarget != nullptr) {
    CActivationTarget *Target = ActivationTarget;
    // Cleared before the release, which may destroy the target, so the label never names a freed
    // one.
    ActivationTarget = nullptr;
    Target->Release();
  }
}

// Replaces the text label's click event: the click goes to the activation target instead of the
// event callback.
BOOLEAN CValueLabel::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  Activate();
  return TRUE;
}

VOID CValueLabel::OnFocusIn() {
  Focused = 1;
  UpdateStateVisuals();
}

// The base copies the outer window's fit flag, so fitting the height is switched on again after
// it. The text then breaks at the parent's width and grows downwards, with any FixedHeight as its
// minimum.
VOID CValueLabel::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CTextLabel::ApplyItemAttributes(List);
  CWindow *Own = TextWindow();
  if (Own == nullptr || Window == nullptr) {
    return;
  }
  Own->SetFitHeight(1);
  CWindow *Parent = Window->GetParent();
  if (Parent != nullptr) {
    Own->SetWidth(Parent->GetWidth());
  }
}

VOID CValueLabel::Activate() {
  if (ActivationTarget != nullptr) {
    ActivationTarget->Activate(ActivationIndex);
  }
}

// The new target is referenced before the old one is released. Setting the same target again thus
// takes its count from 1 to 2 and back, where the other order would destroy it at 0. A null target
// just drops the old one.
VOID CValueLabel::SetValueSource(CActivationTarget *Target, INT32 Index) {
  if (Target != nullptr) {
    Target->AddRef();
  }
  if (ActivationTarget != nullptr) {
    ActivationTarget->Release();
  }
  ActivationTarget = Target;
  ActivationIndex = Index;
}

//
// CFactoryValueLabel.
//
CFactoryValueLabel::CFactoryValueLabel(CWindow *Parent)
    : CValueLabel(Parent, Parent != nullptr ? Parent->GetWidth() : 0) {
  // The count runs from 1 at creation to 2 in SetValueSource and back to 1. If the allocation
  // fails, the label has no target and Activate does nothing.
  CFireActivateTarget *Target = PoolNew<CFireActivateTarget>(this);
  if (Target != nullptr) {
    SetValueSource(Target, 0);
    Target->Release();  // The label keeps the one reference.
  }
}

// Enter is used up here. Tab is reported as not handled, without reaching OnItemKey, and the other
// keys get the item's usual handling.
BOOLEAN CFactoryValueLabel::OnKey(KEY_ACTION Action) {
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  if (Action == KEY_ACTION_TAB) {
    return FALSE;
  }
  return OnItemKey(Action);
}

// Adds the item's own focus step, which CValueLabel leaves out. The visuals come last because they
// read Focused.
VOID CFactoryValueLabel::OnFocusIn() {
  Focused = 1;
  OnItemFocusIn();
  UpdateStateVisuals();
}
