// The list box: rows built from an option list, the focus mark moved by keys, rows chosen by
// click, Enter, '+' and '-'; and the readers of the option tags.
#include "gui/widgets/ListBox.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/app/Application.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// What a row activates: the list's choice of that row. The row keeps the one reference.
class CListRowTarget final : public CActivationTarget {
 public:
  explicit CListRowTarget(CListBox *Owner) : Owner(Owner) {}
  VOID AddRef() override { mCount++; }
  // The explicit destructor call and FreePool match an object built in pool memory. No member may
  // be touched after them.
  VOID Release() override {
    if (--mCount == 0) {
      CListRowTarget *Self = this;
      Self->~CListRowTarget();
      FreePool(Self);
    }
  }
  VOID Activate(INT32 Index) override {
    if (Owner != nullptr) FireListItemChosen(Owner, Index);
  }

  // Not owned. The list's destructor sets it to null in rows that outlive the list, and Activate
  // then does nothing.
  CListBox *Owner;

 private:
  // Starts at 1 for the creator; SetItemData gives that reference up once the row has taken the
  // target.
  INT32 mCount = 1;
};

// Calls EventCallback without testing it, so callers must pass CanFire first.
VOID FireListEvent(CListBox *List, INT32 Code, VOID *Detail) {
  ITEM_EVENT Event[2] = {Code, 0};
  List->EventCallback(List->UserData, Event, Detail, 0);
}

// The gate for every event this list sends. A window that takes no focus silences the list, which
// is why '+' and '-' switch focusability on for a moment.
BOOLEAN CanFire(CListBox *List) {
  return List->EventCallback != nullptr && List->Window != nullptr && List->Window->GetFocusable();
}

}  // namespace

// The gate comes before any global is written, so a refused choice leaves the previous
// gPopupListIndex alone. It also applies to the dialog path, although that path never calls the
// callback.
VOID FireListItemChosen(CListBox *List, INT32 Index) {
  if (List == nullptr || !CanFire(List)) {
    return;
  }
  gPopupListIndex = static_cast<UINT16>(Index);
  if (gDialogActive == 1) {
    gPopupListChosen = 1;
    CApplication *Application = GetApplication();
    if (Application != nullptr) {
      Application->ModalExitFlag = 1;
    }
    return;
  }
  // The callback receives the address of this local, so the index must be read during the call and
  // the pointer not kept.
  INT32 Chosen = Index;
  FireListEvent(List, LIST_EVENT_CHOSEN, &Chosen);
}

//
// CListBox.
//
CListBox::CListBox(CWindow *Parent)
    : CItemControl(Parent), SelectedIndex(0), FocusIndex(0), VisibleRows(LIST_BOX_VISIBLE_ROWS), OptionCount(0),
      ListWindow(nullptr), ScrollView(nullptr), Adapter(nullptr), Rows(nullptr), RowColors{},
      CloseOnOutsideRelease(0), HiddenStatusOption(0), BorrowsData(0) {
  if (Window == nullptr || InnerWindow == nullptr) {
    return;
  }
  // The nesting is inner window, scroll view window, list window, rows. Each level is built only
  // if the one above exists, so later methods test these pointers before use.
  ScrollView = PoolNew<CScrollView>(InnerWindow, SCROLL_VIEW_VERTICAL);
  if (ScrollView != nullptr) {
    ScrollView->Release();  // Its window holds it.
    if (ScrollView->GetWindow() != nullptr) {
      ListWindow = PoolNew<CWindow>(ScrollView->GetWindow());
    }
  }
  if (ListWindow != nullptr) {
    // With fitting on, the list window takes its height from its rows. SetItemData reads this
    // setting to decide how to size the outer window, and attribute 390 can change it.
    ListWindow->SetFitToContent(1);
    ListWindow->SetFitHeight(1);
    ScrollView->SetContent(ListWindow);
    Adapter = PoolNew<CListLayout>();
    if (Adapter != nullptr) {
      Adapter->SetOrientation(1);
      // The window holds the adapter from now on.
      AttachLayoutManager(ListWindow, Adapter, nullptr);
    }
  }
  Window->SetFrameFill(1);
  Window->SetFrameStroke(1);
  Window->SetShadow(1);
  BorderColor = 0xFFFFFFFF;
  FillColor = 0xFF000000;
}

