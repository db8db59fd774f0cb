// The push button, the label with a small button and the image button.
#include "gui/widgets/Button.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/ValueText.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// The activations the click delegates run.
VOID FireButtonActivation(CItemControl *Owner) {
  // The cast holds because the CButton constructor is the one place that hands this function to a
  // delegate, with the button itself as the owner.
  auto *Button = static_cast<CButton *>(Owner);
  // With hover reporting on, the receiver gets a pointer-left event ahead of the activation
  // itself.
  if (Button->ReportHover) {
    FireGatedEvent(Button, ITEM_EVENT_POINTER_LEFT, 1);
  }
  // A button that cannot take the focus still reports its activation when it is told to.
  BOOLEAN Passes = PassesItemEventGate(Button, !Button->FireWhenUnfocusable);
  if (Passes) {
    // The gate has been asked just above, so the event goes out directly and carries no detail.
    SendItemEvent(Button, ITEM_EVENT_ACTIVATE, nullptr);
  }
}

VOID FireLabelTextAction(CItemControl *Owner) { FireGatedEvent(Owner, ITEM_EVENT_ACTIVATE, LABEL_BUTTON_DETAIL_LABEL); }

VOID FireImageButtonActivation(CItemControl *Owner) { FireGatedEventNoDetail(Owner, ITEM_EVENT_ACTIVATE); }

// Hands the hover on to the parent window's handler with the same coordinates. The parent's answer
// is dropped, because the calling control has its own return value; a control without a window or
// a parent forwards nothing.
VOID ForwardHover(CItemControl *Item, INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  CWindow *Parent = Item->Window != nullptr ? Item->Window->GetParent() : nullptr;
  if (Parent != nullptr) {
    (VOID) Parent->OnHover(X, Y, Buttons, Hit);
  }
}

VOID ForwardLeave(CItemControl *Item, INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  CWindow *Parent = Item->Window != nullptr ? Item->Window->GetParent() : nullptr;
  if (Parent != nullptr) {
    (VOID) Parent->OnLeave(X, Y, Buttons, Hit);
  }
}

// Shows one of the five state icons on the icon window when its GUID and id are both set.
VOID ShowIcon(CItemControl *Item, CWindow *IconWindow, INT32 Slot) {
  const ITEM_IMAGE_REFERENCE &Icon = Item->IconImages[Slot];
  // A slot with an incomplete reference leaves the icon window untouched, so the icon of the
  // previous state stays in view.
  if (Icon.Guid != nullptr && Icon.ImageId != 0) {
    ShowWindowImage(IconWindow, Icon.Guid, Icon.ImageId);
  }
}

VOID ApplyAlpha(CWindow *Window, UINT8 Alpha) {
  // Every state update comes through here, so the alpha is written only when it differs from the
  // one the window already has.
  if (Window != nullptr && Window->GetAlpha() != Alpha) {
    Window->SetAlpha(Alpha);
  }
}

// Creates the label CText on the face window as both button kinds have it.
CText *CreateButtonLabel(CWindow *Face) {
  // The constructors pass the face window on without checking it, so a failed allocation ends here
  // as a null label.
  if (Face == nullptr) {
    return nullptr;
  }
  CText *Label = PoolNew<CText>(Face);
  if (Label == nullptr) {
    return nullptr;
  }
  // The product is truncated, not rounded: a scale of 1.5 gives size 30, and a scale of 1.33 gives
  // 26 (from 26.6).
  Label->TextSize = static_cast<INT32>(20.0f * gLayoutScaleY);
  if (CWindow *Own = Label->GetWindow()) {
    Own->SetColor(BUTTON_LABEL_TEXT_COLOR);
    Own->SetFitToContent(1);
    Own->SetFitHeight(1);
  }
  return Label;
}

// The has-image flags of the four state images the attributes can give.
VOID SetHasImageFlags(CItemControl *Item) {
  // The flags are only raised here, never cleared. UpdateStateVisuals tests them before it tries a
  // state image and falls back to the background colour without them.
  if (HasStateImage(Item, ITEM_VISUAL_FOCUSED)) Item->HasFocusedImage = 1;
  if (HasStateImage(Item, ITEM_VISUAL_HOVER)) Item->HasHoverImage = 1;
  if (HasStateImage(Item, ITEM_VISUAL_HOVER_FOCUSED)) Item->HasHoverFocusedImage = 1;
}

// The steps after the attribute pass that both label buttons share.
VOID FinishLabelAttributes(CItemControl *Item, CText *Label, const LAYOUT_ATTRIBUTE *List, const EFI_GUID *OldFont,
                           UINT32 *LabelNormalBackground, UINT16 *SavedFaceAlpha, CWindow *Face) {
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  SetHasImageFlags(Item);
  if (Label != nullptr) {
    if (FindItemAttribute(List, 309) != nullptr) {
      // The label shares the control's GUID by pointer and holds no copy, so it must be pointed at
      // the new one after an attribute pass that brings a font.
      Label->FontKey = Item->FontGuid;
    } else if (Label->FontKey == OldFont) {
      Label->FontKey = nullptr;  // The base pass freed it.
    }
    const LAYOUT_ATTRIBUTE *Size = FindItemAttribute(List, 310);
    // A size of 0 counts as not given and keeps the size the label has.
    if (Size != nullptr && AttributeValue32(Size) != 0) {
      Label->TextSize = static_cast<INT32>(AttributeValue32(Size));
      if (Own != nullptr) Own->Invalidate();
    }
  }
  // A colour of 0 means that none was given. The colour the window has now is then kept as the
  // normal one, so that the control can return to it after a hover or focus colour. Item->Window
  // must exist here; both callers return early without it.
  if (Item->BackgroundColors[ITEM_VISUAL_NORMAL] == 0) {
    Item->BackgroundColors[ITEM_VISUAL_NORMAL] = Item->Window->GetBackgroundColor();
  }
  if (*LabelNormalBackground == 0 && Own != nullptr) {
    *LabelNormalBackground = Own->GetBackgroundColor();
  }
  if (Face != nullptr) {
    *SavedFaceAlpha = Face->GetAlpha();
  }
  if (Own != nullptr) {
    // The label takes the full height and the width from its own x to the right edge: in a control
    // 200 wide, a label at x 10 becomes 190 wide.
    Own->SetHeight(Item->Window->GetHeight());
    Own->SetWidth(Item->Window->GetWidth() - Own->GetX());
  }
}

