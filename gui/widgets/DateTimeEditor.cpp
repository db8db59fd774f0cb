// The date and time editors: construction of the display text and the pop-up, attributes and
// sizing, the bound value's text, keys, opening, closing, commit and cancel, and the field steps.
#include "gui/widgets/DateTimeEditor.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/app/Application.h"
#include "gui/controls/ValueText.h"
#include "gui/input/InputDispatch.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Each image slot starts with a copy of this GUID, so an image id that arrives without a GUID of
// its own is looked up in the built-in package.
const EFI_GUID kBuiltInImagePackage = GUI_BUILTIN_IMAGE_PACKAGE_GUID;
// Static text the display can point at once its own string is about to be freed.
const CHAR16 kNoText[] = u"";

// One format per field, in field order: day, month, year. A day of 7 becomes " 07 ", while the
// year has no padding spaces.
const CHAR16 *const kDateFormats[DATE_TIME_FIELDS] = {u" %02d ", u" %02d ", u"%04d"};
// The same for hour, minute and second, so a time of 9:05:30 gives " 09 ", " 05 " and "30".
const CHAR16 *const kTimeFormats[DATE_TIME_FIELDS] = {u" %02d ", u" %02d ", u"%02d"};

// The image slots' attribute codes: the whole-file GUIDs, then the (GUID, id) pairs.
const UINT32 kImageFileCodes[DATE_TIME_IMAGE_SLOTS] = {519, 521, 522, 523, 525, 526, 529, 531, 532, 533, 535, 536};
// The three tables run in parallel, so one slot index fits them all. Slot / 3 picks the target (0
// up buttons, 1 down buttons, 2 Set, 3 Cancel) and Slot % 3 the image kind (0 normal, 1 hover, 2
// focus). Code 573 sits at index 5, which is the focus image of the down buttons.
const UINT32 kImageGuidCodes[DATE_TIME_IMAGE_SLOTS] = {565, 567, 568, 569, 571, 573, 574, 576, 577, 578, 580, 581};
const UINT32 kImageIdCodes[DATE_TIME_IMAGE_SLOTS] = {582, 584, 585, 586, 588, 589, 590, 592, 593, 594, 596, 597};

// Returns the index of Code in one of the slot tables, or -1 when the table lacks it. Callers test
// for a result of 0 or more, because slot 0 is a valid hit.
INT32 SlotOf(const UINT32 *Codes, UINT32 Code) {
  for (INT32 Slot = 0; Slot < DATE_TIME_IMAGE_SLOTS; Slot++) {
    if (Codes[Slot] == Code) return Slot;
  }
  return -1;
}

// Walks up the parent chain from Window until it meets Root. A window counts as within itself, and
// a null Window or Root gives FALSE.
BOOLEAN IsWithin(CWindow *Window, CWindow *Root) {
  for (CWindow *At = Window; At != nullptr && Root != nullptr; At = At->GetParent()) {
    if (At == Root) return TRUE;
  }
  return FALSE;
}

// A new text that holds a copy of Text; null without memory.
CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)); }

// Sets the colour only when it differs, so repeated state updates don't set the same colour again.
// A null window is ignored, which lets callers pass the result of a window getter unchecked.
VOID SetWindowColor(CWindow *Window, UINT32 Color) {
  if (Window != nullptr && Window->GetColor() != Color) Window->SetColor(Color);
}

// Gives one image of a slot kind (0 normal, 1 hover, 2 focus) to a button.
VOID GiveImage(CButton *Button, INT32 Kind, UINT16 Length, const VOID *Guid, UINT16 Id) {
  if (Button == nullptr) return;
  if (Kind == 0) {
    Button->SetNormalImage(Length, Guid, Id);
  } else if (Kind == 1) {
    SetButtonHoverImage(Button, Length, Guid, Id);
  } else {
    SetButtonFocusImage(Button, Length, Guid, Id);
  }
}

// Forwards a size change of the pop-up window to the editor. Owner has to be the CDateTimeEditor
// pointer given at registration, since it is cast back from an untyped pointer.
VOID OnPopupResized(VOID *Owner, CWindow *Window) { static_cast<CDateTimeEditor *>(Owner)->OnHeightChanged(); }

// Reads the bound value as a DATE_TIME_VALUE without a copy, so writes through the result change
// the bound value itself. The result is null while nothing is bound.
DATE_TIME_VALUE *ValueOf(CDateTimeEditor *Editor) { return static_cast<DATE_TIME_VALUE *>(Editor->BoundValue); }

// The arrow buttons' event callbacks: button n steps field n on event 9.
template <INT32 Field, BOOLEAN Up>
UINTN OnArrowButtonEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  // UserData is the editor that MakeButton stored. The field and direction are template arguments
  // because the callback signature has no room for them, so each button gets its own instance.
  if (UserData != nullptr && Event != nullptr && Event[0] == DATE_TIME_EVENT_COMMIT) {
    static_cast<CDateTimeEditor *>(UserData)->StepField(Field, Up);
  }
  return 0;
}

// Indexed by field, like UpButtons, so the constructor can wire button n to field n in a loop.
const ITEM_EVENT_CALLBACK kUpCallbacks[DATE_TIME_FIELDS] = {OnArrowButtonEvent<0, TRUE>, OnArrowButtonEvent<1, TRUE>,
                                                            OnArrowButtonEvent<2, TRUE>};
const ITEM_EVENT_CALLBACK kDownCallbacks[DATE_TIME_FIELDS] = {
    OnArrowButtonEvent<0, FALSE>, OnArrowButtonEvent<1, FALSE>, OnArrowButtonEvent<2, FALSE>};

