// FIXME: stand-in until the buttons (gui/widgets/Button.h) and the dialogs (gui/dialogs) land:
// the push button's construction, activation and label, the two image setters, and the dialog
// state globals.
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/Lbox31StandIns.h"

#include "engine/seams/ScreensSeam.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// The state a running dialog shares with the list box. FireListItemChosen stores the row index on
// each accepted choice, but sets gPopupListChosen only while gDialogActive is 1, so the index
// alone doesn't prove that a dialog got an answer.
UINT8 gDialogActive = 0;
UINT16 gPopupListIndex = 0;
UINT8 gPopupListChosen = 0;

CButton::CButton(CWindow *Parent)
    : CItemControl(Parent), LabelText(nullptr), Label(nullptr), FaceWindow(nullptr), IconWindow(nullptr) {
  if (InnerWindow == nullptr || Window == nullptr) {
    return;
  }
  // The icon window is created before the face window, so the face and its label lie above it.
  IconWindow = PoolNew<CWindow>(InnerWindow);
  FaceWindow = PoolNew<CWindow>(InnerWindow);
  if (FaceWindow != nullptr) {
    Label = PoolNew<CText>(FaceWindow);
  }
  if (Label != nullptr) {
    Label->TextSize = static_cast<INT32>(20.0f * gLayoutScaleY);
    if (CWindow *Own = Label->GetWindow()) {
      Own->SetColor(0xFF404040);
      Own->SetFitToContent(1);
      Own->SetFitHeight(1);
    }
  }
  Window->SetFocusable(1);
}

CButton::~CButton() {
  if (Label != nullptr) {
    // The font key is dropped while the label is still held. LabelText is freed last because the
    // label was given that buffer.
    Label->FontKey = nullptr;
    Label->Release();
    Label = nullptr;
  }
  FreePoolAndClear(&LabelText);
}

// TRUE is returned even when the state blocks the activation.
BOOLEAN CButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (ItemState != ITEM_STATE_DISABLED && ItemState != ITEM_STATE_HIDDEN) {
    Activate();
  }
  return TRUE;
}

BOOLEAN CButton::OnKey(KEY_ACTION Action) {
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CButton::Activate() { FireActivateEvent(this); }

VOID SetButtonText(CButton *Button, const CHAR16 *Text) {
  if (Button == nullptr || Text == nullptr) {
    return;
  }
  // StrSize counts bytes including the terminator, so "AB" takes 6. Copying before the old buffer
  // is freed also allows Text to be the button's present LabelText.
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
  if (Copy == nullptr) {
    return;
  }
  if (Button->Label != nullptr) {
    Button->Label->SetText(Copy);
  }
  FreePoolAndClear(&Button->LabelText);
  Button->LabelText = Copy;
}

namespace {

// A non-zero id updates the (GUID, id) pair in StateImages; a zero id replaces the lone GUID in
// StateImageFiles. Neither path clears what the other stored.
VOID SetImage(CItemControl *Control, INT32 Slot, UINT16 Length, const VOID *Guid, UINT16 Id) {
  if (Control == nullptr) {
    return;
  }
  // Caps the copy at the buffer size. In the zero-id path a Length of 8 fills the first 8 bytes
  // and the rest stay zero.
  UINT16 Copied = Length < ITEM_GUID_SIZE ? Length : ITEM_GUID_SIZE;
  if (Id != 0) {
    if (Control->StateImages[Slot].Guid != nullptr && Guid != nullptr) {
      CopyMem(Control->StateImages[Slot].Guid, Guid, Copied);
    }
    Control->StateImages[Slot].ImageId = Id;
  } else {
    FreePoolAndClear(&Control->StateImageFiles[Slot]);
    auto *Copy = static_cast<EFI_GUID *>(AllocateZeroPool(ITEM_GUID_SIZE));
    if (Copy != nullptr && Guid != nullptr) {
      CopyMem(Copy, Guid, Copied);
    }
    // After a failed allocation this stores null, as the old GUID is already freed.
    Control->StateImageFiles[Slot] = Copy;
  }
}

}  // namespace

VOID SetButtonHoverImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id) {
  SetImage(Control, ITEM_VISUAL_HOVER, Length, Guid, Id);
  if (Control != nullptr) {
    // Recomputed from both stores after the update, so an id set earlier keeps the flag on even if
    // the lone GUID is now null. CImageView reads this flag before it tries a hover image.
    Control->HasHoverImage = Control->StateImageFiles[ITEM_VISUAL_HOVER] != nullptr ||
                             Control->StateImages[ITEM_VISUAL_HOVER].ImageId != 0;
  }
}

VOID SetButtonFocusImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id) {
  SetImage(Control, ITEM_VISUAL_FOCUSED, Length, Guid, Id);
  if (Control != nullptr) {
    Control->HasFocusedImage = Control->StateImageFiles[ITEM_VISUAL_FOCUSED] != nullptr ||
                               Control->StateImages[ITEM_VISUAL_FOCUSED].ImageId != 0;
  }
}
