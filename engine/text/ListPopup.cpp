// The list popup class: a popup list with a scroll bar, in option mode (the options of a one-of
// or ordered-list question) or item mode (the items of the post menu).
#include "engine/HiiStrings.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/TextModeState.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// Starting contents of gListPopupMethods. Create, Destroy, Initialize, Draw and HandleAction are
// the list's own; the callback, position, dimension and attribute slots go to shared control
// functions, so those calls run no list code.
const LIST_POPUP_METHODS kListPopupMethods = {
    {{ListPopupCreate, ListPopupDestroy, ListPopupInitialize, ListPopupDraw, ListPopupHandleAction,
      ControlForwardSetCallback},
     SetFocusFlag,
     ControlForwardSetPosition,
     ControlForwardSetDimensions,
     ControlForwardSetAttributes,
     GetControlHeightReturnUnsupported},
    ListPopupSetItems,
};

// ListPopupSetItems sets LegendFlag. While it is zero the entries come from Options, otherwise
// from Items.
BOOLEAN ItemMode(const LIST_POPUP_OBJECT *Popup) { return Popup->Popup.LegendFlag != 0; }

// Hidden entries sit at the end of the array: with ItemCount 10 and HiddenCount 2, indexes 0 to 7
// are drawn and can be moved to, while 8 and 9 answer only to their hot keys. The comparison keeps
// the subtraction from wrapping.
UINT16 ListedCount(const LIST_POPUP_OBJECT *Popup) {
  return Popup->ItemCount > Popup->HiddenCount ? static_cast<UINT16>(Popup->ItemCount - Popup->HiddenCount) : 0;
}

// The text of an entry (a new string), or null.
CHAR16 *EntryText(const LIST_POPUP_OBJECT *Popup, UINT16 Index) {
  if (ItemMode(Popup)) {
    // A string id of 0 marks a separator, which has no text; ListPopupDraw draws a line for it.
    if (Popup->Items == nullptr || Index >= Popup->ItemCount || Popup->Items[Index].ItemStringId == 0) {
      return nullptr;
    }
    return GetHiiString(Popup->HiiHandle, Popup->Items[Index].ItemStringId, nullptr);
  }
  if (Popup->Options == nullptr || Index >= Popup->ItemCount || Popup->Options[Index] == nullptr) {
    return nullptr;
  }
  // A copy is handed out so that both modes give the caller a string to free, and ListPopupDraw
  // can cut it in place without shortening the stored option.
  return DuplicateString(Popup->Options[Index]);
}

BOOLEAN IsGrayed(const LIST_POPUP_OBJECT *Popup, UINT16 Index) {
  return ItemMode(Popup) && Popup->Items != nullptr && Index < Popup->ItemCount &&
         Popup->Items[Index].Attribute == POST_MENU_ITEM_GRAYED;
}

// The option texts of a question, from its option list (visible options only, the checkbox's
// two included).
UINT16 ReadOptions(LIST_POPUP_OBJECT *Popup, const CONTROL_INFO *Control) {
  // The handle is passed by address and may come back changed, so the value after the call is the
  // one stored and used to read the strings.
  EFI_HII_HANDLE Handle = Popup->HiiHandle;
  UINT16 *Ids = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(GetQuestionOptions(Control, &Handle, &Ids, nullptr, &Count, nullptr, nullptr)) || Count == 0) {
    FreePoolAndClear(&Ids);
    return 0;
  }
  // ItemCount has 16 bits. Without this limit a count of 0x10000 would become 0 in the cast at the
  // end.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  Popup->HiiHandle = Handle;
  Popup->Options = static_cast<CHAR16 **>(AllocateZeroPool(Count * sizeof(CHAR16 *)));
  if (Popup->Options == nullptr) {
    FreePoolAndClear(&Ids);
    return 0;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // A string that cannot be read leaves a null slot. The indexes of the other options stay the
    // same, and ListPopupDraw leaves that row without text.
    Popup->Options[Index] = GetHiiString(Handle, Ids[Index], nullptr);
  }
  FreePoolAndClear(&Ids);
  return static_cast<UINT16>(Count);
}

