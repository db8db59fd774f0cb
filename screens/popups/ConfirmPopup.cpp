// The shared confirmation popup: a full-screen page with a dimmed backdrop, a band with a title
// and a question, and the buttons Ok and Cancel, whose callbacks carry out the action the opener
// put into them. The GUI's message box is the same popup.
#include "boot/post/PostManager.h"
#include "gui/app/Application.h"
#include "gui/dialogs/Dialogs.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/LayoutServices.h"

LAYOUT_NODE *gConfirmPopupRoot = nullptr;

namespace {

constexpr UINTN kConfirmRows = 7;
constexpr UINT16 kStringOk = 56;
constexpr UINT16 kStringCancel = 57;

const LAYOUT_ITEM kConfirmPopupTable[kConfirmRows] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_POPUP_PAGE, 0, 62, 4096},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 62, 63, 4097},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 62, 64, 4098},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 62, CONFIRM_LOCAL_TITLE, 4099},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 62, CONFIRM_LOCAL_QUESTION, 4100},
    {OnConfirmPopupOk, kStringOk, 0, 105, LAYOUT_WIDGET_BUTTON, 62, CONFIRM_LOCAL_OK, 4101},
    {OnConfirmPopupCancel, kStringCancel, 0, 105, LAYOUT_WIDGET_BUTTON, 62, CONFIRM_LOCAL_CANCEL, 4102},
};

constexpr LAYOUT_PROPERTY P(UINT32 Node, UINT32 Code, UINT32 Value) {
  return {Node, Code, {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16),
                       static_cast<UINT8>(Value >> 24)}};
}
constexpr LAYOUT_PROPERTY End(UINT32 Node) { return {Node, 0, {}}; }

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kButtonGrey = 0xFF727271;
constexpr UINT32 kButtonAccent = 0xFF1CECFE;

UINT32 ConfirmKindOf(const LAYOUT_ITEM *Entry) {
  if (Entry->ParentLocalId == 0) {
    return CONFIRM_POPUP_KIND;
  }
  return Entry->WidgetType == LAYOUT_WIDGET_TEXT_LABEL || Entry->WidgetType == LAYOUT_WIDGET_BUTTON ? 0x10030 : 0;
}

LAYOUT_NODE *mConfirmNodes = nullptr;

LAYOUT_CONFIRM_KIND_DATA *ButtonData(VOID *UserData) {
  auto *Data = static_cast<LAYOUT_ITEM_DATA *>(UserData);
  if (Data == nullptr || Data == LAYOUT_NO_ITEM_DATA) {
    return nullptr;
  }
  return static_cast<LAYOUT_CONFIRM_KIND_DATA *>(Data->KindData);
}

VOID EndModalLoop(VOID) {
  CApplication *Application = PeekApplication();
  if (Application != nullptr) {
    Application->ModalExitFlag = 1;
  }
}

}  // namespace

LAYOUT_PROPERTY gConfirmPopupProperties[] = {
    P(4096, 301, 0), P(4096, 302, 0), P(4096, 303, 1024), P(4096, 304, 768), End(4096),
    P(4097, 303, 1024), P(4097, 304, 768), P(4097, 306, 0xFF000000), P(4097, 329, 70), End(4097),
    P(4098, 302, 229), P(4098, 303, 1024), P(4098, 304, 350), P(4098, 306, 0xFF2B2C2D), End(4098),
    P(4099, 301, 225), P(4099, 302, 239), P(4099, 303, 600), P(4099, 304, 30), P(4099, 310, 18),
    P(4099, 305, kWhite), End(4099),
    P(4100, 301, 225), P(4100, 302, 279), P(4100, 303, 600), P(4100, 304, 200), P(4100, 310, 14),
    P(4100, 305, kWhite), End(4100),
    P(4101, 301, 520), P(4101, 302, 534), P(4101, 303, 130), P(4101, 304, 35), P(4101, 305, kWhite),
    P(4101, 393, 1), P(4101, 1005, kButtonGrey), P(4101, 1006, kButtonAccent), P(4101, 1008, kButtonAccent), End(4101),
    P(4102, 301, 660), P(4102, 302, 534), P(4102, 303, 130), P(4102, 304, 35), P(4102, 305, kWhite),
    P(4102, 393, 1), P(4102, 1005, kButtonGrey), P(4102, 1006, kButtonAccent), P(4102, 1008, kButtonAccent), End(4102),
    End(0),
};