// The label attributes both label buttons read the same way; FALSE for any other code.
BOOLEAN ApplySharedLabelAttribute(const LAYOUT_ATTRIBUTE *Entry, CItemControl *Item, CWindow *Label, CWindow *Face,
                                  CWindow *Icon, INT32 *LayoutMode, INT32 *FixedWidth,
                                  UINT32 *LabelFocusedBackground) {
  // TRUE means that the code belongs to this function, even when the window it applies to is
  // missing, so the caller's loop does not look at the entry again.
  switch (Entry->Code) {
    case 312:
      if (Label != nullptr) Label->SetHorizontalAlign(AttributeValue8(Entry));
      return TRUE;
    case 328:
      if (Label != nullptr) Label->SetVerticalAlign(AttributeValue8(Entry));
      return TRUE;
    case 332:
      if (Label != nullptr) Label->SetFitToContent(AttributeValue8(Entry));
      return TRUE;
    case 333:
      if (Label != nullptr) Label->SetX(static_cast<INT32>(AttributeValue32(Entry)));
      return TRUE;
    case 349:
      if (Face != nullptr) Face->SetFitToContent(AttributeValue8(Entry));
      return TRUE;
    case 350:
      // One value gives both sides, so the icon window is square.
      if (Icon != nullptr) {
        Icon->SetWidth(static_cast<INT32>(AttributeValue32(Entry)));
        Icon->SetHeight(static_cast<INT32>(AttributeValue32(Entry)));
      }
      return TRUE;
    case 351:
      // The width is also remembered in FixedWidth, because the text layout offers that width to
      // the label before it measures the text.
      Item->Window->SetWidth(static_cast<INT32>(AttributeValue32(Entry)));
      *FixedWidth = static_cast<INT32>(AttributeValue32(Entry));
      return TRUE;
    case 352:
      *LayoutMode = AttributeValue8(Entry);
      return TRUE;
    case 397:
      *LabelFocusedBackground = AttributeValue32(Entry);
      return TRUE;
    default:
      return FALSE;
  }
}

// Places an icon beside the label (icon left or right of it): the control takes the icon, the
// label and 9 pixels between and around them, the label and the icon are centred vertically (the
// icon only when it is lower than the control). Without an icon the control is the label's width.
VOID PlaceIconBeside(CWindow *Window, CWindow *IconWindow, CWindow *FaceWindow, CWindow *Label, INT32 LabelWidth,
                     BOOLEAN AnyIcon, INT32 Mode) {
  if (!AnyIcon || IconWindow == nullptr) {
    Window->SetWidth(LabelWidth);
    return;
  }
  INT32 IconWidth = IconWindow->GetWidth();
  INT32 IconHeight = IconWindow->GetHeight();
  // With an icon 24 wide and a label of 100 the control becomes 133. Icon left: the icon covers 2
  // to 26 and the face 29 to 129. Icon right: the face covers 2 to 102 and the icon 105 to 129.
  // The window is resized before the face because the controls' OnWidthChanged passes the face to
  // FollowInnerWidth, which could change a width set earlier.
  Window->SetWidth(IconWidth + LabelWidth + 9);
  FaceWindow->SetWidth(LabelWidth);
  if (Mode == BUTTON_LAYOUT_ICON_LEFT) {
    IconWindow->SetX(2);
    FaceWindow->SetX(IconWidth + 5);
  } else {
    FaceWindow->SetX(2);
    IconWindow->SetX(FaceWindow->GetWidth() + 5);
  }
  INT32 Height = Window->GetHeight();
  Label->SetY((Height - Label->GetHeight()) / 2);
  // An icon as high as the control or higher keeps the y it has, which avoids a negative offset.
  if (IconHeight < Height) {
    IconWindow->SetY((Height - IconHeight) / 2);
  }
}

}  // namespace

//
// CButton.
//
CButton::CButton(CWindow *Parent)
    : CItemControl(Parent), LabelText(nullptr), Label(nullptr), FaceWindow(nullptr), IconWindow(nullptr),
      LayoutMode(BUTTON_LAYOUT_LABEL_ONLY), FixedWidth(BUTTON_DEFAULT_FIXED_WIDTH), ActivateOnFocus(0),
      LabelFocusedBackground(0), LabelNormalBackground(0), SavedFaceAlpha(0), FireWhenUnfocusable(0), ReportHover(0),
      ClickDelegate(nullptr) {
  // The icon and the face are siblings inside the inner window, and the label sits in the face.
  // Without an inner window all three stay null, which is why later methods test them before use.
  if (InnerWindow != nullptr) {
    IconWindow = PoolNew<CWindow>(InnerWindow);
    FaceWindow = PoolNew<CWindow>(InnerWindow);
  }
  Label = CreateButtonLabel(FaceWindow);
  if (Window != nullptr) {
    Window->SetFocusable(1);
  }
  ClickDelegate = CreateClickDelegate(this, FireButtonActivation);
  // The alpha is recorded so that each state can put it back on the face. The attribute pass
  // records it again, since attributes may change it.
  SavedFaceAlpha = FaceWindow != nullptr ? FaceWindow->GetAlpha() : 255;
}

