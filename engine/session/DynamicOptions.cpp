// Option lists made at run time from the languages, boot options, driver options and legacy
// devices, written into a control's private opcode copy.
#include "engine/session/DynamicOptions.h"

#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrWalk.h"
#include "engine/seams/BootSeam.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

EFI_HII_HANDLE gBootOrderFormsetHandle = nullptr;
EFI_HII_HANDLE gDriverOrderFormsetHandle = nullptr;

namespace {

// One string id per option index; OPTION_NAME_NONE where none was made.
struct NAME_CACHE {
  UINT16 *Ids;
  UINTN Count;
};
NAME_CACHE sBootNames = {};
NAME_CACHE sDriverNames = {};

// The opcode a control had before its first rebuild, so that every rebuild starts from the
// formset's own bytes (its template option, its VarStoreInfo) and not from an earlier copy.
struct ORIGINAL_OPCODE {
  const CONTROL_INFO *Control;
  const UINT8 *Original;
  UINT64 HiiHandle;   // The control's handle before the rebuild (the language list moves it).
  const UINT8 *Copy;  // The copy the control points at after the last rebuild.
};
ORIGINAL_OPCODE *sOriginals = nullptr;
UINTN sOriginalCount = 0;
UINTN sOriginalCapacity = 0;
constexpr UINTN kOriginalGrowth = 16;

constexpr UINT8 kEndOpcodeLength = 2;
constexpr UINT8 kTemplateMinimumLength = 7;  // Header, Option, Flags, Type and one value byte.

EFI_HII_HANDLE AsHiiHandle(UINT64 Handle) { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle)); }

// A new string of a package in every language of the system; when the system lists none, in the
// package's best match for English. INVALID_STRING_ID when none was made.
EFI_STRING_ID NewString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  EFI_STRING_ID Id = AddStringAllLanguages(HiiHandle, Text);
  if (Id == INVALID_STRING_ID) {
    Id = SetHiiString(HiiHandle, 0, u"en-US", Text);
  }
  return Id;
}

ORIGINAL_OPCODE *FindOriginal(const CONTROL_INFO *Control) {
  for (UINTN Index = 0; Index < sOriginalCount; Index++) {
    if (sOriginals[Index].Control == Control) {
      return &sOriginals[Index];
    }
  }
  return nullptr;
}

// The working state of one build: the copy, the template option, where the next option goes.
struct OPTION_BUILD {
  UINT8 *Copy;
  const UINT8 *Original;
  UINT64 OriginalHandle;
  const UINT8 *Template;
  UINT8 *Next;
};

/**
  Gives the control a fresh copy with room for Options options and its closing END; the question
  bytes are those of the original opcode.

  @return FALSE when nothing changed: no opcode, no option after the question in the formset, or
          no pool.
**/
BOOLEAN BeginOptionBuild(CONTROL_INFO *Control, UINTN Options, OPTION_BUILD *Build) {
  if (Control == nullptr || Control->Opcode == nullptr) {
    return FALSE;
  }
  ORIGINAL_OPCODE *Entry = FindOriginal(Control);
  if (Entry != nullptr && Entry->Copy != Control->Opcode) {
    // The control was parsed again since: it points at the formset's opcode once more.
    *Entry = {Control, Control->Opcode, Control->HiiHandle, nullptr};
  }
  const UINT8 *Original = Entry != nullptr ? Entry->Original : Control->Opcode;
  const UINT8 *Template = IfrHasScope(Original) ? IfrNext(Original) : nullptr;
  if (Template == nullptr || IfrOpcode(Template) != EFI_IFR_ONE_OF_OPTION_OP ||
      IfrLength(Template) < kTemplateMinimumLength || IfrLength(Template) > IFR_EXTENDED_OPCODE_SIZE) {
    return FALSE;
  }
  if (Entry == nullptr && sOriginalCount == sOriginalCapacity) {
    UINTN Capacity = sOriginalCapacity + kOriginalGrowth;
    auto *Grown = static_cast<ORIGINAL_OPCODE *>(ReallocateZeroPool(
        sOriginals, sOriginalCapacity * sizeof(ORIGINAL_OPCODE), Capacity * sizeof(ORIGINAL_OPCODE)));
    if (Grown == nullptr) {
      return FALSE;
    }
    sOriginals = Grown;
    sOriginalCapacity = Capacity;
  }
  UINT64 OriginalHandle = Entry != nullptr ? Entry->HiiHandle : Control->HiiHandle;
  UINT8 *Copy = ExtendControlOpcode(Options, Control);
  if (Copy == nullptr) {
    return FALSE;
  }
  // The copy was taken from the previous copy; the question's own bytes go back to the original.
  CopyMem(Copy, Original, IfrLength(Original));
  if (Entry == nullptr) {
    Entry = &sOriginals[sOriginalCount++];
  }
  *Entry = {Control, Original, OriginalHandle, Copy};
  *Build = {Copy, Original, OriginalHandle, Template, Copy + IfrLength(Copy)};
  return TRUE;
}

