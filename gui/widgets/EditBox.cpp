// The edit box: typing, Backspace, '+' and '-' steps and Enter over a private copy of the item's
// text; the range check of numbers, the length check of strings, the masked password whose every
// key goes to the owner. Password copies are wiped before their buffers are freed.
#include "gui/widgets/EditBox.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/ValueText.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Lets the user edit an item's text in a private buffer and hands the result to the owner through
// the event callback on commit. Binding a value makes ValueText, the last accepted text, and sizes
// EditBuffer from MaxLength; keys change EditBuffer and Length, and ShowText points the label at
// the edit text, the mask or ValueText. Commit checks the entry by kind, and a refused entry is
// put back from ValueText. The item data and the kind must be set before the value is bound, since
// they give the lengths and the format. The label holds pointers to these buffers, so it is
// detached before one is freed.
UINT64 ReadField(const UINT8 *Data, UINTN Offset, UINTN Width, BOOLEAN Signed) {
  UINT64 Value = 0;
  CopyMem(&Value, Data + Offset, Width);
  // A negative narrow field is widened by filling the upper bits: the byte 0x80 becomes
  // 0xFFFFFFFFFFFFFF80, which is -128. The width test keeps an 8-byte field from being shifted by
  // 64 bits, which is undefined.
  if (Signed && Width < 8 && (Value >> (Width * 8 - 1)) != 0) {
    Value |= ~0ULL << (Width * 8);
  }
  return Value;
}

BOOLEAN WithinRange(UINT64 Value, const NUMERIC_ITEM_LIMITS &Limits, BOOLEAN Unsigned) {
  if (Unsigned) {
    return Value >= Limits.Minimum && Value <= Limits.Maximum;
  }
  // Limits are kept as 64-bit patterns. Compared unsigned, a minimum of -5 would lie above a
  // maximum of 10, so signed kinds are converted first.
  INT64 Signed = static_cast<INT64>(Value);
  return Signed >= static_cast<INT64>(Limits.Minimum) && Signed <= static_cast<INT64>(Limits.Maximum);
}

}  // namespace