CButton::~CButton() {
  // The label goes before its text, because CText keeps a pointer to the string and makes no copy
  // of it.
  ReleaseWidgetLabel(&Label);
  FreePoolAndClear(&LabelText);
  ReleaseClickDelegate(&ClickDelegate);
}

BOOLEAN CButton::HasAnyIconId() {
  // Only the ids are looked at. A slot with an id but no GUID still makes the layout reserve room
  // for an icon, though ShowIcon would draw nothing for it.
  for (const ITEM_IMAGE_REFERENCE &Icon : IconImages) {
    if (Icon.ImageId != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Takes ownership of Text: it either becomes LabelText or is freed before the return, so the
// caller must not touch it afterwards. FromSetText is TRUE for SetButtonText and FALSE for a bound
// value, and it limits how far the layout may rearrange the control. The layout mode then decides
// which windows are measured and moved.
VOID CButton::LayoutLabel(CHAR16 *Text, BOOLEAN FromSetText) {
  CWindow *Own = LabelWindow();
  if (Text == nullptr || Own == nullptr || FaceWindow == nullptr || IconWindow == nullptr || Window == nullptr) {
    FreePool(Text);
    return;
  }
  INT32 Mode = LayoutMode;
  BOOLEAN IconBeside = Mode == BUTTON_LAYOUT_ICON_LEFT || Mode == BUTTON_LAYOUT_ICON_RIGHT;
  // Beside an icon, a text from SetButtonText is accepted only when the face fits its content.
  // Otherwise it is dropped and the label keeps the old one.
  if (FromSetText && IconBeside && !FaceWindow->GetFitToContent()) {
    FreePool(Text);
    return;
  }
  // In the icon-above mode a text from SetButtonText is laid out as a plain label, so the icon
  // stays where the last bound value put it.
  if (FromSetText && Mode == BUTTON_LAYOUT_ICON_ABOVE) {
    Mode = BUTTON_LAYOUT_LABEL_ONLY;
  }
  // The label shows the new text before the old one is freed, so it never names freed memory.
  CHAR16 *OldText = LabelText;
  LabelText = Text;
  BOOLEAN AnyIcon = HasAnyIconId();
  if (Mode == BUTTON_LAYOUT_ICON_ABOVE) {
    // The width is set before the text because SetText may resize the label window by its fit
    // flags. The sizes read further down are therefore those of the new text.
    Own->SetWidth(FixedWidth);
    Label->SetText(LabelText);
    if (AnyIcon) {
      INT32 IconWidth = IconWindow->GetWidth();
      INT32 IconHeight = IconWindow->GetHeight();
      INT32 LabelWidth = Own->GetWidth();
      INT32 LabelHeight = Own->GetHeight();
      // Icon and label are stacked and each is centred in the fixed width. With a fixed width of
      // 120, an icon of 32 x 32 and a label of 80 x 24, the control becomes 120 x 56, the icon
      // sits at x 44, the face at y 32 and the label at x 20.
      Window->SetWidth(FixedWidth);
      Window->SetHeight(IconHeight + LabelHeight);
      IconWindow->SetX(FixedWidth / 2 - IconWidth / 2);
      IconWindow->SetY(0);
      FaceWindow->SetX(0);
      FaceWindow->SetY(IconHeight);
      FaceWindow->SetWidth(FixedWidth);
      FaceWindow->SetHeight(LabelHeight);
      Own->SetX(FixedWidth / 2 - LabelWidth / 2);
      Own->SetY(0);
    }
  } else if (IconBeside) {
    if (FaceWindow->GetFitToContent()) {
      Own->SetWidth(FixedWidth);
    } else {
      INT32 Width = Window->GetWidth() - IconWindow->GetWidth() - 5;
      FaceWindow->SetWidth(Width);
      Own->SetWidth(Width);
    }
    Label->SetText(LabelText);
    PlaceIconBeside(Window, IconWindow, FaceWindow, Own, Own->GetWidth(), AnyIcon, Mode);
  } else if (FaceWindow->GetFitToContent()) {
    // The label is offered the fixed width first; the face and the control then take whatever
    // width it has after the text is set.
    Own->SetWidth(FixedWidth);
    Label->SetText(LabelText);
    FaceWindow->SetWidth(Own->GetWidth());
    Window->SetWidth(Own->GetWidth());
  } else {
    Label->SetText(LabelText);
    INT32 LabelHeight = Own->GetHeight();
    // Only a bound value may grow the control, and only when its window fits its height. It never
    // shrinks here: a label 40 high in a control of 30 makes face and control 44, while in a
    // control of 60 nothing changes.
    if (!FromSetText && Window->GetFitHeight() && LabelHeight > Window->GetHeight()) {
      FaceWindow->SetHeight(LabelHeight + 4);
      Window->SetHeight(LabelHeight + 4);
    }
  }
  FreePool(OldText);
}

VOID CButton::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  if (BoundValue == nullptr) {
    return;
  }
  CHAR16 *Text = nullptr;
  ValueToText(this, BoundValue, &Text, ValueKind, ITEM_FORMAT_SIGNED);
  if (Text == nullptr) {
    return;  // The label keeps what it shows.
  }
  // FALSE lets a bound value place the icon above the label and grow the height, which a text from
  // SetButtonText does not do.
  LayoutLabel(Text, FALSE);
}

VOID SetButtonText(CButton *Button, const CHAR16 *Text) {
  if (Button == nullptr || Text == nullptr) {
    return;
  }
  // LayoutLabel keeps or frees what it is given, so it gets a copy and the caller's string stays
  // the caller's. If the copy fails, the button keeps its present text.
  CHAR16 *Copy = CopyWidgetText(Text);
  if (Copy != nullptr) {
    Button->LayoutLabel(Copy, TRUE);
  }
}

VOID CButton::OnWidthChanged() { FollowInnerWidth(this, FaceWindow, nullptr); }

VOID CButton::OnHeightChanged() { FollowInnerHeight(this, FaceWindow, nullptr); }

VOID CButton::OnMarkChanged() {
  if (Window != nullptr) {
    // The flag is copied before the visuals are updated, because UpdateStateVisuals reads Marked
    // and not the window.
    Marked = Window->GetMarked();
  }
  UpdateStateVisuals();
}

// The common path of a click, the Enter key and activate-on-focus. The delegate runs
// FireButtonActivation, and the visuals are refreshed after it so that they show the state the
// activation left behind.
VOID CButton::Activate() {
  if (ClickDelegate != nullptr) {
    ClickDelegate->Invoke();
  }
  UpdateStateVisuals();
}

BOOLEAN CButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // With activate-on-focus the focus that the click gives has already activated the button.
  if (!IsDisabledOrHidden(this) && !ActivateOnFocus) {
    Activate();
  }
  return TRUE;
}

BOOLEAN CButton::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // Further hover calls are swallowed while Hovered is set, so moving about inside the button does
  // not repeat the entered event or the forwarding to the parent.
  if (IsDisabledOrHidden(this) || Hovered) {
    return TRUE;
  }
  OnItemHover();
  UpdateStateVisuals();
  ForwardHover(this, X, Y, Buttons, Hit);
  if (ReportHover) {
    FireGatedEvent(this, ITEM_EVENT_POINTER_ENTERED, 0);
  }
  return TRUE;
}