// Creates a button whose callback receives Editor as its user data. Editor is passed as a
// CDateTimeEditor pointer, and every callback used here must cast it back to that same type.
// Returns null without memory, so users of the result check it.
CButton *MakeButton(CWindow *Parent, CDateTimeEditor *Editor, ITEM_EVENT_CALLBACK Callback) {
  CButton *Button = PoolNew<CButton>(Parent);
  if (Button != nullptr) {
    Button->SetUserData(Editor);
    Button->SetEventCallback(Callback);
  }
  return Button;
}

CText *MakeText(CWindow *Parent) {
  CText *Text = PoolNew<CText>(Parent);
  if (Text != nullptr) {
    // The text size is 20 units scaled by the vertical layout factor and cut to a whole number: a
    // factor of 1.5 gives 30.
    Text->TextSize = static_cast<INT32>(20.0f * gLayoutScaleY);
    Text->VerticalAlign = TEXT_VALIGN_CENTRE;
    Text->MultiLine = 0;  // One line, measured by characters.
    Text->WordBreaking = 0;
  }
  return Text;
}

// Steps a field value up or down between two wrap values: the high one becomes the low one going
// up and the low one the high one going down; any other value moves by 1, never below 0.
UINT32 StepValue(UINT32 Value, BOOLEAN Up, UINT32 Low, UINT32 High) {
  // Only the exact High value wraps on the way up. For months (1 to 12), 12 becomes 1 and 5
  // becomes 6.
  if (Up) return Value == High ? Low : Value + 1;
  if (Value == Low) return High;
  // This zero test matters when Low is above 0, because otherwise the line before has already
  // caught 0. It keeps the unsigned value from wrapping around: a month of 0 stepped down becomes
  // 12.
  return Value == 0 ? High : Value - 1;
}

}  // namespace

// Gives the number of days in a month numbered from 1. A month outside 1 to 12 gives 0, which
// callers take as "no valid month" and use to skip their day limits.
UINT32 LastDayOfMonth(UINT32 Month, UINT32 Year) {
  switch (Month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      // Gregorian leap year rule: 2024 and 2000 have 29 days, 1900 and 2023 have 28.
      return ((Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0) ? 29 : 28;
    default:
      return 0;
  }
}

//
// Construction and destruction.
//
CDateTimeEditor::CDateTimeEditor(CWindow *Parent, BOOLEAN IsDateEditor)
    : CItemControl(Parent), IsDate(IsDateEditor ? 1 : 0), DisplayText(nullptr), DisplayString(nullptr), Editing(0),
      PopupWindow(nullptr), PopupLayout(nullptr), LastContentExtent(-1), UpButtons{}, DownButtons{}, SetButton(nullptr),
      CancelButton(nullptr), FieldTexts{}, FieldStrings{}, FieldValues{}, FieldWindows{}, SetLabel(nullptr),
      CancelLabel(nullptr), ImageIds{}, ImageGuids{}, ResizeDelegate(nullptr) {
  // A copy may fail and leave its slot null, so code that uses ImageGuids tests the pointer first.
  // The ids start at 0, which means no image has been chosen for the slot yet.
  for (INT32 Slot = 0; Slot < DATE_TIME_IMAGE_SLOTS; Slot++) {
    ImageGuids[Slot] = static_cast<EFI_GUID *>(AllocateCopyPool(ITEM_GUID_SIZE, &kBuiltInImagePackage));
  }
  // Without the base windows there is nothing to attach children to. The initialiser list has
  // already set every child pointer to null, so the other methods and the destructor can cope with
  // an editor that stops here.
  if (Window == nullptr || InnerWindow == nullptr) {
    return;
  }
  DisplayText = MakeText(InnerWindow);
  if (CWindow *Own = DisplayWindow()) {
    Own->SetFitHeight(1);
    Own->SetWidth(300);
    Own->SetColor(IsDate ? 0xFFFFFFFF : 0xFF404040);
    Own->SetVisible(1);
  }
  PopupWindow = PoolNew<CWindow>(InnerWindow);
  if (PopupWindow == nullptr) {
    return;
  }
  PopupLayout = PoolNew<CFirstFitLayout>();
  if (PopupLayout != nullptr) {
    PopupLayout->Mode = 0;  // From the top-left corner, margins and gaps 0.
    AttachLayoutManager(PopupWindow, PopupLayout, nullptr);
  }
  // The pop-up is a child of the same inner window as the display text and stays hidden until an
  // edit opens it.
  PopupWindow->SetVisible(0);
  // The window order is the order the first-fit layout places them in.
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    UpButtons[Field] = MakeButton(PopupWindow, this, kUpCallbacks[Field]);
  }
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    FieldTexts[Field] = MakeText(PopupWindow);
    if (CWindow *Own = FieldWindow(Field)) {
      Own->SetHeight(0);
      Own->SetWidth(0);
      Own->SetColor(0xFF404040);
    }
  }
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    DownButtons[Field] = MakeButton(PopupWindow, this, kDownCallbacks[Field]);
  }
  // The Set button calls the commit function directly, so the date or time variant has to be
  // chosen here. The Enter key reaches the same functions through the virtual CommitEditor.
  SetButton = MakeButton(PopupWindow, this, IsDate ? CommitDateEditor : CommitTimeEditor);
  CancelButton = MakeButton(PopupWindow, this, CancelDateTimeEditor);
  if (SetButton != nullptr && SetButton->GetWindow() != nullptr) SetButton->GetWindow()->SetPointerTarget(1);
  if (CancelButton != nullptr && CancelButton->GetWindow() != nullptr) CancelButton->GetWindow()->SetPointerTarget(1);
}

