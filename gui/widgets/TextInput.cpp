// The multi-line text input: caret movement over the label's lines, insertion and Backspace at
// the caret, the nine-line limit with its warning popup, and the write-back into the bound string
// when the focus leaves.
#include "gui/widgets/TextInput.h"

#include "engine/seams/ScreensSeam.h"
#include "engine/text/PopupClasses.h"
#include "gui/controls/ValueText.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/ClickDelegate.h"
#include "gui/widgets/EditBox.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Laid out for counting, a box is as tall as any text needs.
constexpr float kUnboundedHeight = 1.0e6f;

}  // namespace

// The buffers stay null until BindItemValue allocates them, and OnKey refuses keys as long as
// there is no edit buffer.
CTextInput::CTextInput(CWindow *Parent)
    : CItemControl(Parent), ValueText(nullptr), EditBuffer(nullptr), UndoBuffer(nullptr), Length(0), MinLength(0),
      MaxLength(0), DisplayFormat(0), Label(nullptr), Caret(0), Capacity(0) {
  if (InnerWindow != nullptr) {
    Label = PoolNew<CText>(InnerWindow);
  }
  if (Label != nullptr) {
    Label->TextSize = static_cast<INT32>(EDIT_BOX_FONT_SIZE * gLayoutScaleY);
    Label->HorizontalAlign = TEXT_HALIGN_LEFT;
    Label->VerticalAlign = TEXT_VALIGN_TOP;
    Label->CaretVisible = 1;
    Label->LineSpacingFactor = 1.0f;
    Label->LineSpacingExtra = TEXT_INPUT_LINE_SPACING_EXTRA;
  }
  BorderColor = 0;
}

CTextInput::~CTextInput() {
  // The label goes first because its text may still refer to EditBuffer or ValueText, which are
  // freed next.
  ReleaseWidgetLabel(&Label);
  FreePoolAndClear(&EditBuffer);
  FreePoolAndClear(&UndoBuffer);
  FreePoolAndClear(&ValueText);
}

// Brings the label in line with EditBuffer, Length and Caret, so whatever changes one of them has
// to end here. Without an edit buffer the label shows ValueText and no lines are laid out.
VOID CTextInput::ShowText() {
  if (Label == nullptr) {
    return;
  }
  if (EditBuffer == nullptr) {
    Label->SetText(ValueText);
    return;
  }
  // Length never exceeds Room(), which is at most Capacity - 1, so the terminator fits in the
  // buffer.
  EditBuffer[Length] = 0;
  Label->CaretPosition = Caret;
  Label->SetText(EditBuffer);
  LayOutLines();
}

VOID CTextInput::LayOutLines() {
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  if (Own == nullptr) {
    return;
  }
  TEXT_LAYOUT *Layout = &Label->Layout;
  Layout->Left = static_cast<float>(Label->HorizontalMargin + Label->LeftInset);
  Layout->Top = static_cast<float>(Label->VerticalMargin);
  // Left already contains the margin, so taking the margin twice off the width leaves it free on
  // both sides: a window 300 wide with margin 10 and no insets gives 10 to 290.
  Layout->Right = Layout->Left + static_cast<float>(Own->GetWidth() - 2 * Label->HorizontalMargin - Label->RightInset);
  Layout->Bottom = kUnboundedHeight;
  Layout->WrapMode = Label->MultiLine ? (Label->WordBreaking ? TEXT_WRAP_MULTI_WORDS : TEXT_WRAP_MULTI_CHARS)
                                      : (Label->WordBreaking ? TEXT_WRAP_SINGLE_WORDS : TEXT_WRAP_SINGLE_CHARS);
  Layout->VerticalAlign = TEXT_VALIGN_TOP;
  Layout->LineSpacingFactor = Label->LineSpacingFactor;
  Layout->LineSpacingExtra = Label->LineSpacingExtra;
  // The call is made for what it leaves in Layout: the line ranges and stripped text that
  // CaretLine, OnClick and OnKey read afterwards. They are valid only for the text as it was at
  // this call.
  LayoutAndDrawText(Layout, nullptr, Label->Text, static_cast<UINT64>(Label->TextLength), &Label->Paint);
}