BOOLEAN CButton::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  OnItemLeave();
  UpdateStateVisuals();
  ForwardLeave(this, X, Y, Buttons, Hit);
  if (ReportHover) {
    FireGatedEvent(this, ITEM_EVENT_POINTER_LEFT, 1);
  }
  return TRUE;
}

BOOLEAN CButton::OnKey(KEY_ACTION Action) {
  // Enter activates the button with activate-on-focus as well, where a click leaves the activation
  // to the focus change.
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CButton::OnFocusIn() {
  OnItemFocusIn();
  // The activation takes the place of the focus-gained event here. A disabled or hidden button
  // with this setting sends neither of them.
  if (ActivateOnFocus) {
    if (!IsDisabledOrHidden(this)) {
      Activate();
    }
  } else {
    FireGatedEvent(this, ITEM_EVENT_FOCUS_GAINED, 1);
  }
  UpdateStateVisuals();
}

VOID CButton::OnFocusOut() {
  OnItemFocusOut();
  // The hovered look goes with the focus, even if the pointer is still over the button. As OnHover
  // tests this flag, the next pointer movement counts as a new entry.
  Hovered = 0;
  if (ReportHover) {
    FireGatedEvent(this, ITEM_EVENT_POINTER_LEFT, 1);
  }
  FireGatedEvent(this, ITEM_EVENT_FOCUS_LOST, 0);
  UpdateStateVisuals();
}

VOID CButton::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // The pointer is taken before the base pass, which may free the GUID behind it. Afterwards it
  // serves only for comparing addresses with the label's font key and must not be read through.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) {
    return;
  }
  CWindow *Own = LabelWindow();
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (ApplySharedLabelAttribute(Entry, this, Own, FaceWindow, IconWindow, &LayoutMode, &FixedWidth,
                                  &LabelFocusedBackground)) {
      continue;
    }
    switch (Entry->Code) {
      case 330:
        // The presence of this attribute is enough and its value is not read: the label stops
        // fitting its width to the text while the face begins to fit its height.
        if (Own != nullptr) Own->SetFitToContent(0);
        if (FaceWindow != nullptr) FaceWindow->SetFitHeight(1);
        break;
      case 392:
        ActivateOnFocus = AttributeValue8(Entry);
        break;
      case 396:
        LabelNormalBackground = AttributeValue32(Entry);
        break;
      case 399:
        FireWhenUnfocusable = AttributeValue8(Entry);
        break;
      case 401:
        ReportHover = AttributeValue8(Entry);
        break;
      case 406:
        // This one also acts by its presence alone. The label keeps its width and fits only its
        // height, so a longer text makes it taller.
        if (Own != nullptr) {
          Own->SetFitToContent(0);
          Own->SetFitHeight(1);
        }
        break;
      default:
        break;
    }
  }
  // This has to follow the loop, because it computes the label's size from the label x and the
  // control width that entries of the list may have changed.
  FinishLabelAttributes(this, Label, List, OldFont, &LabelNormalBackground, &SavedFaceAlpha, FaceWindow);
}

