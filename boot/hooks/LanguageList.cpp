// The list of supported languages that the post handshake builds at every boot, and the fix-ups
// of the setup pages at graphical setup start-up.
#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/forms/RecordAccess.h"
#include "engine/forms/Records.h"
#include "engine/seams/BootSeam.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/VariableLib.h"

namespace {

// The string of the driver's package that names a language in that language.
constexpr EFI_STRING_ID kLanguageNameStringId = 1;

// The list this file built; a list that another owner set is left to it.
LANGUAGE_ENTRY *sBuiltList = nullptr;

VOID FreeEntries(LANGUAGE_ENTRY *List, UINTN Count) {
  for (UINTN Index = 0; List != nullptr && Index < Count; Index++) {
    FreePool(const_cast<CHAR8 *>(List[Index].AsciiCode));
    FreePool(const_cast<CHAR16 *>(List[Index].Code));
    if (List[Index].DisplayName != nullptr) {
      FreePool(const_cast<CHAR16 *>(List[Index].DisplayName));
    }
  }
  if (List != nullptr) {
    FreePool(List);
  }
}

VOID FreeLanguageList(VOID) {
  if (gLanguages != sBuiltList) {
    sBuiltList = nullptr;
    return;
  }
  FreeEntries(gLanguages, gLanguageCount);
  gLanguages = nullptr;
  sBuiltList = nullptr;
  gLanguageCount = 0;
}

// The non-empty codes of a ";"-separated list of Size bytes (a terminator is not required).
UINTN CountCodes(const CHAR8 *Codes, UINTN Size) {
  UINTN Count = 0;
  for (UINTN Index = 0; Index < Size && Codes[Index] != 0; Index++) {
    if (Codes[Index] != ';' && (Index == 0 || Codes[Index - 1] == ';')) {
      Count++;
    }
  }
  return Count;
}

// Fills one entry from the code of Length characters at Code.
BOOLEAN FillEntry(LANGUAGE_ENTRY *Entry, const CHAR8 *Code, UINTN Length) {
  CHAR8 *Ascii = static_cast<CHAR8 *>(AllocateZeroPool(Length + 1));
  CHAR16 *Wide = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Ascii == nullptr || Wide == nullptr) {
    FreePoolAndClear(&Ascii);
    FreePoolAndClear(&Wide);
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Ascii[Index] = Code[Index];
    Wide[Index] = static_cast<UINT8>(Code[Index]);
  }
  Entry->AsciiCode = Ascii;
  Entry->Code = Wide;
  Entry->DisplayName = GetHiiString(gHiiHandle, kLanguageNameStringId, Wide);
  Entry->NameStringId = 0;
  return TRUE;
}

}  // namespace

VOID ResetLanguageListState(VOID) { FreeLanguageList(); }

namespace {

// The name string an earlier list of this file already added for Code, or 0: a list built again
// (the post screen and the handshake each build it) reuses it rather than adding the name again.
EFI_STRING_ID EarlierNameId(const LANGUAGE_ENTRY *Earlier, UINTN EarlierCount, const CHAR8 *Code) {
  for (UINTN Index = 0; Earlier != nullptr && Index < EarlierCount; Index++) {
    if (Earlier[Index].AsciiCode != nullptr && AsciiStrCmp(Earlier[Index].AsciiCode, Code) == 0) {
      return Earlier[Index].NameStringId;
    }
  }
  return 0;
}

}  // namespace

