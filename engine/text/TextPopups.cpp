// The text back ends of the post-manager services and the engine's confirmation boxes.
#include "engine/text/TextPopups.h"

#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/TextModeState.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Shows text-mode popups on the engine's controls: message boxes, a progress box, a timed info
// box, a post menu and a multi-field entry box. Message boxes, the menu and the entry box are
// modal loops that clear the last action, draw, fetch an action and pass it to the control until a
// choice or key ends them; the info and progress boxes return with the box still on screen.
// Selection callbacks and the entry loop report through file-level variables, so each loop resets
// its variable before waiting on it. Box texts travel as string ids in static records, so every
// text must be written before its box is initialized.
MESSAGE_BOX_OBJECT *gInfoBox = nullptr;
// The caller's own array, not a copy. SyncPostMenuItems compares the popup's entries with it, so
// it has to stay valid while the menu is up.
POST_MENU_ITEM *gPostMenuItems = nullptr;
// MESSAGE_BOX_NO_CHOICE keeps the entry loop running; 0 means the texts were accepted and 1 means
// Esc.
UINT8 gTextEntryResult = MESSAGE_BOX_NO_CHOICE;
// Offset of a field's opening bracket from the popup's left edge. ShowTextEntryBox computes it and
// RunTextEntryLoop adds the frame's column once the popup is placed.
UINTN gTextEntryFieldColumn = 0;
UINT8 gMessageBoxExChoice = MESSAGE_BOX_NO_CHOICE;
UINT8 gEngineMessageBoxChoice = MESSAGE_BOX_NO_CHOICE;

namespace {

// Used as the handle of the box texts, and by the post menu in place of a null package handle.
constexpr UINT64 kEngineHandle = ~static_cast<UINT64>(0);
// Only at this post status does a pointer action outside the post menu count as Esc.
constexpr UINT32 kPostStatusGuiSetup = 5;
constexpr UINT64 kSecond = 10000000;  // 100 ns units.
// Sizes the title opcode and is also stored in its length byte, so the two cannot differ.
constexpr UINTN kSubtitleLength = 7;
// Must cover byte 14, where ShowTextEntryBox stores a field's maximum length.
constexpr UINTN kStringOpcodeLength = 16;

// The text records of the back ends; their string ids are made on first use and reused.
MESSAGE_BOX_TEXT sMessageBoxText = {0, 0, 0, kEngineHandle, 0, 0, 0};
MESSAGE_BOX_TEXT sMessageBoxExText = {0, 0, 0, kEngineHandle, 0, 0, 0};
MESSAGE_BOX_TEXT sInfoBoxText = {0, 0, 0, kEngineHandle, 0, 0, 0};
// Unlike the other records this one has fixed string ids, and opening a progress box overwrites
// the strings behind them.
MESSAGE_BOX_TEXT sProgressBoxText = {0, STRING_ID_PROGRESS_TITLE, 0, kEngineHandle, STRING_ID_PROGRESS_TEXT, 0, 0};
// The one string a progress box's updated texts are written to.
EFI_STRING_ID sProgressUpdateTextId = 0;
// The choice records the message boxes write into.
MESSAGE_BOX_RESULT sEngineChoiceRecord = {3, 0};
MESSAGE_BOX_RESULT sExChoiceRecord = {3, 0};
// The caller's item count of the menu being shown.
UINT16 sPostMenuItemCount = 0;

// The synthetic control record of a popup over a text record.
CONTROL_INFO SyntheticRecord(const VOID *Opcode, UINT64 HiiHandle) {
  // Fields not set here stay zero; the entry box fills in ControlType itself. Only the opcode's
  // address is stored, so the bytes it points to must outlive every use of the record.
  CONTROL_INFO Info = {};
  Info.HiiHandle = HiiHandle;
  Info.ControlFlags = CONTROL_FLAG_USABLE;
  Info.Opcode = static_cast<const UINT8 *>(Opcode);
  return Info;
}

// Writes the caller's title and text into the engine's package under the record's ids.
VOID WriteTexts(MESSAGE_BOX_TEXT *Record, const CHAR16 *Title, const CHAR16 *Text) {
  // A null string is written as an empty one, so text from an earlier box cannot show through. If
  // the write fails, the record keeps its earlier id.
  EFI_STRING_ID Id = SetStringAllLanguages(ENGINE_HII_HANDLE, Record->TitleStringId, Title != nullptr ? Title : u"");
  if (Id != INVALID_STRING_ID) {
    Record->TitleStringId = Id;
  }
  Id = SetStringAllLanguages(ENGINE_HII_HANDLE, Record->TextStringId, Text != nullptr ? Text : u"");
  if (Id != INVALID_STRING_ID) {
    Record->TextStringId = Id;
  }
}

// The cast is unchecked: pass only objects made by gMessageBoxMethods.
MESSAGE_BOX_METHODS *BoxMethods(VOID *Box) {
  return static_cast<MESSAGE_BOX_METHODS *>(static_cast<BASE_OBJECT *>(Box)->Methods);
}

VOID DestroyObject(VOID *Object) {
  // Null is accepted so that cleanup code can call this for objects that were never created.
  if (Object != nullptr) {
    (VOID) ControlMethodsOf(Object)->Base.Destroy(Object, TRUE);  // Always success.
  }
}

VOID EFIAPI OnEngineMessageBoxChoice(VOID *Context, VOID *Box, VOID *Record) {
  // Without a record there is no selection, so the choice stays unset and the loop goes on
  // waiting.
  if (Record != nullptr) {
    gEngineMessageBoxChoice = static_cast<UINT8>(static_cast<MESSAGE_BOX_RESULT *>(Record)->Selection);
  }
}

VOID EFIAPI OnMessageBoxExChoice(VOID *Context, VOID *Box, VOID *Record) {
  if (Record != nullptr) {
    gMessageBoxExChoice = static_cast<UINT8>(static_cast<MESSAGE_BOX_RESULT *>(Record)->Selection);
  }
}

VOID EFIAPI OnInfoBoxTimeout(EFI_EVENT Event, VOID *Context) {
  // ResetTextPopupState may already have removed the box; the handler then only closes its event.
  // Clearing the pointer keeps later calls from destroying the same box twice.
  if (gInfoBox != nullptr) {
    DestroyObject(gInfoBox);
    gInfoBox = nullptr;
  }
  (VOID) gBS->CloseEvent(Event);  // The one-shot timer is done.
}

// The action object of a box: the shared one, created for the box when there is none.
EFI_STATUS TakeActionObject(BOOLEAN *Created) {
  *Created = FALSE;
  // Created stays FALSE here, so a box opened while another one is running does not destroy the
  // action object the outer loop still uses.
  if (gActionObject != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gActionMethods.Create(&gActionObject);
  if (!EFI_ERROR(Status)) {
    *Created = TRUE;
  }
  // On failure Created is still FALSE, so there is nothing for the caller to release.
  return Status;
}

VOID ReleaseActionObject(BOOLEAN Created) {
  // Only the call that created the shared object destroys it. Pass the flag that TakeActionObject
  // set.
  if (Created && gActionObject != nullptr) {
    (VOID) gActionMethods.Destroy(gActionObject, TRUE);  // Always success.
    // A stale pointer would make the next TakeActionObject hand out a destroyed object.
    gActionObject = nullptr;
  }
}

BOOLEAN KeyMatches(const KEY_RECORD *Key, UINT16 ScanCode, CHAR16 Character, UINT32 ShiftState) {
  // Scan code and character must be equal, while the shift state is left to MatchShiftState, with
  // the pressed state first and the wanted one second.
  return Key->ScanCode == ScanCode && Key->UnicodeChar == Character && MatchShiftState(Key->ShiftState, ShiftState);
}

}  // namespace

//
// Message boxes.
//

UINT8 RunMessageBoxLoop(MESSAGE_BOX_OBJECT *Box) {
  // A choice left over from an earlier box would end the loop before its first pass.
  gEngineMessageBoxChoice = MESSAGE_BOX_NO_CHOICE;
  // The loop does not create the action object itself; callers such as ShowTextMessageBox take it
  // first.
  if (Box == nullptr || gActionObject == nullptr) {
    return MESSAGE_BOX_NO_CHOICE;
  }
  CONTROL_METHODS *Methods = ControlMethodsOf(Box);
  (VOID) Methods->Base.SetCallback(Box, nullptr, OnEngineMessageBoxChoice, &sEngineChoiceRecord);  // Stores only.
  // The value changes only when the box calls OnEngineMessageBoxChoice, which happens while it
  // handles an action.
  while (gEngineMessageBoxChoice == MESSAGE_BOX_NO_CHOICE) {
    if (gActionObject->Kind != ACTION_KIND_NONE) {
      (VOID) gActionMethods.ClearAction(gActionObject);
    }
    (VOID) Methods->Base.Draw(Box);  // A box that cannot draw still takes keys.
    // With no action there is nothing to handle, so the next pass redraws and asks again.
    if (EFI_ERROR(gActionMethods.GetAction(gActionObject))) {
      continue;
    }
    (VOID) Methods->Base.HandleAction(Box, gActionObject);  // A refused action leaves no choice.
    // Flushes after the action too, so that whatever the box drew while handling it reaches the
    // screen even when this was the last pass.
    FlushScreenBuffer();
  }
  return gEngineMessageBoxChoice;
}

// Runs one box from creation to destruction. Each failure comes back as MESSAGE_BOX_NO_CHOICE, and
// gActionObject must exist before the call.
UINT8 ShowEngineMessageBox(const MESSAGE_BOX_TEXT *Text, UINT8 ButtonStyle) {
  if (Text == nullptr) {
    return MESSAGE_BOX_NO_CHOICE;
  }
  VOID *Box = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Control.Base.Create(&Box))) {
    return MESSAGE_BOX_NO_CHOICE;
  }
  UINT8 Choice = MESSAGE_BOX_NO_CHOICE;
  CONTROL_INFO Record = SyntheticRecord(Text, Text->HiiHandle);
  // Buttons are set and the loop entered only for an initialized box; otherwise the choice keeps
  // its initial value.
  if (!EFI_ERROR(ControlMethodsOf(Box)->Base.Initialize(Box, &Record))) {
    (VOID) BoxMethods(Box)->SetButtons(Box, ButtonStyle);  // Stores only.
    Choice = RunMessageBoxLoop(static_cast<MESSAGE_BOX_OBJECT *>(Box));
  }
  DestroyObject(Box);
  return Choice;
}