BOOLEAN ReadNumericItemData(const VOID *Data, UINT32 Kind, NUMERIC_ITEM_LIMITS *Limits) {
  if (Data == nullptr || Limits == nullptr || !IsNumericValueKind(Kind)) {
    return FALSE;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  BOOLEAN Signed = !IsUnsignedValueKind(Kind);
  UINTN Width = NumericValueWidth(Kind);
  // Natural alignment after the leading 32-bit field: the limits of a 64-bit kind start at 8;
  // the step is one size narrower than the limits (8-bit for the two narrowest kinds).
  UINTN First = Width == 8 ? 8 : 4;
  // For a 32-bit kind the minimum is at 4, the maximum at 8, the 2-byte step at 12 and the format
  // at 14. For a 16-bit kind they are at 4, 6, 8 and 9.
  UINTN StepWidth = Width <= 2 ? 1 : Width / 2;
  UINTN StepOffset = First + 2 * Width;
  Limits->Minimum = ReadField(Bytes, First, Width, Signed);
  Limits->Maximum = ReadField(Bytes, First + Width, Width, Signed);
  Limits->Step = ReadField(Bytes, StepOffset, StepWidth, Signed);
  Limits->Format = Bytes[StepOffset + StepWidth];
  return TRUE;
}

BOOLEAN ReadStringItemData(const VOID *Data, UINT16 *Minimum, UINT16 *Maximum) {
  // Without data both outputs keep what the caller had in them.
  if (Data == nullptr) {
    return FALSE;
  }
  CopyMem(Minimum, static_cast<const UINT8 *>(Data) + 4, sizeof(UINT16));
  CopyMem(Maximum, static_cast<const UINT8 *>(Data) + 6, sizeof(UINT16));
  return TRUE;
}

// Count is in characters, not bytes. The edit and mask buffers pass their whole capacity, a plain
// text passes its string length.
VOID WipeAndFreeTextBuffer(CHAR16 **Buffer, UINTN Count) {
  if (Buffer == nullptr || *Buffer == nullptr) {
    return;
  }
  SecureZeroMem(*Buffer, Count * sizeof(CHAR16));
  FreePool(*Buffer);
  *Buffer = nullptr;
}

// Without item data the format and the lengths stay as they were. A numeric kind takes its lengths
// from the digit counts of its two limits, and only for the three number formats. Kinds that are
// neither numbers nor text end with a maximum of 0, for which BindItemValue makes no edit buffer.
VOID ReadEditLengthLimits(CItemControl *Control, UINT32 Kind, UINT8 *Format, UINT16 *MinLength, UINT16 *MaxLength) {
  if (Control->ItemData == nullptr) {
    return;
  }
  if (IsNumericValueKind(Kind)) {
    NUMERIC_ITEM_LIMITS Limits = {};
    (VOID) ReadNumericItemData(Control->ItemData, Kind, &Limits);  // A numeric kind with data: always read.
    *Format = Limits.Format;
    if (Limits.Format == ITEM_FORMAT_SIGNED || Limits.Format == ITEM_FORMAT_UNSIGNED ||
        Limits.Format == ITEM_FORMAT_HEX) {
      *MinLength = CountDigits(Control, &Limits.Minimum, Limits.Format, Kind);
      *MaxLength = CountDigits(Control, &Limits.Maximum, Limits.Format, Kind);
    }
    return;
  }
  if (Kind == ItemValueString || Kind == ItemValuePassword) {
    (VOID) ReadStringItemData(Control->ItemData, MinLength, MaxLength);  // Data was checked above.
    return;
  }
  *MinLength = 0;
  *MaxLength = 0;
}

VOID FitEditControlToLabel(CItemControl *Control, CText *Label) {
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  if (Own == nullptr || Control->Window == nullptr) {
    return;
  }
  // Only a label that sizes itself to its text drives the control's size. The inset counts on both
  // sides: a label height of 20 with an inset of 3 gives 26.
  if (Own->GetFitHeight()) {
    Control->Window->SetHeight(Own->GetHeight() + 2 * Control->InnerInsetY);
  }
  if (Own->GetFitWidth()) {
    Control->Window->SetWidth(Own->GetWidth() + 2 * Control->InnerInsetX);
  }
}

VOID ApplyEditLabelAttributes(CItemControl *Control, CText *Label, CWindow *Own, const LAYOUT_ATTRIBUTE *List,
                              const EFI_GUID *OldFont) {
  // The label borrows the control's font GUID rather than owning a copy, so it must follow when
  // the base pass replaces it. OldFont may already be freed here and is only compared, never read.
  if (FindItemAttribute(List, 309) != nullptr) {
    Label->FontKey = Control->FontGuid;
  } else if (Label->FontKey == OldFont) {
    Label->FontKey = nullptr;  // The base pass freed it.
  }
  const LAYOUT_ATTRIBUTE *Size = FindItemAttribute(List, 310);
  if (Size != nullptr) {
    Label->TextSize = static_cast<INT32>(AttributeValue32(Size));
  }
  const LAYOUT_ATTRIBUTE *Color = FindItemAttribute(List, 305);
  // A colour of 0 counts as not given and leaves the label's colour alone.
  if (Color != nullptr && AttributeValue32(Color) != 0) {
    Own->SetColor(AttributeValue32(Color));
  }
  // The window's present background is kept as the normal colour when none was set, so
  // UpdateStateVisuals has a colour to go back to after hover or focus.
  if (Control->BackgroundColors[ITEM_VISUAL_NORMAL] == 0) {
    Control->BackgroundColors[ITEM_VISUAL_NORMAL] = Control->Window->GetBackgroundColor();
  }
}

CEditBox::CEditBox(CWindow *Parent)
    : CItemControl(Parent), ValueText(nullptr), MaskChar(EDIT_BOX_MASK_CHAR), EditBuffer(nullptr),
      MaskBuffer(nullptr), Length(0), MinLength(0), MaxLength(0), DisplayFormat(0), Label(nullptr), LiveCommit(0),
      Edited(0), Capacity(0) {
  if (InnerWindow != nullptr) {
    Label = PoolNew<CText>(InnerWindow);
  }
  if (Label != nullptr) {
    Label->TextSize = static_cast<INT32>(EDIT_BOX_FONT_SIZE * gLayoutScaleY);
    Label->HorizontalAlign = TEXT_HALIGN_LEFT;
    Label->MultiLine = 0;
  }
  // BorderColor and FillColor hold what is drawn now. UpdateStateVisuals compares against them to
  // decide whether a redraw is needed.
  BorderColor = BorderColors[ITEM_VISUAL_NORMAL];
  FillColor = EDIT_BOX_FILL_COLOR;
  if (Window != nullptr) {
    // The base class switches the frame off; the edit box is drawn as a framed field.
    Window->SetFrameFill(1);
    Window->SetFrameStroke(1);
    Window->SetShadow(1);
  }
}

CEditBox::~CEditBox() {
  // This has to come first, while BoundValue still exists and before the base class destructor
  // frees it.
  WipeBoundPassword();
  ReleaseWidgetLabel(&Label);
  FreeBuffers();
  if (IsPassword()) {
    WipeAndFreeTextBuffer(&ValueText, StrLen(ValueText));
  } else {
    FreePoolAndClear(&ValueText);
  }
}

VOID CEditBox::FreeBuffers() {
  if (Label != nullptr) {
    Label->SetText(nullptr);  // The label never names a freed buffer.
  }
  // The wipes need the old Capacity, so it is set to 0 only after both. The label shows nothing
  // after this call, and the caller has to run ShowText if the box lives on.
  WipeAndFreeTextBuffer(&EditBuffer, Capacity);
  WipeAndFreeTextBuffer(&MaskBuffer, Capacity);
  Capacity = 0;
  Length = 0;
}

UINT32 CEditBox::InputPanelMode() {
  if (ValueKind == ItemValueString || ValueKind == ItemValuePassword) {
    return INPUT_PANEL_MODE_TEXT;
  }
  if (IsNumericValueKind(ValueKind)) {
    if (DisplayFormat == ITEM_FORMAT_SIGNED || DisplayFormat == ITEM_FORMAT_UNSIGNED) {
      return INPUT_PANEL_MODE_DECIMAL;
    }
    if (DisplayFormat == ITEM_FORMAT_HEX) {
      return INPUT_PANEL_MODE_HEX;
    }
  }
  // A number in any other format gets no panel mode, in line with TypeCharacter, which takes no
  // digits for such a format.
  return INPUT_PANEL_MODE_NONE;
}

VOID CEditBox::ShowText() {
  if (Label == nullptr) {
    return;
  }
  if (EditBuffer == nullptr) {
    // Without an edit buffer the box only displays its accepted text, and a password then shows
    // nothing at all.
    Label->SetText(IsPassword() ? nullptr : ValueText);
    return;
  }
  // The terminator needs a free place after the text, which is why each key that adds a character
  // checks Room() first.
  EditBuffer[Length] = 0;
  if (IsPassword() && MaskBuffer != nullptr) {
    for (UINT16 Index = 0; Index < Length; Index++) {
      MaskBuffer[Index] = MaskChar;
    }
    MaskBuffer[Length] = 0;
    Label->SetText(MaskBuffer);
  } else {
    Label->SetText(EditBuffer);
  }
}

VOID CEditBox::RestoreEditText() {
  if (EditBuffer == nullptr) {
    return;
  }
  UINTN Count = StrLen(ValueText);
  // A text longer than the buffer is cut: with room for 3, "12345" becomes "123". StepNumber
  // checks the length beforehand to avoid this.
  if (Count > Room()) {
    Count = Room();
  }
  // The whole buffer is wiped before the copy, so nothing of a longer earlier entry stays behind
  // the new text.
  SecureZeroMem(EditBuffer, Capacity * sizeof(CHAR16));
  CopyMem(EditBuffer, ValueText, Count * sizeof(CHAR16));
  Length = static_cast<UINT16>(Count);
  ShowText();
}

// Takes ownership of Text; null leaves the old text in place. The old buffer is freed without a
// wipe, which suits the numbers that StepNumber and CommitNumber pass. A password text has to go
// through WipeAndFreeTextBuffer instead.
VOID CEditBox::ReplaceValueText(CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  if (Label != nullptr && Label->Text == ValueText) {
    Label->SetText(nullptr);
  }
  FreePoolAndClear(&ValueText);
  ValueText = Text;
}

VOID CEditBox::FireTextChanging() {
  if (EventCallback != nullptr) {
    ITEM_EVENT Event[2] = {ITEM_EVENT_TEXT_CHANGING, 0};
    EventCallback(UserData, Event, nullptr, 0);
  }
}

BOOLEAN CEditBox::PassKeyToOwner(KEY_ACTION Action, CHAR16 *Character) {
  if (EventCallback == nullptr) {
    return TRUE;
  }
  ITEM_EVENT Event[2] = {static_cast<ITEM_EVENT>(Action), 0};
  // The owner gets a pointer to the character and may change it. Setting it to 0 or to the refusal
  // character keeps it out of the edit buffer, and any other value is stored as the owner left it.
  // With no callback the character is accepted as typed.
  EventCallback(UserData, Event, Character, 0);
  return *Character != 0 && *Character != EDIT_BOX_REFUSED_CHAR;
}

//
// Pointer, focus and size.
//
BOOLEAN CEditBox::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  (VOID) ShowInputPanel(InputPanelMode());  // Without a panel the box is typed into from the keyboard.
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CEditBox::OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  // A release on the text console window leaves the input panel open, so the user can go on typing
  // with it.
  if (gTextConsoleWindow == nullptr || !gTextConsoleWindow->HitTest(X, Y)) {
    (VOID) HideInputPanel();  // Always 0.
  }
  // Edited makes sure one entry is committed once, whether the release outside or the loss of
  // focus comes first. Commit clears the flag too, but not when it returns early for want of an
  // edit buffer.
  if (LiveCommit && Edited) {
    (VOID) Commit();
    Edited = 0;
  }
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CEditBox::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return HoverRefresh(this); }