VOID FreeOptions(LIST_POPUP_OBJECT *Popup) {
  if (Popup->Options != nullptr) {
    for (UINTN Index = 0; Index < Popup->ItemCount; Index++) {
      FreePoolAndClear(&Popup->Options[Index]);
    }
    FreePoolAndClear(&Popup->Options);
  }
}

// The callback gets the popup and a pointer to the chosen index, or null for Esc.
// ListPopupHandleAction does not touch the popup again after this call.
VOID CallBack(LIST_POPUP_OBJECT *Popup, UINT16 *Index) {
  BASE_OBJECT *Base = &Popup->Popup.Control.Base;
  if (Base->Callback != nullptr) {
    Base->Callback(Base->CallbackContext, Popup, Index);
  }
}

// Moves the current entry by one (Step +1 or -1), wrapping; in item mode entries that cannot be
// selected are passed over. Nothing moves when no entry can be selected.
VOID Move(LIST_POPUP_OBJECT *Popup, INTN Step) {
  UINT16 Listed = ListedCount(Popup);
  if (Listed == 0) {
    return;
  }
  // The index is signed so that stepping up from 0 gives -1, which the test below turns into the
  // last entry. With 5 entries, stepping down from 4 gives 5 and so 0.
  INTN Index = Popup->Current;
  // One lap at most. If the current entry is the only selectable one, the last try lands on it
  // again; if none is, the loop ends with Current unchanged.
  for (UINT16 Tries = 0; Tries < Listed; Tries++) {
    Index += Step;
    if (Index < 0) {
      Index = Listed - 1;
    } else if (Index >= Listed) {
      Index = 0;
    }
    if (!ItemMode(Popup) || IsSelectableListItem(Popup, static_cast<UINT16>(Index))) {
      Popup->Current = static_cast<UINT16>(Index);
      return;
    }
  }
}

}  // namespace

// The writable table whose address ListPopupCreate passes on. A slot changed here stays changed
// until ResetListPopupMethods copies the constant table back.
LIST_POPUP_METHODS gListPopupMethods = kListPopupMethods;

VOID ResetListPopupMethods(VOID) { gListPopupMethods = kListPopupMethods; }

BOOLEAN IsSelectableListItem(const LIST_POPUP_OBJECT *Popup, UINT16 Index) {
  // This test rejects hidden items and also guards the array access below: an empty menu has a
  // null Items pointer but also a listed count of 0.
  if (Index >= ListedCount(Popup)) {
    return FALSE;
  }
  if (!ItemMode(Popup)) {
    return TRUE;
  }
  const POST_MENU_ITEM &Item = Popup->Items[Index];
  // Separators fail on the id. The attribute must be exactly the normal one, so grayed items fail
  // as well.
  return Item.ItemStringId != 0 && Item.Attribute == POST_MENU_ITEM_NORMAL;
}

EFI_STATUS EFIAPI ListPopupCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(LIST_POPUP_OBJECT), gPopupWindowMethods.Base.Create, &gListPopupMethods);
}