CDateTimeEditor::~CDateTimeEditor() {
  // While the window is still attached the pop-up lives on and must stop calling back.
  DropWindowDelegate(&ResizeDelegate, Window != nullptr);
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    ReleaseChildControl(&UpButtons[Field]);
    ReleaseChildControl(&DownButtons[Field]);
    // The text control goes before the string it shows. The same order holds below for the buttons
    // and their labels, and for the display text and its string.
    ReleaseWidgetText(&FieldTexts[Field]);
    FreePoolAndClear(&FieldStrings[Field]);
  }
  ReleaseChildControl(&SetButton);
  ReleaseChildControl(&CancelButton);
  ReleaseWidgetText(&DisplayText);
  FreePoolAndClear(&DisplayString);
  FreePoolAndClear(&SetLabel);
  FreePoolAndClear(&CancelLabel);
  for (INT32 Slot = 0; Slot < DATE_TIME_IMAGE_SLOTS; Slot++) {
    FreePoolAndClear(&ImageGuids[Slot]);
  }
  ItemData = nullptr;  // The item data belongs to the layout.
}

// Returns the window of one field's text. An index outside the fields, or a text that was never
// created, gives null instead of a bad access.
CWindow *CDateTimeEditor::FieldWindow(INT32 Field) {
  if (Field < 0 || Field >= DATE_TIME_FIELDS || FieldTexts[Field] == nullptr) return nullptr;
  return FieldTexts[Field]->GetWindow();
}

// Maps a window back to its field index, or -1 when it isn't a field. The null test on Candidate
// keeps a null window from matching a field whose text is missing.
INT32 CDateTimeEditor::FieldOf(CWindow *Candidate) {
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    if (Candidate != nullptr && FieldWindow(Field) == Candidate) return Field;
  }
  return -1;
}

VOID CDateTimeEditor::SetItemData(VOID *Data) {
  ItemData = nullptr;  // Forgotten, not freed: it belongs to the layout.
  CItemControl::SetItemData(Data);
}

//
// Attributes and sizing.
//
VOID CDateTimeEditor::ApplyImageSlot(INT32 Slot) {
  INT32 Kind = Slot % 3;
  UINT16 Id = ImageIds[Slot];
  const EFI_GUID *Guid = ImageGuids[Slot];
  switch (Slot / 3) {
    case 0:
      for (CButton *Button : UpButtons) GiveImage(Button, Kind, ITEM_GUID_SIZE, Guid, Id);
      break;
    case 1:
      for (CButton *Button : DownButtons) GiveImage(Button, Kind, ITEM_GUID_SIZE, Guid, Id);
      break;
    case 2:
      GiveImage(SetButton, Kind, ITEM_GUID_SIZE, Guid, Id);
      break;
    default:
      GiveImage(CancelButton, Kind, ITEM_GUID_SIZE, Guid, Id);
      break;
  }
}

