// The password popup editor's page, the binding of its fields to a password item, the keys typed
// into them, and the commit with its verdicts. The stored form of the engine's own password
// variable is the salted one-way hash; the older stored forms still verify. Every copy of a typed
// password is wiped before its buffer is freed, on every path.
#include "gui/widgets/PasswordEditor.h"

#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/forms/Records.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/PopupClasses.h"
#include "gui/controls/ValueText.h"
#include "gui/widgets/EditBox.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/LayoutServices.h"

LAYOUT_NODE *gPopupEditorPage = nullptr;
CHAR16 *gPopupEditorCurrentText = nullptr;
CHAR16 *gPopupEditorNewText = nullptr;
CHAR16 *gPopupEditorConfirmText = nullptr;
UINT64 gPopupEditorCurrentLength = 0;
UINT64 gPopupEditorNewLength = 0;
UINT64 gPopupEditorConfirmLength = 0;
UINT8 gPopupEditorPasswordInstalled = 0;
UINT64 gPopupEditorResult = 0;

namespace {

// The byte size of the three module buffers (storage width + 2), kept to wipe them.
UINTN sModuleBufferBytes = 0;

// The password item of the last binding: the verdict popups bind the editor to it again or clear
// its password. A copy, so that it holds the control however the fields' copies change.
LAYOUT_ITEM_DATA sBoundItem = {};
LAYOUT_ITEM_DATA *sBoundItemOrigin = nullptr;

constexpr LAYOUT_PROPERTY Property(UINT32 NodeId, UINT32 Code, UINT32 Value) {
  return {NodeId,
          Code,
          {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16),
           static_cast<UINT8>(Value >> 24)}};
}
constexpr LAYOUT_PROPERTY End(UINT32 NodeId) { return {NodeId, 0, {}}; }

// The page rows: handler, string, value kind, widget, parent, local id, id.
const LAYOUT_ITEM kPageRows[POPUP_EDITOR_ROWS] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_POPUP_PAGE, 0, POPUP_EDITOR_ROOT, 8192},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, POPUP_EDITOR_ROOT, POPUP_EDITOR_BACKDROP, 8193},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, POPUP_EDITOR_ROOT, POPUP_EDITOR_BAND, 8194},
    {nullptr, POPUP_EDITOR_STRING_TITLE, 0, 0, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_ROOT, POPUP_EDITOR_TITLE, 8195},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_VERTICAL_LIST, POPUP_EDITOR_ROOT, POPUP_EDITOR_LIST, 8196},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_SCROLL_PANEL, POPUP_EDITOR_LIST, POPUP_EDITOR_CURRENT_PANEL, 8197},
    {nullptr, POPUP_EDITOR_STRING_CURRENT, 0, 0, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_CURRENT_PANEL,
     POPUP_EDITOR_CURRENT_LABEL, 8198},
    {nullptr, 0, 0, ItemValuePassword, LAYOUT_WIDGET_EDIT_BOX, POPUP_EDITOR_CURRENT_PANEL, POPUP_EDITOR_CURRENT_FIELD,
     8199},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_SCROLL_PANEL, POPUP_EDITOR_LIST, POPUP_EDITOR_NEW_PANEL, 8200},
    {nullptr, POPUP_EDITOR_STRING_NEW, 0, 0, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_NEW_PANEL, POPUP_EDITOR_NEW_LABEL,
     8201},
    {nullptr, 0, 0, ItemValuePassword, LAYOUT_WIDGET_EDIT_BOX, POPUP_EDITOR_NEW_PANEL, POPUP_EDITOR_NEW_FIELD, 8208},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_SCROLL_PANEL, POPUP_EDITOR_LIST, POPUP_EDITOR_CONFIRM_PANEL, 8209},
    {nullptr, POPUP_EDITOR_STRING_CONFIRM, 0, 0, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_CONFIRM_PANEL,
     POPUP_EDITOR_CONFIRM_LABEL, 8210},
    {nullptr, 0, 0, ItemValuePassword, LAYOUT_WIDGET_EDIT_BOX, POPUP_EDITOR_CONFIRM_PANEL, POPUP_EDITOR_CONFIRM_FIELD,
     8211},
    {OnPopupEditorOk, POPUP_EDITOR_STRING_OK, 0, 0, LAYOUT_WIDGET_BUTTON, POPUP_EDITOR_ROOT, POPUP_EDITOR_OK_BUTTON,
     8212},
    {OnPopupEditorCancel, POPUP_EDITOR_STRING_CANCEL, 0, 0, LAYOUT_WIDGET_BUTTON, POPUP_EDITOR_ROOT,
     POPUP_EDITOR_CANCEL_BUTTON, 8213},
};