BOOLEAN CEditBox::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return LeaveRefresh(this); }

VOID CEditBox::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

VOID CEditBox::OnFocusOut() {
  OnItemFocusOut();
  // This comes before the commit below, so a live field that was emptied and then left commits its
  // former text and not an empty one.
  if (Length == 0 && ValueText != nullptr) {
    RestoreEditText();
  }
  if (LiveCommit && Edited) {
    (VOID) Commit();
    Edited = 0;
  }
  UpdateStateVisuals();
  (VOID) HideInputPanel();  // Always 0.
}

VOID CEditBox::OnWidthChanged() { FitInnerWindow(TRUE, Label != nullptr ? Label->GetWindow() : nullptr); }

VOID CEditBox::OnHeightChanged() { FitInnerWindow(FALSE, Label != nullptr ? Label->GetWindow() : nullptr); }

//
// Configuration and binding.
//
VOID CEditBox::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // The old pointer is noted before the base pass replaces FontGuid; afterwards nothing could tell
  // whether the label still names the old font.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  if (Window == nullptr || Label == nullptr || Own == nullptr) {
    return;
  }
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case 312:
        Label->HorizontalAlign = AttributeValue8(Entry);
        break;
      case 333:
        Own->SetX(static_cast<INT32>(AttributeValue32(Entry)));
        break;
      case 355:
        LiveCommit = 1;  // Its presence is the setting.
        break;
      default:
        break;
    }
  }
  ApplyEditLabelAttributes(this, Label, Own, List, OldFont);
}

