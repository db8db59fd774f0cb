// The combo box: its field, drop button and pop-up list, the chosen text (plain, coloured or a
// status display), opening and closing the pop-up, keys and state visuals.
#include "gui/widgets/ComboBox.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/app/Application.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/PageContainer.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Whether Window is Root or lies inside it.
BOOLEAN IsWithin(CWindow *Window, CWindow *Root) {
  // The walk starts at Window itself, so a window lies within itself. A null Window or Root gives
  // FALSE.
  for (CWindow *At = Window; At != nullptr && Root != nullptr; At = At->GetParent()) {
    if (At == Root) return TRUE;
  }
  return FALSE;
}

// The nearest ancestor of Window that has a widget; Skip of them are passed over first.
CWindow *AncestorWithWidget(CWindow *Window, INT32 Skip) {
  for (CWindow *At = Window != nullptr ? Window->GetParent() : nullptr; At != nullptr; At = At->GetParent()) {
    // Skip is only counted down at windows that have a widget. With Skip 1 the first such ancestor
    // is passed over and the second is returned.
    if (At->GetWidget() != nullptr && Skip-- == 0) return At;
  }
  return nullptr;
}

// Changes the shadow and the outline but not the fill. A status display runs without them, so the
// field looks like plain text.
VOID SetFrameShown(CComboBox *Combo, UINT8 Shown) {
  if (Combo->Window == nullptr) return;
  Combo->Window->SetShadow(Shown);
  Combo->Window->SetFrameStroke(Shown);
  Combo->Window->Invalidate();
}

VOID SetDropButtonShown(CComboBox *Combo, UINT8 Shown) {
  if (Combo->DropButton != nullptr && Combo->DropButton->GetWindow() != nullptr) {
    Combo->DropButton->GetWindow()->SetVisible(Shown);
  }
}

// Static storage, so the label can keep naming it after the shown text has been freed.
const CHAR16 kNoText[] = u"";

// The y of a pop-up below the field, relative to the field, with a scaled gap of 2: a field 40
// high at a scale of 1.5 gives 43.
INT32 PopupY(CComboBox *Combo) {
  INT32 Height = Combo->Window != nullptr ? Combo->Window->GetHeight() : 0;
  return static_cast<INT32>(static_cast<float>(Height) + 2.0f * gLayoutScaleY);
}

}  // namespace

// An early return leaves the child pointers null, which the other methods check for. Opening
// upwards is allowed until attribute 391 says otherwise.
CComboBox::CComboBox(CWindow *Parent)
    : CItemControl(Parent), Label(nullptr), DropButton(nullptr), Popup(nullptr), ShownText(nullptr), Open(0),
      StatusShown(0), SavedTextColors{}, MayOpenUpwards(1) {
  if (Window == nullptr || InnerWindow == nullptr) {
    return;
  }
  Label = PoolNew<CText>(InnerWindow);
  if (Label != nullptr) {
    Label->TextSize = static_cast<INT32>(20.0f * gLayoutScaleY);
    Label->HorizontalAlign = TEXT_HALIGN_CENTRE;
    if (CWindow *Own = Label->GetWindow()) {
      Own->SetFitHeight(1);
      Own->SetWidth(300);
      Own->SetColor(0xFF404040);
    }
  }
  DropButton = PoolNew<CButton>(InnerWindow);
  if (DropButton != nullptr) {
    DropButton->SetUserData(this);
    DropButton->SetEventCallback(OnComboButtonEvent);
  }
  // The pop-up hangs from the field's own window, so the inner window's clip does not cut it.
  Popup = PoolNew<CListBox>(Window);
  if (Popup != nullptr) {
    // SetItemData and BindItemValue hand the list the same pointers the combo box holds, so the
    // list must not treat them as its own.
    Popup->BorrowsData = 1;
    Popup->SetUserData(this);
    Popup->SetEventCallback(OnComboListEvent);
    if (CWindow *Own = Popup->GetWindow()) {
      // The same closed state that CloseComboList leaves behind, matching Open = 0. The height
      // stays 0 until the attribute pass sizes the list from its rows.
      Own->SendToBack();
      Own->SetVisible(0);
      Own->SetFocusable(0);
      Own->SetHeight(0);
    }
  }
  InnerWindow->SetClipToBounds(0);
  Window->SetFrameFill(1);
  Window->SetFrameStroke(1);
  Window->SetShadow(1);
  BorderColor = 0xFFFFFFFF;
}