// The look, laid out for 1024 x 768: the darkened page, the band, the title, the three field rows
// (a 200-pixel label and a 280 x 30 box each) and the two buttons.
const LAYOUT_PROPERTY kPageProperties[] = {
    Property(8192, 303, 1024), Property(8192, 304, 768), End(8192),
    Property(8193, 303, 1024), Property(8193, 304, 768), Property(8193, 306, 0xFF000000), Property(8193, 329, 70),
    End(8193),
    Property(8194, 302, 229), Property(8194, 303, 1024), Property(8194, 304, 350), Property(8194, 306, 0xFF202020),
    End(8194),
    Property(8195, 301, 200), Property(8195, 302, 244), Property(8195, 303, 600), Property(8195, 310, 25),
    End(8195),
    Property(8196, 301, 200), Property(8196, 302, 380), Property(8196, 303, 600), Property(8196, 304, 170),
    End(8196),
    Property(8197, 303, 600), Property(8197, 304, 70), End(8197),
    Property(8198, 303, 200), Property(8198, 304, 30), Property(8198, 310, 15), End(8198),
    Property(8199, 301, 220), Property(8199, 303, 280), Property(8199, 304, 30), End(8199),
    Property(8200, 303, 600), Property(8200, 304, 50), End(8200),
    Property(8201, 303, 200), Property(8201, 304, 30), Property(8201, 310, 15), End(8201),
    Property(8208, 301, 220), Property(8208, 303, 280), Property(8208, 304, 30), End(8208),
    Property(8209, 303, 600), Property(8209, 304, 50), End(8209),
    Property(8210, 303, 200), Property(8210, 304, 30), Property(8210, 310, 15), End(8210),
    Property(8211, 301, 220), Property(8211, 303, 280), Property(8211, 304, 30), End(8211),
    Property(8212, 301, 500), Property(8212, 302, 526), Property(8212, 303, 100), Property(8212, 304, 36),
    End(8212),
    Property(8213, 301, 636), Property(8213, 302, 526), Property(8213, 303, 100), Property(8213, 304, 36),
    End(8213),
    End(0),
};

UINT32 PageKindOf(const LAYOUT_ITEM *Entry) {
  if (Entry->LocalId == POPUP_EDITOR_ROOT) {
    return POPUP_EDITOR_KIND_ROOT;
  }
  if (Entry->WidgetType == LAYOUT_WIDGET_EDIT_BOX) {
    return POPUP_EDITOR_KIND_FIELD;
  }
  if (Entry->WidgetType == LAYOUT_WIDGET_TEXT_LABEL || Entry->WidgetType == LAYOUT_WIDGET_BUTTON) {
    return POPUP_EDITOR_KIND_TEXT;
  }
  return 0;
}

BOOLEAN IsField(const LAYOUT_NODE *Node) {
  return Node->LocalId == POPUP_EDITOR_CURRENT_FIELD || Node->LocalId == POPUP_EDITOR_NEW_FIELD ||
         Node->LocalId == POPUP_EDITOR_CONFIRM_FIELD;
}

BOOLEAN HasItemData(const LAYOUT_NODE *Node) {
  return Node->ItemData != nullptr && Node->ItemData != LAYOUT_NO_ITEM_DATA;
}

// A bound field's item data refers to the engine control (a copy of the password item's).
CONTROL_INFO *FieldControl(const LAYOUT_ITEM_DATA *Data) {
  return Data != nullptr && Data->Kind == POPUP_EDITOR_KIND_BOUND_FIELD ? static_cast<CONTROL_INFO *>(Data->KindData)
                                                                       : nullptr;
}

CONTROL_INFO *ItemControl(const LAYOUT_ITEM_DATA *Data) {
  return Data != nullptr && Data != LAYOUT_NO_ITEM_DATA ? static_cast<CONTROL_INFO *>(Data->KindData) : nullptr;
}