VOID CEditBox::SetValueKind(UINT32 Kind) {
  ValueKind = Kind;
  // BindItemValue sizes its buffers from MaxLength and formats with DisplayFormat, so the kind
  // must be set before the value is bound.
  ReadEditLengthLimits(this, Kind, &DisplayFormat, &MinLength, &MaxLength);
}

VOID CEditBox::WipeBoundPassword() {
  // The base class frees the bound value; a password's text is wiped before.
  if (IsPassword() && BoundValue != nullptr) {
    SecureZeroMem(BoundValue, (StrLen(static_cast<const CHAR16 *>(BoundValue)) + 1) * sizeof(CHAR16));
  }
}

VOID CEditBox::BindItemValue(VOID *Value) {
  // Binding the same pointer again must not wipe it, because its text is read again just below.
  if (BoundValue != Value) {
    WipeBoundPassword();
  }
  CItemControl::BindItemValue(Value);
  // The buffers are made anew on each bind because MaxLength or the kind may have changed since
  // the last one.
  FreeBuffers();
  if (BoundValue != nullptr) {
    CHAR16 *Text = nullptr;
    ValueToText(this, BoundValue, &Text, ValueKind, DisplayFormat);
    if (Label != nullptr && Label->Text == ValueText) {
      Label->SetText(nullptr);
    }
    if (IsPassword()) {
      WipeAndFreeTextBuffer(&ValueText, StrLen(ValueText));
    } else {
      FreePoolAndClear(&ValueText);
    }
    ValueText = Text;
  }
  if (MaxLength != 0) {
    // One place more than MaxLength holds the terminator: a limit of 8 gives 9 characters. A limit
    // of 0 leaves the box without an edit buffer, and then keys cannot change its text.
    UINTN Count = static_cast<UINTN>(MaxLength) + 1;
    EditBuffer = static_cast<CHAR16 *>(AllocateZeroPool(Count * sizeof(CHAR16)));
    if (IsPassword() && EditBuffer != nullptr) {
      MaskBuffer = static_cast<CHAR16 *>(AllocateZeroPool(Count * sizeof(CHAR16)));
      if (MaskBuffer == nullptr) {
        FreePoolAndClear(&EditBuffer);  // A password is never shown in the clear; nothing typed yet.
      }
    }
    // Set only after the mask step, which may have freed the edit buffer again; Capacity is 0
    // whenever there is no buffer.
    Capacity = EditBuffer != nullptr ? static_cast<UINT32>(Count) : 0;
  }
  if (EditBuffer != nullptr) {
    RestoreEditText();
  } else {
    ShowText();
  }
  // Comes last because the label's size depends on the text it was just given.
  FitEditControlToLabel(this, Label);
}