// Picks one look by priority: disabled, hovered, hovered with focus, focused or marked, then
// normal. Except for the disabled look, a state image is preferred and the background colour is
// the fallback. Each branch also chooses an icon slot, which is shown at the end if the layout
// mode has an icon.
VOID CButton::UpdateStateVisuals() {
  CItemControl::UpdateStateVisuals();
  if (Window == nullptr || FaceWindow == nullptr) {
    return;
  }
  CWindow *Own = LabelWindow();
  UINT8 FaceAlpha = static_cast<UINT8>(SavedFaceAlpha);
  BOOLEAN ShowsIcons = LayoutMode >= BUTTON_LAYOUT_ICON_LEFT && LayoutMode <= BUTTON_LAYOUT_ICON_ABOVE;
  INT32 IconSlot;
  // Disabled comes first, so a hover or focus flag that is still set cannot show through.
  if (ItemState == ITEM_STATE_DISABLED || ShowDisabled) {
    ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_DISABLED], FALSE);
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_DISABLED]);
    IconSlot = ITEM_ICON_DISABLED;
  } else if (Hovered && !Focused) {
    // The flag is tested first, so ShowStateImage is called only for a control that was given this
    // image. Its result then decides whether the colour is needed.
    if (!(HasHoverImage && ShowStateImage(this, ITEM_VISUAL_HOVER, FaceWindow))) {
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_HOVER], FALSE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_HOVER]);
    ApplyWindowBackground(Own, LabelNormalBackground, TRUE);
    IconSlot = ITEM_ICON_HOVER;
  } else if (Hovered) {
    if (!(HasHoverFocusedImage && ShowStateImage(this, ITEM_VISUAL_HOVER_FOCUSED, FaceWindow))) {
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_HOVER_FOCUSED], FALSE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_HOVER_FOCUSED]);
    ApplyWindowBackground(Own, LabelFocusedBackground, FALSE);
    IconSlot = ITEM_ICON_HOVER_FOCUSED;
  } else if (Focused || Marked) {
    if (!(HasFocusedImage && ShowStateImage(this, ITEM_VISUAL_FOCUSED, FaceWindow))) {
      // The marked form keeps the colour and replaces its alpha byte by 0x14, about 8 percent:
      // 0xFF3366CC becomes 0x143366CC. A focus colour of 0 is left out, since the mask would turn
      // it into a faint black.
      UINT32 Focus = BackgroundColors[ITEM_VISUAL_FOCUSED];
      if (Focused) {
        ApplyWindowBackground(Window, Focus, FALSE);
      } else if (Focus != 0) {
        // A marked control (the current tab, say) shows a faint form of the focus colour.
        ApplyWindowBackground(Window, (Focus & 0x00FFFFFFU) | 0x14000000U, FALSE);
      }
    }
    // A button that is only marked takes its text colour from ExtraColor, and without one the
    // label keeps the colour it has.
    if (Focused) {
      ApplyAlpha(FaceWindow, FaceAlpha);
      ApplyWindowColor(Own, TextColors[ITEM_VISUAL_FOCUSED]);
    } else if (Own != nullptr && ExtraColor != 0) {
      // The marked colour is set whatever the label shows now (a colour of 0 would hide the text).
      Own->SetColor(ExtraColor);
    }
    ApplyWindowBackground(Own, LabelFocusedBackground, FALSE);
    IconSlot = ITEM_ICON_FOCUSED;
  } else {
    // Without a normal image, the face may still show the picture of an earlier hover or focus
    // state. It is hidden so that the background colour can be seen.
    if (!ShowStateImage(this, ITEM_VISUAL_NORMAL, FaceWindow)) {
      HideWindowImage(FaceWindow);
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_NORMAL], TRUE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_NORMAL]);
    ApplyWindowBackground(Own, LabelNormalBackground, TRUE);
    IconSlot = ITEM_ICON_NORMAL;
  }
  if (ShowsIcons) {
    ShowIcon(this, IconWindow, IconSlot);
  }
}

//
// CLabelWithButton.
//
CLabelWithButton::CLabelWithButton(CWindow *Parent)
    : CItemControl(Parent), LabelText(nullptr), Label(nullptr), FaceWindow(nullptr), IconWindow(nullptr),
      SmallButtonWindow(nullptr), LayoutMode(BUTTON_LAYOUT_LABEL_ONLY), FixedWidth(BUTTON_DEFAULT_FIXED_WIDTH),
      LabelFocusedBackground(0), LabelNormalBackground(0), SavedFaceAlpha(0), SmallButtonImageId(0),
      SmallButtonOverImageId(0), HasSmallButton(0), PointerOverButton(0), ClickDelegate(nullptr) {
  if (InnerWindow != nullptr) {
    IconWindow = PoolNew<CWindow>(InnerWindow);
    FaceWindow = PoolNew<CWindow>(InnerWindow);
    SmallButtonWindow = PoolNew<CWindow>(InnerWindow);
  }
  Label = CreateButtonLabel(FaceWindow);
  if (Window != nullptr) {
    Window->SetFocusable(1);
  }
  // The delegate reports the label part of the control; the small button's activation is fired
  // separately, by OnClick and the Delete key.
  ClickDelegate = CreateClickDelegate(this, FireLabelTextAction);
  SavedFaceAlpha = FaceWindow != nullptr ? FaceWindow->GetAlpha() : 255;
}

CLabelWithButton::~CLabelWithButton() {
  // As in CButton, the label must be gone before the string it points to is freed.
  ReleaseWidgetLabel(&Label);
  FreePoolAndClear(&LabelText);
  ReleaseClickDelegate(&ClickDelegate);
}

BOOLEAN CLabelWithButton::InButtonStrip(INT32 X, INT32 Y) {
  if (InnerWindow == nullptr) return FALSE;
  INT32 W = InnerWindow->GetWidth();
  INT32 H = InnerWindow->GetHeight();
  // The strip is the last 23 pixel columns over the full height: in an inner window of 200 x 30 it
  // takes x 178 to 200 and y 1 to 30.
  return X > W - 23 && X <= W && Y > 0 && Y <= H;
}

BOOLEAN CLabelWithButton::OverSmallButton(INT32 X, INT32 Y) {
  if (InnerWindow == nullptr) return FALSE;
  INT32 W = InnerWindow->GetWidth();
  INT32 H = InnerWindow->GetHeight();
  // A tighter area than the strip, for choosing the hover image: in 200 x 30 it takes x 186 to 195
  // and y 11 to 25.
  return X > W - 15 && X <= W - 5 && Y > H / 2 - 5 && Y <= H / 2 + 10;
}