UINT16 CTextInput::CaretLine() {
  const TEXT_LAYOUT &Layout = Label->Layout;
  for (UINT16 Line = 0; Line < Layout.LineCount; Line++) {
    // A caret at the end of a line that a line feed ends belongs to the next line.
    UINT64 End = Layout.Lines[Line].End;
    BOOLEAN EndsWithFeed = End > 0 && End <= Layout.StrippedLength && Layout.Stripped[End - 1] == u'\n';
    if (Caret < End || (Caret == End && !EndsWithFeed)) {
      return Line;
    }
  }
  // A caret behind every line counts as on the last one, and an empty layout gives 0.
  return Layout.LineCount == 0 ? 0 : static_cast<UINT16>(Layout.LineCount - 1);
}

//
// Pointer, focus and size.
//
BOOLEAN CTextInput::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  if (Label != nullptr && EditBuffer != nullptr) {
    if (Length != 0) {
      LayOutLines();
      const TEXT_LAYOUT &Layout = Label->Layout;
      float LineStep = static_cast<float>(Label->TextSize) * Layout.LineSpacingFactor + Layout.LineSpacingExtra;
      float Wanted = static_cast<float>(Y - TEXT_INPUT_CLICK_OFFSET_Y);
      Caret = Length;  // No line qualifies: the end of the text.
      for (UINT16 Line = 0; Line < Layout.LineCount; Line++) {
        float Bottom = Layout.Top + LineStep * static_cast<float>(Line + 1);
        if (Bottom >= Wanted) {
          UINTN Index = NearestCharIndex(&Layout, Line, static_cast<float>(X - TEXT_INPUT_CLICK_OFFSET_X));
          // The layout index is used directly as a position in EditBuffer, so it is limited to
          // Length.
          Caret = static_cast<UINT16>(Index < Length ? Index : Length);
          break;
        }
      }
    }
    ShowText();
  }
  (VOID) ShowInputPanel(INPUT_PANEL_MODE_TEXT);  // Without a panel the area is typed into from the keyboard.
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CTextInput::OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  // A release over the text console window keeps the input panel open; a release elsewhere, or
  // with no such window, hides it.
  if (gTextConsoleWindow == nullptr || !gTextConsoleWindow->HitTest(X, Y)) {
    (VOID) HideInputPanel();  // Always 0.
  }
  return TRUE;
}

BOOLEAN CTextInput::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return HoverRefresh(this); }

BOOLEAN CTextInput::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return LeaveRefresh(this); }

VOID CTextInput::OnFocusIn() {
  OnItemFocusIn();
  if (Label != nullptr) {
    Label->CaretVisible = 1;
    if (CWindow *Own = Label->GetWindow()) Own->Invalidate();
  }
  UpdateStateVisuals();
}

VOID CTextInput::OnFocusOut() {
  OnItemFocusOut();
  // An emptied text is not written back: the stored value stays.
  if (Length != 0 && EditBuffer != nullptr && BoundValue != nullptr) {
    // Length was limited when the text was bound, but a later SetValueKind can change MaxLength,
    // so the limit is applied again before the bound string is written.
    UINT16 Count = Length < MaxLength ? Length : MaxLength;
    auto *Target = static_cast<CHAR16 *>(BoundValue);
    CopyMem(Target, EditBuffer, Count * sizeof(CHAR16));
    // The terminator lands behind the copied characters, so the bound string needs room for
    // MaxLength + 1 characters.
    Target[Count] = 0;
  }
  if (Label != nullptr) {
    Label->CaretVisible = 0;
    if (CWindow *Own = Label->GetWindow()) Own->Invalidate();
  }
  UpdateStateVisuals();
  (VOID) HideInputPanel();  // Always 0.
}

VOID CTextInput::OnWidthChanged() { FitInnerWindow(TRUE, Label != nullptr ? Label->GetWindow() : nullptr); }

VOID CTextInput::OnHeightChanged() { FitInnerWindow(FALSE, Label != nullptr ? Label->GetWindow() : nullptr); }

//
// Configuration and binding.
//
VOID CTextInput::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // Taken before the base call, which can change FontGuid, so that ApplyEditLabelAttributes
  // receives the earlier font as well.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  if (Window == nullptr || Label == nullptr || Own == nullptr) {
    return;
  }
  // Entries 322 and 333 both add twice their value, so values 4 and 5 give a margin of 8 + 10 =
  // 18. With neither in the list the margin is set back to 0.
  INT32 Inset = 0;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case 312:
        Label->HorizontalAlign = AttributeValue8(Entry);
        break;
      case 322:
        Inset += 2 * static_cast<INT32>(AttributeValue32(Entry));
        break;
      case 333:
        Own->SetX(static_cast<INT32>(AttributeValue32(Entry)));
        Inset += 2 * static_cast<INT32>(AttributeValue32(Entry));
        break;
      default:
        break;
    }
  }
  Label->HorizontalMargin = Inset;
  ApplyEditLabelAttributes(this, Label, Own, List, OldFont);
}