CComboBox::~CComboBox() {
  FreePoolAndClear(&ShownText);
  // The option list and the value belong to the layout.
  ItemData = nullptr;
  // Both pointers are cleared before the base destructor runs, so it finds nothing of the layout's
  // to release.
  BoundValue = nullptr;
  ReleaseWidgetText(&Label);
  ReleaseChildControl(&DropButton);
  ReleaseChildControl(&Popup);
}

// ItemData is untyped, so the cast is only made when StorageKind says it is an option list. A
// result that is not null also has an Options array, which callers may index below Count.
OPTION_LIST_DATA *CComboBox::OptionList() {
  if (ItemData == nullptr || StorageKind != ItemStorageOptionList) {
    return nullptr;
  }
  auto *List = static_cast<OPTION_LIST_DATA *>(ItemData);
  return List->Options != nullptr ? List : nullptr;
}

//
// Pointer, keys and focus.
//
BOOLEAN CComboBox::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) return TRUE;
  Hovered = 1;
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CComboBox::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) return TRUE;
  Hovered = 0;
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CComboBox::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) return TRUE;
  if (Open) {
    CloseComboList(this);
  } else {
    OpenComboList(this);
  }
  return TRUE;
}

BOOLEAN CComboBox::OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (!Open) return TRUE;
  CWindow *PopupWindow = Popup != nullptr ? Popup->GetWindow() : nullptr;
  CWindow *ButtonWindow = DropButton != nullptr ? DropButton->GetWindow() : nullptr;
  // A release on the drop button is left to the button's own event, which toggles the list.
  // Closing here as well would make that toggle open it again.
  if (!IsWithin(Hit, PopupWindow) && !IsWithin(Hit, ButtonWindow)) {
    CloseComboList(this);
  }
  return TRUE;
}

BOOLEAN CComboBox::OnKey(KEY_ACTION Action) {
  if (!Open) {
    if (Action == KEY_ACTION_ENTER) {
      OpenComboList(this);
      return TRUE;
    }
    // Plus and minus go to the list even while it is closed; the other keys, apart from Enter, get
    // the base handling.
    if (Action == KEY_ACTION_PLUS || Action == KEY_ACTION_MINUS) {
      return Popup != nullptr ? Popup->OnKey(Action) : FALSE;
    }
    return OnItemKey(Action);
  }
  if (Action == KEY_ACTION_LEFT || Action == KEY_ACTION_RIGHT) {
    CloseComboList(this);
    return TRUE;
  }
  // With the list open, Enter goes to the list too. The choice comes back through
  // OnComboListEvent, which closes the pop-up.
  return Popup != nullptr ? Popup->OnKey(Action) : FALSE;
}

VOID CComboBox::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

VOID CComboBox::OnFocusOut() {
  OnItemFocusOut();
  // Losing the focus dismisses an open list, so code that moves the focus to this field has to do
  // so before opening it.
  if (Open) {
    CloseComboList(this);
  }
  UpdateStateVisuals();
}

VOID CComboBox::OnWidthChanged() {
  // InSizeHook makes a nested call return at once if resizing the children leads back into a size
  // hook. The height hook shares the flag.
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  CWindow *Own = LabelWindow();
  // A label that fits its content keeps its own width. Otherwise it takes the inner width: a field
  // 300 wide with an inset of 5 gives 290.
  if (Own != nullptr && !Own->GetFitToContent()) Own->SetWidth(InnerWindow->GetWidth());
  InSizeHook = 0;
}