EFI_STATUS BuildLanguageList(VOID) {
  // Every boot builds the list again: the old one is replaced, never added to; the names it
  // added to the string package are kept for the codes that stay.
  LANGUAGE_ENTRY *Earlier = gLanguages == sBuiltList ? gLanguages : nullptr;
  UINTN EarlierCount = Earlier != nullptr ? gLanguageCount : 0;
  if (Earlier != nullptr) {
    gLanguages = nullptr;  // Freed once the new list is built.
    sBuiltList = nullptr;
  }
  FreeLanguageList();
  gLanguages = nullptr;
  gLanguageCount = 0;

  UINTN Size = 0;
  CHAR8 *Codes = static_cast<CHAR8 *>(
      GetVariableAlloc(u"PlatformLangCodes", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Codes == nullptr || CountCodes(Codes, Size) == 0) {
    FreePoolAndClear(&Codes);
    Codes = static_cast<CHAR8 *>(GetVariableAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, nullptr, &Size));
    if (Codes == nullptr || CountCodes(Codes, Size) == 0) {
      FreePoolAndClear(&Codes);
      static const CHAR8 kDefault[] = "en-US";
      Codes = static_cast<CHAR8 *>(AllocateCopyPool(sizeof(kDefault), kDefault));
      Size = sizeof(kDefault);
      if (Codes == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }

  UINTN Count = CountCodes(Codes, Size);
  gLanguages = static_cast<LANGUAGE_ENTRY *>(AllocateZeroPool(Count * sizeof(LANGUAGE_ENTRY)));
  if (gLanguages == nullptr) {
    FreePool(Codes);
    return EFI_OUT_OF_RESOURCES;
  }
  sBuiltList = gLanguages;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Index = 0;
  while (Index < Size && Codes[Index] != 0 && gLanguageCount < Count) {
    if (Codes[Index] == ';') {
      Index++;
      continue;
    }
    UINTN Start = Index;
    while (Index < Size && Codes[Index] != 0 && Codes[Index] != ';') {
      Index++;
    }
    if (!FillEntry(&gLanguages[gLanguageCount], Codes + Start, Index - Start)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    gLanguageCount++;
  }
  FreePool(Codes);
  // The names are added once the list is whole: each goes into every language of it.
  for (UINTN Entry = 0; Entry < gLanguageCount; Entry++) {
    EFI_STRING_ID Id = EarlierNameId(Earlier, EarlierCount, gLanguages[Entry].AsciiCode);
    if (Id == 0) {
      const CHAR16 *Name =
          gLanguages[Entry].DisplayName != nullptr ? gLanguages[Entry].DisplayName : gLanguages[Entry].Code;
      Id = AddStringAllLanguages(gHiiHandle, Name);
    }
    gLanguages[Entry].NameStringId = Id == INVALID_STRING_ID ? 0 : Id;
  }
  FreeEntries(Earlier, EarlierCount);
  return Status;
}

//
// Setup-page fix-ups.
//

namespace {

struct PAGE_FIX_UP_ROW {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT64 HiiHandle;  // 0: any.
};

constexpr EFI_GUID kSetupFormSetGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
constexpr EFI_GUID kSecondFormSetGuid = {0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};

// Pages that get no parent page.
constexpr PAGE_FIX_UP_ROW kParentCleared[] = {
    {kSetupFormSetGuid, 10003, 0}, {kSetupFormSetGuid, 10004, 0}, {kSetupFormSetGuid, 10009, 0},
    {kSetupFormSetGuid, 10010, 0}, {kSetupFormSetGuid, 10013, 0}, {kSetupFormSetGuid, 10015, 0},
    {kSetupFormSetGuid, 10017, 0}, {kSetupFormSetGuid, 10018, 0}, {{0, 0, 0, {0}}, 0, 0},
};
// Pages whose flags change.
constexpr PAGE_FIX_UP_ROW kFlagsChanged[] = {
    {kSetupFormSetGuid, 10001, 0}, {kSetupFormSetGuid, 10019, 0}, {kSecondFormSetGuid, 0, 0}, {{0, 0, 0, {0}}, 0, 0},
};

BOOLEAN IsEndRow(const PAGE_FIX_UP_ROW &Row) {
  static const EFI_GUID kZero = {0, 0, 0, {0}};
  return Row.FormId == 0 && Row.HiiHandle == 0 && CompareMem(&Row.FormSetGuid, &kZero, sizeof(kZero)) == 0;
}

// The formset GUID of a page-id record, read within the live page-id table.
const EFI_GUID *PageFormSet(UINT16 PageIdIndex) {
  const VOID *Record = nullptr;
  UINTN RecordSize = 0;
  if (gPageIdTable == nullptr ||
      EFI_ERROR(GetOffsetTableEntry(gPageIdTable, gPageIdTableSize, PageIdIndex, &Record, &RecordSize)) ||
      RecordSize < sizeof(PAGE_ID_INFO)) {
    return nullptr;
  }
  return &static_cast<const PAGE_ID_INFO *>(Record)->FormSetGuid;
}

BOOLEAN RowMatches(const PAGE_FIX_UP_ROW &Row, const PAGE_INFO *Page) {
  if (Page->FormId != Row.FormId || (Row.HiiHandle != 0 && Row.HiiHandle != Page->HiiHandle)) {
    return FALSE;
  }
  const EFI_GUID *FormSet = PageFormSet(Page->PageIdIndex);
  return FormSet != nullptr && CompareMem(FormSet, &Row.FormSetGuid, sizeof(EFI_GUID)) == 0;
}

}  // namespace

VOID EFIAPI FixUpSetupPages(VOID) {
  if (gPageTable == nullptr || gPageTableSize < sizeof(UINT32)) {
    return;
  }
  UINT32 PageCount = 0;
  CopyMem(&PageCount, gPageTable, sizeof(PageCount));
  for (UINT32 PageIndex = 0; PageIndex < PageCount; PageIndex++) {
    const PAGE_INFO *Found = nullptr;
    if (EFI_ERROR(GetPageInfo(PageIndex, &Found)) || Found == nullptr) {
      continue;
    }
    // The live page table is the engine's own writable copy.
    PAGE_INFO *Page = const_cast<PAGE_INFO *>(Found);
    for (const PAGE_FIX_UP_ROW &Row : kParentCleared) {
      if (!IsEndRow(Row) && RowMatches(Row, Page)) {
        Page->ParentPageIndex = 0;
      }
    }
    for (const PAGE_FIX_UP_ROW &Row : kFlagsChanged) {
      if (!IsEndRow(Row) && RowMatches(Row, Page)) {
        Page->PageFlags = (Page->PageFlags | 0x01) & ~0x20U;
      }
    }
  }
}

// The default of HOOK_SETUP_INIT.
VOID EFIAPI PrepareGuiSetupItems(VOID) { FixUpSetupPages(); }