CListBox::~CListBox() {
  // While the window is still attached, the rows live on: they must not call back.
  if (Window != nullptr && Rows != nullptr) {
    for (UINT32 Index = 0; Index < OptionCount; Index++) {
      if (Rows[Index] != nullptr && Rows[Index]->ActivationTarget != nullptr) {
        // The cast relies on SetItemData having given the row a CListRowTarget; any other target
        // type set on a row would break it.
        static_cast<CListRowTarget *>(Rows[Index]->ActivationTarget)->Owner = nullptr;
      }
    }
  }
  FreePoolAndClear(&Rows);
  // Cleared here because the base destructor runs next and must not find pointers that belong to
  // the combo box's layout.
  if (BorrowsData) {
    ItemData = nullptr;
    BoundValue = nullptr;
  }
}

OPTION_LIST_DATA *CListBox::OptionList() {
  // ItemData is untyped, so the storage kind must be checked before the cast.
  if (ItemData == nullptr || StorageKind != ItemStorageOptionList) {
    return nullptr;
  }
  auto *List = static_cast<OPTION_LIST_DATA *>(ItemData);
  return List->Options != nullptr ? List : nullptr;
}

CValueLabel *CListBox::Row(INT32 Index) {
  // The negative test comes before the unsigned cast. A null can also come from a valid index,
  // when building the rows stopped early for lack of memory.
  if (Rows == nullptr || Index < 0 || static_cast<UINT32>(Index) >= OptionCount) {
    return nullptr;
  }
  return Rows[Index];
}

// The old mark is removed before the new one is set, so moving to the same row leaves it marked.
// SelectedIndex is not touched: focus can wander without changing the choice.
VOID CListBox::MoveFocus(INT32 Index) {
  if (CValueLabel *Old = Row(FocusIndex)) {
    Old->OnFocusOut();
  }
  FocusIndex = static_cast<UINT16>(Index);
  if (CValueLabel *New = Row(FocusIndex)) {
    New->OnFocusIn();
  }
}

BOOLEAN CListBox::RowAboveView(INT32 Index) {
  CValueLabel *Entry = Row(Index);
  if (Entry == nullptr || Entry->GetWindow() == nullptr || InnerWindow == nullptr) {
    return FALSE;
  }
  // Absolute positions are compared because the row and the inner window have different parents. A
  // partly cut row counts as above: with the view's top at 100, a row at 95 qualifies whatever its
  // height.
  return Entry->GetWindow()->GetAbsoluteY() < InnerWindow->GetAbsoluteY();
}

BOOLEAN CListBox::RowBelowView(INT32 Index) {
  CValueLabel *Entry = Row(Index);
  if (Entry == nullptr || Entry->GetWindow() == nullptr || InnerWindow == nullptr) {
    return FALSE;
  }
  CWindow *Own = Entry->GetWindow();
  // With a view from 100 to 300, a row at 290 of height 20 ends at 310 and is below; one ending
  // exactly at 300 is inside.
  return Own->GetAbsoluteY() + Own->GetHeight() > InnerWindow->GetAbsoluteY() + InnerWindow->GetHeight();
}

VOID CListBox::ScrollRowIntoView(INT32 Index, INT32 Mode) {
  CValueLabel *Entry = Row(Index);
  if (Entry == nullptr) {
    return;
  }
  INT32 Margin = static_cast<INT32>(static_cast<float>(FrameInset) * gLayoutScaleY);
  ScrollChildIntoView(ListWindow, Entry->TextWindow(), InnerWindow, Margin, 0, Mode);
}

BOOLEAN CListBox::OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (CloseOnOutsideRelease && CanFire(this)) {
    FireListEvent(this, LIST_EVENT_CLOSED, nullptr);
  }
  return TRUE;
}