VOID CComboBox::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
  CWindow *Own = LabelWindow();
  // The constructor switches FitHeight on, so the label follows the inner height only if that has
  // been switched off since.
  if (Own != nullptr && !Own->GetFitToContent() && !Own->GetFitHeight()) Own->SetHeight(InnerWindow->GetHeight());
  InSizeHook = 0;
}

//
// Attributes, data and value.
//
VOID CComboBox::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // Kept only to recognise a label key that names the old font; the base call may free that GUID.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) return;
  if (Label != nullptr && Label->FontKey == OldFont) {
    Label->FontKey = nullptr;  // The base freed the font GUID it named.
  }
  CWindow *Own = LabelWindow();
  CWindow *ButtonWindow = DropButton != nullptr ? DropButton->GetWindow() : nullptr;
  CWindow *PopupWindow = Popup != nullptr ? Popup->GetWindow() : nullptr;
  // The base class has already taken its own fields from the list. This pass hands the rest to the
  // label, the drop button and the pop-up, and the geometry below relies on the button size set
  // here.
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    UINT32 Value = AttributeValue32(Entry);
    switch (Entry->Code) {
      case 309:
        if (Popup != nullptr) Popup->SetFontGuid(Entry->Length, Entry->Value);
        break;
      case 310:
        if (Popup != nullptr) Popup->Attribute310 = Value;
        break;
      case 312:
        if (Label != nullptr) {
          Label->HorizontalAlign = AttributeValue8(Entry);
          if (Own != nullptr) Own->Invalidate();
        }
        break;
      case 313:
        if (DropButton != nullptr) DropButton->SetNormalImage(Entry->Length, Entry->Value, 0);
        break;
      case 315:
        if (Popup != nullptr) Popup->TextColors[ITEM_VISUAL_DISABLED] = Value;
        break;
      case 324:
        SetButtonFocusImage(DropButton, Entry->Length, Entry->Value, 0);
        break;
      case 326:
        SetButtonHoverImage(DropButton, Entry->Length, Entry->Value, 0);
        break;
      case 333:
        if (Own != nullptr) Own->SetX(static_cast<INT32>(Value));
        break;
      case 334:
        if (Label != nullptr) Label->HorizontalMargin = static_cast<INT32>(Value);
        break;
      case 335:
        // A non-zero value switches focus on for both windows; zero leaves them as they are.
        if (Value != 0) {
          if (ButtonWindow != nullptr) ButtonWindow->SetFocusable(1);
          if (PopupWindow != nullptr) PopupWindow->SetFocusable(1);
        }
        break;
      case 391:
        MayOpenUpwards = AttributeValue8(Entry);
        break;
      case 512:
        if (ButtonWindow != nullptr) ButtonWindow->SetHeight(static_cast<INT32>(Value));
        break;
      case 513:
        if (ButtonWindow != nullptr) ButtonWindow->SetWidth(static_cast<INT32>(Value));
        break;
      default:
        if (Entry->Code >= 1010 && Entry->Code <= 1023 && Popup != nullptr) {
          (VOID) Popup->ApplyListColorAttribute(Entry->Code, Value);
        }
        break;
    }
  }
  if (Label != nullptr) {
    if (FontGuid != nullptr) Label->FontKey = FontGuid;
    if (Attribute310 != 0) Label->TextSize = static_cast<INT32>(Attribute310);
  }
  if (Own != nullptr && BackgroundColors[ITEM_VISUAL_NORMAL] != 0) {
    Own->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
  }
  INT32 W = Window->GetWidth();
  INT32 H = Window->GetHeight();
  INT32 M = Window->GetHorizontalMargin();
  INT32 N = Window->GetVerticalMargin();
  INT32 ButtonWidth = ButtonWindow != nullptr ? ButtonWindow->GetWidth() : 0;
  INT32 ButtonHeight = ButtonWindow != nullptr ? ButtonWindow->GetHeight() : 0;
  // Three margins are kept on either side of the label and the button is taken off. With W 300, M
  // 4 and a button 20 wide, the label gets 300 - 24 - 20 = 256 and the button sits at x = 300 - 12
  // - 20 = 268.
  if (Own != nullptr) Own->SetWidth(W - 6 * M - ButtonWidth);
  if (ButtonWindow != nullptr) {
    ButtonWindow->SetX(W - 3 * M - ButtonWidth);
    // Centred in the field, then moved up by the vertical margin: H 40, a button 20 high and N 2
    // give 10 - 2 = 8.
    ButtonWindow->SetY((H - ButtonHeight) / 2 - N);
  }
  if (PopupWindow != nullptr) {
    PopupWindow->SetX(0);
    PopupWindow->SetY(PopupY(this));
    PopupWindow->SetWidth(W);
    OPTION_LIST_DATA *Options = OptionList();
    // One label height per option, up to the visible row limit: three rows of 30 make a list 90
    // high. Without an option list the height is 0.
    INT32 Rows = Options != nullptr ? (Options->Count < LIST_BOX_VISIBLE_ROWS ? Options->Count : LIST_BOX_VISIBLE_ROWS)
                                    : 0;
    PopupWindow->SetHeight(Own != nullptr ? Own->GetHeight() * Rows : 0);
  }
  // BindItemValue overwrites the text colours for status and coloured options and restores them
  // from here. The attributes therefore have to be applied before a value is bound, or the zeros
  // from the constructor would come back.
  SavedTextColors[0] = TextColors[ITEM_VISUAL_NORMAL];
  SavedTextColors[1] = TextColors[ITEM_VISUAL_FOCUSED];
  SavedTextColors[2] = TextColors[ITEM_VISUAL_DISABLED];
  SavedTextColors[3] = TextColors[ITEM_VISUAL_HOVER];
}