LAYOUT_PROPERTY *ConfirmPopupOkXProperty(VOID) {
  for (LAYOUT_PROPERTY *Entry = gConfirmPopupProperties; Entry->NodeId != 0; Entry++) {
    if (Entry->NodeId == 4101 && Entry->Code == 301) {
      return Entry;
    }
  }
  return nullptr;
}

EFI_STATUS BuildConfirmPopupPage(VOID) {
  if (mConfirmNodes != nullptr) {
    DetachLayoutWidgets(&mConfirmNodes[0]);
    FreeStaticLayoutPage(&mConfirmNodes, kConfirmRows);
    gConfirmPopupRoot = nullptr;
  }
  EFI_STATUS Status = BuildStaticLayoutPage(kConfirmPopupTable, kConfirmRows, gConfirmPopupProperties, ConfirmKindOf,
                                            0, &mConfirmNodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mConfirmNodes[0].WantsEvents = 1;
  gConfirmPopupRoot = &mConfirmNodes[0];
  return EFI_SUCCESS;
}

VOID FillConfirmPopup(const MESSAGE_BOX_TEXT *Text, UINT32 Action) {
  LAYOUT_NODE *Root = gConfirmPopupRoot;
  if (Root == nullptr || Text == nullptr || Root->ItemData == nullptr || Root->ItemData == LAYOUT_NO_ITEM_DATA ||
      Root->ItemData->Kind != CONFIRM_POPUP_KIND) {
    return;
  }
  for (LAYOUT_NODE *Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    LAYOUT_CONFIRM_KIND_DATA *Kind = ButtonData(Child->ItemData);
    if (Kind == nullptr) {
      continue;
    }
    switch (Child->LocalId) {
      case CONFIRM_LOCAL_TITLE:
        Kind->StringId = Text->TitleStringId;
        break;
      case CONFIRM_LOCAL_QUESTION:
        Kind->StringId = Text->TextStringId;
        break;
      case CONFIRM_LOCAL_OK:
        Kind->StringId = kStringOk;
        Kind->Action = Action;
        break;
      case CONFIRM_LOCAL_CANCEL:
        Kind->StringId = kStringCancel;
        Kind->Action = Action;
        break;
      default:
        continue;
    }
    Child->DirtyLevel = LAYOUT_DIRTY_REDRAW;
  }
}

UINTN OnConfirmPopupOk(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  LAYOUT_CONFIRM_KIND_DATA *Kind = ButtonData(UserData);
  if (Kind == nullptr) {
    return 0;
  }
  EndModalLoop();
  switch (Kind->Action) {
    case CONFIRM_ACTION_MESSAGE_BOX:
      gMessageBoxResult = 0;
      ShowCurrentPage();
      break;
    case CONFIRM_ACTION_CLOSE:
    case CONFIRM_ACTION_NOTICE:
    default:
      ShowCurrentPage();
      break;
  }
  return 0;
}

UINTN OnConfirmPopupCancel(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  LAYOUT_CONFIRM_KIND_DATA *Kind = ButtonData(UserData);
  if (Kind == nullptr) {
    return 0;
  }
  EndModalLoop();
  if (Kind->Action == CONFIRM_ACTION_MESSAGE_BOX) {
    gMessageBoxResult = 1;
  }
  ShowCurrentPage();
  return 0;
}

VOID ResetConfirmPopupState(VOID) {
  FreeStaticLayoutPage(&mConfirmNodes, kConfirmRows);
  gConfirmPopupRoot = nullptr;
  LAYOUT_PROPERTY *OkX = ConfirmPopupOkXProperty();
  if (OkX != nullptr) {
    UINT32 X = 520;
    CopyMem(OkX->Value, &X, sizeof(X));
  }
}