VOID CLabelWithButton::PlaceSmallButton() {
  if (SmallButtonWindow == nullptr || InnerWindow == nullptr) return;
  // Keeps 5 pixels to the right edge and centres vertically: a 10 x 10 button in 200 x 30 goes to
  // x 185, y 10. The place depends on the inner window's size, so it must be worked out again
  // after a layout that changes it.
  SmallButtonWindow->SetX(InnerWindow->GetWidth() - SmallButtonWindow->GetWidth() - 5);
  SmallButtonWindow->SetY((InnerWindow->GetHeight() - SmallButtonWindow->GetHeight()) / 2);
}

VOID CLabelWithButton::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  CWindow *Own = LabelWindow();
  if (BoundValue == nullptr || Own == nullptr || FaceWindow == nullptr || Window == nullptr) {
    return;
  }
  CHAR16 *Text = nullptr;
  ValueToText(this, BoundValue, &Text, ValueKind, ITEM_FORMAT_SIGNED);
  if (Text == nullptr) {
    return;
  }
  BOOLEAN IconBeside = LayoutMode == BUTTON_LAYOUT_ICON_LEFT || LayoutMode == BUTTON_LAYOUT_ICON_RIGHT;
  if (IconBeside && !FaceWindow->GetFitToContent()) {
    // These modes show a text only in a face that fits it; the label keeps what it shows.
    FreePool(Text);
    PlaceSmallButton();
    return;
  }
  // The old string is freed only at the end, because the label points to it until SetText gives it
  // the new one.
  CHAR16 *OldText = LabelText;
  LabelText = Text;
  // A face that fits its content gets a label of the fixed width first; otherwise the text is only set.
  if (FaceWindow->GetFitToContent()) {
    Own->SetWidth(FixedWidth);
  }
  Label->SetText(LabelText);
  INT32 LabelWidth = Own->GetWidth();
  if (IconBeside) {
    // The hover-focused slot is not asked about, because both hover looks of this control use the
    // plain hover icon.
    BOOLEAN AnyIcon = IconImages[ITEM_ICON_NORMAL].ImageId != 0 || IconImages[ITEM_ICON_FOCUSED].ImageId != 0 ||
                      IconImages[ITEM_ICON_HOVER].ImageId != 0 || IconImages[ITEM_ICON_DISABLED].ImageId != 0;
    PlaceIconBeside(Window, IconWindow, FaceWindow, Own, LabelWidth, AnyIcon, LayoutMode);
  } else if (FaceWindow->GetFitToContent()) {
    FaceWindow->SetWidth(LabelWidth);
    Window->SetWidth(LabelWidth);
  }
  FreePool(OldText);
  // Placed last, since the steps above may have changed the control's width.
  PlaceSmallButton();
}

VOID CLabelWithButton::OnWidthChanged() { FollowInnerWidth(this, FaceWindow, nullptr); }

VOID CLabelWithButton::OnHeightChanged() { FollowInnerHeight(this, FaceWindow, nullptr); }

VOID CLabelWithButton::OnMarkChanged() {
  if (Window != nullptr) {
    Marked = Window->GetMarked();
  }
  UpdateStateVisuals();
}

VOID CLabelWithButton::Activate() {
  if (ClickDelegate != nullptr) {
    ClickDelegate->Invoke();
  }
  UpdateStateVisuals();
}

BOOLEAN CLabelWithButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // A click counts only in the strip, which is wider than the drawn button, so a near miss still
  // hits. A click on the label part is swallowed without an event.
  if (!IsDisabledOrHidden(this) && InButtonStrip(X, Y)) {
    FireGatedEvent(this, ITEM_EVENT_ACTIVATE, LABEL_BUTTON_DETAIL_BUTTON);
  }
  return TRUE;
}

BOOLEAN CLabelWithButton::OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  // The counterpart of OnClick: the third button activates the label part and does nothing for the
  // strip beyond refreshing the visuals.
  if (!InButtonStrip(X, Y)) {
    FireGatedEvent(this, ITEM_EVENT_ACTIVATE, LABEL_BUTTON_DETAIL_LABEL);
  }
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CLabelWithButton::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  // Whether the pointer is over the small button is tracked apart from the hover itself, because
  // crossing its edge swaps its image while the control stays hovered. Movements that change
  // neither end at the test below.
  UINT8 Over = OverSmallButton(X, Y) ? 1 : 0;
  BOOLEAN Changed = Over != PointerOverButton;
  PointerOverButton = Over;
  if (!Changed && Hovered) {
    return TRUE;
  }
  OnItemHover();
  UpdateStateVisuals();
  ForwardHover(this, X, Y, Buttons, Hit);
  return TRUE;
}