VOID CDateTimeEditor::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // The base call below may replace the font GUID, so the old pointer is kept to tell whether the
  // display text still names it.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr || InnerWindow == nullptr) return;
  if (DisplayText != nullptr && DisplayText->FontKey == OldFont) {
    DisplayText->FontKey = nullptr;  // The base freed the font GUID it named.
  }
  CButton *const Labelled[2] = {SetButton, CancelButton};
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    UINT32 Code = Entry->Code;
    // Decoded once for all the 32-bit cases. Attributes of another size or type read Entry again
    // with their own accessor or use its raw bytes.
    UINT32 Value = AttributeValue32(Entry);
    INT32 Slot = SlotOf(kImageFileCodes, Code);
    if (Slot >= 0) {
      // A whole-file image: the GUID with id 0 on each button of the slot.
      INT32 Kind = Slot % 3;
      if (Slot / 3 == 0) {
        for (CButton *Button : UpButtons) GiveImage(Button, Kind, Entry->Length, Entry->Value, 0);
      } else if (Slot / 3 == 1) {
        for (CButton *Button : DownButtons) GiveImage(Button, Kind, Entry->Length, Entry->Value, 0);
      } else {
        GiveImage(Slot / 3 == 2 ? SetButton : CancelButton, Kind, Entry->Length, Entry->Value, 0);
      }
      continue;
    }
    Slot = SlotOf(kImageGuidCodes, Code);
    if (Slot >= 0) {
      if (ImageGuids[Slot] != nullptr) {
        // At most one GUID's worth of bytes is copied, so a longer attribute can't overrun the
        // slot's buffer.
        CopyMem(ImageGuids[Slot], Entry->Value, Entry->Length < ITEM_GUID_SIZE ? Entry->Length : ITEM_GUID_SIZE);
        // An id of 0 means the id attribute hasn't come yet, so the image waits for it. If the id
        // came first, it was already applied with the earlier GUID, and this call replaces that
        // image.
        if (ImageIds[Slot] != 0) ApplyImageSlot(Slot);
      }
      continue;
    }
    Slot = SlotOf(kImageIdCodes, Code);
    if (Slot >= 0) {
      ImageIds[Slot] = AttributeValue16(Entry);
      if (ImageGuids[Slot] != nullptr && ImageIds[Slot] != 0) ApplyImageSlot(Slot);
      continue;
    }
    switch (Code) {
      case 305:
        for (CButton *Button : Labelled) {
          if (Button == nullptr) continue;
          // These cases style the Set and Cancel buttons rather than the editor. The normal colour
          // is also set on the label's window, so it shows without waiting for a state change.
          Button->TextColors[ITEM_VISUAL_NORMAL] = Value;
          if (Button->LabelWindow() != nullptr) Button->LabelWindow()->SetColor(Value);
        }
        break;
      case 306:
        for (CButton *Button : Labelled) {
          if (Button != nullptr) Button->BackgroundColors[ITEM_VISUAL_NORMAL] = Value;
        }
        break;
      case 309:
        for (CButton *Button : Labelled) {
          if (Button == nullptr) continue;
          Button->SetFontGuid(Entry->Length, Entry->Value);
          // The label names the button's own GUID by pointer, so it has to be pointed at the new
          // one each time the button's font is set.
          if (Button->Label != nullptr) Button->Label->FontKey = Button->FontGuid;
        }
        break;
      case 310:
        for (CButton *Button : Labelled) {
          if (Button == nullptr) continue;
          Button->Attribute310 = Value;
          // A size of 0 is stored on the button but leaves the label's text size as it is.
          if (Value != 0 && Button->Label != nullptr) {
            Button->Label->TextSize = static_cast<INT32>(Value);
            if (Button->LabelWindow() != nullptr) Button->LabelWindow()->Invalidate();
          }
        }
        break;
      case 312:
        if (DisplayText != nullptr) {
          DisplayText->VerticalAlign = AttributeValue8(Entry);
          if (DisplayWindow() != nullptr) DisplayWindow()->Invalidate();
        }
        break;
      // Codes 314, 315 and 316 store the focused, disabled and hover text colours of both labelled
      // buttons.
      case 314:
      case 315:
      case 316: {
        INT32 State = Code == 314 ? ITEM_VISUAL_FOCUSED : Code == 315 ? ITEM_VISUAL_DISABLED : ITEM_VISUAL_HOVER;
        for (CButton *Button : Labelled) {
          if (Button != nullptr) Button->TextColors[State] = Value;
        }
        break;
      }
      case 333:
        if (DisplayWindow() != nullptr) DisplayWindow()->SetX(static_cast<INT32>(Value));
        break;
      case 334:
        if (DisplayText != nullptr) DisplayText->RightInset = static_cast<INT32>(Value);
        break;
      // One attribute sizes all three field windows alike: 527 sets their width and 528 their
      // height.
      case 527:
      case 528:
        for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
          CWindow *Own = FieldWindow(Field);
          if (Own == nullptr) continue;
          if (Code == 527) {
            Own->SetWidth(static_cast<INT32>(Value));
          } else {
            Own->SetHeight(static_cast<INT32>(Value));
          }
        }
        break;
      default:
        break;
    }
  }
  if (DisplayText != nullptr) {
    // Done after the loop and on each call, because the display text shares the editor's GUID by
    // pointer and may have had its key cleared above.
    if (FontGuid != nullptr) DisplayText->FontKey = FontGuid;
    if (Attribute310 != 0) {
      DisplayText->TextSize = static_cast<INT32>(Attribute310);
      if (DisplayWindow() != nullptr) DisplayWindow()->Invalidate();
    }
  }
  // A colour of 0 counts as not set, so the windows keep the background they have.
  if (BackgroundColors[ITEM_VISUAL_NORMAL] != 0) {
    if (DisplayWindow() != nullptr) DisplayWindow()->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
    for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
      if (FieldWindow(Field) != nullptr) FieldWindow(Field)->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
    }
  }
  if (DisplayWindow() != nullptr) DisplayWindow()->SetWidth(Window->GetWidth());
  if (PopupLayout != nullptr && PopupWindow != nullptr) {
    // The margins and gaps are layout units and are scaled to the screen here: a left margin of 10
    // at a horizontal factor of 1.5 becomes 15. The layout is then run again so the pop-up's parts
    // move to their new places.
    PopupLayout->SetMarginLeft(static_cast<INT32>(static_cast<float>(LayoutValues[2]) * gLayoutScaleX));
    PopupLayout->SetMarginTop(static_cast<INT32>(static_cast<float>(LayoutValues[3]) * gLayoutScaleY));
    PopupLayout->SetSpacingX(static_cast<INT32>(static_cast<float>(LayoutValues[4]) * gLayoutScaleX));
    PopupLayout->SetSpacingY(static_cast<INT32>(static_cast<float>(LayoutValues[5]) * gLayoutScaleY));
    PopupLayout->OnWindowResized(PopupWindow);
  }
  if (PopupWindow == nullptr) return;
  if (Window->GetFitHeight()) {
    PopupWindow->SetFitHeight(1);
    // Attributes can be applied more than once, so the delegate is registered only the first time.
    // A second registration would overwrite the handle that the destructor drops.
    if (ResizeDelegate == nullptr) {
      ResizeDelegate = RegisterWindowDelegate(PopupWindow, WINDOW_EVENT_RESIZED, this, OnPopupResized);
    }
    OnHeightChanged();
  } else {
    InnerWindow->SetHeight(Window->GetHeight());
    PopupWindow->SetHeight(Window->GetHeight());
  }
}

// Passes the outer width to the inner window, less the inset on both sides: 300 with an inset of 4
// gives 292. The display and the pop-up follow unless the display fits its own width. InSizeHook
// stops a size change made in here from starting either size hook again.
VOID CDateTimeEditor::OnWidthChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  CWindow *Own = DisplayWindow();
  if (Own != nullptr && !Own->GetFitWidth()) {
    Own->SetWidth(InnerWindow->GetWidth());
    if (PopupWindow != nullptr) PopupWindow->SetWidth(InnerWindow->GetWidth());
  }
  InSizeHook = 0;
}