// The list works on the same data and value as the field, so both kinds are passed on to keep the
// two in step.
VOID CComboBox::SetValueKind(UINT32 Kind) {
  CItemControl::SetValueKind(Kind);
  if (Popup != nullptr) Popup->SetValueKind(Kind);
}

VOID CComboBox::SetStorageKind(UINT32 Kind) {
  CItemControl::SetStorageKind(Kind);
  if (Popup != nullptr) Popup->SetStorageKind(Kind);
}

VOID CComboBox::SetItemData(VOID *Data) {
  ItemData = nullptr;  // The old list belongs to the layout.
  CItemControl::SetItemData(Data);
  if (Popup != nullptr) Popup->SetItemData(Data);
}

// The kinds and the option list must be set before this call, because the index and the text are
// looked up through them. It can be called again for each new value; colours and frame are then
// worked out anew.
VOID CComboBox::BindItemValue(VOID *Value) {
  BoundValue = nullptr;  // The old value belongs to the layout.
  CItemControl::BindItemValue(Value);
  if (Popup != nullptr) Popup->BindItemValue(Value);
  // Only a one-of-string value is read as a 16-bit index. For other kinds, or a null value, option
  // 0 is shown.
  UINT32 Index = (ValueKind == ItemValueOneOfString && Value != nullptr) ? *static_cast<const UINT16 *>(Value) : 0;
  OPTION_LIST_DATA *List = OptionList();
  // An index outside the list keeps the text and colours shown so far: with three options, index 3
  // returns here.
  if (List == nullptr || Index >= List->Count || List->Options[Index].Text == nullptr) {
    return;
  }
  const OPTION_ENTRY &Option = List->Options[Index];
  CHAR16 *NewText = nullptr;
  // A display text of the list takes the place of the chosen option's own text.
  ValueToText(this, List->DisplayText != nullptr ? List->DisplayText : Option.Text, &NewText, ItemValueString,
              ITEM_FORMAT_SIGNED);
  OPTION_STATUS_TAG Status = {};
  // The count is tested first, so Options[2] is only read when it exists.
  BOOLEAN HasStatus = ValueKind == ItemValueOneOfString && List->Count == 3 &&
                      ReadOptionStatusTag(List->Options[2].Text, &Status) && Status.IsStatus;
  if (HasStatus) {
    // The third option turns the whole field into a status display.
    FreePoolAndClear(&NewText);
    NewText = CopyOptionText(Status.Text, Status.Length);
    StatusShown = 1;
    // The disabled colour is left alone, so a disabled status display can still look disabled.
    TextColors[ITEM_VISUAL_NORMAL] = Status.Color;
    TextColors[ITEM_VISUAL_FOCUSED] = Status.Color;
    TextColors[ITEM_VISUAL_HOVER] = Status.Color;
    SetFrameShown(this, 0);
    SetDropButtonShown(this, 0);
  } else {
    // Only a list of three can have been a status display, so only then are the saved colours, the
    // frame and the drop button brought back.
    if (ValueKind == ItemValueOneOfString && List->Count == 3) {
      StatusShown = 0;
      TextColors[ITEM_VISUAL_NORMAL] = SavedTextColors[0];
      TextColors[ITEM_VISUAL_FOCUSED] = SavedTextColors[1];
      TextColors[ITEM_VISUAL_DISABLED] = SavedTextColors[2];
      TextColors[ITEM_VISUAL_HOVER] = SavedTextColors[3];
      SetFrameShown(this, 1);
      SetDropButtonShown(this, 1);
    }
    OPTION_COLOR_TAG Tag;
    // Runs after the restore above, so the colours of the option's tag win. With a display text
    // the tag is ignored, since the option's text is not what is shown.
    if (List->DisplayText == nullptr && ReadOptionColorTag(Option.Text, &Tag)) {
      FreePoolAndClear(&NewText);
      NewText = CopyOptionText(Tag.Text, Tag.Length);
      TextColors[ITEM_VISUAL_NORMAL] = Tag.TextColor;
      TextColors[ITEM_VISUAL_FOCUSED] = Tag.TextColor;
      TextColors[ITEM_VISUAL_HOVER] = Tag.TextColor;
      TextColors[ITEM_VISUAL_HOVER_FOCUSED] = Tag.TextColor;
      FillColors[ITEM_VISUAL_NORMAL] = Tag.BackgroundColor;
      FillColors[ITEM_VISUAL_FOCUSED] = Tag.BackgroundColor;
      FillColors[ITEM_VISUAL_HOVER_FOCUSED] = Tag.BackgroundColor;
    }
  }
  // The label names the shown text: the old one goes only once the new one is set.
  CHAR16 *OldText = ShownText;
  ShownText = NewText;
  if (Label != nullptr && ShownText != nullptr && ShownText[0] != 0) {
    Label->SetText(ShownText);
  } else if (Label != nullptr && Label->Text == OldText) {
    Label->SetText(kNoText);
  }
  FreePoolAndClear(&OldText);
  // Comes last, because it turns the colour tables changed above into the colours in use.
  UpdateStateVisuals();
}

