// The values the widgets of static pages show and the storage records they take: the texts of
// labels and buttons, the popup list's rows, the text-input dialog's text and limits, and the
// progress dialog's percent.
#include "engine/HiiStrings.h"
#include "gui/controls/ValueText.h"
#include "gui/dialogs/Dialogs.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "screens/layout/LayoutServices.h"

namespace {

constexpr UINT32 kKindPopupListBox = 0x1001E;
constexpr UINT32 kKindTextInputEdit = 0x1001F;
constexpr UINT32 kKindProgressBar = 0x10121;
constexpr UINT32 kPopupListBoxLocalId = 21;
constexpr UINTN kOptionListMaximum = 255;  // A list box holds at most 255 rows.

BOOLEAN IsTextKind(UINT32 Kind) {
  switch (Kind) {
    case 0x10013:
    case 0x10015:
    case 0x10027:
    case 0x10028:
    case 0x10030:
    case 0x10073:
      return TRUE;
    default:
      return FALSE;
  }
}

// A new copy of a string of the driver's own package; an empty text for none.
CHAR16 *DriverString(UINT16 StringId, UINT32 *Size) {
  CHAR16 *Text = nullptr;
  if (StringId != 0 && StringId != 0xFFFF) {
    Text = GetHiiString(ENGINE_HII_HANDLE, StringId, nullptr);
  }
  if (Text == nullptr) {
    Text = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
  }
  *Size = Text != nullptr ? static_cast<UINT32>((StrLen(Text) + 1) * sizeof(CHAR16)) : 0;
  return Text;
}

// The text-input dialog's text, bounded by its maximum length and always terminated.
CHAR16 *TextInputCopy(UINT32 *Size) {
  // The edit box holds at most 0xFFFF characters (its limits are 16-bit): a caller's larger
  // maximum must not size, or overflow, the copy.
  UINTN Maximum = static_cast<UINTN>(gTextInputMaxLength < 0xFFFF ? gTextInputMaxLength : 0xFFFF);
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Maximum + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    *Size = 0;
    return nullptr;
  }
  if (gTextInputBuffer != nullptr) {
    UINTN Length = 0;
    while (Length < Maximum && gTextInputBuffer[Length] != 0) {
      Length++;
    }
    CopyMem(Copy, gTextInputBuffer, Length * sizeof(CHAR16));
  }
  *Size = static_cast<UINT32>(Maximum);
  return Copy;
}

// The popup list's rows as an option list: one block holds the entries and then their texts, so
// that the widget frees the whole list with the entries.
VOID *PopupListOptions(VOID) {
  auto *List = static_cast<OPTION_LIST_DATA *>(AllocateZeroPool(sizeof(OPTION_LIST_DATA)));
  if (List == nullptr) {
    return nullptr;
  }
  UINTN Count = gPopupListStringIds != nullptr ? gPopupListItemCount : 0;
  if (Count > kOptionListMaximum) {
    Count = kOptionListMaximum;
  }
  if (Count == 0) {
    return List;
  }
  CHAR16 **Texts = static_cast<CHAR16 **>(AllocateZeroPool(Count * sizeof(CHAR16 *)));
  if (Texts == nullptr) {
    FreePool(List);
    return nullptr;
  }
  UINTN Characters = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Texts[Index] = GetHiiString(static_cast<EFI_HII_HANDLE>(gPopupListHiiHandle), gPopupListStringIds[Index], nullptr);
    Characters += (Texts[Index] != nullptr ? StrLen(Texts[Index]) : 0) + 1;
  }
  UINTN EntryBytes = Count * sizeof(OPTION_ENTRY);
  auto *Block = static_cast<UINT8 *>(AllocateZeroPool(EntryBytes + Characters * sizeof(CHAR16)));
  if (Block != nullptr) {
    auto *Entries = reinterpret_cast<OPTION_ENTRY *>(Block);
    auto *Next = reinterpret_cast<CHAR16 *>(Block + EntryBytes);
    for (UINTN Index = 0; Index < Count; Index++) {
      UINTN Length = Texts[Index] != nullptr ? StrLen(Texts[Index]) : 0;
      if (Length != 0) {
        CopyMem(Next, Texts[Index], Length * sizeof(CHAR16));
      }
      Entries[Index].Value = Index;
      Entries[Index].TextKind = ItemValueString;
      Entries[Index].Text = Next;
      Next += Length + 1;
    }
    List->Count = static_cast<UINT8>(Count);
    List->Options = Entries;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePoolAndClear(&Texts[Index]);
  }
  FreePool(Texts);
  if (Block == nullptr) {
    FreePool(List);
    return nullptr;
  }
  return List;
}

}  // namespace

VOID GetItemValue(LAYOUT_ITEM_DATA *ItemData, VOID **Value, UINT32 *Size) {
  *Value = nullptr;
  *Size = 0;
  if (ItemData == nullptr || ItemData == LAYOUT_NO_ITEM_DATA || ItemData->Source != LAYOUT_SOURCE_STATIC) {
    return;  // Engine items are bound by the engine binding.
  }
  const auto *Kind = static_cast<const LAYOUT_STATIC_KIND_DATA *>(ItemData->KindData);
  if (IsTextKind(ItemData->Kind)) {
    *Value = DriverString(Kind != nullptr ? Kind->StringId : 0, Size);
    return;
  }
  switch (ItemData->Kind) {
    case kKindPopupListBox:
    case 0x10029:
      *Value = AllocateZeroPool(sizeof(CHAR16));
      *Size = *Value != nullptr ? sizeof(CHAR16) : 0;
      return;
    case kKindTextInputEdit:
      *Value = TextInputCopy(Size);
      return;
    case kKindProgressBar: {
      // The widget gets its own copy of the one percent cell.
      INT64 Percent = gProgressValue != nullptr ? *gProgressValue : 0;
      *Value = AllocateCopyPool(sizeof(Percent), &Percent);
      *Size = *Value != nullptr ? sizeof(Percent) : 0;
      return;
    }
    default:
      // Any other static kind shows the string whose id is the kind's low 16 bits.
      *Value = DriverString(static_cast<UINT16>(ItemData->Kind & 0xFFFF), Size);
      return;
  }
}

VOID *BuildItemStorageData(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->ItemData == nullptr || Node->ItemData == LAYOUT_NO_ITEM_DATA ||
      Node->ItemData->Source != LAYOUT_SOURCE_STATIC) {
    return nullptr;
  }
  if (Node->StorageKind == ItemStorageOptionList && Node->ItemData->Kind == kKindPopupListBox &&
      Node->LocalId == kPopupListBoxLocalId) {
    return PopupListOptions();
  }
  if (Node->StorageKind == ItemStorageBuffer && Node->ItemData->Kind == kKindTextInputEdit) {
#pragma pack(push, 1)
    struct {
      UINT32 Kind;
      UINT16 Minimum;
      UINT16 Maximum;
    } Limits = {ItemStorageBuffer, 0,
                static_cast<UINT16>(gTextInputMaxLength < 0xFFFF ? gTextInputMaxLength : 0xFFFF)};
#pragma pack(pop)
    return AllocateCopyPool(sizeof(Limits), &Limits);
  }
  return nullptr;
}