// Sizes the inner parts by mode. During an edit with a fitting pop-up the height comes from the
// pop-up's content, during any other edit it comes from the outer window, and outside an edit only
// the inner window and the display follow. InSizeHook guards it in the same way as the width hook.
VOID CDateTimeEditor::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  CWindow *Own = DisplayWindow();
  if (Editing && PopupWindow != nullptr && PopupWindow->GetFitHeight()) {
    INT32 Extent = PopupLayout != nullptr ? PopupLayout->ContentExtent : -1;
    // Acts only when the content extent has changed, so repeated resize reports cause no further
    // work. An extent of -1 stands for no layout and becomes height 0.
    if (Extent != LastContentExtent) {
      LastContentExtent = Extent;
      INT32 Height = Extent == -1 ? 0 : Extent;
      InnerWindow->SetHeight(Height);
      PopupWindow->SetHeight(Height);
    }
  } else if (Editing) {
    InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
    if (Own != nullptr) Own->SetHeight(InnerWindow->GetHeight());
    if (PopupWindow != nullptr) PopupWindow->SetHeight(InnerWindow->GetHeight());
  } else {
    InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
    // A display that fits its own height keeps it. BindItemValue then works the other way round
    // and derives the outer height from the display.
    if (Own != nullptr && !Own->GetFitHeight()) Own->SetHeight(InnerWindow->GetHeight());
  }
  InSizeHook = 0;
}

//
// Value, focus and visuals.
//
VOID CDateTimeEditor::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  BOOLEAN HasText = FALSE;
  if (Value != nullptr) {
    CHAR16 *NewText = nullptr;
    ValueToText(this, Value, &NewText, ValueKind, ITEM_FORMAT_SIGNED);
    HasText = NewText != nullptr && NewText[0] != 0;
    // The display text names its string: the old one goes once the new one is shown.
    CHAR16 *OldText = DisplayString;
    DisplayString = NewText;
    if (DisplayText != nullptr) {
      if (HasText) {
        DisplayText->SetText(DisplayString);
      } else if (DisplayText->Text == OldText) {
        DisplayText->SetText(kNoText);
      }
    }
    FreePoolAndClear(&OldText);
  }
  CWindow *Own = DisplayWindow();
  if (Own == nullptr || Window == nullptr) return;
  if (Own->GetFitHeight()) {
    // Text 30 high with an inset of 4 gives an editor 38 high. Without text, a fitting editor
    // shrinks to 0 and takes no room.
    Window->SetHeight(HasText ? Own->GetHeight() + 2 * InnerInsetY : 0);
  }
  if (Own->GetFitWidth()) {
    Window->SetWidth(HasText ? Own->GetWidth() + 2 * InnerInsetX : 0);
  }
}

VOID CDateTimeEditor::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

// Picks the colour in the order disabled, hover, focused, normal. A state whose colour is 0 is
// passed over, so a focused editor without a focused colour takes the normal one, and with no
// colour at all nothing changes. During an edit it does nothing, because the fields then carry the
// mark of the chosen field.
VOID CDateTimeEditor::UpdateStateVisuals() {
  if (Editing) return;
  UINT32 Color;
  if (ItemState == ITEM_STATE_DISABLED && TextColors[ITEM_VISUAL_DISABLED] != 0) {
    Color = TextColors[ITEM_VISUAL_DISABLED];
  } else if (Hovered && TextColors[ITEM_VISUAL_HOVER] != 0) {
    Color = TextColors[ITEM_VISUAL_HOVER];
  } else if (Focused && TextColors[ITEM_VISUAL_FOCUSED] != 0) {
    Color = TextColors[ITEM_VISUAL_FOCUSED];
  } else if (TextColors[ITEM_VISUAL_NORMAL] != 0) {
    Color = TextColors[ITEM_VISUAL_NORMAL];
  } else {
    return;
  }
  SetWindowColor(DisplayWindow(), Color);
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) SetWindowColor(FieldWindow(Field), Color);
}

// Tells the owner's callback that an edit starts or ends. The callback gets the address of a local
// copy, so the detail must be read during the call and not kept.
VOID CDateTimeEditor::ReportEditing(UINT32 Detail) {
  if (EventCallback == nullptr) return;
  ITEM_EVENT Event[2] = {DATE_TIME_EVENT_EDITING, 0};
  UINT32 Reported = Detail;
  EventCallback(UserData, Event, &Reported, 0);
}

// The common end of an edit, whether committed, cancelled, left with Esc or ended by a release
// elsewhere. It hides the pop-up, brings the display back and only then reports the end, so the
// callback finds the editor already closed.
VOID CDateTimeEditor::EndEditing() {
  Editing = 0;
  CloseDateTimeEditor(this);
  if (DisplayWindow() != nullptr) DisplayWindow()->SetVisible(1);
  ReportEditing(DATE_TIME_EDITING_ENDED);
}

BOOLEAN CDateTimeEditor::OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // A release on any window of the editor itself (its pop-up, fields and buttons) keeps it open.
  if (IsDisabledOrHidden(this) || !Editing || Hit == nullptr || IsWithin(Hit, Window)) {
    return TRUE;
  }
  EndEditing();
  return TRUE;
}

//
// Fields.
//
VOID CDateTimeEditor::FormatField(INT32 Field) {
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(DATE_TIME_FIELD_CHARS * sizeof(CHAR16)));
  if (Text == nullptr) {
    return;  // The field keeps the text it shows.
  }
  const CHAR16 *Format = IsDate ? kDateFormats[Field] : kTimeFormats[Field];
  FormatString(Text, DATE_TIME_FIELD_LIMIT, Format, FieldValues[Field]);
  // The field is given the new text before the old string is freed, because the control names its
  // string by pointer.
  if (FieldTexts[Field] != nullptr) FieldTexts[Field]->SetText(Text);
  FreePoolAndClear(&FieldStrings[Field]);
  FieldStrings[Field] = Text;
}