VOID CComboBox::SetItemState(ITEM_STATE State) {
  CItemControl::SetItemState(State);
  CWindow *Own = LabelWindow();
  CWindow *ButtonWindow = DropButton != nullptr ? DropButton->GetWindow() : nullptr;
  CWindow *PopupWindow = Popup != nullptr ? Popup->GetWindow() : nullptr;
  if (State == ITEM_STATE_HIDDEN) {
    if (Window != nullptr) Window->SetVisible(0);
    if (Own != nullptr) Own->SetVisible(0);
    if (ButtonWindow != nullptr) ButtonWindow->SetVisible(0);
    if (PopupWindow != nullptr) {
      PopupWindow->SetVisible(0);
      PopupWindow->SendToBack();
      PopupWindow->SetFocusable(0);
    }
    return;
  }
  if (Window != nullptr) Window->SetVisible(1);
  if (Own != nullptr) Own->SetVisible(1);
  if (ButtonWindow != nullptr) ButtonWindow->SetVisible(1);
  // The list is raised and made focusable here but not shown; only OpenComboList makes it visible.
  if (PopupWindow != nullptr) {
    PopupWindow->BringToFront();
    PopupWindow->SetFocusable(1);
  }
  UpdateStateVisuals();
  // Must follow the calls above that show every part: a status display has to lose its frame and
  // drop button again.
  if (!StatusShown) {
    if (DropButton != nullptr) DropButton->SetItemState(State);
    SetFrameShown(this, 1);
  } else {
    SetFrameShown(this, 0);
    SetDropButtonShown(this, 0);
  }
}