// Has to run before BindItemValue, which sizes the buffers by MaxLength and formats the value with
// DisplayFormat.
VOID CTextInput::SetValueKind(UINT32 Kind) {
  ValueKind = Kind;
  ReadEditLengthLimits(this, Kind, &DisplayFormat, &MinLength, &MaxLength);
}

// Starts a new edit: the old buffers are dropped, the value is turned into text, and a copy of
// that text goes into a fresh buffer with the caret at its end. Unsaved edits are lost, since only
// OnFocusOut writes them back.
VOID CTextInput::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  if (Label != nullptr) {
    Label->SetText(nullptr);  // The label never names a freed buffer.
  }
  FreePoolAndClear(&EditBuffer);
  FreePoolAndClear(&UndoBuffer);
  Capacity = 0;
  Length = 0;
  Caret = 0;
  // With no bound value the earlier ValueText is kept and is what gets shown.
  if (BoundValue != nullptr) {
    CHAR16 *Text = nullptr;
    ValueToText(this, BoundValue, &Text, ValueKind, DisplayFormat);
    FreePoolAndClear(&ValueText);
    ValueText = Text;
  }
  // A MaxLength of 0 allocates nothing: the label then shows ValueText and OnKey returns FALSE.
  if (MaxLength != 0) {
    UINTN Count = static_cast<UINTN>(MaxLength) + 1;
    EditBuffer = static_cast<CHAR16 *>(AllocateZeroPool(Count * sizeof(CHAR16)));
    UndoBuffer = static_cast<CHAR16 *>(AllocateZeroPool(Count * sizeof(CHAR16)));
    // It is both buffers or neither, because OnKey tests only EditBuffer before it copies into
    // UndoBuffer.
    if (EditBuffer == nullptr || UndoBuffer == nullptr) {
      FreePoolAndClear(&EditBuffer);
      FreePoolAndClear(&UndoBuffer);
    } else {
      Capacity = static_cast<UINT32>(Count);
    }
  }
  if (EditBuffer != nullptr) {
    UINTN Count = StrLen(ValueText);
    // A longer text is cut: MaxLength 10 gives Capacity 11 and Room() 10, the last place being
    // kept for the terminator.
    Count = Count < Room() ? Count : Room();
    CopyMem(EditBuffer, ValueText, Count * sizeof(CHAR16));
    Length = static_cast<UINT16>(Count);
    Caret = Length;
  }
  ShowText();
  FitEditControlToLabel(this, Label);
}