//
// Keys.
//
BOOLEAN CEditBox::TypeCharacter(KEY_ACTION Action) {
  // A key with a scan code is a special key without a character, so it is handled as an ordinary
  // item key.
  if (GetKeyScanCode() != 0) {
    return OnItemKey(Action);
  }
  if (EditBuffer == nullptr) {
    return FALSE;
  }
  // In a live field the first key after a commit starts a new entry: with "25" shown, typing 7
  // gives "7", not "257". The full-buffer test is skipped then, since the buffer is about to be
  // emptied.
  BOOLEAN Replaces = LiveCommit && !Edited;
  if (!Replaces && Length >= Room()) {
    return FALSE;
  }
  CHAR16 Character = GetKeyChar();
  // Tested before the wipe, so a key without a character does not clear the entry.
  if (Character == 0) {
    return FALSE;
  }
  if (Replaces) {
    SecureZeroMem(EditBuffer, Capacity * sizeof(CHAR16));
    Length = 0;
  }
  FireTextChanging();
  Edited = 1;
  if (IsPassword()) {
    if (PassKeyToOwner(Action, &Character)) {
      EditBuffer[Length++] = Character;
    }
    // The local copy of a password character is wiped as well, whether it was stored or refused.
    SecureZeroMem(&Character, sizeof(Character));
  } else if (ValueKind == ItemValueString) {
    EditBuffer[Length++] = Character;
  } else if (IsNumericValueKind(ValueKind)) {
    BOOLEAN Hex = DisplayFormat == ITEM_FORMAT_HEX;
    BOOLEAN Decimal = DisplayFormat == ITEM_FORMAT_SIGNED || DisplayFormat == ITEM_FORMAT_UNSIGNED;
    if ((Hex || Decimal) && Character >= u'0' && Character <= u'9') {
      EditBuffer[Length++] = Character;
    } else if (Hex && ((Character >= u'A' && Character <= u'F') || (Character >= u'a' && Character <= u'f'))) {
      // Hex letters are stored in upper case, so a typed "f" appears as "F".
      EditBuffer[Length++] = Character >= u'a' ? static_cast<CHAR16>(Character - u'a' + u'A') : Character;
    }
    // Any other character is ignored; the key still counts as handled.
  }
  return TRUE;
}