// Appends one option made from the template. The value is written in the template's own value
// type, within the template's length.
VOID AppendOption(OPTION_BUILD *Build, EFI_STRING_ID StringId, UINT8 Flags, UINT16 Value) {
  UINT8 Length = IfrLength(Build->Template);
  UINT8 *At = Build->Next;
  CopyMem(At, Build->Template, Length);
  At[1] = Length;  // An option never opens a scope of its own here.
  At[2] = static_cast<UINT8>(StringId);
  At[3] = static_cast<UINT8>(StringId >> 8);
  At[4] = Flags;
  UINTN Width = 2;
  switch (At[5]) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
      Width = 1;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      Width = 4;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      Width = 8;
      break;
    default:
      break;
  }
  for (UINTN Byte = 0; Byte < Width && 6 + Byte < Length; Byte++) {
    At[6 + Byte] = Byte < 2 ? static_cast<UINT8>(Value >> (8 * Byte)) : 0;
  }
  Build->Next = At + Length;
}

VOID EndOptionBuild(OPTION_BUILD *Build) {
  Build->Next[0] = EFI_IFR_END_OP;
  Build->Next[1] = kEndOpcodeLength;
  Build->Next += kEndOpcodeLength;
}

// The "Disabled" entry's text added to a formset, each language taking the driver's own text
// in that language.
EFI_STRING_ID AddDisabledString(EFI_HII_HANDLE HiiHandle) {
  CHAR16 *Text = GetHiiString(gHiiHandle, DISABLED_OPTION_STRING_ID, nullptr);
  EFI_STRING_ID Id = NewString(HiiHandle, Text != nullptr ? Text : u"Disabled");
  FreePoolAndClear(&Text);
  for (UINTN Index = 0; Id != INVALID_STRING_ID && gLanguages != nullptr && Index < gLanguageCount; Index++) {
    CHAR16 *Translated = GetHiiString(gHiiHandle, DISABLED_OPTION_STRING_ID, gLanguages[Index].Code);
    if (Translated != nullptr) {
      (VOID) SetHiiString(HiiHandle, Id, gLanguages[Index].Code, Translated);  // A refused language keeps the first text.
      FreePool(Translated);
    }
  }
  return Id;
}

BOOLEAN GrowNameCache(NAME_CACHE *Cache, UINTN Count) {
  if (Cache->Count >= Count) {
    return TRUE;
  }
  auto *Grown = static_cast<UINT16 *>(ReallocateZeroPool(Cache->Ids, Cache->Count * sizeof(UINT16), Count * sizeof(UINT16)));
  if (Grown == nullptr) {
    return FALSE;
  }
  for (UINTN Index = Cache->Count; Index < Count; Index++) {
    Grown[Index] = OPTION_NAME_NONE;
  }
  Cache->Ids = Grown;
  Cache->Count = Count;
  return TRUE;
}

VOID ClearNameCache(NAME_CACHE *Cache) {
  for (UINTN Index = 0; Index < Cache->Count; Index++) {
    Cache->Ids[Index] = OPTION_NAME_NONE;
  }
}

const CHAR16 *BootOptionName(const BOOT_OPTION *Option) { return GetBootOptionName(Option); }
const CHAR16 *DriverOptionName(const BOOT_OPTION *Option) { return Option->Name; }