// Moves the mark from one field to another: shadow and focused colour go to the new field, and the
// old one gets the normal colour back. Keyboard focus moves too, and HandleEditorKey relies on it
// to know which field is current.
VOID CDateTimeEditor::MarkField(INT32 From, INT32 To) {
  if (CWindow *Old = FieldWindow(From)) {
    Old->SetShadow(0);
    SetWindowColor(Old, TextColors[ITEM_VISUAL_NORMAL]);
  }
  CWindow *New = FieldWindow(To);
  if (New != nullptr) {
    New->SetShadow(1);
    SetWindowColor(New, TextColors[ITEM_VISUAL_FOCUSED]);
    SetFocus(GetApplication(), New);
  }
}

// Handles keys in two modes. Outside an edit, Enter opens the pop-up and other keys except Esc go
// to the base handler. During an edit, the window with the focus decides what an arrow key does,
// Enter commits and Esc leaves the bound value as it was. FALSE means the key was not used.
BOOLEAN CDateTimeEditor::HandleEditorKey(KEY_ACTION Action) {
  if (!Editing) {
    if (Action == KEY_ACTION_ENTER) {
      // Without a bound value OpenEditor would return without showing anything, so the edit must
      // not start.
      if (IsDisabledOrHidden(this) || BoundValue == nullptr) {
        return FALSE;
      }
      // Has to run before Editing is set, since it does nothing during an edit.
      UpdateStateVisuals();
      Editing = 1;
      ReportEditing(DATE_TIME_EDITING_STARTED);
      if (DisplayWindow() != nullptr) DisplayWindow()->SetVisible(0);
      // Editing is already set here, so this takes the edit branch and sizes the pop-up. The outer
      // window then takes over the resulting height before the parts are shown.
      OnHeightChanged();
      if (Window != nullptr && PopupWindow != nullptr) Window->SetHeight(PopupWindow->GetHeight());
      OpenEditor();
      return TRUE;
    }
    if (Action == KEY_ACTION_ESC) {
      return FALSE;
    }
    return OnItemKey(Action);
  }
  CWindow *Focused = nullptr;
  QueryFocusList(ITEM_FOCUS_CURRENT, &Focused);
  CWindow *SetWindow = SetButton != nullptr ? SetButton->GetWindow() : nullptr;
  CWindow *CancelWindow = CancelButton != nullptr ? CancelButton->GetWindow() : nullptr;
  switch (Action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN: {
      if (Focused == nullptr) {
        return FALSE;
      }
      INT32 Field = FieldOf(Focused);
      BOOLEAN Across = Action == KEY_ACTION_LEFT || Action == KEY_ACTION_RIGHT;
      if (Field >= 0) {
        if (Across) {
          // Adding 2 modulo 3 steps left without a negative index: from field 0, left gives 2 and
          // right gives 1; from field 2, right gives 0.
          MarkField(Field, Action == KEY_ACTION_LEFT ? (Field + 2) % DATE_TIME_FIELDS : (Field + 1) % DATE_TIME_FIELDS);
        } else {
          StepField(Field, Action == KEY_ACTION_UP);
        }
      } else if (Focused == SetWindow && CancelWindow != nullptr) {
        SetFocus(GetApplication(), CancelWindow);
      } else if (Focused == CancelWindow && SetWindow != nullptr) {
        SetFocus(GetApplication(), SetWindow);
      } else if (Across) {
        SetFocus(GetApplication(), Focused);
      }
      return TRUE;
    }
    case KEY_ACTION_ENTER: {
      // Builds the same commit event the Set button sends, so key and button share one commit
      // path.
      ITEM_EVENT Event[2] = {DATE_TIME_EVENT_COMMIT, 0};
      CommitEditor(Event, 0);
      return TRUE;
    }
    case KEY_ACTION_ESC:
      EndEditing();
      return TRUE;
    default:
      return FALSE;
  }
}

//
// Opening and closing.
//
namespace {

// Shows or hides all parts of the pop-up in one call. Buttons take the item state itself, while
// plain windows only know visible or not, so any state other than hidden shows them.
VOID ShowPopupParts(CDateTimeEditor *Editor, ITEM_STATE State) {
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    if (Editor->UpButtons[Field] != nullptr) Editor->UpButtons[Field]->SetItemState(State);
    if (Editor->DownButtons[Field] != nullptr) Editor->DownButtons[Field]->SetItemState(State);
  }
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) {
    if (CWindow *Own = Editor->FieldWindow(Field)) Own->SetVisible(State != ITEM_STATE_HIDDEN);
  }
  if (Editor->SetButton != nullptr) Editor->SetButton->SetItemState(State);
  if (Editor->CancelButton != nullptr) Editor->CancelButton->SetItemState(State);
  if (Editor->PopupWindow != nullptr) Editor->PopupWindow->SetVisible(State != ITEM_STATE_HIDDEN);
}

VOID LabelButton(CButton *Button, CHAR16 **Label, const CHAR16 *Text, INT32 X) {
  CHAR16 *Fresh = CopyText(Text);
  // If the copy fails, the label that is already stored is kept and handed to the button again.
  if (Fresh != nullptr) {
    FreePoolAndClear(Label);
    *Label = Fresh;
  }
  if (Button == nullptr) return;
  if (CWindow *Own = Button->LabelWindow()) {
    Own->SetX(X);
    Own->SetVerticalAlign(WINDOW_ALIGN_CENTRE);
    Own->SetFitToContent(1);
  }
  SetButtonText(Button, *Label);
}