// The order is disabled, hover, focus, normal, and a state whose text colour is 0 is passed over
// for the next one. Pair then selects the border and the fill of the same state.
VOID CComboBox::UpdateStateVisuals() {
  INT32 Pair;
  UINT32 Color;
  if (ItemState == ITEM_STATE_DISABLED && TextColors[ITEM_VISUAL_DISABLED] != 0) {
    Pair = ITEM_VISUAL_DISABLED;
    Color = TextColors[ITEM_VISUAL_DISABLED];
  } else if (Hovered && TextColors[ITEM_VISUAL_HOVER] != 0) {
    BOOLEAN Both = Focused && TextColors[ITEM_VISUAL_HOVER_FOCUSED] != 0;
    Color = Both ? TextColors[ITEM_VISUAL_HOVER_FOCUSED] : TextColors[ITEM_VISUAL_HOVER];
    // Pair follows the focus alone, while the text colour falls back. Hovered and focused without
    // a combined text colour, the field takes the hover text colour but the combined border and
    // fill.
    Pair = Focused ? ITEM_VISUAL_HOVER_FOCUSED : ITEM_VISUAL_HOVER;
  } else if (Focused && TextColors[ITEM_VISUAL_FOCUSED] != 0) {
    Pair = ITEM_VISUAL_FOCUSED;
    Color = TextColors[ITEM_VISUAL_FOCUSED];
  } else {
    Pair = ITEM_VISUAL_NORMAL;
    Color = TextColors[ITEM_VISUAL_NORMAL];
  }
  CWindow *Own = LabelWindow();
  if (Own != nullptr && Color != 0 && Own->GetColor() != Color) {
    Own->SetColor(Color);
  }
  UINT32 Border = BorderColors[Pair];
  if (Border != 0 && Border != BorderColor) {
    BorderColor = Border;
  }
  UINT32 Fill = FillColors[Pair];
  // A fill of 0 means the state has none of its own, so the current one stays.
  if (Fill != 0 && Fill != FillColor) {
    FillColor = Fill;
    if (Window != nullptr) Window->Invalidate();
  }
}

//
// The pop-up.
//
UINTN OnComboButtonEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Combo = static_cast<CComboBox *>(UserData);
  // The button's event is matched against the same number as a choice in the list; its other
  // events are ignored.
  if (Combo == nullptr || Event == nullptr || Event[0] != LIST_EVENT_CHOSEN) {
    return 0;
  }
  if (Combo->Open) {
    CloseComboList(Combo);
  } else {
    // The focus moves before the list opens, so that a later loss of it reaches OnFocusOut and
    // closes the list.
    SetFocus(GetApplication(), Combo->Window);
    OpenComboList(Combo);
  }
  return 0;
}

UINTN OnComboListEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Combo = static_cast<CComboBox *>(UserData);
  if (Combo == nullptr || Event == nullptr) {
    return 0;
  }
  if (Event[0] == LIST_EVENT_CHOSEN) {
    // The list is closed before the choice is passed on, so the screen's callback runs with the
    // field already in its closed state. The callback gets the combo box's user data, not the
    // list's.
    CloseComboList(Combo);
    if (Combo->EventCallback != nullptr) {
      Combo->EventCallback(Combo->UserData, Event, Detail, Argument);
    }
  } else if (Event[0] == LIST_EVENT_CLOSED && Combo->Open) {
    CloseComboList(Combo);
  }
  return 0;
}