UINTN StorageWidth(const CONTROL_INFO *Control) {
  return Control != nullptr && Control->Opcode != nullptr ? GetQuestionStorageWidth(Control->Opcode) : 0;
}

UINTN MaxSizeOf(const CONTROL_INFO *Control) {
  // MaxSize is a 16-bit field of the PASSWORD opcode: read at its full width.
  return Control != nullptr && Control->Opcode != nullptr ? static_cast<UINT16>(GetQuestionMaximum(Control->Opcode))
                                                          : 0;
}

BOOLEAN IsFolded(UINT32 Variable) {
  return Variable == POPUP_EDITOR_PASSWORD_VARIABLE || Variable == POPUP_EDITOR_HDD_VARIABLE;
}

VOID WipeAndFree(VOID **Buffer, UINTN Bytes) {
  if (*Buffer != nullptr) {
    SecureZeroMem(*Buffer, Bytes);
    FreePool(*Buffer);
    *Buffer = nullptr;
  }
}

// Wipes and frees a field's typed text.
VOID ClearFieldText(LAYOUT_ITEM_DATA *Data) {
  if (Data == nullptr || Data == LAYOUT_NO_ITEM_DATA) {
    return;
  }
  WipeAndFree(&Data->Value, Data->ValueSize);
  Data->ValueSize = 0;
}

VOID FreeModuleBuffers(VOID) {
  WipeAndFree(reinterpret_cast<VOID **>(&gPopupEditorCurrentText), sModuleBufferBytes);
  WipeAndFree(reinterpret_cast<VOID **>(&gPopupEditorNewText), sModuleBufferBytes);
  WipeAndFree(reinterpret_cast<VOID **>(&gPopupEditorConfirmText), sModuleBufferBytes);
  sModuleBufferBytes = 0;
}

VOID ResetLengths(VOID) {
  gPopupEditorCurrentLength = 0;
  gPopupEditorNewLength = 0;
  gPopupEditorConfirmLength = 0;
}

// The module buffer of a field, made once with width + 2 zero bytes.
CHAR16 **ModuleBufferOf(UINT32 LocalId, UINT64 **Length) {
  switch (LocalId) {
    case POPUP_EDITOR_CURRENT_FIELD:
      *Length = &gPopupEditorCurrentLength;
      return &gPopupEditorCurrentText;
    case POPUP_EDITOR_NEW_FIELD:
      *Length = &gPopupEditorNewLength;
      return &gPopupEditorNewText;
    default:
      *Length = &gPopupEditorConfirmLength;
      return &gPopupEditorConfirmText;
  }
}

BOOLEAN MakeModuleBuffer(CHAR16 **Buffer, UINTN Width) {
  if (*Buffer != nullptr) {
    return TRUE;
  }
  *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Width + 2));
  if (*Buffer != nullptr) {
    sModuleBufferBytes = Width + 2;
  }
  return *Buffer != nullptr;
}