BOOLEAN CEditBox::StepNumber(BOOLEAN Up) {
  FireTextChanging();
  VOID *Parsed = nullptr;
  // The step starts from the accepted ValueText, not from digits typed since, and those are
  // replaced when the new text is restored below.
  TextToValue(this, ValueText, &Parsed, ValueKind, DisplayFormat);
  NUMERIC_ITEM_LIMITS Limits = {};
  if (Parsed == nullptr || !ReadNumericItemData(ItemData, ValueKind, &Limits)) {
    FreePool(Parsed);
    return FALSE;
  }
  UINT64 Value = *static_cast<UINT64 *>(Parsed);
  FreePool(Parsed);
  BOOLEAN Unsigned = IsUnsignedValueKind(ValueKind);
  // The step never passes a limit: the comparisons are made before the sum, so nothing wraps.
  if (Unsigned) {
    // A step that does not fit is dropped rather than cut to the limit: with a maximum of 100 and
    // a step of 10, 95 stays 95 because only 5 is left.
    if (Up && Value <= Limits.Maximum && Limits.Maximum - Value >= Limits.Step) {
      Value += Limits.Step;
    } else if (!Up && Value >= Limits.Minimum && Value - Limits.Minimum >= Limits.Step) {
      Value -= Limits.Step;
    }
  } else {
    INT64 Signed = static_cast<INT64>(Value);
    INT64 Step = static_cast<INT64>(Limits.Step);
    INT64 Min = static_cast<INT64>(Limits.Minimum);
    INT64 Max = static_cast<INT64>(Limits.Maximum);
    // The distance to the limit is compared with the step: with a minimum of -10 and a step of 4,
    // going down from -7 changes nothing because only 3 is left.
    if (Up && Signed <= Max && static_cast<UINT64>(Max - Signed) >= static_cast<UINT64>(Step)) {
      Signed += Step;
    } else if (!Up && Signed >= Min && static_cast<UINT64>(Signed - Min) >= static_cast<UINT64>(Step)) {
      Signed -= Step;
    }
    Value = static_cast<UINT64>(Signed);
  }
  CHAR16 *Text = nullptr;
  ValueToText(this, &Value, &Text, ValueKind, DisplayFormat);
  if (Text != nullptr) {
    ReplaceValueText(Text);
    // RestoreEditText would cut a longer text, and a number with digits cut off is a different
    // number.
    if (StrLen(ValueText) <= Room()) {
      RestoreEditText();
    }
  }
  ShowText();
  if (LiveCommit) {
    (VOID) Commit();
  }
  return FALSE;  // The step travels on to the ancestors too.
}

BOOLEAN CEditBox::CommitNumber() {
  NUMERIC_ITEM_LIMITS Limits = {};
  BOOLEAN Unsigned = IsUnsignedValueKind(ValueKind);
  BOOLEAN HaveLimits = ReadNumericItemData(ItemData, ValueKind, &Limits);
  EditBuffer[Length] = 0;
  UINT64 Value = 0;
  BOOLEAN Valid = FALSE;
  // Without limits there is nothing to check against, so the entry counts as invalid, just like
  // one with too few digits.
  if (HaveLimits && Length >= MinLength) {
    if (Length == 0) {
      // An empty entry is a value only where the question allows one of no digits: 0 in range.
      Valid = MinLength == 0 && WithinRange(0, Limits, Unsigned);
    } else {
      VOID *Parsed = nullptr;
      TextToValue(this, EditBuffer, &Parsed, ValueKind, DisplayFormat);
      if (Parsed != nullptr) {
        Value = *static_cast<UINT64 *>(Parsed);
        FreePool(Parsed);
        Valid = WithinRange(Value, Limits, Unsigned);
      }
    }
  }
  // A refused number shows the range message, shows the current page again and puts the accepted
  // text back. It still returns TRUE, as the key has been dealt with.
  if (!Valid) {
    const MESSAGE_BOX_TEXT Box = {0, EDIT_BOX_STRING_ERROR, 0, ~0ULL, EDIT_BOX_STRING_INVALID_RANGE, 0, 0};
    (VOID) ShowMessageBox(&Box, MESSAGE_BOX_TYPE_OK);  // Only Ok can be chosen.
    ShowLayoutPage(gShownPageNode, UserData);
    RestoreEditText();
    return TRUE;
  }
  // The grid starts at the minimum, not at 0. For signed kinds the wrapping subtraction still
  // gives the true distance: 3 with a minimum of -10 gives 13.
  UINT64 Offset = Unsigned ? Value - Limits.Minimum
                           : static_cast<UINT64>(static_cast<INT64>(Value)) - Limits.Minimum;
  // With a minimum of 5 and a step of 10, an entry of 27 has the offset 22, which is 2 past the
  // grid, and becomes 25. Rounding down from the minimum can never fall below it. A step of 0
  // means no grid and must not reach the modulo. An empty entry comes in here to get its number
  // written out.
  if (Length == 0 || (Limits.Step != 0 && Offset % Limits.Step != 0)) {
    // Off the step grid (or empty): the value and its text are set to the grid's point below.
    Value -= Limits.Step != 0 ? Offset % Limits.Step : 0;
    CHAR16 *Text = nullptr;
    ValueToText(this, &Value, &Text, ValueKind, DisplayFormat);
    if (Text != nullptr) {
      ReplaceValueText(Text);
      RestoreEditText();
    }
  }
  if (PassesItemEventGate(this, TRUE)) {
    ITEM_EVENT Event[2] = {ITEM_EVENT_ACTIVATE, 0};
    // The detail points at a local variable, so the number is only there for the length of the
    // call.
    EventCallback(UserData, Event, &Value, 0);
    EditBuffer[Length] = 0;
    // The committed text becomes ValueText, so later steps and restores start from the number the
    // owner was given. If the copy fails, the older text stays.
    CHAR16 *Text = CopyWidgetText(EditBuffer);
    if (Text != nullptr) {
      ReplaceValueText(Text);
    }
  }
  ShowText();
  return TRUE;
}