// Shows the parts, loads the three working values and formats them, then puts the field windows
// into the focus list and focuses the first. The steps change only these working values, so the
// bound value stays untouched until a commit.
VOID OpenEditorPopup(CDateTimeEditor *Editor, UINT32 First, UINT32 Second, UINT32 Third) {
  ShowPopupParts(Editor, ITEM_STATE_NORMAL);
  Editor->FieldValues[0] = First;
  Editor->FieldValues[1] = Second;
  Editor->FieldValues[2] = Third;
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) Editor->FormatField(Field);
  LabelButton(Editor->SetButton, &Editor->SetLabel, u"Set", 30);
  LabelButton(Editor->CancelButton, &Editor->CancelLabel, u"Cancel", 15);
  // Kept in a member because closing has to remove the same windows from the focus list that were
  // inserted here.
  for (INT32 Field = 0; Field < DATE_TIME_FIELDS; Field++) Editor->FieldWindows[Field] = Editor->FieldWindow(Field);
  Editor->InsertIntoFocusList(Editor->Window, Editor->FieldWindows, DATE_TIME_FIELDS);
  UINT32 Focused = Editor->TextColors[ITEM_VISUAL_FOCUSED];
  UINT32 Normal = Editor->TextColors[ITEM_VISUAL_NORMAL];
  if (CWindow *Own = Editor->FieldWindow(0)) {
    Own->SetShadow(1);
    // A colour of 0 means none was set, so the field keeps its present colour.
    if (Focused != 0) Own->SetColor(Focused);
  }
  for (INT32 Field = 1; Field < DATE_TIME_FIELDS; Field++) {
    CWindow *Own = Editor->FieldWindow(Field);
    if (Own != nullptr) {
      Own->SetShadow(0);
      if (Normal != 0) Own->SetColor(Normal);
    }
  }
  SetFocus(GetApplication(), Editor->FieldWindow(0));
}

// Ends an edit by the Set or Cancel button: event code 9 reports (Report), 13 only closes, any
// other code does nothing at all.
VOID FinishEdit(CDateTimeEditor *Editor, ITEM_EVENT *Event, VOID *Reported, INTN Argument) {
  if (Editor->EventCallback != nullptr) {
    Editor->EventCallback(Editor->UserData, Event, Reported, Argument);
  }
}

}  // namespace

VOID OpenDateEditor(CDateEditor *Editor) {
  if (Editor == nullptr || Editor->BoundValue == nullptr) return;
  const DATE_TIME_VALUE *Value = ValueOf(Editor);
  // The order of the arguments fixes the field indexes: 0 day, 1 month, 2 year. CommitDateEditor
  // and StepField depend on the same order.
  OpenEditorPopup(Editor, Value->Day, Value->Month, Value->Year);
}

VOID OpenTimeEditor(CTimeEditor *Editor) {
  if (Editor == nullptr || Editor->BoundValue == nullptr) return;
  const DATE_TIME_VALUE *Value = ValueOf(Editor);
  // Fields 0, 1 and 2 are hour, minute and second, as CommitTimeEditor expects them.
  OpenEditorPopup(Editor, Value->Hour, Value->Minute, Value->Second);
}

VOID CloseDateTimeEditor(CDateTimeEditor *Editor) {
  if (Editor == nullptr) return;
  ShowPopupParts(Editor, ITEM_STATE_HIDDEN);
  // The focus returns to the editor's own window before the field windows leave the focus list, so
  // it doesn't rest on a window that is being removed.
  SetFocus(GetApplication(), Editor->Window);
  Editor->RemoveFromFocusList(Editor->Window, Editor->FieldWindows, DATE_TIME_FIELDS);
}

VOID CDateEditor::OpenEditor() { OpenDateEditor(this); }
VOID CTimeEditor::OpenEditor() { OpenTimeEditor(this); }

VOID CDateEditor::CommitEditor(ITEM_EVENT *Event, INTN Argument) { (VOID) CommitDateEditor(this, Event, nullptr, Argument); }
VOID CTimeEditor::CommitEditor(ITEM_EVENT *Event, INTN Argument) { (VOID) CommitTimeEditor(this, Event, nullptr, Argument); }

// Used both as the Set button's callback and by the Enter key. A commit event writes the fields to
// the bound value, reports it and ends the edit; a cancel event only ends the edit; other events
// are ignored.
UINTN CommitDateEditor(VOID *EditorPointer, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Editor = static_cast<CDateTimeEditor *>(EditorPointer);
  if (Editor == nullptr || Event == nullptr) return 0;
  if (Event[0] == DATE_TIME_EVENT_COMMIT) {
    DATE_TIME_VALUE *Value = ValueOf(Editor);
    if (Value != nullptr) {
      UINT32 Day = Editor->FieldValues[0];
      UINT32 Month = Editor->FieldValues[1];
      UINT32 Year = Editor->FieldValues[2];
      // A day the month lacks (31 February after a month step) is brought back into the month.
      UINT32 Last = LastDayOfMonth(Month, Year);
      // Stepping the month or year leaves the day alone, so the day is checked here, where all
      // three are final: 31 with month 2 of 2023 is stored as 28. A month without a known length
      // skips the limits.
      if (Last != 0 && Day > Last) Day = Last;
      if (Last != 0 && Day == 0) Day = 1;
      Value->Day = static_cast<UINT8>(Day);
      Value->Month = static_cast<UINT8>(Month);
      Value->Year = static_cast<UINT16>(Year);
    }
    // The report comes after the write, so the callback sees the new value, and before EndEditing,
    // so it arrives ahead of the report that the edit has ended.
    FinishEdit(Editor, Event, Value, Argument);
  } else if (Event[0] != DATE_TIME_EVENT_CANCEL) {
    return 0;
  }
  Editor->EndEditing();
  return 0;
}