VOID OpenComboList(CComboBox *Combo) {
  if (Combo == nullptr || Combo->Window == nullptr || Combo->Popup == nullptr) {
    return;
  }
  CListBox *Popup = Combo->Popup;
  CWindow *PopupWindow = Popup->GetWindow();
  if (PopupWindow == nullptr) {
    return;
  }
  PopupWindow->SetX(0);
  PopupWindow->SetY(PopupY(Combo));
  PopupWindow->SetVisible(1);
  PopupWindow->BringToFront();
  // Moves the focus look from the row that last had it to the selected one. FocusIndex only
  // follows when the selected row exists; without a focused text colour the rows are left alone.
  if (Popup->OptionCount != 0 && Popup->TextColors[ITEM_VISUAL_FOCUSED] != 0) {
    if (CValueLabel *Old = Popup->Row(Popup->FocusIndex)) Old->OnFocusOut();
    if (CValueLabel *Chosen = Popup->Row(Popup->SelectedIndex)) {
      Chosen->OnFocusIn();
      Popup->FocusIndex = Popup->SelectedIndex;
    }
  }
  PopupWindow->SetFocusable(1);
  PopupWindow->SetPointerTarget(1);
  // Drawn above the neighbouring controls: the container and the field come to the front.
  if (CWindow *Container = AncestorWithWidget(Combo->Window, 0)) {
    Container->BringToFront();
  }
  Combo->Window->BringToFront();
  if (Combo->MayOpenUpwards) {
    // The second ancestor with a widget is the area the list has to fit into; the first one was
    // only brought to the front.
    CWindow *Reference = AncestorWithWidget(Combo->Window, 1);
    INT32 Bottom = Combo->Window->GetAbsoluteY() + Combo->Window->GetHeight();
    INT32 Below = static_cast<INT32>(static_cast<float>(Bottom) + 2.0f * gLayoutScaleY) + PopupWindow->GetHeight();
    // At a scale of 1, a field ending at 540 and a list 200 high reach 742. If the area ends at
    // 700, the list gets y = -206 and so ends 6 above the field.
    if (Reference != nullptr && Below > Reference->GetAbsoluteY() + Reference->GetHeight()) {
      // The pop-up is placed relative to the field: above it means a negative y.
      PopupWindow->SetY(-PopupWindow->GetHeight() - static_cast<INT32>(6.0f * gLayoutScaleY));
    }
  }
  // Set only on the full path, so an early return above leaves both as they were. CloseComboList
  // is the counterpart that puts them back.
  Combo->Open = 1;
  gPageTransitionIdle = 0;
}

VOID CloseComboList(CComboBox *Combo) {
  if (Combo == nullptr) {
    return;
  }
  // Cleared first: OnFocusOut and OnComboListEvent test Open, so an event caused by hiding the
  // list cannot start a second close.
  Combo->Open = 0;
  if (Combo->Popup != nullptr && Combo->Popup->GetWindow() != nullptr) {
    CWindow *PopupWindow = Combo->Popup->GetWindow();
    PopupWindow->SetVisible(0);
    PopupWindow->SendToBack();
    PopupWindow->SetFocusable(0);
    PopupWindow->SetPointerTarget(0);
  }
  // Opening brought the field in front of its siblings; this undoes it where the parent has an
  // observer.
  CWindow *Parent = Combo->Window != nullptr ? Combo->Window->GetParent() : nullptr;
  if (Parent != nullptr && Parent->GetObserver() != nullptr) {
    // Every observer a window gets is a layout manager: it puts the children back in its order.
    static_cast<CLayoutManager *>(Parent->GetObserver())->ApplyItemOrder(Parent);
  }
  if (CWindow *Container = AncestorWithWidget(Combo->Window, 0)) {
    // The layout event goes before the repaint, so the container is drawn with its new
    // arrangement.
    Container->SendEvent(GUI_EVENT_RELAYOUT);
    Container->SendEvent(GUI_EVENT_REPAINT);
  }
  gPageTransitionIdle = 1;
}