// Arrow, page, Home and End keys move only the focus, and scroll only when the new focus row is
// cut off. '+' and '-' also change SelectedIndex and activate the row at once.
BOOLEAN CListBox::OnKey(KEY_ACTION Action) {
  INT32 Count = static_cast<INT32>(OptionCount);
  switch (Action) {
    case KEY_ACTION_UP:
      if (FocusIndex > 0) {
        MoveFocus(FocusIndex - 1);
      } else if (CValueLabel *Entry = Row(FocusIndex)) {
        // At the first row there is no wrap; the row is only told again that it has focus. The
        // Down key does the same at the last row.
        Entry->OnFocusIn();
      }
      if (RowAboveView(FocusIndex)) ScrollRowIntoView(FocusIndex, 1);
      return TRUE;
    case KEY_ACTION_DOWN:
      if (OptionList() != nullptr && FocusIndex < Count) {
        if (FocusIndex < Count - 1) {
          MoveFocus(FocusIndex + 1);
        } else if (CValueLabel *Entry = Row(FocusIndex)) {
          Entry->OnFocusIn();
        }
        if (RowBelowView(FocusIndex)) ScrollRowIntoView(FocusIndex, 2);
      }
      return TRUE;
    case KEY_ACTION_PAGE_UP:
      // The page keys are ignored for a list with a hidden status option, which has just two rows.
      if (!HiddenStatusOption) {
        for (INT32 Index = FocusIndex; Index >= 0; Index--) {
          if (RowAboveView(Index)) {
            // Searches upwards from the focus for the first row cut off above, then makes it the
            // last of the new page. With rows 10 to 19 in view and 10 visible rows, row 9 is found
            // and the target is 9 - 10 + 1 = 0. If no such row exists, the focus stays.
            INT32 Target = Index - static_cast<INT32>(VisibleRows) + 1;
            MoveFocus(Target < 0 ? 0 : Target);
            if (RowAboveView(FocusIndex)) ScrollRowIntoView(FocusIndex, 1);
            break;
          }
        }
      }
      return TRUE;
    case KEY_ACTION_PAGE_DOWN:
      if (!HiddenStatusOption) {
        for (INT32 Index = FocusIndex; Index < Count; Index++) {
          if (RowBelowView(Index)) {
            // The mirror case: with rows 0 to 9 in view, row 10 is found and the target is 10 + 10
            // - 1 = 19. In a list of 15 that is held to the last row, 14.
            INT32 Target = Index + static_cast<INT32>(VisibleRows) - 1;
            MoveFocus(Target < Count - 1 ? Target : Count - 1);
            if (RowBelowView(FocusIndex)) ScrollRowIntoView(FocusIndex, 2);
            break;
          }
        }
      }
      return TRUE;
    case KEY_ACTION_HOME:
      if (Count != 0) {
        MoveFocus(0);
        if (RowAboveView(FocusIndex)) ScrollRowIntoView(FocusIndex, 1);
      }
      return TRUE;
    case KEY_ACTION_END:
      // Without this test an empty list would store -1 in the 16-bit FocusIndex, giving 65535.
      if (Count != 0) {
        MoveFocus(Count - 1);
        if (RowBelowView(FocusIndex)) ScrollRowIntoView(FocusIndex, 2);
      }
      return TRUE;
    case KEY_ACTION_ENTER:
      if (Count != 0) {
        // The row's activation leads through its CListRowTarget to FireListItemChosen.
        if (CValueLabel *Entry = Row(FocusIndex)) Entry->Activate();
      }
      return TRUE;
    case KEY_ACTION_PLUS:
    case KEY_ACTION_MINUS: {
      if (Count == 0) {
        return TRUE;
      }
      INT32 Next;
      if (Action == KEY_ACTION_PLUS) {
        // These keys wrap: among three rows '+' goes from 2 to 0, and '-' from 0 to 2. For '-', a
        // focus index beyond the count also lands on the last row.
        Next = FocusIndex + 1 >= Count ? 0 : FocusIndex + 1;
      } else {
        Next = FocusIndex == 0 || FocusIndex > Count ? Count - 1 : FocusIndex - 1;
      }
      MoveFocus(Next);
      // Stored before the activation, so a callback that reads SelectedIndex already sees the new
      // choice.
      SelectedIndex = static_cast<UINT16>(Next);
      // The choice passes the event gate even while the list (a closed pop-up) takes no focus;
      // the window's own setting returns afterwards.
      UINT8 WasFocusable = Window != nullptr ? Window->GetFocusable() : 0;
      if (Window != nullptr) Window->SetFocusable(1);
      if (CValueLabel *Entry = Row(Next)) Entry->Activate();
      if (Window != nullptr) Window->SetFocusable(WasFocusable);
      return TRUE;
    }
    case KEY_ACTION_ESC:
      if (CanFire(this)) {
        FireListEvent(this, LIST_EVENT_CLOSED, nullptr);
      }
      if (Count != 0) {
        // The mark goes back to the selected row whether or not the close event could be sent.
        // Clearing comes first, so the row stays marked when both indexes name the same one.
        if (CValueLabel *Entry = Row(FocusIndex)) Entry->OnFocusOut();
        if (CValueLabel *Entry = Row(SelectedIndex)) Entry->OnFocusIn();
      }
      return TRUE;
    case KEY_ACTION_TAB:
      return OnItemKey(Action);
    default:
      return FALSE;
  }
}