BOOLEAN CLabelWithButton::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // Cleared before the disabled test, so that a control disabled under the pointer does not keep a
  // stale flag.
  PointerOverButton = 0;
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  // The pointer is gone: the hovered look goes with it.
  OnItemLeave();
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CLabelWithButton::OnKey(KEY_ACTION Action) {
  // Enter is swallowed without an activation. From the keyboard, F4 stands for the label and
  // Delete for the small button, with the same details that the pointer handlers send.
  if (Action == KEY_ACTION_ENTER) {
    return TRUE;
  }
  UINT16 Scan = GetKeyScanCode();
  if (Scan == LABEL_BUTTON_SCAN_F4) {
    FireGatedEvent(this, ITEM_EVENT_ACTIVATE, LABEL_BUTTON_DETAIL_LABEL);
    return TRUE;
  }
  if (Scan == LABEL_BUTTON_SCAN_DELETE) {
    FireGatedEvent(this, ITEM_EVENT_ACTIVATE, LABEL_BUTTON_DETAIL_BUTTON);
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CLabelWithButton::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

VOID CLabelWithButton::OnFocusOut() {
  OnItemFocusOut();
  PointerOverButton = 0;
  UpdateStateVisuals();
}

VOID CLabelWithButton::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) {
    return;
  }
  CWindow *Own = LabelWindow();
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    if (ApplySharedLabelAttribute(Entry, this, Own, FaceWindow, IconWindow, &LayoutMode, &FixedWidth,
                                  &LabelFocusedBackground)) {
      continue;
    }
    switch (Entry->Code) {
      case 330:
        // Unlike in CButton, the value counts here, and it sets the height fitting of the label
        // instead of the face.
        if (Own != nullptr) Own->SetFitHeight(AttributeValue8(Entry));
        break;
      case 604:
        SmallButtonImageId = AttributeValue16(Entry);
        break;
      case 605:
        SmallButtonOverImageId = AttributeValue16(Entry);
        // The second image id also fixes the button window at 10 x 10, the size that
        // PlaceSmallButton then works with.
        if (SmallButtonWindow != nullptr) {
          SmallButtonWindow->SetWidth(10);
          SmallButtonWindow->SetHeight(10);
        }
        break;
      default:
        break;
    }
  }
  FinishLabelAttributes(this, Label, List, OldFont, &LabelNormalBackground, &SavedFaceAlpha, FaceWindow);
  // Computed after the loop because the two ids may come in either order. With only one of them
  // the small button is never shown.
  HasSmallButton = SmallButtonImageId != 0 && SmallButtonOverImageId != 0;
  if (Own != nullptr) {
    Own->SetWidth(Window->GetWidth());
  }
}

VOID CLabelWithButton::UpdateStateVisuals() {
  CItemControl::UpdateStateVisuals();
  if (Window == nullptr || FaceWindow == nullptr) {
    return;
  }
  CWindow *Own = LabelWindow();
  UINT8 FaceAlpha = static_cast<UINT8>(SavedFaceAlpha);
  // The icon-above mode is not among them, unlike in CButton, and BindItemValue has no layout for
  // it either.
  BOOLEAN ShowsIcons = LayoutMode == BUTTON_LAYOUT_ICON_LEFT || LayoutMode == BUTTON_LAYOUT_ICON_RIGHT;
  INT32 IconSlot;
  // 0: leave the small button alone, 1: its hover image, 2: off.
  INT32 SmallButton = 0;
  if (ItemState == ITEM_STATE_DISABLED) {
    ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_DISABLED], FALSE);
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_DISABLED]);
    IconSlot = ITEM_ICON_DISABLED;
  } else if (Hovered && !Focused) {
    if (!(HasHoverImage && ShowStateImage(this, ITEM_VISUAL_HOVER, FaceWindow))) {
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_HOVER], FALSE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_HOVER]);
    ApplyWindowBackground(Own, LabelNormalBackground, TRUE);
    IconSlot = ITEM_ICON_HOVER;
    SmallButton = 1;
  } else if (Hovered) {
    if (!(HasHoverFocusedImage && ShowStateImage(this, ITEM_VISUAL_HOVER_FOCUSED, FaceWindow))) {
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_HOVER_FOCUSED], FALSE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_HOVER_FOCUSED]);
    ApplyWindowBackground(Own, LabelFocusedBackground, FALSE);
    // Hover with focus uses the plain hover icon, in line with the icon test in BindItemValue.
    IconSlot = ITEM_ICON_HOVER;
    SmallButton = 1;
  } else if (Focused || Marked) {
    if (!(HasFocusedImage && ShowStateImage(this, ITEM_VISUAL_FOCUSED, FaceWindow))) {
      UINT32 Focus = BackgroundColors[ITEM_VISUAL_FOCUSED];
      if (Focused) {
        ApplyWindowBackground(Window, Focus, FALSE);
      } else if (Focus != 0) {
        ApplyWindowBackground(Window, (Focus & 0x00FFFFFFU) | 0x14000000U, FALSE);
      }
    }
    // A control that is only marked gets a dimmed face, 100 of 255. SavedFaceAlpha is not touched,
    // so the next state brings the full value back.
    ApplyAlpha(FaceWindow, Focused ? FaceAlpha : 100);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_FOCUSED]);
    ApplyWindowBackground(Own, LabelFocusedBackground, FALSE);
    IconSlot = ITEM_ICON_FOCUSED;
    // The small button is visible only while the control is hovered; focus alone hides it.
    SmallButton = 2;
  } else {
    if (!ShowStateImage(this, ITEM_VISUAL_NORMAL, FaceWindow)) {
      HideWindowImage(FaceWindow);
      ApplyWindowBackground(Window, BackgroundColors[ITEM_VISUAL_NORMAL], TRUE);
    }
    ApplyAlpha(FaceWindow, FaceAlpha);
    ApplyWindowColor(Own, TextColors[ITEM_VISUAL_NORMAL]);
    ApplyWindowBackground(Own, LabelNormalBackground, TRUE);
    IconSlot = ITEM_ICON_NORMAL;
    SmallButton = 2;
  }
  if (ShowsIcons) {
    ShowIcon(this, IconWindow, IconSlot);
  }
  if (HasSmallButton && SmallButtonWindow != nullptr) {
    if (SmallButton == 1) {
      // The small button has ids but no GUID of its own. It borrows that of the hover icon, so the
      // hover icon's GUID must be given for its images to be found.
      ShowWindowImage(SmallButtonWindow, IconImages[ITEM_ICON_HOVER].Guid,
                      PointerOverButton ? SmallButtonOverImageId : SmallButtonImageId);
    } else if (SmallButton == 2) {
      HideWindowImage(SmallButtonWindow);
    }
  }
}