EFI_STRING_ID GetOptionNameId(NAME_CACHE *Cache, EFI_HII_HANDLE BuiltFor, EFI_HII_HANDLE HiiHandle,
                              const BOOT_OPTION *Options, UINTN Count, UINTN OptionIndex,
                              const CHAR16 *(*NameOf)(const BOOT_OPTION *)) {
  if (Options == nullptr || OptionIndex >= Count) {
    return 0;
  }
  const CHAR16 *Name = NameOf(&Options[OptionIndex]);
  if (Name == nullptr) {
    Name = u"";
  }
  EFI_STRING_ID Id = INVALID_STRING_ID;
  if (HiiHandle != BuiltFor) {
    Id = NewString(HiiHandle, Name);
    return Id == INVALID_STRING_ID ? 0 : Id;
  }
  if (gSetupValuesChanged != 0) {
    Id = NewString(HiiHandle, Name);
    if (Id != INVALID_STRING_ID && OptionIndex < Cache->Count) {
      Cache->Ids[OptionIndex] = Id;
    }
    return Id == INVALID_STRING_ID ? 0 : Id;
  }
  if (!GrowNameCache(Cache, Count)) {
    Id = NewString(HiiHandle, Name);
    return Id == INVALID_STRING_ID ? 0 : Id;
  }
  UINT16 Slot = Cache->Ids[OptionIndex];
  if (Slot != OPTION_NAME_NONE) {
    CHAR16 *Current = GetHiiString(HiiHandle, Slot, nullptr);
    if (Current != nullptr) {
      if (StrCmp(Current, Name) != 0) {
        Slot = SetStringAllLanguages(HiiHandle, Slot, Name);
        if (gLanguages == nullptr || gLanguageCount == 0) {
          (VOID) SetHiiString(HiiHandle, Slot, u"en-US", Name);  // Without a language list: English.
        }
        Cache->Ids[OptionIndex] = Slot;
      }
      FreePool(Current);
      return Slot;
    }
    // A cached string that cannot be read back is made again.
  }
  Id = NewString(HiiHandle, Name);
  if (Id == INVALID_STRING_ID) {
    Cache->Ids[OptionIndex] = OPTION_NAME_NONE;
    return 0;
  }
  Cache->Ids[OptionIndex] = Id;
  return Id;
}

VOID BuildOrderOptionList(CONTROL_INFO *Control, UINTN Selected, NAME_CACHE *Cache, EFI_HII_HANDLE *BuiltFor,
                          const BOOT_OPTION *Options, UINTN Count, UINT16 FreeNumber,
                          EFI_STRING_ID (*NameId)(EFI_HII_HANDLE, UINTN)) {
  OPTION_BUILD Build = {};
  if (!BeginOptionBuild(Control, Count + 1, &Build)) {
    return;
  }
  EFI_HII_HANDLE Handle = AsHiiHandle(Control->HiiHandle);
  if (Handle != *BuiltFor) {
    // The cache held ids of another formset's package.
    ClearNameCache(Cache);
  }
  *BuiltFor = Handle;
  for (UINTN Index = 0; Options != nullptr && Index < Count; Index++) {
    if ((Options[Index].Attributes & BOOT_OPTION_HIDDEN) != 0) {
      continue;
    }
    AppendOption(&Build, NameId(Handle, Index),
                 Index == Selected ? GENERATED_OPTION_SELECTED_FLAGS : GENERATED_OPTION_FLAGS, Options[Index].Number);
  }
  EFI_STRING_ID Disabled = AddDisabledString(Handle);
  AppendOption(&Build, Disabled == INVALID_STRING_ID ? 0 : Disabled, GENERATED_OPTION_FLAGS, FreeNumber);
  EndOptionBuild(&Build);
  Control->HelpStringId = GetQuestionHelpId(Control->Opcode);
}

}  // namespace

VOID BuildLanguageOptions(CONTROL_INFO *Control) {
  OPTION_BUILD Build = {};
  UINTN Count = gLanguages != nullptr ? gLanguageCount : 0;
  if (!BeginOptionBuild(Control, Count, &Build)) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_STRING_ID Id = SetStringAllLanguages(gHiiHandle, gLanguages[Index].NameStringId, gLanguages[Index].DisplayName);
    gLanguages[Index].NameStringId = Id;
    AppendOption(&Build, Id, GENERATED_OPTION_FLAGS, static_cast<UINT16>(Index));
  }
  EndOptionBuild(&Build);

  // Prompt, help and options resolve in one package: the driver's own.
  EFI_HII_HANDLE Own = AsHiiHandle(Build.OriginalHandle);
  CHAR16 *Prompt = GetHiiString(Own, GetQuestionPromptId(Build.Original), nullptr);
  CHAR16 *Help = GetHiiString(Own, GetQuestionHelpId(Build.Original), nullptr);
  EFI_STRING_ID PromptId = Prompt != nullptr ? NewString(gHiiHandle, Prompt) : INVALID_STRING_ID;
  EFI_STRING_ID HelpId = Help != nullptr ? NewString(gHiiHandle, Help) : INVALID_STRING_ID;
  if (PromptId != INVALID_STRING_ID && HelpId != INVALID_STRING_ID) {
    Build.Copy[2] = static_cast<UINT8>(PromptId);
    Build.Copy[3] = static_cast<UINT8>(PromptId >> 8);
    Control->HelpStringId = HelpId;
    Control->HiiHandle = reinterpret_cast<UINT64>(gHiiHandle);
  }
  FreePoolAndClear(&Prompt);
  FreePoolAndClear(&Help);
}

