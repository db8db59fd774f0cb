// The shared confirmation popup: a full-screen page with a dimmed backdrop, a band with a title
// and a question, and the buttons Ok and Cancel, whose callbacks carry out the action the opener
// put into them. The GUI's message box is the same popup.
#include "boot/post/PostManager.h"
#include "engine/text/PopupClasses.h"
#include "gui/app/Application.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/PasswordEditor.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/LayoutServices.h"
#include "screens/look/ScreenLook.h"  // The popup's property table.


// Root of the built popup, an alias of mConfirmNodes[0]. It is null until BuildConfirmPopupPage
// succeeds, and FillConfirmPopup does nothing while it is null.
LAYOUT_NODE *gConfirmPopupRoot = nullptr;

namespace {

constexpr UINTN kConfirmRows = 7;

// Row 0 is the page itself. The other rows name it as parent through local id 62. The last column
// is the node id that the property table is keyed by, so 4101 here and in ConfirmPopupOkXProperty
// is the Ok button. Title and question start with string id 0 and get their texts from
// FillConfirmPopup.
const LAYOUT_ITEM kConfirmPopupTable[kConfirmRows] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_POPUP_PAGE, 0, 62, 4096},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 62, 63, 4097},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 62, 64, 4098},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 62, CONFIRM_LOCAL_TITLE, 4099},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 62, CONFIRM_LOCAL_QUESTION, 4100},
    {OnConfirmPopupOk, STRING_ID_BUTTON_OK, 0, 105, LAYOUT_WIDGET_BUTTON, 62, CONFIRM_LOCAL_OK, 4101},
    {OnConfirmPopupCancel, STRING_ID_BUTTON_CANCEL, 0, 105, LAYOUT_WIDGET_BUTTON, 62, CONFIRM_LOCAL_CANCEL, 4102},
};

// Tells the layout builder which kind a row gets: the parentless row is the popup, labels and
// buttons share one kind, and the two image views have none.
UINT32 ConfirmKindOf(const LAYOUT_ITEM *Entry) {
  if (Entry->ParentLocalId == 0) {
    return CONFIRM_POPUP_KIND;
  }
  return Entry->WidgetType == LAYOUT_WIDGET_TEXT_LABEL || Entry->WidgetType == LAYOUT_WIDGET_BUTTON ? 0x10030 : 0;
}

LAYOUT_NODE *mConfirmNodes = nullptr;

// Kind data of a node, for the labels as well as the buttons. Both null and the
// LAYOUT_NO_ITEM_DATA marker mean there is no item data, and the marker must be caught before the
// dereference.
LAYOUT_CONFIRM_KIND_DATA *ButtonData(VOID *UserData) {
  auto *Data = static_cast<LAYOUT_ITEM_DATA *>(UserData);
  if (Data == nullptr || Data == LAYOUT_NO_ITEM_DATA) {
    return nullptr;
  }
  return static_cast<LAYOUT_CONFIRM_KIND_DATA *>(Data->KindData);
}

}  // namespace

// The popup's property table: a copy of the look's, which the Ok-only message box edits.
LAYOUT_PROPERTY *mConfirmProperties = nullptr;

// Makes the copy on first use and returns the same one afterwards, so an edit survives rebuilding
// the page and lasts until ResetConfirmPopupState.
LAYOUT_PROPERTY *ConfirmPopupProperties(VOID) {
  if (mConfirmProperties == nullptr) {
    UINTN Count = 0;
    while (gConfirmPopupProperties[Count].NodeId != 0) {
      Count++;
    }
    // The extra entry is the one with NodeId 0, which ends every walk over the copy.
    mConfirmProperties = static_cast<LAYOUT_PROPERTY *>(
        AllocateCopyPool((Count + 1) * sizeof(LAYOUT_PROPERTY), gConfirmPopupProperties));
  }
  return mConfirmProperties;
}

// Returns a pointer into the editable copy, not the constant table. It goes stale once
// ResetConfirmPopupState frees the copy.
LAYOUT_PROPERTY *ConfirmPopupOkXProperty(VOID) {
  LAYOUT_PROPERTY *Table = ConfirmPopupProperties();
  for (LAYOUT_PROPERTY *Entry = Table; Entry != nullptr && Entry->NodeId != 0; Entry++) {
    if (Entry->NodeId == 4101 && Entry->Code == 301) {
      return Entry;
    }
  }
  return nullptr;
}

EFI_STATUS BuildConfirmPopupPage(VOID) {
  // A rebuild first detaches the old page's widgets, then frees its nodes. The root is cleared as
  // well, so a failed build leaves no pointer to freed nodes.
  if (mConfirmNodes != nullptr) {
    DetachLayoutWidgets(&mConfirmNodes[0]);
    FreeStaticLayoutPage(&mConfirmNodes, kConfirmRows);
    gConfirmPopupRoot = nullptr;
  }
  EFI_STATUS Status = BuildStaticLayoutPage(kConfirmPopupTable, kConfirmRows, ConfirmPopupProperties(), ConfirmKindOf,
                                            0, &mConfirmNodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mConfirmNodes[0].WantsEvents = 1;
  gConfirmPopupRoot = &mConfirmNodes[0];
  return EFI_SUCCESS;
}

// Puts texts and action into the page that BuildConfirmPopupPage made. Both buttons receive the
// same action, because each callback sees only its own item data.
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
        Kind->StringId = STRING_ID_BUTTON_OK;
        Kind->Action = Action;
        break;
      case CONFIRM_LOCAL_CANCEL:
        Kind->StringId = STRING_ID_BUTTON_CANCEL;
        Kind->Action = Action;
        break;
      default:
        // Skips the redraw mark below for a node that was not changed.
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
  // The popup's modal loop ends before the action runs, since an action may open the password
  // editor or show another page.
  EndModalLoop();
  switch (Kind->Action) {
    case CONFIRM_ACTION_MESSAGE_BOX:
      // Message box result: 0 for Ok, 1 for Cancel.
      gMessageBoxResult = 0;
      ShowCurrentPage();
      break;
    case POPUP_EDITOR_ACTION_RETRY:
      // A refused password: the editor again, empty.
      ReopenPopupEditor();
      break;
    case POPUP_EDITOR_ACTION_CLEAR:
      // The user agreed to clear the password.
      (void)ClearPopupEditorPassword();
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
  // Only a declined clearing returns to the editor. Cancelling a retry goes on to the current
  // page.
  if (Kind->Action == POPUP_EDITOR_ACTION_CLEAR) {
    // The password stays; the editor again, empty.
    ReopenPopupEditor();
    return 0;
  }
  ShowCurrentPage();
  return 0;
}

// Drops the nodes and the edited property copy, so the next build starts from the look's own
// table.
VOID ResetConfirmPopupState(VOID) {
  FreeStaticLayoutPage(&mConfirmNodes, kConfirmRows);
  gConfirmPopupRoot = nullptr;
  FreePoolAndClear(&mConfirmProperties);
}