// Success means that an action object was available. A box that could not be created or
// initialized is reported as MESSAGE_BOX_NO_CHOICE in *Choice.
EFI_STATUS ShowTextMessageBox(const CHAR16 *Title, const CHAR16 *Text, UINT8 ButtonStyle, UINT8 *Choice) {
  // Comes first because it may change the ids in the record that the box is initialized from.
  WriteTexts(&sMessageBoxText, Title, Text);
  BOOLEAN Created;
  EFI_STATUS Status = TakeActionObject(&Created);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 Chosen = ShowEngineMessageBox(&sMessageBoxText, ButtonStyle);
  ReleaseActionObject(Created);
  if (Choice != nullptr) {
    *Choice = Chosen;
  }
  return EFI_SUCCESS;
}

// Ends in one of three ways: a button choice, a listed exit key, or any key when there are neither
// exit keys nor buttons. *Choice is written only in the first case and *KeyPressed only in the
// second, so callers should preset both to tell the cases apart.
EFI_STATUS ShowTextMessageBoxEx(const CHAR16 *Title, const CHAR16 *Text, const CHAR16 *BottomText, UINT16 BoxType,
                                UINT8 ButtonStyle, const UINT16 *ButtonIds, UINT16 ButtonCount,
                                const MESSAGE_BOX_KEY *ExitKeys, UINT16 ExitKeyCount, UINT8 *Choice,
                                MESSAGE_BOX_KEY *KeyPressed) {
  if (gST == nullptr || gST->ConIn == nullptr) {
    return EFI_NOT_READY;
  }
  // A custom box needs the id array even when its count is 0; for other styles the array may be
  // null as long as the count is 0.
  if (Title == nullptr || Text == nullptr || (ButtonStyle == MESSAGE_BOX_CUSTOM && ButtonIds == nullptr) ||
      (ButtonCount != 0 && ButtonIds == nullptr) || (ExitKeyCount != 0 && ExitKeys == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // The limit holds for the custom style only: five ids are refused here, while four are accepted.
  if (ButtonStyle == MESSAGE_BOX_CUSTOM && ButtonCount > 4) {
    return EFI_UNSUPPORTED;
  }
  WriteTexts(&sMessageBoxExText, Title, Text);
  BOOLEAN Created;
  EFI_STATUS Status = TakeActionObject(&Created);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Object = nullptr;
  Status = gMessageBoxMethods.Control.Base.Create(&Object);
  // Whatever Create returned, the caller sees EFI_OUT_OF_RESOURCES. The action object has to be
  // given back on this path as well.
  if (EFI_ERROR(Status)) {
    ReleaseActionObject(Created);
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  // The clear-screen bit is a request to this function and not part of the box's type, so it is
  // masked out before the value is cut to a byte.
  Box->BoxType = static_cast<UINT8>(BoxType & ~MESSAGE_BOX_TYPE_CLEAR_SCREEN);
  if (BottomText != nullptr) {
    // The box is given a copy, so it does not depend on the caller's buffer.
    Box->BottomText = DuplicateString(BottomText);
  }
  if (ButtonCount != 0) {
    Box->ButtonIds = static_cast<UINT16 *>(AllocateCopyPool(ButtonCount * sizeof(UINT16), ButtonIds));
    // If the copy failed the count becomes 0, so that a count never stands beside a null array.
    // Three ids, for example, need a copy of 6 bytes.
    Box->ButtonCount = Box->ButtonIds != nullptr ? ButtonCount : 0;
  }
  CONTROL_INFO Record = SyntheticRecord(&sMessageBoxExText, sMessageBoxExText.HiiHandle);
  CONTROL_METHODS *Methods = ControlMethodsOf(Box);
  Status = Methods->Base.Initialize(Box, &Record);
  // If initialization fails, the loop is skipped, the box and action object are released below and
  // the status is returned.
  if (!EFI_ERROR(Status)) {
    (VOID) BoxMethods(Box)->SetButtons(Box, ButtonStyle);  // Stores only.
    // Reset before the callback is attached, since the loop takes any other value as a choice.
    gMessageBoxExChoice = MESSAGE_BOX_NO_CHOICE;
    (VOID) Methods->Base.SetCallback(Box, nullptr, OnMessageBoxExChoice, &sExChoiceRecord);  // Stores only.
    if ((BoxType & MESSAGE_BOX_TYPE_CLEAR_SCREEN) != 0) {
      ClearTextScreen();
    }
    for (;;) {
      // The previous action has to be cleared before the next one is fetched; on a first pass with
      // a fresh object there is nothing to clear.
      if (gActionObject->Kind != ACTION_KIND_NONE) {
        (VOID) gActionMethods.ClearAction(gActionObject);
      }
      (VOID) Methods->Base.Draw(Box);  // A box that cannot draw still takes keys.
      if (EFI_ERROR(gActionMethods.GetAction(gActionObject))) {
        continue;
      }
      (VOID) Methods->Base.HandleAction(Box, gActionObject);  // A refused action leaves no choice.
      FlushScreenBuffer();
      // Tested before the exit keys, so a key that both picks a button and is listed as an exit
      // key is reported as a choice and leaves *KeyPressed untouched.
      if (gMessageBoxExChoice != MESSAGE_BOX_NO_CHOICE) {
        if (Choice != nullptr) {
          *Choice = gMessageBoxExChoice;
        }
        break;
      }
      // Only keys can end the box from here on; pointer and other actions go round again.
      if (gActionObject->Kind != ACTION_KIND_KEY) {
        continue;
      }
      const KEY_RECORD *Key = ActionKey(gActionObject);
      // When exit keys are given, only they count: an unlisted key does not close the box, even
      // one without buttons.
      if (ExitKeyCount != 0) {
        BOOLEAN Exit = FALSE;
        for (UINT16 Index = 0; Index < ExitKeyCount && !Exit; Index++) {
          Exit = KeyMatches(Key, ExitKeys[Index].ScanCode, ExitKeys[Index].UnicodeChar, ExitKeys[Index].ShiftState);
        }
        if (Exit) {
          if (KeyPressed != nullptr) {
            // Reports the key as it was pressed and not the list entry, because the two shift
            // states may match without being equal.
            KeyPressed->ScanCode = Key->ScanCode;
            KeyPressed->UnicodeChar = Key->UnicodeChar;
            KeyPressed->ShiftState = Key->ShiftState;
          }
          break;
        }
      } else if ((ButtonStyle & 0x0F) == MESSAGE_BOX_NO_BUTTONS) {
        // Only the low four bits of the style are compared, so flags in the upper bits do not stop
        // any key from closing the box.
        break;
      }
    }
  }
  DestroyObject(Box);
  ReleaseActionObject(Created);
  return Status;
}

// One box spans several calls, carried in *Box: opening stores it, updating redraws it, and
// closing destroys it and clears the pointer. An unknown state does nothing and returns success.
EFI_STATUS ShowTextProgressBox(UINT8 State, const CHAR16 *Title, const CHAR16 *Text, const CHAR16 *BottomText,
                               UINT64 Percent, VOID **Box, MESSAGE_BOX_KEY *KeyPressed) {
  switch (State) {
    case PROGRESS_BOX_OPEN: {
      if (Box == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      VOID *Object = nullptr;
      if (EFI_ERROR(gMessageBoxMethods.Control.Base.Create(&Object))) {
        return EFI_UNSUPPORTED;
      }
      (VOID) SetStringAllLanguages(ENGINE_HII_HANDLE, STRING_ID_PROGRESS_TITLE, Title != nullptr ? Title : u"");
      (VOID) SetStringAllLanguages(ENGINE_HII_HANDLE, STRING_ID_PROGRESS_TEXT, Text != nullptr ? Text : u"");
      auto *Progress = static_cast<MESSAGE_BOX_OBJECT *>(Object);
      Progress->BoxType = 0;
      CONTROL_INFO Record = SyntheticRecord(&sProgressBoxText, sProgressBoxText.HiiHandle);
      EFI_STATUS Status = ControlMethodsOf(Object)->Base.Initialize(Object, &Record);
      // *Box is assigned only after this check, so a failed open leaves the caller's pointer as it
      // was.
      if (EFI_ERROR(Status)) {
        DestroyObject(Object);
        return Status;
      }
      *Box = Object;
      // The box keeps its own copy: the caller's text need not outlive this call.
      Progress->BottomText = BottomText != nullptr ? DuplicateString(BottomText) : nullptr;
      // The Percent argument is not used when opening; the first value takes effect with an
      // update.
      Progress->Percent = 0;
      (VOID) BoxMethods(Object)->SetButtons(Object, MESSAGE_BOX_PROGRESS);  // Stores only.
      (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // It flushes.
      FlushScreenBuffer();
      return EFI_SUCCESS;
    }
    case PROGRESS_BOX_UPDATE: {
      if (Box == nullptr || *Box == nullptr) {
        return EFI_UNSUPPORTED;
      }
      auto *Progress = static_cast<MESSAGE_BOX_OBJECT *>(*Box);
      // Stored as given, without a range check here.
      Progress->Percent = Percent;
      // The new text is shown by patching the label opcode, so a box without one keeps its old
      // text while its percentage still moves.
      if (Text != nullptr && Progress->LabelOpcode != nullptr) {
        // Every update writes the same string, so updates do not fill the package.
        EFI_STRING_ID Id = SetStringAllLanguages(ENGINE_HII_HANDLE, sProgressUpdateTextId, Text);
        if (Id != INVALID_STRING_ID) {
          sProgressUpdateTextId = Id;
          // The id goes in low byte first: 0x1234 is stored as 0x34 in byte 2 and 0x12 in byte 3.
          Progress->LabelOpcode[2] = static_cast<UINT8>(Id);
          Progress->LabelOpcode[3] = static_cast<UINT8>(Id >> 8);
        }
      }
      (VOID) ControlMethodsOf(Progress)->Base.Draw(Progress);  // It flushes.
      FlushScreenBuffer();
      // Cleared first, so a caller finds zeros when this update saw no key.
      if (KeyPressed != nullptr) {
        ZeroMem(KeyPressed, sizeof(*KeyPressed));
      }
      // Uses an action object of its own, so the shared one of a running message box is not
      // disturbed.
      ACTION_OBJECT *Action = nullptr;
      if (!EFI_ERROR(gActionMethods.Create(&Action))) {
        // One read per update and no loop: a failed read or an action other than a key leaves the
        // cleared record as it is.
        if (!EFI_ERROR(gActionMethods.GetAction(Action)) && Action->Kind == ACTION_KIND_KEY && KeyPressed != nullptr) {
          const KEY_RECORD *Key = ActionKey(Action);
          KeyPressed->ScanCode = Key->ScanCode;
          KeyPressed->UnicodeChar = Key->UnicodeChar;
          KeyPressed->ShiftState = Key->ShiftState;
        }
        (VOID) gActionMethods.Destroy(Action, TRUE);  // Always success.
      }
      return EFI_SUCCESS;
    }
    case PROGRESS_BOX_CLOSE:
      // Closing twice is harmless, because the first close cleared the pointer.
      if (Box != nullptr && *Box != nullptr) {
        DestroyObject(*Box);
        *Box = nullptr;
      }
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}

// Returns with the box on screen and gInfoBox owning it. The box goes when its timer fires, when
// another info box is shown or when ResetTextPopupState runs; a timeout of 0 sets no timer.
EFI_STATUS ShowTextInfoBox(const CHAR16 *Title, const CHAR16 *Text, UINTN TimeoutSeconds, EFI_EVENT *Event) {
  WriteTexts(&sInfoBoxText, Title, Text);
  if (gInfoBox != nullptr) {
    DestroyObject(gInfoBox);  // One info box at a time.
    gInfoBox = nullptr;
  }
  VOID *Object = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Control.Base.Create(&Object))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CONTROL_INFO Record = SyntheticRecord(&sInfoBoxText, sInfoBoxText.HiiHandle);
  EFI_STATUS Status = ControlMethodsOf(Object)->Base.Initialize(Object, &Record);
  if (EFI_ERROR(Status)) {
    DestroyObject(Object);
    return Status;
  }
  // Published only after initialization succeeded, so the timer handler and the reset never meet a
  // half-built box.
  gInfoBox = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  (VOID) BoxMethods(Object)->SetButtons(Object, MESSAGE_BOX_NO_BUTTONS);  // Stores only.
  (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // It flushes.
  if (TimeoutSeconds == 0) {
    return EFI_SUCCESS;
  }
  EFI_EVENT Local = nullptr;
  // With a null Event the handle is kept only in a local, which is enough because OnInfoBoxTimeout
  // closes the event it is handed.
  EFI_EVENT *Timer = Event != nullptr ? Event : &Local;
  Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnInfoBoxTimeout, nullptr, Timer);
  // The box stays on screen and in gInfoBox although an error is returned.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A relative timer fires once. Three seconds become 3 * 10000000 = 30000000 units.
  Status = gBS->SetTimer(*Timer, TimerRelative, TimeoutSeconds * kSecond);
  if (EFI_ERROR(Status)) {
    (VOID) gBS->CloseEvent(*Timer);  // The timer was never armed.
    *Timer = nullptr;
  }
  return Status;
}

//
// The post menu.
//

namespace {

// The menu's list: the caller's items that are listed, then the hidden ones. Items of string id 1
// become hidden in the caller's array.
EFI_STATUS BuildMenuList(POST_MENU_ITEM *Items, UINT16 Count, POST_MENU_ITEM **List, UINT16 *Hidden) {
  *List = static_cast<POST_MENU_ITEM *>(AllocateZeroPool((Count != 0 ? Count : 1) * sizeof(POST_MENU_ITEM)));
  // An empty menu still allocates one item, so a null result can only mean that memory ran out.
  if (*List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Out = 0;
  // Two passes split the items while keeping their order within each group. For A, B (hidden), C
  // the first pass stores A and C and sets *Hidden to 3 - 2 = 1, and the second adds B, giving A,
  // C, B.
  for (UINT16 Pass = 0; Pass < 2; Pass++) {
    for (UINT16 Index = 0; Index < Count; Index++) {
      // Done before the attribute is tested, so such an item is sorted as hidden in the first pass
      // already, and a hidden-exit item of this id turns into a plain hidden one.
      if (Items[Index].ItemStringId == 1) {
        Items[Index].Attribute = POST_MENU_ITEM_HIDDEN;
      }
      BOOLEAN IsHidden =
          Items[Index].Attribute == POST_MENU_ITEM_HIDDEN || Items[Index].Attribute == POST_MENU_ITEM_HIDDEN_EXIT;
      if (IsHidden == (Pass == 1)) {
        (*List)[Out++] = Items[Index];
      }
    }
    // At this point Out counts the listed items alone, so the rest of Count is hidden.
    if (Pass == 0) {
      *Hidden = static_cast<UINT16>(Count - Out);
    }
  }
  // The caller owns the list and frees it.
  return EFI_SUCCESS;
}

// The index in the caller's array of the first item with the entry's string id.
UINT16 CallerIndex(const LIST_POPUP_OBJECT *Popup, UINT16 Entry) {
  // Popup order differs from the caller's, because hidden items were moved to the end. For A, B
  // (hidden), C, popup entry 1 is C and the result is 2. No match, or no array, gives 0.
  if (gPostMenuItems == nullptr || Popup->Items == nullptr || Entry >= Popup->ItemCount) {
    return 0;
  }
  for (UINT16 Index = 0; Index < sPostMenuItemCount; Index++) {
    if (gPostMenuItems[Index].ItemStringId == Popup->Items[Entry].ItemStringId) {
      return Index;
    }
  }
  return 0;
}

// Feeds the popup a made-up key so that it moves by its own rules. The rest of the action is zero,
// so the key carries no character or shift state.
VOID SendKey(LIST_POPUP_OBJECT *Popup, UINT16 ScanCode) {
  ACTION_OBJECT Action = {};
  Action.Methods = &gActionMethods;
  Action.Kind = ACTION_KIND_KEY;
  ActionKey(&Action)->ScanCode = ScanCode;
  (VOID) ControlMethodsOf(Popup)->Base.HandleAction(Popup, &Action);  // Key actions succeed.
}

// Brings the popup in line with the caller's array, which callbacks may have edited, then deals
// with a current entry that can no longer stay selected. Called after an item's callback and after
// Enter.
VOID SyncPostMenuItems(LIST_POPUP_OBJECT *Popup) {
  if (gPostMenuItems == nullptr || Popup->Items == nullptr) {
    return;
  }
  BOOLEAN Changed = FALSE;
  // Hidden entries sit behind the listed ones and are not compared, so a change to a hidden item
  // alone does not rebuild the list.
  UINT16 Listed = static_cast<UINT16>(Popup->ItemCount - Popup->HiddenCount);
  for (UINT16 Entry = 0; Entry < Listed && !Changed; Entry++) {
    const POST_MENU_ITEM &Mine = Popup->Items[Entry];
    BOOLEAN Found = FALSE;
    for (UINT16 Index = 0; Index < sPostMenuItemCount && !Found; Index++) {
      const POST_MENU_ITEM &Theirs = gPostMenuItems[Index];
      if (Theirs.ItemStringId != Mine.ItemStringId) {
        continue;
      }
      // Only the first caller item with this string id is compared; items sharing an id are not
      // told apart.
      Found = TRUE;
      Changed = Theirs.Attribute != Mine.Attribute || Theirs.Callback != Mine.Callback ||
                Theirs.HotKeyScanCode != Mine.HotKeyScanCode || Theirs.HotKeyUnicodeChar != Mine.HotKeyUnicodeChar ||
                Theirs.HotKeyShiftState != Mine.HotKeyShiftState;
    }
    // An entry whose string id is gone from the caller's array also forces a rebuild.
    Changed = Changed || !Found;
  }
  if (Changed) {
    POST_MENU_ITEM *List = nullptr;
    UINT16 Hidden = 0;
    if (!EFI_ERROR(BuildMenuList(gPostMenuItems, sPostMenuItemCount, &List, &Hidden))) {
      // Remembered across SetItems, so the selection can be put back on the same position.
      UINT16 Current = Popup->Current;
      LIST_POPUP_MENU Menu = {0xFFFF, sPostMenuItemCount, List, 0, nullptr, Hidden};
      // Keep the title and legend; only the items change.
      CHAR16 *Title = Popup->Popup.Title;
      CHAR16 *Legend = Popup->Popup.Legend;
      // Detached so that SetItems cannot free or replace the strings that are put back below.
      Popup->Popup.Title = nullptr;
      Popup->Popup.Legend = nullptr;
      Menu.TitleStringId = 0;
      (VOID) static_cast<LIST_POPUP_METHODS *>(Popup->Popup.Control.Base.Methods)->SetItems(Popup, &Menu);
      // Frees whatever SetItems stored in these fields; restoring the saved pointers over it would
      // leak it.
      FreePoolAndClear(&Popup->Popup.Title);
      FreePoolAndClear(&Popup->Popup.Legend);
      Popup->Popup.Title = Title;
      Popup->Popup.Legend = Legend;
      UINT16 NewListed = static_cast<UINT16>(Popup->ItemCount - Popup->HiddenCount);
      // Keeps the position only if it is still a listed one: entry 4 of a menu that shrank to
      // three listed items becomes 0.
      Popup->Current = Current < NewListed ? Current : 0;
      FreePool(List);
      if (Popup->SavedScreen != nullptr && gActiveScreenBuffer != nullptr) {
        // The popup redraws over the screen that was under it.
        CopyMem(gActiveScreenBuffer->Attribute, Popup->SavedScreen->Attribute, sizeof(gActiveScreenBuffer->Attribute));
        CopyMem(gActiveScreenBuffer->Character, Popup->SavedScreen->Character, sizeof(gActiveScreenBuffer->Character));
      }
    }
  }
  // An empty popup has no current entry to look at.
  if (Popup->Current >= Popup->ItemCount) {
    return;
  }
  const POST_MENU_ITEM &Current = Popup->Items[Popup->Current];
  // The popup itself finds the next usable entry when it handles the Down key.
  if (Current.Attribute == POST_MENU_ITEM_GRAYED) {
    SendKey(Popup, SCAN_DOWN);
  } else if ((Current.Attribute == POST_MENU_ITEM_HIDDEN || Current.Attribute == POST_MENU_ITEM_HIDDEN_EXIT) &&
             Current.Callback == nullptr) {
    // Position 0 is a hidden entry once nothing is listed any more. If it has no callback, the
    // menu ends as if it had been chosen.
    Popup->Done = 1;
  }
}

// The record is the index of the chosen popup entry. An item without a callback ends the menu
// through Done; one with a callback runs it and the menu stays open.
VOID EFIAPI OnPostMenuItemSelected(VOID *Context, VOID *Object, VOID *Record) {
  if (Record == nullptr) {
    return;  // Esc is handled by the menu's loop.
  }
  auto *Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  UINT16 *Index = static_cast<UINT16 *>(Record);
  if (Popup->Items == nullptr || *Index >= Popup->ItemCount) {
    return;
  }
  // A copy, so the call below does not depend on the popup's array.
  POST_MENU_ITEM Item = Popup->Items[*Index];
  if (Item.Callback == nullptr) {
    Popup->Done = 1;
    // Done becomes 2 plus the index, so that the loop can tell this from a normal choice. With
    // five entries, two of them hidden, index 3 gives 5, and the loop takes 2 off again.
    if (*Index >= Popup->ItemCount - Popup->HiddenCount) {
      // A hidden item chosen by its hot key: it names the selection without becoming current.
      Popup->Done = 2 + *Index;
    }
    return;
  }
  // The callback may change the global; the sync after it has to compare against this menu's
  // array.
  POST_MENU_ITEM *Items = gPostMenuItems;
  (VOID) Item.Callback(Item.Context, Popup, Index);  // The callback's own business.
  gPostMenuItems = Items;
  SyncPostMenuItems(Popup);
}

}  // namespace

// On entry *Selection is the entry to start on; on return it is an index in the caller's array. It
// is updated during the loop, so it is also set when Esc or an exit item's hot key ends the menu
// with EFI_ABORTED.
EFI_STATUS ShowTextPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, EFI_STRING_ID LegendId,
                            POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection) {
  if (Selection == nullptr || Items == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Handle = HiiHandle != nullptr ? reinterpret_cast<UINTN>(HiiHandle) : kEngineHandle;
  CONTROL_INFO Control = SyntheticRecord(nullptr, Handle);
  ACTION_OBJECT *Action = nullptr;
  VOID *Object = nullptr;
  POST_MENU_ITEM *List = nullptr;
  UINT16 Hidden = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN HasExitItem = FALSE;
  // A callback can open another menu. Saving these and restoring them at the end gives the outer
  // menu its own array and count back.
  POST_MENU_ITEM *SavedItems = gPostMenuItems;
  UINT16 SavedCount = sPostMenuItemCount;
  LIST_POPUP_OBJECT *Popup = nullptr;
  CONTROL_METHODS *Methods = nullptr;

  // Nothing else exists yet, so this failure can return directly instead of going through Done.
  Status = gActionMethods.Create(&Action);
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = BuildMenuList(Items, ItemCount, &List, &Hidden);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  // Has to follow BuildMenuList, which can turn a hidden-exit item into a plain hidden one.
  for (UINT16 Index = 0; Index < ItemCount; Index++) {
    HasExitItem = HasExitItem || Items[Index].Attribute == POST_MENU_ITEM_HIDDEN_EXIT;
  }
  Status = gListPopupMethods.Control.Base.Create(&Object);
  if (EFI_ERROR(Status)) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  Popup = static_cast<LIST_POPUP_OBJECT *>(Object);
  Methods = ControlMethodsOf(Object);
  {
    LIST_POPUP_MENU Menu = {TitleId, ItemCount, List, LegendId, &Control, Hidden};
    Status = static_cast<LIST_POPUP_METHODS *>(Popup->Popup.Control.Base.Methods)->SetItems(Object, &Menu);
  }
  // SetItems is finished with the list whether or not it succeeded. The pointer is cleared, so the
  // second free at Done has nothing to do.
  FreePoolAndClear(&List);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  // From here on the sync reads the caller's array, so Items must stay valid until the menu
  // returns.
  gPostMenuItems = Items;
  sPostMenuItemCount = ItemCount;
  Popup->Current = *Selection;
  // A start entry that cannot be selected is replaced by the first listed one that can.
  if (!IsSelectableListItem(Popup, Popup->Current)) {
    UINT16 Listed = static_cast<UINT16>(Popup->ItemCount - Popup->HiddenCount);
    UINT16 First = 0;
    while (First < Listed && !IsSelectableListItem(Popup, First)) {
      First++;
    }
    if (First == Listed) {
      // No entry can be selected: the menu could never be used.
      Status = EFI_UNSUPPORTED;
      goto Done;
    }
    Popup->Current = First;
  }
  {
    // Splits the combined attribute again, the low four bits to the foreground and the high four
    // to the background. Foreground 0x1E with background 0 becomes 0x0E and 0x10.
    UINT8 Merged = static_cast<UINT8>(Popup->Popup.Control.Foreground | Popup->Popup.Control.Background);
    Popup->Popup.Control.Foreground = Merged & 0x0F;
    Popup->Popup.Control.Background = Merged & 0xF0;
  }
  (VOID) Methods->Base.SetCallback(Object, nullptr, OnPostMenuItemSelected, nullptr);  // Stores only.
  (VOID) Methods->Base.Draw(Object);  // A popup that cannot draw still takes keys.
  FlushScreenBuffer();

  Status = EFI_SUCCESS;
  // Done is set while the popup handles an action or by SyncPostMenuItems, so a callback that
  // leaves only hidden items can end the menu too.
  while (Popup->Done == 0) {
    if (Action->Kind != ACTION_KIND_NONE) {
      (VOID) gActionMethods.ClearAction(Action);
    }
    (VOID) Methods->Base.Draw(Object);
    FlushScreenBuffer();
    if (EFI_ERROR(gActionMethods.GetAction(Action))) {
      continue;
    }
    *Selection = CallerIndex(Popup, Popup->Current);
    KEY_ACTION Key = ActionToKeyAction(Action);
    if (Action->Kind == ACTION_KIND_POINTER && gPostStatus == kPostStatusGuiSetup) {
      const POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
      CONTROL_OBJECT *Frame = &Popup->Popup.Control;
      // The far edges are exclusive: a popup at row 5 with height 10 covers rows 5 to 14, and row
      // 15 is outside. The sums are made in 32 bits so they cannot wrap at 16.
      BOOLEAN Outside = Pointer->Row < Frame->Row || Pointer->Row >= static_cast<UINT32>(Frame->Row) + Frame->Height ||
                        Pointer->Column < Frame->Column ||
                        Pointer->Column >= static_cast<UINT32>(Frame->Column) + Frame->Width;
      // Turning the press into Esc lets the test at the end of the loop close the menu, which it
      // does only if there is no exit item.
      if (Outside && (Key == KEY_ACTION_ESC || Key == KEY_ACTION_POINTER_ACTION)) {
        Key = KEY_ACTION_ESC;
      }
    }
    if (Action->Kind == ACTION_KIND_KEY) {
      const KEY_RECORD *Pressed = ActionKey(Action);
      BOOLEAN Exit = FALSE;
      // Exit items are matched against the caller's array before the popup sees the key, so Index
      // can be returned as the selection without conversion.
      for (UINT16 Index = 0; Index < ItemCount && !Exit; Index++) {
        Exit = Items[Index].Attribute == POST_MENU_ITEM_HIDDEN_EXIT &&
               KeyMatches(Pressed, Items[Index].HotKeyScanCode, Items[Index].HotKeyUnicodeChar,
                          Items[Index].HotKeyShiftState);
        if (Exit) {
          *Selection = Index;
        }
      }
      // Leaves before HandleAction, so the popup cannot act on the same key.
      if (Exit) {
        Status = EFI_ABORTED;
        break;
      }
    }
    (VOID) Methods->Base.HandleAction(Object, Action);  // Key actions succeed; others are not used.
    if (Popup->Done >= 2) {
      // A hidden item without callback was chosen by its hot key.
      UINT16 Entry = static_cast<UINT16>(Popup->Done - 2);
      *Selection = CallerIndex(Popup, Entry);
      break;
    }
    *Selection = CallerIndex(Popup, Popup->Current);
    // The title is fetched again because a callback may have changed the string behind its id.
    if (Key == KEY_ACTION_ENTER) {
      if (TitleId != 0 && Popup->Popup.Title != nullptr) {
        FreePoolAndClear(&Popup->Popup.Title);
        Popup->Popup.Title = GetHiiString(Popup->HiiHandle, TitleId, nullptr);
      }
      // After an item with a callback this is a second sync; it finds no difference unless the
      // array changed in between.
      SyncPostMenuItems(Popup);
    } else if (Key == KEY_ACTION_ESC && !HasExitItem) {
      // Esc ends the menu only when no hidden-exit item exists. With one, that item's hot key is
      // the way out and a plain Esc is ignored here.
      Status = EFI_ABORTED;
      break;
    }
  }

Done:
  // Failed setups arrive here too. The object may be null, and restoring the saved array and count
  // changes nothing if they were not yet replaced.
  DestroyObject(Object);
  FreePoolAndClear(&List);
  (VOID) gActionMethods.Destroy(Action, TRUE);  // Always success.
  gPostMenuItems = SavedItems;
  sPostMenuItemCount = SavedCount;
  // Marks every row, so whatever the popup covered is written to the screen again.
  MarkScreenRowsDirty(0, gMaxRows - 1);
  FlushScreenBuffer();
  return Status;
}

//
// The text-entry box.
//

namespace {

// The opcode bytes sit beside the box because its control record points at them; the array is
// freed only after all boxes are destroyed.
struct TEXT_ENTRY_FIELD {
  EDIT_BOX_OBJECT *Box;
  UINT8 Opcode[kStringOpcodeLength];
};

// The entry box's fields and their items, for DrawTextEntryField.
TEXT_ENTRY_FIELD *sFields = nullptr;
TEXT_ENTRY_ITEM *sItems = nullptr;
UINT16 sFieldCount = 0;

// Decides whether a typed character may reach the field. Digits and letters are ASCII only, and a
// class not listed here accepts everything.
BOOLEAN Accepts(const TEXT_ENTRY_ITEM &Item, UINTN Field, CHAR16 Character, const CHAR16 *Current,
                TEXT_ENTRY_VALIDATE Validate) {
  BOOLEAN Digit = Character >= u'0' && Character <= u'9';
  BOOLEAN Letter = (Character >= u'A' && Character <= u'Z') || (Character >= u'a' && Character <= u'z');
  switch (Item.CharacterClass) {
    case TEXT_ENTRY_CLASS_DIGITS:
      return Digit;
    case TEXT_ENTRY_CLASS_LETTERS:
      return Letter;
    case TEXT_ENTRY_CLASS_ALPHANUMERIC:
      return Digit || Letter;
    case TEXT_ENTRY_CLASS_VALIDATED:
      // Without a validator every character passes. The validator sees the text as it was before
      // the character is added.
      return Validate == nullptr || Validate(Field, Character, Current);
    default:
      return TRUE;
  }
}

// Runs the fields until Enter on the last one (0) or Esc (1).
EFI_STATUS RunTextEntryLoop(POPUP_WINDOW_OBJECT *Popup, TEXT_ENTRY_FIELD *Fields, TEXT_ENTRY_ITEM *Items,
                            UINT16 Count, TEXT_ENTRY_VALIDATE Validate, UINT8 *Result) {
  ACTION_OBJECT *Action = nullptr;
  EFI_STATUS Status = gActionMethods.Create(&Action);
  if (EFI_ERROR(Status)) {
    return Status;  // A box that cannot read keys reports it instead of accepting the texts.
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CONTROL_METHODS *PopupMethods = ControlMethodsOf(Popup);
  (VOID) PopupMethods->Base.Draw(Popup);  // Places the popup.
  CONTROL_OBJECT *Frame = &Popup->Control;
  // Relies on the draw above having set the frame's position. The first field goes one row below
  // the frame's top, so a frame at row 8 has fields at rows 9, 10 and so on. The width of
  // MaxLength + 1 counts the opening bracket.
  for (UINT16 Index = 0; Index < Count; Index++) {
    CONTROL_METHODS *FieldMethods = ControlMethodsOf(Fields[Index].Box);
    (VOID) FieldMethods->SetDimensions(Fields[Index].Box, static_cast<UINT16>(Items[Index].MaxLength + 1), 1);
    (VOID) FieldMethods->SetPosition(Fields[Index].Box, static_cast<UINT16>(Frame->Column + gTextEntryFieldColumn),
                                     static_cast<UINT16>(Frame->Row + 1 + Index));
  }
  UINT16 Current = 0;
  gTextEntryResult = MESSAGE_BOX_NO_CHOICE;
  while (gTextEntryResult == MESSAGE_BOX_NO_CHOICE) {
    if (Action->Kind != ACTION_KIND_NONE) {
      (VOID) gActionMethods.ClearAction(Action);
    }
    // Exactly one field has focus, and DrawTextEntryField highlights that one.
    for (UINT16 Index = 0; Index < Count; Index++) {
      Fields[Index].Box->Popup.Control.Focused = Index == Current ? 1 : 0;
    }
    (VOID) PopupMethods->Base.Draw(Popup);
    // The fields come after the popup, whose own draw would otherwise paint over them.
    for (UINT16 Index = 0; Index < Count; Index++) {
      (VOID) ControlMethodsOf(Fields[Index].Box)->Base.Draw(Fields[Index].Box);
    }
    // Starts two rows above the frame, or at row 0 where the subtraction would go below zero.
    MarkScreenRowsDirty(Frame->Row >= 2 ? Frame->Row - 2 : 0, Frame->Row + Frame->Height);
    FlushScreenBuffer();
    if (EFI_ERROR(gActionMethods.GetAction(Action))) {
      continue;
    }
    KEY_ACTION Key = ActionToKeyAction(Action);
    if (Action->Kind == ACTION_KIND_KEY) {
      // Movement stops at the first and last field and does not wrap.
      switch (Key) {
        case KEY_ACTION_UP:
          Current = Current > 0 ? Current - 1 : 0;
          break;
        case KEY_ACTION_DOWN:
        case KEY_ACTION_TAB:
          Current = Current + 1 < Count ? Current + 1 : Current;
          break;
        case KEY_ACTION_HOME:
          Current = 0;
          break;
        case KEY_ACTION_END:
          Current = Count - 1;
          break;
        case KEY_ACTION_ESC:
          // The rest of this pass still runs; the loop ends at its next test.
          gTextEntryResult = 1;
          break;
        default:
          break;
      }
    }
    // Set again because the key may have moved Current, and the newly current box is the one that
    // handles the action below.
    for (UINT16 Index = 0; Index < Count; Index++) {
      Fields[Index].Box->Popup.Control.Focused = Index == Current ? 1 : 0;
    }
    EDIT_BOX_OBJECT *Box = Fields[Current].Box;
    // Actions other than keys give 0, so they count as not typed and reach the box without the
    // character filter.
    CHAR16 Character = Action->Kind == ACTION_KIND_KEY ? ActionKey(Action)->UnicodeChar : 0;
    BOOLEAN Typed = Character != 0 && Key != KEY_ACTION_TAB && Key != KEY_ACTION_BACKSPACE && Key != KEY_ACTION_ESC &&
                    Key != KEY_ACTION_NONE && Key != KEY_ACTION_ENTER;
    // Only typed characters are filtered. Backspace, Tab, Enter and the like go to the box
    // directly, so a field can be edited whatever its class.
    if (!Typed || Accepts(Items[Current], Current, Character, Box->Text, Validate)) {
      (VOID) ControlMethodsOf(Box)->Base.HandleAction(Box, Action);  // The box keeps what it refuses.
    }
    // Puts the cursor behind the text, past the bracket: with the field at column 20 and three
    // characters, at column 24.
    if (Out != nullptr && Box->Text != nullptr) {
      UINTN Length = StrLen(Box->Text);
      (VOID) Out->SetCursorPosition(Out, Box->Popup.Control.Column + 1 + Length, Box->Popup.Control.Row);
      (VOID) Out->SetAttribute(Out, Box->Popup.Control.Foreground | Box->Popup.Control.Background);
      (VOID) Out->EnableCursor(Out, Length <= Items[Current].MaxLength ? TRUE : FALSE);
    }
    // Enter steps through the fields and accepts on the last one: with three fields it goes from 0
    // to 1 to 2, and the next Enter sets the result to 0.
    if (Key == KEY_ACTION_ENTER && Action->Kind == ACTION_KIND_KEY) {
      if (Current + 1 == Count) {
        gTextEntryResult = 0;
      } else {
        Current++;
      }
    }
  }
  *Result = gTextEntryResult;
  (VOID) gActionMethods.Destroy(Action, TRUE);  // Always success.
  return EFI_SUCCESS;
}

}  // namespace

// Stands in for the edit boxes' normal draw while the entry loop runs. A field at column 20 with a
// maximum of 8 has its brackets at 20 and 29, its text in 21 to 28 and its prompt ending at 19.
EFI_STATUS EFIAPI DrawTextEntryField(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  UINTN Maximum = Box->Maximum;
  BOOLEAN Active = Control->Focused != 0;
  // The focused field is white on black whatever its own colors are.
  UINT8 Attribute = Active ? 0x0F : static_cast<UINT8>(Control->Foreground | Control->Background);
  // At column 0 there is no room for a prompt, and Column - 1 would wrap.
  if (Box->Popup.Title != nullptr && Control->Column >= 1) {
    DrawAlignedStringAt(0, Control->Column - 1, Control->Row, TEXT_ALIGN_RIGHT, Box->Popup.Title, Attribute);
  }
  DrawStringAt(Control->Column, Control->Row, u"[", Attribute);
  DrawStringAt(Control->Column + Maximum + 1, Control->Row, u"]", Attribute);
  if (Active) {
    FillRectangle(Control->Column + 1, Control->Row, Maximum, 1, Control->Foreground);
  }
  const CHAR16 *Text = Box->Text != nullptr ? Box->Text : u"";
  CHAR16 *Shown = nullptr;
  // Masking works on a copy, so the box's real text is not changed by drawing.
  if (Box->Masked) {
    Shown = DuplicateString(Text);
    if (Shown != nullptr) {
      for (CHAR16 *At = Shown; *At != 0; At++) {
        *At = Box->MaskCharacter;
      }
    }
  } else {
    Shown = DuplicateString(Text);
  }
  // If the copy could not be made, the field is drawn with its brackets but without text.
  if (Shown != nullptr) {
    DrawWrappedStringAt(Control->Column + 1, Control->Row, Control->Width > 1 ? Control->Width - 1 : 1, 1, Shown,
                        Active ? 0x0F : static_cast<UINT8>(Control->Foreground | Control->Background));
    if (Box->Masked) {
      SecureZeroMem(Shown, StrLen(Shown) * sizeof(CHAR16));
    }
    FreePool(Shown);
  }
  MarkScreenRowsDirty(0, 24);
  return EFI_SUCCESS;
}

// Each item's Text is both the initial value and the result, and needs room for MaxLength
// characters plus the terminator. It is written back only after Enter on the last field; Esc
// returns EFI_ABORTED and leaves it alone.
EFI_STATUS ShowTextEntryBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, TEXT_ENTRY_ITEM *Items, UINT16 ItemCount,
                            TEXT_ENTRY_VALIDATE Validate) {
  if (HiiHandle == nullptr || Items == nullptr || ItemCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The box waits for keys at TPL_APPLICATION, so that timers can tick; a caller above that level
  // cannot be lowered to it.
  EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // RaiseTPL returns the level it replaced, so raising and restoring at once is a way to read the
  // current level.
  gBS->RestoreTPL(Old);
  if (Old > TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  // Remembered so that the cursor can be put back as it was when the box closes.
  BOOLEAN CursorWasVisible = Out != nullptr && Out->Mode != nullptr && Out->Mode->CursorVisible;
  VOID *Object = nullptr;
  TEXT_ENTRY_FIELD *Fields = nullptr;
  // Wraps the title id, low byte first, in a subtitle opcode for the popup to be initialized from.
  // It lives on the stack, and the popup is destroyed before this function returns.
  UINT8 TitleOpcode[kSubtitleLength] = {EFI_IFR_SUBTITLE_OP, kSubtitleLength, static_cast<UINT8>(TitleId),
                                        static_cast<UINT8>(TitleId >> 8), 0, 0, 0};
  UINT64 Handle = reinterpret_cast<UINTN>(HiiHandle);
  CONTROL_INFO Record = SyntheticRecord(TitleOpcode, Handle);
  Record.ControlType = CONTROL_TYPE_STRING;
  UINT8 Result = 1;
  UINTN Widest = 0;
  UINTN Longest = 0;
  UINTN Width = 0;
  UINTN Height = 0;
  UINTN TitleColumns = 0;
  POPUP_WINDOW_OBJECT *Popup = nullptr;
  // The draw function sits in the table shared by edit boxes, so the original has to be saved for
  // the restore at Done.
  OBJECT_DRAW SavedDraw = gEditBoxMethods.Control.Base.Draw;
  BOOLEAN DrawReplaced = FALSE;
  UINT8 Colors[15];

  EFI_STATUS Status = gPopupWindowMethods.Base.Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Popup = static_cast<POPUP_WINDOW_OBJECT *>(Object);
  Status = ControlMethodsOf(Object)->Base.Initialize(Object, &Record);
  if (EFI_ERROR(Status)) {
    goto Done;
  }
  GetTextColors(Colors);
  Popup->Control.Foreground = Colors[13];
  Popup->Control.Background = Colors[14];
  Popup->BoxFlag = 1;
  // The id 0xFFFF means that no title is fetched.
  if (TitleId != 0xFFFF) {
    Popup->Title = GetHiiString(HiiHandle, TitleId, nullptr);
  }

  // Zeroed so that, when a later field fails, the cleanup finds null for the boxes not yet
  // created.
  Fields = static_cast<TEXT_ENTRY_FIELD *>(AllocateZeroPool(ItemCount * sizeof(TEXT_ENTRY_FIELD)));
  if (Fields == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  for (UINT16 Index = 0; Index < ItemCount; Index++) {
    TEXT_ENTRY_ITEM &Item = Items[Index];
    if (Item.Text == nullptr || Item.MaxLength == 0) {
      Status = EFI_INVALID_PARAMETER;
      goto Done;
    }
    UINT8 *Opcode = Fields[Index].Opcode;
    Opcode[0] = EFI_IFR_STRING_OP;
    Opcode[1] = kStringOpcodeLength;
    // The prompt's id takes bytes 2 and 3, low byte first, and the maximum length byte 14.
    Opcode[2] = static_cast<UINT8>(Item.PromptStringId);
    Opcode[3] = static_cast<UINT8>(Item.PromptStringId >> 8);
    Opcode[14] = Item.MaxLength;
    CONTROL_INFO FieldRecord = SyntheticRecord(Opcode, Handle);
    FieldRecord.ControlType = CONTROL_TYPE_STRING;
    VOID *Box = nullptr;
    Status = gEditBoxMethods.Control.Base.Create(&Box);
    if (EFI_ERROR(Status)) {
      goto Done;
    }
    // Stored at once, so that a failure in the steps below still gets the box destroyed at Done.
    Fields[Index].Box = static_cast<EDIT_BOX_OBJECT *>(Box);
    (VOID) gEditBoxMethods.SetMasked(Box, Item.Masked != 0);  // Stores only.
    Status = gEditBoxMethods.SetText(Box, Item.Text);
    if (!EFI_ERROR(Status)) {
      Status = ControlMethodsOf(Box)->Base.Initialize(Box, &FieldRecord);
    }
    if (EFI_ERROR(Status)) {
      goto Done;
    }
    (VOID) ControlMethodsOf(Box)->Base.SetCallback(Box, nullptr, CallbackReturnNothing, nullptr);  // Stores only.
    UINTN Columns = GetStringColumnWidth(Fields[Index].Box->Popup.Title);
    Widest = Columns > Widest ? Columns : Widest;
    Longest = Item.MaxLength > Longest ? Item.MaxLength : Longest;
  }

  // With a widest prompt of 10 and a longest field of 8, the width is 30 and the fields start at
  // column 10 + 6 = 16.
  Width = Widest + Longest + 12;
  TitleColumns = GetStringColumnWidth(Popup->Title);
  // A title of 30 columns needs 38, so the box widens and prompt and field are centered: 10 + (38
  // - 8 - 10 - 2) / 2 = 19.
  if (TitleColumns + 8 > Width) {
    Width = TitleColumns + 8;
    gTextEntryFieldColumn = Widest + (Width - Longest - Widest - 2) / 2;
  } else {
    gTextEntryFieldColumn = Widest + 6;
  }
  Height = static_cast<UINTN>(ItemCount) + 2;
  // The box must leave two columns and two rows of the screen free; otherwise it is refused before
  // anything is drawn.
  if (Width > gMaxColumns - 2 || Height > gMaxRows - 2) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }
  (VOID) ControlMethodsOf(Object)->SetDimensions(Object, static_cast<UINT16>(Width), static_cast<UINT16>(Height));

  // The fields draw as labelled bracketed fields for the length of the loop.
  gEditBoxMethods.Control.Base.Draw = DrawTextEntryField;
  // Tells the cleanup that the draw function and the cursor need restoring; earlier failures have
  // touched neither.
  DrawReplaced = TRUE;
  sFields = Fields;
  sItems = Items;
  sFieldCount = ItemCount;
  if (Out != nullptr) {
    (VOID) Out->EnableCursor(Out, TRUE);
    (VOID) Out->SetAttribute(Out, Popup->Control.Foreground | Popup->Control.Background);
  }
  Status = RunTextEntryLoop(Popup, Fields, Items, ItemCount, Validate, &Result);
  // The texts are copied back only when they were accepted.
  if (!EFI_ERROR(Status) && Result == 0) {
    for (UINT16 Index = 0; Index < ItemCount; Index++) {
      const CHAR16 *Text = Fields[Index].Box->Text != nullptr ? Fields[Index].Box->Text : u"";
      UINTN Length = StrLen(Text);
      // Cutting to MaxLength leaves room for the terminator written below.
      Length = Length > Items[Index].MaxLength ? Items[Index].MaxLength : Length;
      CopyMem(Items[Index].Text, Text, Length * sizeof(CHAR16));
      Items[Index].Text[Length] = 0;
    }
  }

Done:
  if (DrawReplaced) {
    // Left in place, the replacement would draw every later edit box as an entry field.
    gEditBoxMethods.Control.Base.Draw = SavedDraw;
    if (Out != nullptr) {
      (VOID) Out->EnableCursor(Out, CursorWasVisible);
    }
  }
  sFields = nullptr;
  sItems = nullptr;
  sFieldCount = 0;
  if (Fields != nullptr) {
    // Works backwards through the array and skips boxes that were never made.
    for (UINT16 Index = ItemCount; Index > 0; Index--) {
      DestroyObject(Fields[Index - 1].Box);
    }
    FreePool(Fields);
  }
  DestroyObject(Object);
  // Esc reaches this point as a successful loop with result 1. Setup failures also have result 1,
  // but they keep their own status.
  if (!EFI_ERROR(Status) && Result == 1) {
    return EFI_ABORTED;
  }
  return Status;
}

// Puts the popup state back to its starting values. Call it only while no menu or entry box is
// running, as those loops use the same variables.
VOID ResetTextPopupState(VOID) {
  if (gInfoBox != nullptr) {
    DestroyObject(gInfoBox);
    gInfoBox = nullptr;
  }
  gPostMenuItems = nullptr;
  sPostMenuItemCount = 0;
  gTextEntryResult = MESSAGE_BOX_NO_CHOICE;
  gTextEntryFieldColumn = 0;
  gMessageBoxExChoice = MESSAGE_BOX_NO_CHOICE;
  gEngineMessageBoxChoice = MESSAGE_BOX_NO_CHOICE;
  // Dropping the ids makes the next box create new strings. The progress box's record is left
  // alone because its ids are fixed.
  sMessageBoxText = {0, 0, 0, kEngineHandle, 0, 0, 0};
  sMessageBoxExText = {0, 0, 0, kEngineHandle, 0, 0, 0};
  sInfoBoxText = {0, 0, 0, kEngineHandle, 0, 0, 0};
  sProgressUpdateTextId = 0;
}