VOID BuildBootOptionList(CONTROL_INFO *Control, UINTN Selected) {
  BuildOrderOptionList(Control, Selected, &sBootNames, &gBootOrderFormsetHandle, gBootOptions, gBootOptionCount,
                       gFreeBootNumber, GetBootOptionNameId);
}

VOID BuildDriverOptionList(CONTROL_INFO *Control, UINTN Selected) {
  BuildOrderOptionList(Control, Selected, &sDriverNames, &gDriverOrderFormsetHandle, gDriverOptions,
                       gDriverOptionCount, gFreeDriverNumber, GetDriverOptionNameId);
}

VOID BuildLegacyDeviceList(CONTROL_INFO *Control, UINTN Selected) {
  const BOOT_OPTION *Group = gCurrentBootOption;
  UINTN Count = Group != nullptr ? Group->LegacyDeviceCount : 0;
  if (Control == nullptr || Control->Opcode == nullptr) {
    return;
  }
  ORIGINAL_OPCODE *Entry = FindOriginal(Control);
  const UINT8 *Original = (Entry != nullptr && Entry->Copy == Control->Opcode) ? Entry->Original : Control->Opcode;
  BOOLEAN IsOneOf = IfrOpcode(Original) == EFI_IFR_ONE_OF_OP;
  UINT64 VarStoreInfo = IfrRead16(Original, 10);
  if (IsOneOf && Group != nullptr) {
    VarStoreInfo += Group->LegacyGroupOffset + 6;
    if (VarStoreInfo > 0xFFFF) {
      // The group lies beyond what a question can address: the question stays as it is.
      return;
    }
  }
  OPTION_BUILD Build = {};
  if (!BeginOptionBuild(Control, Count + 1, &Build)) {
    return;
  }
  if (IsOneOf && Group != nullptr) {
    Build.Copy[10] = static_cast<UINT8>(VarStoreInfo);
    Build.Copy[11] = static_cast<UINT8>(VarStoreInfo >> 8);
  }
  EFI_HII_HANDLE Handle = AsHiiHandle(Control->HiiHandle);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 Name[sizeof(LEGACY_DEVICE_ENTRY::Name) / sizeof(CHAR16) + 1] = {};
    UINT16 Value = 0;
    if (Group->LegacyDevices != nullptr) {
      // The entry's name is cut to its field.
      CopyMem(Name, Group->LegacyDevices[Index].Name, sizeof(LEGACY_DEVICE_ENTRY::Name));
      Value = Group->LegacyDevices[Index].BbsIndex;
    }
    EFI_STRING_ID Id = NewString(Handle, Name);
    AppendOption(&Build, Id == INVALID_STRING_ID ? 0 : Id,
                 Index == Selected ? GENERATED_OPTION_SELECTED_FLAGS : GENERATED_OPTION_FLAGS, Value);
  }
  EFI_STRING_ID Disabled = AddDisabledString(Handle);
  AppendOption(&Build, Disabled == INVALID_STRING_ID ? 0 : Disabled, GENERATED_OPTION_FLAGS, gFreeBootNumber);
  EndOptionBuild(&Build);
  Control->HelpStringId = GetQuestionHelpId(Control->Opcode);
}

EFI_STRING_ID GetBootOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex) {
  return GetOptionNameId(&sBootNames, gBootOrderFormsetHandle, HiiHandle, gBootOptions, gBootOptionCount, OptionIndex,
                         BootOptionName);
}

EFI_STRING_ID GetDriverOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex) {
  return GetOptionNameId(&sDriverNames, gDriverOrderFormsetHandle, HiiHandle, gDriverOptions, gDriverOptionCount,
                         OptionIndex, DriverOptionName);
}

const SPECIAL_CONTROL *FindSpecialControlRecord(const CONTROL_INFO *Control, UINT32 *VariableIndex) {
  if (Control == nullptr) {
    return nullptr;
  }
  UINT32 Variable = GetConditionQuestionVariable(Control);
  const SPECIAL_CONTROL *Special = nullptr;
  if (FindSpecialControl(Control, &Variable, &Special) == nullptr || Special == nullptr) {
    return nullptr;
  }
  if (VariableIndex != nullptr) {
    *VariableIndex = Variable;
  }
  return Special;
}

VOID ResetDynamicOptionState(VOID) {
  FreePoolAndClear(&sBootNames.Ids);
  sBootNames.Count = 0;
  FreePoolAndClear(&sDriverNames.Ids);
  sDriverNames.Count = 0;
  FreePoolAndClear(&sOriginals);
  sOriginalCount = 0;
  sOriginalCapacity = 0;
  gBootOrderFormsetHandle = nullptr;
  gDriverOrderFormsetHandle = nullptr;
}