// The row's mark follows the focus of the list as a whole. FocusIndex survives a loss of focus, so
// the mark returns to the same row.
VOID CListBox::OnFocusIn() {
  OnItemFocusIn();
  if (CValueLabel *Entry = Row(FocusIndex)) {
    Entry->OnFocusIn();
  }
}

VOID CListBox::OnFocusOut() {
  OnItemFocusOut();
  if (CValueLabel *Entry = Row(FocusIndex)) {
    Entry->OnFocusOut();
  }
}

VOID CListBox::OnXChanged() {
  if (InnerWindow == nullptr) return;
  if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) {
    ScrollView->GetWindow()->SetX(InnerWindow->GetX() + 1);
  }
  if (ListWindow != nullptr) ListWindow->SetX(InnerWindow->GetX() + 1);
}

VOID CListBox::OnYChanged() {
  if (InnerWindow == nullptr) return;
  if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) {
    ScrollView->GetWindow()->SetY(InnerWindow->GetY() + FrameInset);
  }
  if (ListWindow != nullptr) ListWindow->SetY(InnerWindow->GetY());
}

VOID CListBox::OnWidthChanged() {
  // Setting the inner sizes can call these hooks again; InSizeHook, shared by the width and height
  // hooks, stops that recursion. Every path that sets it must also clear it, or later resizes are
  // ignored.
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  // A window width of 200 with InnerInsetX 2 gives an inner width of 196 and 192 for the list and
  // scroll windows. A list window that fits its width to its content is left alone.
  INT32 Width = InnerWindow->GetWidth() - 4;
  if (ListWindow != nullptr && !ListWindow->GetFitWidth()) ListWindow->SetWidth(Width);
  if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) ScrollView->GetWindow()->SetWidth(Width);
  InSizeHook = 0;
}

VOID CListBox::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
  if (ListWindow != nullptr && !ListWindow->GetFitHeight()) ListWindow->SetHeight(InnerWindow->GetHeight());
  if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) {
    // The scroll window loses FrameInset at both ends, matching the offset OnYChanged gives its
    // top. An inner height of 98 with FrameInset 3 leaves 92.
    ScrollView->GetWindow()->SetHeight(InnerWindow->GetHeight() - 2 * FrameInset);
  }
  InSizeHook = 0;
}

// Only the two normal colours reach the window at once. The others are just stored, and
// SetItemData copies them into rows as it builds them, so a colour set later doesn't reach
// existing rows through this method.
BOOLEAN CListBox::ApplyListColorAttribute(UINT32 Code, UINT32 Value) {
  switch (Code) {
    case 1010:
      TextColors[ITEM_VISUAL_NORMAL] = Value;
      if (Window != nullptr) Window->SetColor(Value);
      return TRUE;
    case 1011:
      BackgroundColors[ITEM_VISUAL_NORMAL] = Value;
      if (Window != nullptr) Window->SetBackgroundColor(Value);
      return TRUE;
    case 1012:
      TextColors[ITEM_VISUAL_FOCUSED] = Value;
      return TRUE;
    case 1013:
      BackgroundColors[ITEM_VISUAL_FOCUSED] = Value;
      return TRUE;
    case 1014:
      TextColors[ITEM_VISUAL_HOVER] = Value;
      return TRUE;
    case 1015:
      BackgroundColors[ITEM_VISUAL_HOVER] = Value;
      return TRUE;
    default:
      if (Code >= 1016 && Code <= 1023) {
        // The slots are text and background pairs per state: 1016 is slot 0, the normal text, and
        // 1019 is slot 3, the focused background.
        RowColors[Code - 1016] = Value;
        return TRUE;
      }
      return FALSE;
  }
}