// Takes the popup off the screen and, if FreeObject is set, releases its memory. With FALSE the
// options, the items and their counts stay in the object.
EFI_STATUS EFIAPI ListPopupDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  (VOID) gPopupWindowMethods.Base.Destroy(Object, FALSE);  // Always success; it frees title and legend.
  // The pointer is cleared after the restore, so a second Destroy does not put the same screen
  // back again.
  if (Popup->SavedScreen != nullptr) {
    RestoreScreenBuffer(Popup->SavedScreen);
    Popup->SavedScreen = nullptr;
  }
  if (FreeObject) {
    FreeOptions(Popup);
    FreePoolAndClear(&Popup->Items);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

// Replaces the title and widens the popup if the title needs it. HiiHandle must be set before the
// call, and Width must already hold the width of the entries. An id of 0xFFFF leaves the popup
// without a title.
VOID SetListPopupTitle(LIST_POPUP_OBJECT *Popup, EFI_STRING_ID TitleId) {
  FreePoolAndClear(&Popup->Popup.Title);
  if (TitleId == 0xFFFF) {
    return;
  }
  Popup->Popup.Title = GetHiiString(Popup->HiiHandle, TitleId, nullptr);
  if (Popup->Popup.Title == nullptr) {
    return;
  }
  UINTN Room = gMaxColumns > 9 ? gMaxColumns - 9 : 0;
  // The cut counts characters, not columns, so the length is tested too; that keeps the write
  // inside the string. On 80 columns Room is 71, and a title of 75 narrow characters is cut to 71.
  if (GetStringColumnWidth(Popup->Popup.Title) + 3 > Room && StrLen(Popup->Popup.Title) > Room) {
    Popup->Popup.Title[Room] = 0;
  }
  UINTN Wanted = GetStringColumnWidth(Popup->Popup.Title) + 7;
  // The width only grows here: a title of 20 columns asks for 27, and a list already 30 wide stays
  // at 30.
  if (Popup->Popup.Control.Width < Wanted) {
    Popup->Popup.Control.Width = static_cast<UINT16>(Wanted);
  }
}

// The last layout step of both ListPopupInitialize and ListPopupSetItems. It expects Width to be
// the content width and Height the entry count plus 2, and it adds to Width, so both must be
// computed afresh before each call.
VOID FinishListPopupLayout(LIST_POPUP_OBJECT *Popup) {
  CONTROL_OBJECT *Control = &Popup->Popup.Control;
  Control->Width = static_cast<UINT16>(Control->Width + 4);
  Popup->Current = 0;
  Popup->FirstShown = 0;
  // On 25 rows the limit is 15. Twenty entries ask for 22 rows and get 15, with entries 0 to 12
  // shown and one more column for the scroll bar. Five entries keep Height 7 and show 0 to 4.
  UINTN Limit = gMaxRows > 10 ? gMaxRows - 10 : 3;
  if (Control->Height > Limit) {
    Control->Height = static_cast<UINT16>(Limit);
    Control->Width = static_cast<UINT16>(Control->Width + 1);
    Popup->LastShown = static_cast<UINT16>(gMaxRows > 13 ? gMaxRows - 13 : 0);
  } else {
    Popup->LastShown = static_cast<UINT16>(Control->Height >= 3 ? Control->Height - 3 : 0);
  }
  UINT8 Colors[15];
  GetTextColors(Colors);
  Control->Foreground = Colors[13];
  Control->Background = Colors[14];
  Popup->Popup.BoxFlag = 1;
  // ListPopupSetItems can follow ListPopupInitialize, so this can run twice. The first copy is
  // kept; a second one would overwrite the pointer to it.
  if (Popup->SavedScreen == nullptr) {
    Popup->SavedScreen = SaveScreenBuffer();
  }
}

EFI_STATUS EFIAPI ListPopupInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  Info->HelpStringId = TextOpcodeHelpId(Info->Opcode);
  Popup->HiiHandle = TextControlHiiHandle(Info);
  Popup->HiddenCount = 0;
  // FreeOptions loops up to ItemCount, so it must run before the next line replaces that count.
  FreeOptions(Popup);
  // A question whose options cannot be read gives a count of 0. The popup is then an empty box of
  // height 2, and the call still succeeds.
  Popup->ItemCount = ReadOptions(Popup, Info);
  UINTN Widest = 0;
  for (UINT16 Index = 0; Index < Popup->ItemCount; Index++) {
    UINTN Columns = GetStringColumnWidth(Popup->Options[Index]);
    Widest = Columns > Widest ? Columns : Widest;
  }
  UINTN Room = gMaxColumns > 6 ? gMaxColumns - 6 : 1;
  Popup->Popup.Control.Width = static_cast<UINT16>(Widest > Room ? Room : Widest);
  Popup->Popup.Control.Height = static_cast<UINT16>(Popup->ItemCount + 2);
  SetListPopupTitle(Popup, TextOpcodePromptId(Info->Opcode));
  FinishListPopupLayout(Popup);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPopupSetItems(VOID *Object, const LIST_POPUP_MENU *Menu) {
  if (Object == nullptr || Menu == nullptr || (Menu->ItemCount != 0 && Menu->Items == nullptr) ||
      Menu->HiddenCount > Menu->ItemCount) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Popup->Popup.Control;
  // Set before the entries are measured, because EntryText reads Items only when this flag is set.
  Popup->Popup.LegendFlag = 1;
  // Without a control record the popup keeps its present record and HII handle, and the string ids
  // of the menu are looked up with that handle.
  if (Menu->Control != nullptr) {
    CopyMem(Control->ControlData, Menu->Control, sizeof(CONTROL_INFO));
    Popup->HiiHandle = TextControlHiiHandle(ControlDataOf(Object));
  }
  FreePoolAndClear(&Popup->Items);
  if (Menu->ItemCount != 0) {
    // The popup takes its own copy, so the caller's array need not outlive the call.
    Popup->Items = static_cast<POST_MENU_ITEM *>(AllocateCopyPool(Menu->ItemCount * sizeof(POST_MENU_ITEM), Menu->Items));
    if (Popup->Items == nullptr) {
      // Both counts go to zero with the array, so that no later loop runs over a null Items
      // pointer.
      Popup->ItemCount = 0;
      Popup->HiddenCount = 0;
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Popup->ItemCount = Menu->ItemCount;
  Popup->HiddenCount = Menu->HiddenCount;
  UINT16 Listed = ListedCount(Popup);
  Control->Height = static_cast<UINT16>(Listed + 2);
  UINTN Widest = 0;
  for (UINT16 Index = 0; Index < Listed; Index++) {
    CHAR16 *Text = EntryText(Popup, Index);
    UINTN Columns = GetStringColumnWidth(Text);
    Widest = Columns > Widest ? Columns : Widest;
    FreePoolAndClear(&Text);
  }
  UINTN Room = gMaxColumns > 6 ? gMaxColumns - 6 : 1;
  Control->Width = static_cast<UINT16>(Widest > Room ? Room : Widest);
  // An id of 0 keeps the present title, unlike 0xFFFF, which removes it. The legend below differs:
  // an id of 0 there removes the old one.
  if (Menu->TitleStringId != 0) {
    SetListPopupTitle(Popup, Menu->TitleStringId);
  }
  FreePoolAndClear(&Popup->Popup.Legend);
  if (Menu->LegendStringId != 0) {
    Popup->Popup.Legend = GetHiiString(Popup->HiiHandle, Menu->LegendStringId, nullptr);
    if (Popup->Popup.Legend != nullptr) {
      // The widest line of the legend, plus 4, widens the popup.
      UINTN WidestLine = 0;
      CHAR16 *Line = Popup->Popup.Legend;
      // Each line is ended with a zero for measuring and then gets its character back. CR LF
      // counts as two ends with an empty line between, which cannot raise the maximum:
      // "Enter\r\nEsc" measures 5, 0 and 3.
      for (CHAR16 *At = Line;; At++) {
        if (*At == 0 || *At == u'\r' || *At == u'\n') {
          CHAR16 Saved = *At;
          *At = 0;
          UINTN Columns = GetStringColumnWidth(Line);
          WidestLine = Columns > WidestLine ? Columns : WidestLine;
          *At = Saved;
          if (Saved == 0) {
            break;
          }
          Line = At + 1;
        }
      }
      if (Control->Width < WidestLine + 4) {
        Control->Width = static_cast<UINT16>(WidestLine + 4);
      }
    }
  }
  FinishListPopupLayout(Popup);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPopupDraw(VOID *Object) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Popup->Popup.Control;
  UINTN Column = Control->Column;
  UINTN Row = Control->Row;
  UINTN Width = Control->Width;
  UINTN Height = Control->Height;
  UINT16 Listed = ListedCount(Popup);
  UINT8 Attribute = static_cast<UINT8>(Control->Foreground | Control->Background);
  // The limit matches FinishListPopupLayout: on 25 rows, 13 entries fit in the largest box of 15
  // rows, and the 14th brings the scroll bar.
  Popup->ScrollBar = Listed > (gMaxRows > 12 ? gMaxRows - 12 : 0) ? 1 : 0;
  if (Popup->ScrollBar && Height >= 3) {
    UINTN Span = Height - 3;
    UINTN Current = Popup->Current;
    // Key handling changes only Current, and the shown range catches up here. An entry above the
    // range becomes its first row.
    if (Current < Popup->FirstShown) {
      Popup->FirstShown = static_cast<UINT16>(Current);
      Popup->LastShown = static_cast<UINT16>(Current + Span);
    } else if (Current > Popup->LastShown) {
      // One step below the range, or close to the end, makes Current the last row; a longer jump
      // makes it the first. With 30 entries and Span 12, going from range 0-12 to entry 13 shows
      // 1-13, and to entry 17 shows 17-29.
      if (Current == static_cast<UINTN>(Popup->LastShown) + 1 || Current + Span > static_cast<UINTN>(Listed) - 1) {
        UINTN Last = Current >= static_cast<UINTN>(Listed) - 1 ? static_cast<UINTN>(Listed) - 1 : Current;
        Popup->LastShown = static_cast<UINT16>(Last);
        Popup->FirstShown = static_cast<UINT16>(Last >= Span ? Last - Span : 0);
      } else {
        Popup->FirstShown = static_cast<UINT16>(Current);
        Popup->LastShown = static_cast<UINT16>(Current + Span);
      }
    }
    UINTN BarColumn = Column + Width - 2;
    DrawStringAt(BarColumn, Row + 1, u"\x25B2", Attribute);
    DrawStringAt(BarColumn, Row + Height - 2, u"\x25BC", Attribute);
    // Multiplying before dividing keeps the fraction. With Height 15, 30 entries and range 0-12
    // the thumb covers Row + 2 to Row + 7. Listed cannot be 0 here, since the scroll bar needs
    // more entries than the limit.
    UINTN ThumbFirst = Row + 2 + (Height - 2) * Popup->FirstShown / Listed;
    UINTN ThumbLast = Row + 2 + (Height - 2) * Popup->LastShown / Listed;
    for (UINTN Y = Row + 2; Y + 2 < Row + Height; Y++) {
      DrawStringAt(BarColumn, Y, (Y >= ThumbFirst && Y <= ThumbLast) ? u"\x2588" : u"\x2591", Attribute);
    }
  }
  UINTN Room = Width > (Popup->ScrollBar ? 5u : 4u) ? Width - (Popup->ScrollBar ? 5 : 4) : 0;
  // LastShown can lie past the end, as in an empty list, where it is 0; the second test stops the
  // loop there.
  for (UINTN Index = Popup->FirstShown; Index <= Popup->LastShown && Index < Listed; Index++) {
    UINTN Y = Row + 1 + (Index - Popup->FirstShown);
    if (ItemMode(Popup) && Popup->Items[Index].ItemStringId == 0) {
      if (Popup->Popup.BoxFlag && Width >= 2) {
        // With a scroll bar the line ends just before the bar's column and gets no right-hand
        // junction, so the bar is not overwritten.
        UINTN Length = Popup->ScrollBar ? Width - 2 : Width;
        auto *Line = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
        if (Line != nullptr) {
          for (UINTN X = 0; X < Length; X++) {
            Line[X] = 0x2500;
          }
          Line[0] = 0x251C;
          if (!Popup->ScrollBar) {
            Line[Length - 1] = 0x2524;
          }
          Line[Length] = 0;
          DrawStringAt(Column, Y, Line, 0);
          FreePool(Line);
        }
      }
      continue;
    }
    CHAR16 *Text = EntryText(Popup, static_cast<UINT16>(Index));
    if (Text == nullptr) {
      continue;
    }
    Text[FitStringToWidth(Text, Room)] = 0;
    BOOLEAN Grayed = IsGrayed(Popup, static_cast<UINT16>(Index));
    UINT8 EntryAttribute = Attribute;
    // The current entry gets 0x0F without the popup's background. A grayed entry keeps its gray
    // text on that background even when it is current.
    if (Index == Popup->Current) {
      EntryAttribute = Grayed ? static_cast<UINT8>(Control->Background | 0x07) : 0x0F;
    } else if (Grayed) {
      EntryAttribute = static_cast<UINT8>(Control->Background | 0x07);
    }
    DrawStringAt(Column + 2, Y, Text, EntryAttribute);
    FreePool(Text);
  }
  MarkScreenRowsDirty(Row >= 2 ? Row - 2 : 0, Row + Height + 3);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPopupHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || Action->Kind != ACTION_KIND_KEY) {
    return EFI_UNSUPPORTED;
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  UINT16 Listed = ListedCount(Popup);
  // One less than the number of visible entries, so a page step keeps one of them in view: Height
  // 15 shows 13 entries and moves by 12.
  UINTN Page = Popup->Popup.Control.Height > 3 ? Popup->Popup.Control.Height - 3 : 1;
  switch (ActionToKeyAction(Action)) {
    case KEY_ACTION_UP:
      Move(Popup, -1);
      break;
    case KEY_ACTION_DOWN:
      Move(Popup, 1);
      break;
    case KEY_ACTION_PAGE_UP:
      // Paging works in option mode only. It does not check the entry it lands on, as Move does
      // for items.
      if (!ItemMode(Popup)) {
        Popup->Current = static_cast<UINT16>(Popup->Current > Page ? Popup->Current - Page : 0);
      }
      break;
    case KEY_ACTION_PAGE_DOWN:
      // With an empty list, Listed - 1 would be cast to 0xFFFF.
      if (!ItemMode(Popup) && Listed != 0) {
        UINTN Next = Popup->Current + Page;
        Popup->Current = static_cast<UINT16>(Next >= Listed ? Listed - 1 : Next);
      }
      break;
    case KEY_ACTION_ENTER:
      CallBack(Popup, &Popup->Current);
      break;
    case KEY_ACTION_ESC:
      CallBack(Popup, nullptr);
      break;
    default:
      if (ItemMode(Popup) && Popup->ItemCount != 0) {
        const KEY_RECORD *Key = ActionKey(Action);
        // The search starts at the current item and wraps over ItemCount, not Listed, so hidden
        // items are found too. With 10 items and Current 7 the order is 7, 8, 9, 0 and on; the
        // first match wins if two items share a key.
        for (UINT16 Step = 0; Step < Popup->ItemCount; Step++) {
          UINT16 Index = static_cast<UINT16>((Popup->Current + Step) % Popup->ItemCount);
          const POST_MENU_ITEM &Item = Popup->Items[Index];
          if (Item.Attribute == POST_MENU_ITEM_GRAYED || Item.Attribute == POST_MENU_ITEM_HIDDEN_EXIT) {
            continue;
          }
          if (Item.HotKeyScanCode != Key->ScanCode || Item.HotKeyUnicodeChar != Key->UnicodeChar ||
              !MatchShiftState(Key->ShiftState, Item.HotKeyShiftState)) {
            continue;
          }
          if (Index < Listed) {
            Popup->Current = Index;
            CallBack(Popup, &Popup->Current);
          } else {
            // A hidden item must not become Current, which ListPopupDraw highlights and scrolls
            // to. The callback gets a local copy of the index, valid only during the call.
            UINT16 Hidden = Index;
            CallBack(Popup, &Hidden);
          }
          break;
        }
      }
      break;
  }
  return EFI_SUCCESS;
}