// Works like the date commit, but needs no check across fields because the ranges of hour, minute
// and second don't depend on each other. The date part of the bound value is left alone.
UINTN CommitTimeEditor(VOID *EditorPointer, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Editor = static_cast<CDateTimeEditor *>(EditorPointer);
  if (Editor == nullptr || Event == nullptr) return 0;
  if (Event[0] == DATE_TIME_EVENT_COMMIT) {
    DATE_TIME_VALUE *Value = ValueOf(Editor);
    if (Value != nullptr) {
      Value->Hour = static_cast<UINT8>(Editor->FieldValues[0]);
      Value->Minute = static_cast<UINT8>(Editor->FieldValues[1]);
      Value->Second = static_cast<UINT8>(Editor->FieldValues[2]);
    }
    FinishEdit(Editor, Event, Value, Argument);
  } else if (Event[0] != DATE_TIME_EVENT_CANCEL) {
    return 0;
  }
  Editor->EndEditing();
  return 0;
}

UINTN CancelDateTimeEditor(VOID *EditorPointer, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Editor = static_cast<CDateTimeEditor *>(EditorPointer);
  if (Editor == nullptr || Event == nullptr) return 0;
  if (Event[0] == DATE_TIME_EVENT_COMMIT) {
    // The callback gets the event with a null detail. Nothing has to be restored, because the
    // steps never wrote to the bound value.
    FinishEdit(Editor, Event, nullptr, Argument);
  } else if (Event[0] != DATE_TIME_EVENT_CANCEL) {
    return 0;
  }
  Editor->EndEditing();
  return 0;
}

//
// Field steps.
//
namespace {

// The day needs its own step because its upper limit depends on the month and year shown: in
// February 2024, 29 goes up to 1 and 1 goes down to 29.
VOID StepDay(CDateEditor *Editor, BOOLEAN Up) {
  UINT32 &Day = Editor->FieldValues[0];
  UINT32 Last = LastDayOfMonth(Editor->FieldValues[1], Editor->FieldValues[2]);
  if (Last == 0) {
    // Without a month the day only moves by 1 (and not below 0).
    Day = Up ? Day + 1 : (Day == 0 ? 0 : Day - 1);
  } else if (Up) {
    // Compares with >= because the day may lie past the end after a month step: 31 in a 30-day
    // month goes up to 1.
    Day = Day >= Last ? 1 : Day + 1;
  } else {
    Day = Day <= 1 ? Last : Day - 1;
  }
  Editor->FormatField(0);
}

// Steps one field between fixed limits and redraws its text. Other fields aren't adjusted, so a
// month step can leave a day that the month lacks until the day is stepped or the date committed.
VOID StepIn(CDateTimeEditor *Editor, INT32 Field, BOOLEAN Up, UINT32 Low, UINT32 High) {
  if (Editor == nullptr) return;
  Editor->FieldValues[Field] = StepValue(Editor->FieldValues[Field], Up, Low, High);
  Editor->FormatField(Field);
}

}  // namespace

VOID IncrementDay(CDateEditor *Editor) {
  if (Editor != nullptr) StepDay(Editor, TRUE);
}
VOID DecrementDay(CDateEditor *Editor) {
  if (Editor != nullptr) StepDay(Editor, FALSE);
}
// Field 1 is the month, with December and January next to each other: 12 goes up to 1 and 1 goes
// down to 12.
VOID IncrementMonth(CDateEditor *Editor) { StepIn(Editor, 1, TRUE, 1, 12); }
VOID DecrementMonth(CDateEditor *Editor) { StepIn(Editor, 1, FALSE, 1, 12); }
VOID IncrementYear(CDateEditor *Editor) { StepIn(Editor, 2, TRUE, DATE_EDITOR_YEAR_FIRST, DATE_EDITOR_YEAR_LAST); }
VOID DecrementYear(CDateEditor *Editor) { StepIn(Editor, 2, FALSE, DATE_EDITOR_YEAR_FIRST, DATE_EDITOR_YEAR_LAST); }
// Time fields wrap without a carry: a minute going from 59 to 0 leaves the hour as it is.
VOID IncrementHour(CTimeEditor *Editor) { StepIn(Editor, 0, TRUE, 0, 23); }
VOID DecrementHour(CTimeEditor *Editor) { StepIn(Editor, 0, FALSE, 0, 23); }
VOID IncrementMinute(CTimeEditor *Editor) { StepIn(Editor, 1, TRUE, 0, 59); }
VOID DecrementMinute(CTimeEditor *Editor) { StepIn(Editor, 1, FALSE, 0, 59); }
VOID IncrementSecond(CTimeEditor *Editor) { StepIn(Editor, 2, TRUE, 0, 59); }
VOID DecrementSecond(CTimeEditor *Editor) { StepIn(Editor, 2, FALSE, 0, 59); }

// Arrow buttons and the up and down keys both end here, and the virtual call gives the field index
// its date meaning. An index outside 0 to 2 does nothing.
VOID CDateEditor::StepField(INT32 Field, BOOLEAN Up) {
  switch (Field) {
    case 0:
      Up ? IncrementDay(this) : DecrementDay(this);
      break;
    case 1:
      Up ? IncrementMonth(this) : DecrementMonth(this);
      break;
    case 2:
      Up ? IncrementYear(this) : DecrementYear(this);
      break;
    default:
      break;
  }
}

// The time counterpart, which maps fields 0, 1 and 2 to hour, minute and second and ignores any
// other index.
VOID CTimeEditor::StepField(INT32 Field, BOOLEAN Up) {
  switch (Field) {
    case 0:
      Up ? IncrementHour(this) : DecrementHour(this);
      break;
    case 1:
      Up ? IncrementMinute(this) : DecrementMinute(this);
      break;
    case 2:
      Up ? IncrementSecond(this) : DecrementSecond(this);
      break;
    default:
      break;
  }
}
