// The screens' event handler of items, as far as the static pages and the GUI's dialogs need
// it: activation runs the row's handler (the text-input dialog's edit box first copies its text
// back), and Esc on a popup or list ends the dialog's modal loop.
#include "gui/app/Application.h"
#include "gui/dialogs/Dialogs.h"
#include "platform/Library/MemoryLib.h"
#include "screens/layout/LayoutServices.h"

namespace {

constexpr INT32 kEventActivate = 9;
constexpr INT32 kEventClosed = 13;

BOOLEAN EndsModalOnEscape(UINT32 Kind) {
  switch (Kind) {
    case 0x1001B:
    case 0x1001C:
    case 0x1001E:
    case 0x1002A:
    case 0x10100:
    case 0x10140:
      return TRUE;
    default:
      return FALSE;
  }
}

// Copies the edited text into the dialog's buffer: at most its maximum length, then the
// terminator.
VOID CopyTextInput(const CHAR16 *Text) {
  if (gTextInputBuffer == nullptr || Text == nullptr) {
    return;
  }
  UINTN Maximum = static_cast<UINTN>(gTextInputMaxLength);
  UINTN Length = 0;
  while (Length < Maximum && Text[Length] != 0) {
    Length++;
  }
  CopyMem(gTextInputBuffer, Text, Length * sizeof(CHAR16));
  gTextInputBuffer[Length] = 0;
}

}  // namespace

UINTN OnGuiItemEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  auto *Data = static_cast<LAYOUT_ITEM_DATA *>(UserData);
  if (Data == nullptr || Data == LAYOUT_NO_ITEM_DATA || Event == nullptr) {
    return 0;
  }
  INT32 Code = Event[0];
  if (Code == kEventClosed) {
    CApplication *Application = PeekApplication();
    // Popups and lists end on Esc; so does any item of the popup list while it is shown.
    BOOLEAN Ends = EndsModalOnEscape(Data->Kind) || (gPopupListPage != nullptr && gShownPageNode == gPopupListPage);
    if (gDialogActive == 1 && Ends && Application != nullptr) {
      Application->ModalExitFlag = 1;
    }
    return 0;
  }
  if (Code != kEventActivate || Data->Source != LAYOUT_SOURCE_STATIC) {
    return 0;
  }
  if (Data->Kind == 0x1001F) {
    CopyTextInput(static_cast<const CHAR16 *>(Pointer));
  }
  const auto *Kind = static_cast<const LAYOUT_STATIC_KIND_DATA *>(Data->KindData);
  if (Kind != nullptr && Kind->Handler != nullptr) {
    return Kind->Handler(UserData, Event, Pointer, Argument);
  }
  return 0;
}