UINT64 BoundedLength(const CHAR16 *Text, UINTN Characters) {
  UINT64 Length = 0;
  while (Length < Characters && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Frees the page: the fields' typed texts are wiped and their item data, which refers to the
// engine control, gives the control back before the page's own records are freed.
VOID FreePage(VOID) {
  if (gPopupEditorPage == nullptr) {
    return;
  }
  // A page shown over the page layer is detached from it; a page made while there was no page
  // layer has no parent window, and its window's own reference is the last one.
  CWindow *Window = gPopupEditorPage->Widget != nullptr ? gPopupEditorPage->Widget->GetWindow() : nullptr;
  BOOLEAN Parentless = Window != nullptr && Window->GetParent() == nullptr;
  DetachLayoutWidgets(gPopupEditorPage);
  if (Parentless) {
    Window->Release();
  }
  for (UINTN Index = 0; Index < POPUP_EDITOR_ROWS; Index++) {
    LAYOUT_NODE *Node = &gPopupEditorPage[Index];
    if (IsField(Node) && HasItemData(Node)) {
      ClearFieldText(Node->ItemData);
      if (Node->ItemData->Kind == POPUP_EDITOR_KIND_BOUND_FIELD) {
        Node->ItemData->KindData = nullptr;  // The engine's control, not the page's.
      }
    }
  }
  FreeStaticLayoutPage(&gPopupEditorPage, POPUP_EDITOR_ROWS);
}

// Marks the current row hidden and skipped by the focus.
VOID HideCurrentRow(LAYOUT_NODE *Field) {
  Field->DirtyLevel = LAYOUT_DIRTY_NONE;
  LAYOUT_NODE *Panel = Field->Parent;
  if (Panel != nullptr) {
    Panel->DirtyLevel = LAYOUT_DIRTY_NONE;
    for (LAYOUT_NODE *Child = Panel->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      if (Child->LocalId == POPUP_EDITOR_CURRENT_LABEL) {
        Child->DirtyLevel = LAYOUT_DIRTY_NONE;
      }
    }
  }
  if (Field->Widget != nullptr) {
    Field->Widget->SetItemState(ITEM_STATE_HIDDEN);
    Field->Widget->RegisterFocus();
  }
}

// Copies the field's typed text into its module buffer (step 1 of the commit) and folds it.
BOOLEAN TakeFieldText(LAYOUT_NODE *Node, UINTN Width, UINT32 Variable) {
  UINT64 *Length = nullptr;
  CHAR16 **Buffer = ModuleBufferOf(Node->LocalId, &Length);
  if (!MakeModuleBuffer(Buffer, Width)) {
    return FALSE;
  }
  auto *Typed = static_cast<const CHAR16 *>(Node->ItemData->Value);
  UINTN Bytes = Width < Node->ItemData->ValueSize ? Width : Node->ItemData->ValueSize;
  CopyMem(*Buffer, Typed, Bytes);
  *Length = BoundedLength(*Buffer, Width / sizeof(CHAR16));
  if (IsFolded(Variable) && *Length != 0) {
    UpperCaseString(*Buffer, static_cast<UINTN>(*Length));
  }
  return TRUE;
}

// Whether the typed current password (already folded) is the stored one.
BOOLEAN CurrentPasswordMatches(CONTROL_INFO *Control, UINTN Width, UINTN Offset) {
  if (Control->VariableIndex == POPUP_EDITOR_HDD_VARIABLE) {
    return !EFI_ERROR(CheckHddPasswordControl(Control->Opcode, gPopupEditorCurrentText, 1));
  }
  auto *Stored = static_cast<UINT8 *>(AllocateZeroPool(Width + 2));
  if (Stored == nullptr) {
    return FALSE;
  }
  BOOLEAN Match = FALSE;
  if (!EFI_ERROR(GetValueFromVariableCache(Control->VariableIndex, Offset, Width, Stored, 0))) {
    // The salted one-way form, the plain text and the hook's encoding all verify, in constant time.
    Match = VerifyStoredPassword(Stored, Width, gPopupEditorCurrentText, IsEncodedPasswordControl(Control));
  }
  SecureZeroMem(Stored, Width + 2);
  FreePool(Stored);
  return Match;
}

BOOLEAN LengthAllowed(UINT64 Length, CONTROL_INFO *Control) {
  return Length >= GetQuestionMinimum(Control->Opcode) && Length <= GetQuestionMaximum(Control->Opcode);
}

BOOLEAN TextsEqual(const CHAR16 *First, const CHAR16 *Second, UINTN Characters) {
  for (UINTN Index = 0; Index <= Characters; Index++) {
    if (First[Index] != Second[Index]) {
      return FALSE;
    }
    if (First[Index] == 0) {
      return TRUE;
    }
  }
  return TRUE;
}

// The checks and the store at the confirm field; the verdict.
UINT64 CommitAtConfirm(LAYOUT_NODE *Node) {
  CONTROL_INFO *Control = FieldControl(Node->ItemData);
  UINTN Width = StorageWidth(Control);
  if (Control == nullptr || Width == 0) {
    return POPUP_EDITOR_INVALID;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if (!MakeModuleBuffer(&gPopupEditorNewText, Width) || !MakeModuleBuffer(&gPopupEditorConfirmText, Width)) {
    return static_cast<UINT64>(EFI_OUT_OF_RESOURCES);
  }
  if (gPopupEditorCurrentLength != 0) {
    if (!CurrentPasswordMatches(Control, Width, Offset)) {
      return POPUP_EDITOR_INVALID_CURRENT;
    }
    if (gPopupEditorNewLength == 0 && gPopupEditorConfirmLength == 0 &&
        Control->VariableIndex != POPUP_EDITOR_HDD_VARIABLE) {
      return POPUP_EDITOR_ASK_CLEAR;  // The stored password is untouched until the user agrees.
    }
  } else if (gPopupEditorPasswordInstalled) {
    return POPUP_EDITOR_INVALID;
  }
  if (!LengthAllowed(gPopupEditorNewLength, Control) || !LengthAllowed(gPopupEditorConfirmLength, Control) ||
      !TextsEqual(gPopupEditorNewText, gPopupEditorConfirmText, Width / sizeof(CHAR16))) {
    return POPUP_EDITOR_INVALID;
  }
  // A store that fails is no change: it answers as a refused password.
  return EFI_ERROR(StorePopupEditorPassword(Control, gPopupEditorConfirmText)) ? POPUP_EDITOR_INVALID
                                                                              : POPUP_EDITOR_CHANGED;
}

VOID CommitWalk(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  {
    if (IsField(Node) && HasItemData(Node)) {
      CONTROL_INFO *Control = FieldControl(Node->ItemData);
      UINTN Width = StorageWidth(Control);
      if (Node->ItemData->Value != nullptr && Control != nullptr && Width != 0) {
        if (!TakeFieldText(Node, Width, Control->VariableIndex)) {
          gPopupEditorResult = static_cast<UINT64>(EFI_OUT_OF_RESOURCES);
        }
      }
      if (Node->LocalId == POPUP_EDITOR_CONFIRM_FIELD) {
        gPopupEditorResult = CommitAtConfirm(Node);
        // Every commit ends with no typed copy left in the module buffers.
        ResetLengths();
        FreeModuleBuffers();
        gPopupEditorPasswordInstalled = 0;
      }
    }
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    CommitWalk(Child);
  }
}

VOID ShowVerdict(EFI_STRING_ID TitleId, EFI_STRING_ID TextId, UINT32 Action) {
  const MESSAGE_BOX_TEXT Text = {0, TitleId, 0, ~0ULL, TextId, 0, 0};
  if (gConfirmPopupRoot == nullptr && EFI_ERROR(BuildConfirmPopupPage())) {
    return;
  }
  FillConfirmPopup(&Text, Action);
  ShowLayoutPage(gConfirmPopupRoot, nullptr);
}

}  // namespace

EFI_STATUS BuildPopupEditorPage(VOID) {
  FreePage();
  LAYOUT_NODE *Nodes = nullptr;
  EFI_STATUS Status = BuildStaticLayoutPage(kPageRows, POPUP_EDITOR_ROWS, kPageProperties, PageKindOf, 0, &Nodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < POPUP_EDITOR_ROWS; Index++) {
    LAYOUT_NODE *Node = &Nodes[Index];
    if (IsField(Node)) {
      Node->StorageKind = ItemStorageBuffer;
      Node->WantsEvents = 1;
    }
  }
  Nodes[0].WantsEvents = 1;
  gPopupEditorPage = Nodes;
  return EFI_SUCCESS;
}

BOOLEAN IsPasswordInstalledForItem(LAYOUT_ITEM_DATA *ItemData) {
  CONTROL_INFO *Control = ItemControl(ItemData);
  UINTN MaxSize = MaxSizeOf(Control);
  if (MaxSize == 0) {
    return FALSE;
  }
  UINTN Bytes = (MaxSize + 1) * sizeof(CHAR16);
  auto *Field = static_cast<CHAR16 *>(AllocateZeroPool(Bytes));
  if (Field == nullptr) {
    return FALSE;
  }
  (VOID) GetValueFromVariableCache(Control->VariableIndex, GetQuestionVarOffset(Control->Opcode), 2 * MaxSize, Field,
                                   0);  // Nothing stored: no password.
  BOOLEAN Installed = Field[0] != 0;
  SecureZeroMem(Field, Bytes);
  FreePool(Field);
  return Installed;
}

VOID BindPopupEditorFields(LAYOUT_NODE *Node, LAYOUT_ITEM_DATA *ItemData) {
  if (Node == nullptr) {
    return;
  }
  if (ItemData != nullptr && ItemData != LAYOUT_NO_ITEM_DATA && ItemData != &sBoundItem) {
    sBoundItem = *ItemData;
    sBoundItemOrigin = ItemData;
  }
  {
    Node->DirtyLevel = LAYOUT_DIRTY_REBIND;
    if (HasItemData(Node) && ItemData != nullptr && ItemData != LAYOUT_NO_ITEM_DATA &&
        (Node->ItemData->Kind == POPUP_EDITOR_KIND_FIELD || Node->ItemData->Kind == POPUP_EDITOR_KIND_BOUND_FIELD)) {
      LAYOUT_ITEM_DATA *Field = Node->ItemData;
      ClearFieldText(Field);  // A rebind drops what was typed.
      if (Field->Kind == POPUP_EDITOR_KIND_FIELD) {
        FreePoolAndClear(&Field->KindData);  // The page's own record: the copy refers to the control instead.
      }
      CopyMem(Field, ItemData, sizeof(LAYOUT_ITEM_DATA));
      Field->Kind = POPUP_EDITOR_KIND_BOUND_FIELD;
      Field->Value = nullptr;  // The item's own value stays the item's.
      Field->ValueSize = 0;
      Field->Options = nullptr;
      if (Node->LocalId == POPUP_EDITOR_CURRENT_FIELD) {
        CONTROL_INFO *Control = ItemControl(ItemData);
        if (Control != nullptr && Control->VariableIndex == POPUP_EDITOR_HDD_VARIABLE) {
          gPopupEditorPasswordInstalled = !EFI_ERROR(CheckHddPasswordControl(Control->Opcode, nullptr, 0));
        } else {
          gPopupEditorPasswordInstalled = IsPasswordInstalledForItem(ItemData);
        }
        if (gPopupEditorPasswordInstalled) {
          if (Node->Widget != nullptr) {
            Node->Widget->SetItemState(ITEM_STATE_NORMAL);  // Shown again after an earlier binding hid it.
          }
        } else {
          HideCurrentRow(Node);
        }
      }
    }
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    BindPopupEditorFields(Child, ItemData);
  }
}

VOID ApplyKeyToPopupEditor(LAYOUT_NODE *Node, LAYOUT_ITEM_DATA *ItemData, CHAR16 Character, KEY_ACTION Action) {
  if (Node == nullptr) {
    return;
  }
  {
    if (IsField(Node) && HasItemData(Node) && Node->ItemData == ItemData) {
      CONTROL_INFO *Control = FieldControl(ItemData);
      UINTN Width = StorageWidth(Control);
      if (Control != nullptr && Control->ControlType == CONTROL_TYPE_PASSWORD && Width != 0) {
        if (ItemData->Value == nullptr) {
          ItemData->Value = AllocateZeroPool(Width + 2);
          ItemData->ValueSize = ItemData->Value != nullptr ? static_cast<UINT32>(Width + 2) : 0;
        }
        auto *Text = static_cast<CHAR16 *>(ItemData->Value);
        if (Text != nullptr) {
          UINTN Length = static_cast<UINTN>(BoundedLength(Text, Width / sizeof(CHAR16)));
          if (Action == KEY_ACTION_BACKSPACE) {
            if (Length > 0) {
              Text[Length - 1] = 0;
            }
          } else if (Length < MaxSizeOf(Control) && Length < Width / sizeof(CHAR16)) {
            Text[Length] = Character;
          }
        }
      }
    }
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ApplyKeyToPopupEditor(Child, ItemData, Character, Action);
  }
}

UINT64 CommitPopupEditor(LAYOUT_NODE *Node) {
  CommitWalk(Node);
  return gPopupEditorResult;
}

EFI_STATUS StorePopupEditorPassword(CONTROL_INFO *Control, const CHAR16 *Text) {
  UINTN Width = StorageWidth(Control);
  if (Control == nullptr || Text == nullptr || Width == 0) {
    return EFI_INVALID_PARAMETER;
  }
  SaveControlOldString(Control, Text);
  SaveControlOldValue(Control);
  EFI_STATUS Status = SetHddPasswordFromControl(Control, Text);
  if (EFI_ERROR(Status)) {
    // The field's full width, zero-padded: nothing of an older password is left behind it.
    auto *Value = static_cast<UINT8 *>(AllocateZeroPool(Width + 2));
    if (Value == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Length = static_cast<UINTN>(BoundedLength(Text, Width / sizeof(CHAR16)));
    Status = EFI_SUCCESS;
    if (Length != 0 && Control->VariableIndex == POPUP_EDITOR_PASSWORD_VARIABLE && Width >= PASSWORD_HASH_MIN_FIELD) {
      Status = MakeHashedPassword(Text, Value, Width);
    } else if (Length != 0 && IsEncodedPasswordControl(Control)) {
      CopyMem(Value, Text, Length * sizeof(CHAR16));
      CHAR16 *Encoded = EncodePasswordCopy(reinterpret_cast<CHAR16 *>(Value), Width);
      if (Encoded == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        CopyMem(Value, Encoded, Width);
        SecureZeroMem(Encoded, Width);
        FreePool(Encoded);
      }
    } else {
      CopyMem(Value, Text, Length * sizeof(CHAR16));
    }
    if (!EFI_ERROR(Status)) {
      Status = SetValueInVariableCache(Control->VariableIndex, GetQuestionVarOffset(Control->Opcode), Width, Value);
    }
    SecureZeroMem(Value, Width + 2);
    FreePool(Value);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  RefreshHddSecurityPage();
  if ((Control->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    // The driver's answer comes back through the variable cache, which the page refresh reads.
    (VOID) InvokeDriverCallback(Control, Control->QuestionId, CALLBACK_SELECTOR_CHANGING);
  }
  return EFI_SUCCESS;
}

UINTN OnPopupEditorOk(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  switch (CommitPopupEditor(gPopupEditorPage)) {
    case POPUP_EDITOR_CHANGED:
      ClearPopupEditorFields(gPopupEditorPage);
      RefreshEngineItemStates(gCurrentPageNode, 1);
      ShowCurrentPage();
      break;
    case POPUP_EDITOR_ASK_CLEAR:
      ClearPopupEditorFields(gPopupEditorPage);
      ShowVerdict(POPUP_EDITOR_STRING_WARNING, POPUP_EDITOR_STRING_CLEAR, POPUP_EDITOR_ACTION_CLEAR);
      break;
    case POPUP_EDITOR_INVALID_CURRENT:
      ClearPopupEditorFields(gPopupEditorPage);
      ShowVerdict(POPUP_EDITOR_STRING_ERROR, POPUP_EDITOR_STRING_INVALID_CURRENT, POPUP_EDITOR_ACTION_RETRY);
      break;
    default:
      // A refused password, and a commit that could not even be checked (no pool).
      ClearPopupEditorFields(gPopupEditorPage);
      ShowVerdict(POPUP_EDITOR_STRING_ERROR, POPUP_EDITOR_STRING_INVALID, POPUP_EDITOR_ACTION_RETRY);
      break;
  }
  return 0;
}

UINTN OnPopupEditorCancel(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  // Nothing typed outlives the editor: the fields are wiped as it closes.
  ClearPopupEditorFields(gPopupEditorPage);
  ShowCurrentPage();
  return 0;
}

VOID ReopenPopupEditor(VOID) {
  if (gPopupEditorPage == nullptr || sBoundItemOrigin == nullptr) {
    ShowCurrentPage();
    return;
  }
  BindPopupEditorFields(gPopupEditorPage, &sBoundItem);
  ShowLayoutPage(gPopupEditorPage, sBoundItemOrigin);
}

EFI_STATUS ClearPopupEditorPassword(VOID) {
  CONTROL_INFO *Control = sBoundItemOrigin != nullptr ? ItemControl(&sBoundItem) : nullptr;
  EFI_STATUS Status = Control != nullptr ? StorePopupEditorPassword(Control, u"") : EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    ShowVerdict(POPUP_EDITOR_STRING_ERROR, POPUP_EDITOR_STRING_INVALID, POPUP_EDITOR_ACTION_RETRY);
    return Status;
  }
  ShowCurrentPage();
  return EFI_SUCCESS;
}

VOID ClearPopupEditorFields(LAYOUT_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  if (IsField(Node) && HasItemData(Node)) {
    ClearFieldText(Node->ItemData);
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ClearPopupEditorFields(Child);
  }
}

VOID ResetPopupEditorState(VOID) {
  FreePage();
  FreeModuleBuffers();
  ResetLengths();
  gPopupEditorPasswordInstalled = 0;
  gPopupEditorResult = 0;
  sBoundItem = {};
  sBoundItemOrigin = nullptr;
}