BOOLEAN CEditBox::Commit() {
  if (EditBuffer == nullptr) {
    return FALSE;
  }
  BOOLEAN Handled = TRUE;
  EditBuffer[Length] = 0;
  if (IsPassword()) {
    Handled = FALSE;
    // A password first sends the Down key to its window and then up through the parents until one
    // handles it, and that answer is what Commit returns.
    for (CWindow *Target = Window; Target != nullptr && !Handled; Target = Target->GetParent()) {
      Handled = Target->OnKey(KEY_ACTION_DOWN);
    }
    // The user data is the screens' item record: its kind code is the 32-bit field after the source tag.
    UINTN Data = reinterpret_cast<UINTN>(UserData);
    UINT32 Kind = 0;
    // A user data of 0 or all ones is not the address of a record and is not read. Kind then stays
    // 0.
    if (Data != 0 && Data != ~static_cast<UINTN>(0)) {
      CopyMem(&Kind, static_cast<const UINT8 *>(UserData) + sizeof(UINT32), sizeof(Kind));
    }
    if (EventCallback != nullptr && Kind == ITEM_KIND_PASSWORD_COMMIT) {
      ITEM_EVENT Event[2] = {ITEM_EVENT_ACTIVATE, 0};
      EventCallback(UserData, Event, EditBuffer, 0);
    }
    // The owner has what was typed: the box keeps no copy of it after the commit.
    SecureZeroMem(EditBuffer, Capacity * sizeof(CHAR16));
    Length = 0;
    ShowText();
  } else if (ValueKind == ItemValueString) {
    // A string of the wrong length is put back without a message and without a call to the owner,
    // yet the key still counts as handled.
    if (MinLength <= Length && Length <= MaxLength) {
      if (EventCallback != nullptr) {
        ITEM_EVENT Event[2] = {ITEM_EVENT_ACTIVATE, 0};
        EventCallback(UserData, Event, EditBuffer, 0);
      }
    } else {
      RestoreEditText();
    }
  } else if (IsNumericValueKind(ValueKind)) {
    (VOID) CommitNumber();  // Always handled.
  }
  (VOID) HideInputPanel();  // Always 0.
  // With the flag cleared, the next character typed in a live field replaces the whole entry
  // again.
  Edited = 0;
  return Handled;
}