//
// CImageButton.
//
CImageButton::CImageButton(CWindow *Parent)
    : CItemControl(Parent), ImageWindow(nullptr), OverlayWindow(nullptr), ClickDelegate(nullptr), Chosen(0) {
  if (InnerWindow != nullptr) {
    ImageWindow = PoolNew<CWindow>(InnerWindow);
    OverlayWindow = PoolNew<CWindow>(InnerWindow);
  }
  if (Window != nullptr) {
    if (InnerWindow != nullptr) {
      InnerWindow->SetWidth(Window->GetWidth());
      InnerWindow->SetHeight(Window->GetHeight());
    }
    // The new windows take the control's present size here; later changes reach them through
    // OnWidthChanged and OnHeightChanged.
    for (CWindow *Own : {ImageWindow, OverlayWindow}) {
      if (Own != nullptr) {
        Own->SetWidth(Window->GetWidth());
        Own->SetHeight(Window->GetHeight());
      }
    }
  }
  ClickDelegate = CreateClickDelegate(this, FireImageButtonActivation);
}

CImageButton::~CImageButton() { ReleaseClickDelegate(&ClickDelegate); }

VOID CImageButton::OnWidthChanged() { FollowInnerWidth(this, ImageWindow, OverlayWindow); }

VOID CImageButton::OnHeightChanged() { FollowInnerHeight(this, ImageWindow, OverlayWindow); }

VOID CImageButton::Activate() {
  if (ClickDelegate != nullptr) {
    ClickDelegate->Invoke();
  }
  UpdateStateVisuals();
}

BOOLEAN CImageButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (!IsDisabledOrHidden(this)) {
    Activate();
  }
  return TRUE;
}

BOOLEAN CImageButton::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return HoverRefresh(this); }

BOOLEAN CImageButton::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return LeaveRefresh(this); }

BOOLEAN CImageButton::OnKey(KEY_ACTION Action) {
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CImageButton::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

VOID ApplyImageAttributes(CItemControl *Control, const LAYOUT_ATTRIBUTE *List, CWindow *ImageWindow,
                          CWindow *OverlayWindow) {
  // The qualified name bypasses virtual dispatch. A plain call on a CImageButton would land in its
  // override, which calls this function again, and the recursion would not end.
  Control->CItemControl::ApplyItemAttributes(List);
  if (HasStateImage(Control, ITEM_VISUAL_HOVER)) {
    Control->HasHoverImage = 1;
  } else if (OverlayWindow != nullptr) {
    // Without a hover image the overlay is made fully transparent, so an image put on it later for
    // the chosen and focused state does not show.
    OverlayWindow->SetAlpha(0);
  }
  if (Control->BackgroundColors[ITEM_VISUAL_NORMAL] != 0 && ImageWindow != nullptr) {
    ImageWindow->SetBackgroundColor(Control->BackgroundColors[ITEM_VISUAL_NORMAL]);
  }
}

VOID CImageButton::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  ApplyImageAttributes(this, List, ImageWindow, OverlayWindow);
}

VOID CImageButton::UpdateStateVisuals() {
  const EFI_GUID *Guid = StateImages[ITEM_VISUAL_NORMAL].Guid;
  // The four slots have their own roles here: the hover slot holds the picture of the chosen state
  // and the hover-focused slot that of the chosen state under the pointer. All four ids are looked
  // up under the GUID of the normal image.
  UINT16 NormalId = StateImages[ITEM_VISUAL_NORMAL].ImageId;
  UINT16 FocusId = StateImages[ITEM_VISUAL_FOCUSED].ImageId;
  UINT16 ChosenId = StateImages[ITEM_VISUAL_HOVER].ImageId;
  UINT16 ChosenHoverId = StateImages[ITEM_VISUAL_HOVER_FOCUSED].ImageId;
  if (ItemState == ITEM_STATE_DISABLED || ShowDisabled || (!Hovered && !Focused)) {
    ShowWindowImage(ImageWindow, Guid, Chosen ? ChosenId : NormalId);
    HideWindowImage(OverlayWindow);
  } else if (Hovered) {
    // Without a hover image the pointer changes nothing, and the windows keep what the last state
    // showed.
    if (!HasHoverImage) {
      return;
    }
    // An unchosen button under the pointer looks the same as one with the focus.
    ShowWindowImage(ImageWindow, Guid, Chosen ? ChosenHoverId : FocusId);
    HideWindowImage(OverlayWindow);
  } else if (Chosen) {
    // Focus on a chosen button needs both layers: the chosen picture below and the focus picture
    // over it. The other states use one layer and hide the overlay.
    ShowWindowImage(ImageWindow, Guid, ChosenId);
    ShowWindowImage(OverlayWindow, Guid, FocusId);
  } else {
    ShowWindowImage(ImageWindow, Guid, FocusId);
    HideWindowImage(OverlayWindow);
  }
}

//
// Images that the date and time editors and the combo box give their buttons.
//
VOID SetButtonHoverImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id) {
  if (Control == nullptr) {
    return;
  }
  Control->SetHoverImage(Length, Guid, Id);
  // The flag has to follow the image, since the drawing code tests it before using a hover image.
  // It is only raised, so setting an empty image later does not clear it here.
  if (HasStateImage(Control, ITEM_VISUAL_HOVER)) {
    Control->HasHoverImage = 1;
  }
}

VOID SetButtonFocusImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id) {
  if (Control == nullptr) {
    return;
  }
  Control->SetFocusedImage(Length, Guid, Id);
  // Without this flag, CButton would show the focus background colour in place of the image.
  if (HasStateImage(Control, ITEM_VISUAL_FOCUSED)) {
    Control->HasFocusedImage = 1;
  }
}