VOID CListBox::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  // Entries are applied in list order, so the last of several with the same code wins.
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case 390:
        if (ListWindow != nullptr) {
          ListWindow->SetFitHeight(AttributeValue8(Entry));
          ListWindow->SetFitToContent(AttributeValue8(Entry));
        }
        break;
      case 408:
        CloseOnOutsideRelease = AttributeValue8(Entry);
        break;
      default:
        (VOID) ApplyListColorAttribute(Entry->Code, AttributeValue32(Entry));
        break;
    }
  }
}

VOID CListBox::BindItemValue(VOID *Value) {
  if (BorrowsData) {
    // Must come before the base call, so that the base class finds no old value to dispose of.
    // SetItemData does the same with ItemData.
    BoundValue = nullptr;  // The combo box's layout owns it.
  }
  CItemControl::BindItemValue(Value);
  if (ValueKind != ItemValueOneOfString || Value == nullptr) {
    return;
  }
  SelectedIndex = *static_cast<const UINT16 *>(Value);
  // The focus follows the selection only within the first VisibleRows rows: with 10 visible, a
  // selection of 12 is stored but the focus stays. The new focus row isn't marked here; OnFocusIn
  // does that.
  if (SelectedIndex < VisibleRows) {
    if (CValueLabel *Old = Row(FocusIndex)) {
      Old->OnFocusOut();
    }
    FocusIndex = SelectedIndex;
  }
}