BOOLEAN CEditBox::OnKey(KEY_ACTION Action) {
  BOOLEAN Handled = FALSE;
  switch (Action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_TAB:
      return OnItemKey(Action);
    case KEY_ACTION_SPACE:
      // Only strings take a space. For other kinds, or when the buffer is full, the key is
      // reported as not handled.
      if (ValueKind != ItemValueString || EditBuffer == nullptr || Length >= Room()) {
        return FALSE;
      }
      EditBuffer[Length++] = u' ';
      Edited = 1;
      Handled = TRUE;
      break;
    case KEY_ACTION_BACKSPACE:
      if (EditBuffer == nullptr || Length == 0) {
        return FALSE;
      }
      // Backspace reports the change only when it is the first edit of an entry, while
      // TypeCharacter reports each character.
      if (!Edited) {
        FireTextChanging();
      }
      Length--;
      EditBuffer[Length] = 0;
      Edited = 1;
      // The owner is told of the Backspace too, so that it can follow a password key by key. Its
      // answer is not needed because the character is already gone.
      if (IsPassword()) {
        CHAR16 Character = GetKeyChar();
        (VOID) PassKeyToOwner(Action, &Character);  // A Backspace is always taken.
      }
      Handled = TRUE;
      break;
    case KEY_ACTION_PLUS:
    case KEY_ACTION_MINUS:
      if (IsPassword()) {
        if (GetKeyScanCode() != 0 || Length >= Room()) {
          return FALSE;
        }
        Handled = TypeCharacter(Action);
        break;
      }
      // For numbers plus and minus are steps and are never typed. StepNumber updates the label
      // itself, so the ShowText at the end is not needed.
      if (IsNumericValueKind(ValueKind)) {
        return ValueText != nullptr ? StepNumber(Action == KEY_ACTION_PLUS) : FALSE;
      }
      if (ValueKind == ItemValueString && LiveCommit) {
        UINT64 Bit = Action == KEY_ACTION_PLUS ? GUI_BUSY_PLUS_COMMIT : GUI_BUSY_MINUS_COMMIT;
        // The bit is set only while Commit runs, so code called from the commit can tell which of
        // the two keys caused it.
        gGuiBusyFlags |= Bit;
        Handled = Commit();
        gGuiBusyFlags &= ~Bit;
        return Handled;
      }
      if (ValueKind == ItemValueString) {
        Handled = TypeCharacter(Action);
        break;
      }
      return FALSE;
    case KEY_ACTION_ENTER:
      return Commit();
    default:
      Handled = TypeCharacter(Action);
      break;
  }
  // Keys that changed the buffer arrive here, and ShowText then writes the terminator and rebuilds
  // the mask. The paths that return earlier see to their own display.
  if (Handled && EditBuffer != nullptr) {
    ShowText();
  }
  return Handled;
}

//
// Looks.
//
VOID CEditBox::UpdateStateVisuals() {
  CWindow *Own = Label != nullptr ? Label->GetWindow() : nullptr;
  INT32 Pair;
  UINT32 Background;
  UINT32 Text;
  BOOLEAN EvenZero = FALSE;
  // The first match wins: disabled, then hover, then focus, then normal. A box that is both
  // hovered and focused takes the hover background and text colour but has its own border and
  // fill.
  if (ItemState == ITEM_STATE_DISABLED) {
    Background = BackgroundColors[ITEM_VISUAL_DISABLED];
    Text = TextColors[ITEM_VISUAL_DISABLED];
    Pair = ITEM_VISUAL_DISABLED;
  } else if (Hovered) {
    Background = BackgroundColors[ITEM_VISUAL_HOVER];
    Text = TextColors[ITEM_VISUAL_HOVER];
    Pair = Focused ? ITEM_VISUAL_HOVER_FOCUSED : ITEM_VISUAL_HOVER;
  } else if (Focused) {
    Background = BackgroundColors[ITEM_VISUAL_FOCUSED];
    Text = TextColors[ITEM_VISUAL_FOCUSED];
    Pair = ITEM_VISUAL_FOCUSED;
  } else {
    Background = BackgroundColors[ITEM_VISUAL_NORMAL];
    Text = TextColors[ITEM_VISUAL_NORMAL];
    Pair = ITEM_VISUAL_NORMAL;
    EvenZero = TRUE;
  }
  if (Window != nullptr) {
    ApplyWindowBackground(Window, Background, EvenZero);
  }
  if (Own != nullptr) {
    ApplyWindowColor(Own, Text);
  }
  BOOLEAN Changed = FALSE;
  // Border and fill are compared with what is drawn now, so pointer or focus events that change
  // neither of them cause no redraw here.
  if (BorderColors[Pair] != BorderColor) {
    BorderColor = BorderColors[Pair];
    Changed = TRUE;
  }
  if (FillColors[Pair] != FillColor) {
    FillColor = FillColors[Pair];
    Changed = TRUE;
  }
  if (Changed && Window != nullptr) {
    Window->Invalidate();
  }
}