//
// Keys.
//
BOOLEAN CTextInput::OnKey(KEY_ACTION Action) {
  if (EditBuffer == nullptr || Label == nullptr) {
    return FALSE;
  }
  BOOLEAN Inserted = FALSE;
  switch (Action) {
    case KEY_ACTION_LEFT:
      if (Length > 0 && Caret > 0) {
        Caret--;
      }
      break;
    case KEY_ACTION_RIGHT:
      if (Caret < Length) {
        Caret++;
      }
      break;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN: {
      // CaretLine and the measuring below read the layout, so it is renewed first.
      LayOutLines();
      const TEXT_LAYOUT &Layout = Label->Layout;
      UINT16 Line = CaretLine();
      BOOLEAN Up = Action == KEY_ACTION_UP;
      // Up on the first line and Down on the last leave the caret where it is.
      if (Layout.LineCount == 0 || (Up && Line == 0) || (!Up && Line + 1 >= Layout.LineCount)) {
        break;
      }
      const CHAR16 *Start = Layout.Stripped + Layout.Lines[Line].Start;
      // The caret's distance in pixels from the start of its line. Looking up the same distance in
      // the target line keeps the caret in its column even when the characters differ in width.
      float Offset = static_cast<float>(MeasureTextWidth(Start, Layout.Stripped + Caret, Label->Paint));
      UINT16 Target = static_cast<UINT16>(Up ? Line - 1 : Line + 1);
      UINTN Index = NearestCharIndex(&Layout, Target, Offset);
      // The nearest boundary of a line never lies past the line feed that ends it.
      UINT64 End = Layout.Lines[Target].End;
      // If "ab\n" spans 0 to 3, index 3 would already belong to the next line for CaretLine, so
      // the caret goes to 2, before the line feed.
      if (End > Layout.Lines[Target].Start && Layout.Stripped[End - 1] == u'\n' && Index >= End) {
        Index = static_cast<UINTN>(End - 1);
      }
      Caret = static_cast<UINT16>(Index < Length ? Index : Length);
      break;
    }
    case KEY_ACTION_BACKSPACE:
      if (Caret > 0) {
        // Closes the gap over the removed character: "abcd" with caret 2 becomes "acd" with caret
        // 1. Source and target overlap here and in the insertion below, so CopyMem must handle
        // overlap in both directions.
        CopyMem(EditBuffer + Caret - 1, EditBuffer + Caret, (Length - Caret) * sizeof(CHAR16));
        Length--;
        Caret--;
        EditBuffer[Length] = 0;
      }
      break;
    case KEY_ACTION_TAB:
      // Tab is reported as not handled and inserts nothing.
      return FALSE;
    default: {
      // A key with a scan code, or any character once the text is full, is swallowed without a
      // change.
      if (GetKeyScanCode() != 0 || Length >= Room()) {
        break;  // Handled, nothing changes.
      }
      CHAR16 Character = GetKeyChar();
      if (Character == 0) {
        return FALSE;
      }
      // Enter arrives as a carriage return, but lines are split at line feeds.
      if (Character == u'\r') {
        Character = u'\n';
      }
      // Whether the character fits the line limit is known only after the new layout, so the whole
      // text is saved before it changes.
      CopyMem(UndoBuffer, EditBuffer, Capacity * sizeof(CHAR16));
      // Length is below Room() here, so the text grown by one character and its terminator still
      // fit.
      CopyMem(EditBuffer + Caret + 1, EditBuffer + Caret, (Length - Caret) * sizeof(CHAR16));
      EditBuffer[Caret] = Character;
      Length++;
      Caret++;
      Inserted = TRUE;
      break;
    }
  }
  ShowText();
  // The layout counts the empty line after an ending line feed as a line of its own.
  UINT16 Lines = Label->Layout.LineCount;
  // Only an insertion is taken back. A bound text that already has more lines can still be moved
  // through and shortened with Backspace.
  if (Inserted && Lines > TEXT_INPUT_MAX_LINES) {
    CopyMem(EditBuffer, UndoBuffer, Capacity * sizeof(CHAR16));
    // Exactly one character was inserted, so one step back in both counters matches the restored
    // text, and ShowText lays it out again.
    Length--;
    Caret--;
    ShowText();
    if (gConfirmPopupRoot != nullptr) {
      const MESSAGE_BOX_TEXT Warning = {0, TEXT_INPUT_STRING_WARNING, 0, ~0ULL, TEXT_INPUT_STRING_LINE_LIMIT, 0, 0};
      FillConfirmPopup(&Warning, TEXT_INPUT_LIMIT_ACTION);
      ShowLayoutPage(gConfirmPopupRoot, nullptr);
    }
  }
  return TRUE;
}

//
// Looks.
//
VOID CTextInput::UpdateStateVisuals() {
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  UINT32 Background;
  UINT32 Text;
  BOOLEAN EvenZero = FALSE;
  // Disabled takes precedence over focused. Only the normal state passes EvenZero as TRUE.
  if (ItemState == ITEM_STATE_DISABLED) {
    Background = BackgroundColors[ITEM_VISUAL_DISABLED];
    Text = TextColors[ITEM_VISUAL_DISABLED];
  } else if (Focused) {
    Background = BackgroundColors[ITEM_VISUAL_FOCUSED];
    Text = TextColors[ITEM_VISUAL_FOCUSED];
  } else {
    Background = BackgroundColors[ITEM_VISUAL_NORMAL];
    Text = TextColors[ITEM_VISUAL_NORMAL];
    EvenZero = TRUE;
  }
  if (Window != nullptr) {
    ApplyWindowBackground(Window, Background, EvenZero);
  }
  if (Own != nullptr) {
    ApplyWindowColor(Own, Text);
  }
}