// Rebuilds the row array for a new option list but reuses the row windows already there.
// Attributes should be applied first, since a new row takes its colours and font from the list at
// this point.
VOID CListBox::SetItemData(VOID *Data) {
  if (BorrowsData) {
    ItemData = nullptr;  // The combo box's layout owns it.
  }
  CItemControl::SetItemData(Data);
  OPTION_LIST_DATA *List = OptionList();
  if (List == nullptr || ListWindow == nullptr) {
    return;
  }
  VisibleRows = LIST_BOX_VISIBLE_ROWS;
  HiddenStatusOption = HasHiddenStatusOption(List) ? 1 : 0;
  UINT32 Count = HiddenStatusOption ? 2 : List->Count;
  // One slot is reserved even for no options, so null means only a failed allocation. Zero filling
  // makes Row return null for slots not yet built.
  auto **NewRows = static_cast<CValueLabel **>(AllocateZeroPool((Count != 0 ? Count : 1) * sizeof(CValueLabel *)));
  if (NewRows == nullptr) {
    return;
  }
  // The old array is released only once the new one exists, so a failure above leaves Rows and
  // OptionCount matching each other.
  FreePoolAndClear(&Rows);
  Rows = NewRows;
  OptionCount = Count;
  if (VisibleRows > Count) {
    VisibleRows = static_cast<UINT16>(Count);
  }
  INT32 ListWidth = ListWindow->GetWidth();
  // Existing children are walked in step with Index. Going from 5 options to 3 reuses three rows
  // and hides two; going to 7 reuses five and builds two. A reused row keeps its target, whose
  // index still fits because its position is unchanged.
  CWindow *Existing = ListWindow->GetFirstChild();
  INT32 Sum = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    CValueLabel *Entry = nullptr;
    if (Existing != nullptr && Existing->GetWidget() != nullptr) {
      // Every child of the list window is a row this list built.
      Entry = static_cast<CValueLabel *>(Existing->GetWidget());
      Existing->SetVisible(1);
    } else {
      Entry = PoolNew<CValueLabel>(ListWindow, ListWidth);
      if (Entry == nullptr) {
        // The remaining slots stay null while OptionCount keeps the full count, so code that goes
        // through Rows must allow for null entries.
        break;
      }
      Entry->Release();  // Its window holds it.
      if (CWindow *Label = Entry->TextWindow()) {
        Label->SetFitHeight(1);
        Label->SetWidth(ListWidth - 10);
      }
      // The order must match the pairs in RowColors: state 1, focused, reads slots 2 and 3. A zero
      // there means not set, and the list's own colour for that state is used.
      static const INT32 kStates[4] = {ITEM_VISUAL_NORMAL, ITEM_VISUAL_FOCUSED, ITEM_VISUAL_HOVER,
                                       ITEM_VISUAL_HOVER_FOCUSED};
      for (INT32 State = 0; State < 4; State++) {
        UINT32 Text = RowColors[2 * State];
        UINT32 Background = RowColors[2 * State + 1];
        Entry->TextColors[kStates[State]] = Text != 0 ? Text : TextColors[kStates[State]];
        Entry->BackgroundColors[kStates[State]] = Background != 0 ? Background : BackgroundColors[kStates[State]];
      }
      if (TextColors[ITEM_VISUAL_DISABLED] != 0) {
        Entry->TextColors[ITEM_VISUAL_DISABLED] = TextColors[ITEM_VISUAL_DISABLED];
      }
      Entry->Attribute310 = Attribute310;
      if (FontGuid != nullptr) {
        Entry->SetFontGuid(ITEM_GUID_SIZE, FontGuid);
      }
      if (Entry->Text != nullptr) {
        if (Attribute310 != 0) Entry->Text->TextSize = static_cast<INT32>(Attribute310);
        // The key is the row's own GUID pointer, so it is taken after SetFontGuid has run.
        Entry->Text->FontKey = Entry->FontGuid;
      }
      CListRowTarget *Target = PoolNew<CListRowTarget>(this);
      // Without a target the row is still shown, but activating it can't report a choice.
      if (Target != nullptr) {
        Entry->SetValueSource(Target, static_cast<INT32>(Index));
        Target->Release();  // The row keeps the one reference.
      }
    }
    Rows[Index] = Entry;
    Existing = Entry->GetWindow() != nullptr ? Entry->GetWindow()->GetNextSibling() : nullptr;

    const OPTION_ENTRY &Option = List->Options[Index];
    Entry->SetValueKind(Option.TextKind);
    OPTION_COLOR_TAG Tag;
    // A tag overrides the normal colours of this row alone, and only the text span found by the
    // reader is bound. The focus in and out pair then runs the row through both states with the
    // new colours and leaves it unmarked.
    if (ReadOptionColorTag(Option.Text, &Tag)) {
      Entry->TextColors[ITEM_VISUAL_NORMAL] = Tag.TextColor;
      Entry->BackgroundColors[ITEM_VISUAL_NORMAL] = Tag.BackgroundColor;
      Entry->BindItemValue(CopyOptionText(Tag.Text, Tag.Length));
      Entry->OnFocusIn();
      Entry->OnFocusOut();
    } else if (Option.Text != nullptr) {
      Entry->BindItemValue(CopyOptionText(Option.Text, StrLen(Option.Text)));
    } else {
      Entry->BindItemValue(nullptr);
    }
    if (CWindow *Own = Entry->GetWindow()) {
      // The row is indented by 10 and narrowed by the same amount, so in a list 200 wide it runs
      // from 10 to 200.
      Own->SetWidth(ListWidth - 10);
      Own->SetX(10);
      // Only the first VisibleRows rows count towards the height; the rest are reached by
      // scrolling.
      if (Index < VisibleRows) Sum += Own->GetHeight();
    }
  }
  // Rows of an earlier, longer list are kept for a later rebinding but not shown.
  for (; Existing != nullptr; Existing = Existing->GetNextSibling()) {
    Existing->SetVisible(0);
  }
  // A shorter list can leave the old focus past its end: focus 7 with 5 options goes back to 0.
  if (FocusIndex >= OptionCount) {
    FocusIndex = 0;
  }
  // Ten visible rows of height 20 give a window height of 208. A sum of zero, as for an empty
  // list, leaves the height unchanged. When the list window doesn't fit its height, the inner
  // window's present height is the base instead.
  if (ListWindow->GetFitHeight()) {
    if (Sum > 0) Window->SetHeight(Sum + 8);
  } else if (InnerWindow != nullptr) {
    Window->SetHeight(InnerWindow->GetHeight() + 8);
  }
}
