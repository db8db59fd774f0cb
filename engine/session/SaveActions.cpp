// Save, discard and defaults actions over the variable cache, and the legacy device order's save.
#include "engine/session/SaveActions.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/cache/VariableRules.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrTables.h"
#include "engine/SetupData.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/SetupVariableAccess.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextObjects.h"
#include "engine/text/TextPopups.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/PostManager.h"

EFI_GUID gBootOrderChangedGuid = BOOT_ORDER_CHANGED_GUID;
EFI_GUID gSetupSavedGuid = SETUP_SAVED_GUID;
EFI_GUID gDefaultsLoadedGuid = DEFAULTS_LOADED_GUID;
EFI_GUID gChangesDiscardedGuid = CHANGES_DISCARDED_GUID;
EFI_GUID gLegacyDevOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
EFI_GUID gDisabledDevicesGuid = DISABLED_DEVICES_VARIABLE_GUID;

namespace {

constexpr UINT64 kEngineStrings = ~0ULL;

constexpr MESSAGE_BOX_TEXT Box(UINT16 Title, UINT16 Text) { return {0, Title, 0, kEngineStrings, Text, 0, 0}; }

}  // namespace

const MESSAGE_BOX_TEXT gLoadPreviousValuesBox = Box(32, 33);
const MESSAGE_BOX_TEXT gLoadOptimizedDefaultsBox = Box(37, 39);
const MESSAGE_BOX_TEXT gSaveValuesBox = Box(46, 47);
const MESSAGE_BOX_TEXT gSaveAndExitBox = Box(40, 42);
const MESSAGE_BOX_TEXT gExitWithoutSavingBox = Box(48, 49);
const MESSAGE_BOX_TEXT gSaveAndResetBox = Box(43, 45);
const MESSAGE_BOX_TEXT gResetWithoutSavingBox = Box(50, 51);
const MESSAGE_BOX_TEXT gGeneralHelpBox = Box(26, 27);
const MESSAGE_BOX_TEXT gSaveUserDefaultsBox = Box(52, 47);
const MESSAGE_BOX_TEXT gRestoreUserDefaultsBox = Box(53, 54);
const MESSAGE_BOX_TEXT gInvalidPasswordBox = Box(71, 20);
const MESSAGE_BOX_TEXT gClearOldPasswordBox = Box(72, 70);
const MESSAGE_BOX_TEXT gSecureBootWarningBox = Box(72, 73);
const MESSAGE_BOX_TEXT gInvalidInputRangeBox = Box(71, 74);

UINT8 gSetupSaved = 0;
SAVE_FAILURE gSaveFailures[SAVE_FAILURE_CAPACITY] = {};
UINTN gSaveFailureCount = 0;

namespace {

// Set while a save collects its failures.
BOOLEAN sSaveRunning = FALSE;
// Set while the engine's own save runs the option save: the no-submit check passed already.
BOOLEAN sSubmitChecked = FALSE;

// Variables that keep their current values when defaults are loaded.
constexpr UINT32 kKeptByDefaults[] = {1, 3, 6, 9, 10, 13, 15, 24, 25};

UINT16 ReadWord(const UINT8 *At) {
  UINT16 Value = 0;
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}

VOID WriteWord(UINT8 *At, UINT16 Value) { CopyMem(At, &Value, sizeof(Value)); }

// A Yes/No question in the engine's message box; any answer but Yes (the first button) is No, and
// so is a question that cannot be asked (no console to show it or to answer it).
BOOLEAN Confirmed(const MESSAGE_BOX_TEXT *Text) {
  if (gST == nullptr || gST->ConIn == nullptr || gST->ConOut == nullptr) {
    return FALSE;
  }
  BOOLEAN Created = FALSE;
  if (gActionObject == nullptr) {
    if (EFI_ERROR(gActionMethods.Create(&gActionObject))) {
      gActionObject = nullptr;
      return FALSE;
    }
    Created = TRUE;
  }
  UINT8 Choice = ShowEngineMessageBox(Text, MESSAGE_BOX_YES_NO);
  if (Created && gActionObject != nullptr) {
    (VOID) gActionMethods.Destroy(gActionObject, TRUE);  // Always success.
    gActionObject = nullptr;
  }
  return Choice == 0 ? TRUE : FALSE;
}

// The selected boot option is kept by its number while the cache changes under it.
struct KEPT_BOOT_OPTION {
  BOOLEAN Kept;
  UINT16 Number;
};

KEPT_BOOT_OPTION KeepCurrentBootOption(VOID) {
  KEPT_BOOT_OPTION Kept = {FALSE, 0};
  if (gCurrentBootOption != nullptr && gBootOptions != nullptr && gCurrentBootOption >= gBootOptions &&
      gCurrentBootOption < gBootOptions + gBootOptionCount) {
    Kept.Kept = TRUE;
    Kept.Number = gCurrentBootOption->Number;
  } else {
    gCurrentBootOption = nullptr;
  }
  return Kept;
}

VOID RestoreCurrentBootOption(const KEPT_BOOT_OPTION &Kept) {
  if (!Kept.Kept) {
    return;
  }
  gCurrentBootOption = FindBootOption(Kept.Number);
  if (gCurrentBootOption != nullptr) {
    UINT16 Count = gCurrentBootOption->LegacyDeviceCount;
    // A table without the legacy device count has nothing to show it on.
    (VOID) SetValueInVariableCache(VARIABLE_INDEX_LEGACY_DEVICE_COUNT, 0, sizeof(Count), &Count);
  }
}

// Asks the running text-mode application to draw everything again; a control of its main frame
// that is being edited leaves the edit, since its value may have changed under it.
VOID RefreshTextApplication(VOID) {
  APPLICATION_OBJECT *App = EngineApplication();
  if (App == nullptr) {
    return;
  }
  App->Redraw = 1;
  App->RedrawLevel = 2;
  PAGE_OBJECT *Page = ApplicationPage(App->CurrentPage);
  FRAME_OBJECT *Frame = Page != nullptr ? PageControlFrame(Page) : nullptr;
  if (Frame != nullptr && Frame->Controls != nullptr && Frame->SelectedControl >= 0 &&
      static_cast<UINT32>(Frame->SelectedControl) < Frame->ControlCount) {
    auto *Control = static_cast<CONTROL_OBJECT *>(Frame->Controls[Frame->SelectedControl]);
    if (Control != nullptr) {
      Control->Editing = 0;
    }
  }
}

BOOLEAN KeptByDefaults(UINT32 Index) {
  for (UINT32 Kept : kKeptByDefaults) {
    if (Kept == Index) {
      return TRUE;
    }
  }
  return FALSE;
}

// Replaces a cached value by a copy of Source's whole value.
VOID ReplaceWithCopy(VARIABLE_CACHE_ENTRY *Entry, const VARIABLE_CACHE_ENTRY *Source) {
  VOID *Copy = AllocateCopyPool(static_cast<UINTN>(Source->Size), Source->Data);
  if (Copy == nullptr) {
    DebugTrace("defaults: no pool to copy an order of %u bytes\n", static_cast<UINT32>(Source->Size));
    return;
  }
  FreePoolAndClear(&Entry->Data);
  Entry->Data = Copy;
  Entry->Size = Source->Size;
}

struct DEFAULTS_PASS {
  const VARIABLE_CACHE_ENTRY *Defaults;
  UINTN Count;
  BOOLEAN OrderDone[3];  // BootOrder, LegacyDevOrder, DriverOrder: each is taken once.
};

// Puts the default of one control into the current cache.
VOID ApplyControlDefault(const CONTROL_INFO *Control, DEFAULTS_PASS *Pass) {
  if ((Control->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    // The driver sets its own default unless it says it does not.
    if (InvokeDriverCallback(Control, Control->QuestionId, CALLBACK_SELECTOR_DEFAULT_STANDARD) != EFI_UNSUPPORTED) {
      return;
    }
  }
  if ((Control->ControlFlags & CONTROL_FLAG_UNHELD_DEFAULT) != 0) {
    return;  // Its default is an expression the forms evaluate.
  }
  UINT32 Index = Control->VariableIndex;
  if (Index >= Pass->Count || Index >= gVariableCacheCount || Pass->Defaults[Index].Data == nullptr ||
      Pass->Defaults[Index].Size == 0 || KeptByDefaults(Index)) {
    return;
  }
  const VARIABLE_CACHE_ENTRY *Default = &Pass->Defaults[Index];
  VARIABLE_CACHE_ENTRY *Entry = &gVariableCache[Index];
  if (Index == VARIABLE_INDEX_BOOT_ORDER || Index == VARIABLE_INDEX_DRIVER_ORDER) {
    BOOLEAN *Done = &Pass->OrderDone[Index == VARIABLE_INDEX_BOOT_ORDER ? 0 : 2];
    if (!*Done) {
      ReplaceWithCopy(Entry, Default);
      *Done = TRUE;
    }
    return;
  }
  if (Index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
    if (!Pass->OrderDone[1]) {
      Pass->OrderDone[1] = TRUE;
      ReplaceWithCopy(Entry, Default);
      if (Entry->Data != nullptr &&
          EFI_ERROR(ReorderLegacyDevOrder(&Entry->Data, static_cast<UINTN>(Entry->Size)))) {
        DebugTrace("defaults: the legacy device order was not put into the boot order\n");
      }
    }
    return;
  }
  UINTN Width = Control->ControlType == CONTROL_TYPE_ORDERED_LIST ? Control->SlotWidth
                                                                   : GetQuestionStorageWidth(Control->Opcode);
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if (Width == 0 || Offset == 0xFFFF || Offset + Width > Default->Size || Entry->Data == nullptr ||
      Offset >= Entry->Size) {
    return;
  }
  UINTN End = Offset + Width;
  if (End > Entry->Size) {
    End = static_cast<UINTN>(Entry->Size);
  }
  if ((GetVariableIndexRules(Index) & VARIABLE_RULE_PASSWORDS_KEPT) != 0 && Offset < PASSWORD_FIELDS_BYTES) {
    Offset = PASSWORD_FIELDS_BYTES;  // Defaults never change the passwords.
  }
  if (Offset < End) {
    CopyMem(static_cast<UINT8 *>(Entry->Data) + Offset, static_cast<const UINT8 *>(Default->Data) + Offset,
            End - Offset);
  }
}

// The name of a variable of the live table, cut to Capacity characters.
VOID VariableName(UINT32 Index, CHAR16 *Name, UINTN Capacity) {
  Name[0] = 0;
  const VARIABLE_INFO *Info = GetVariableRecord(Index);
  if (Info == nullptr) {
    FormatString(Name, Capacity, u"#%u", Index);
    return;
  }
  UINTN Length = 0;
  while (Length + 1 < Capacity && Length < VARIABLE_NAME_LENGTH && Info->Name[Length] != 0) {
    Name[Length] = Info->Name[Length];
    Length++;
  }
  Name[Length] = 0;
}

// Shows the failures of the save in one box (and traces each of them).
VOID ReportSaveFailures(VOID) {
  constexpr UINTN kTextCharacters = 64 * (SAVE_FAILURE_CAPACITY + 3);
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool(kTextCharacters * sizeof(CHAR16)));
  if (Text == nullptr) {
    DebugTrace("save: %u variables were not written\n", static_cast<UINT32>(gSaveFailureCount));
    return;
  }
  UINTN Used = FormatString(Text, kTextCharacters, u"These settings could not be saved:");
  UINTN Listed = gSaveFailureCount < SAVE_FAILURE_CAPACITY ? gSaveFailureCount : SAVE_FAILURE_CAPACITY;
  for (UINTN Number = 0; Number < Listed; Number++) {
    CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
    VariableName(gSaveFailures[Number].VariableIndex, Name, VARIABLE_NAME_LENGTH + 1);
    DebugTrace("save: variable %u was not written: status 0x%lx\n", gSaveFailures[Number].VariableIndex,
               static_cast<UINT64>(gSaveFailures[Number].Status));
    Used += FormatString(Text + Used, kTextCharacters - Used, u"\r\n%s (%r)", Name, gSaveFailures[Number].Status);
  }
  if (gSaveFailureCount > Listed) {
    Used += FormatString(Text + Used, kTextCharacters - Used, u"\r\nand %u more",
                         static_cast<UINT32>(gSaveFailureCount - Listed));
  }
  POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PostManager))) &&
      PostManager != nullptr && PostManager->DisplayMessageBox != nullptr) {
    UINT8 Selection = 0;
    // An Ok box: the answer says nothing, and a box that cannot show leaves the trace above.
    (VOID) PostManager->DisplayMessageBox(const_cast<CHAR16 *>(SAVE_FAILED_TITLE), Text, POST_MESSAGE_BOX_OK,
                                          &Selection);
  }
  FreePoolAndClear(&Text);
}

// The BBS node that starts a legacy option's file-path list.
BOOLEAN StartsWithBbsNode(const BOOT_OPTION *Option) {
  const EFI_DEVICE_PATH_PROTOCOL *Node = Option->FilePathList;
  return Node != nullptr && (Node->Type & 0x7F) == 5 && Node->SubType == 1 ? TRUE : FALSE;
}

// The device path of a BBS table entry's handle, or null.
EFI_DEVICE_PATH_PROTOCOL *BbsDevicePath(const BBS_TABLE *Table, UINT16 TableCount, UINT16 BbsIndex) {
  if (Table == nullptr || BbsIndex >= TableCount) {
    return nullptr;
  }
  BBS_TABLE Entry;
  CopyMem(&Entry, &Table[BbsIndex], sizeof(Entry));
  UINT64 Handle = (static_cast<UINT64>(Entry.IBV2) << 32) | Entry.IBV1;
  if (Handle == 0) {
    return nullptr;
  }
  return DevicePathFromHandle(reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(Handle)));
}

// Appends a whole device path to a growing buffer.
BOOLEAN AppendDevicePath(UINT8 **List, UINTN *Size, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN PathSize = GetDevicePathSize(Path);
  if (PathSize == 0) {
    return TRUE;
  }
  UINT8 *Grown = static_cast<UINT8 *>(ReallocateZeroPool(*List, *Size, *Size + PathSize));
  if (Grown == nullptr) {
    return FALSE;
  }
  CopyMem(Grown + *Size, Path, PathSize);
  *List = Grown;
  *Size += PathSize;
  return TRUE;
}

BOOLEAN SameBytes(const VOID *First, UINTN FirstSize, const VOID *Second, UINTN SecondSize) {
  return FirstSize == SecondSize && (FirstSize == 0 || CompareMem(First, Second, FirstSize) == 0) ? TRUE : FALSE;
}

}  // namespace

VOID NoteSaveFailure(UINT32 VariableIndex, EFI_STATUS Status) {
  if (!sSaveRunning || !EFI_ERROR(Status)) {
    return;
  }
  for (UINTN Number = 0; Number < gSaveFailureCount && Number < SAVE_FAILURE_CAPACITY; Number++) {
    if (gSaveFailures[Number].VariableIndex == VariableIndex) {
      return;  // One line per variable.
    }
  }
  if (gSaveFailureCount < SAVE_FAILURE_CAPACITY) {
    gSaveFailures[gSaveFailureCount].VariableIndex = VariableIndex;
    gSaveFailures[gSaveFailureCount].Status = Status;
  }
  gSaveFailureCount++;
}

EFI_STATUS DiscardSetupChanges(UINT8 Confirm) {
  if (Confirm != 0 && !Confirmed(&gLoadPreviousValuesBox)) {
    return EFI_ABORTED;
  }
  KEPT_BOOT_OPTION Kept = KeepCurrentBootOption();
  FreeVariableCacheBuffers();
  EFI_STATUS Status = LoadVariableCache(&gVariableCache, nullptr);
  if (gStoredPlatformLang != nullptr && gStoredPlatformLangSize != 0 &&
      EFI_ERROR(SaveVariableData(VARIABLE_INDEX_PLATFORM_LANG, gStoredPlatformLang, gStoredPlatformLangSize))) {
    DebugTrace("discard: the stored language was not written back\n");
  }
  // Whatever the access service lent out is from before the discard.
  ResyncLentVariableCopies();
  RunAfterDiscardChangesHook();
  RestoreCurrentBootOption(Kept);
  if (gSetupSaved == 0) {
    gResetRequired = 0;
  }
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_RETRIEVE);
  RefreshTextApplication();
  SignalProtocolNotify(&gChangesDiscardedGuid);
  return Status;
}

EFI_STATUS LoadSetupDefaults(VOID *DefaultsCache, VOID *Confirmation) {
  DEFAULTS_PASS Pass = {static_cast<const VARIABLE_CACHE_ENTRY *>(DefaultsCache), 0, {FALSE, FALSE, FALSE}};
  Pass.Count = GetVariableCacheCount(Pass.Defaults);
  if (Pass.Defaults == nullptr || Pass.Count == 0 || gVariableCache == nullptr) {
    return EFI_NOT_READY;
  }
  if (Confirmation != nullptr && !Confirmed(static_cast<const MESSAGE_BOX_TEXT *>(Confirmation))) {
    return EFI_ABORTED;
  }
  CommitLentVariableCopies();
  KEPT_BOOT_OPTION Kept = KeepCurrentBootOption();
  gBrowserActive = 1;
  UINT32 Pages = SessionPageCount();
  for (UINT32 PageIndex = 0; PageIndex < Pages; PageIndex++) {
    const PAGE_INFO *Page = nullptr;
    UINT32 Count = 0;
    if (EFI_ERROR(GetPageInfo(PageIndex, &Page)) || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HII_HANDLE_FREED ||
        EFI_ERROR(GetPageControlCount(PageIndex, &Count))) {
      continue;
    }
    for (UINT32 Index = 0; Index < Count; Index++) {
      CONTROL_INFO *Control = nullptr;
      if (!EFI_ERROR(GetControlInfo(PageIndex, Index, &Control)) && Control->Opcode != nullptr) {
        ApplyControlDefault(Control, &Pass);
      }
    }
  }
  SignalProtocolNotify(&gDefaultsLoadedGuid);
  gBrowserActive = 0;
  RestoreCurrentBootOption(Kept);
  gResetRequired = 1;
  RunAfterLoadDefaultsHook();
  RefreshTextApplication();
  return EFI_SUCCESS;
}

BOOLEAN SaveSetupChanges(const MESSAGE_BOX_TEXT *ConfirmBox) {
  if (ConfirmBox != nullptr && !Confirmed(ConfirmBox)) {
    return FALSE;
  }
  if (CheckNoSubmitIf()) {
    return FALSE;
  }
  APPLICATION_OBJECT *App = EngineApplication();
  PAGE_OBJECT *Page = App != nullptr ? ApplicationPage(App->CurrentPage) : nullptr;
  if (Page != nullptr && CheckInconsistentIf(PageInfoOf(Page))) {
    return FALSE;
  }
  CommitLentVariableCopies();
  SetMem(gSaveFailures, sizeof(gSaveFailures), 0);
  gSaveFailureCount = 0;
  sSaveRunning = TRUE;
  sSubmitChecked = TRUE;
  // The option save writes every variable in index order: the orders and their options, the
  // legacy order through SaveLegacyDevOrder, every other store through SaveVariableData; it
  // signals the start and the end and runs HOOK_BOOT_OPTIONS_SAVED.
  EFI_STATUS Status = SaveBootOptionChanges();
  sSubmitChecked = FALSE;
  sSaveRunning = FALSE;
  if (EFI_ERROR(Status) && gSaveFailureCount == 0) {
    // The boot or driver options themselves (their variables or their orders) failed.
    sSaveRunning = TRUE;
    NoteSaveFailure(VARIABLE_INDEX_BOOT_ORDER, Status);
    sSaveRunning = FALSE;
  }
  if (gSaveFailureCount != 0) {
    ReportSaveFailures();
    return FALSE;
  }
  return TRUE;
}

BOOLEAN SaveAndRequestReset(VOID) {
  if (!SaveSetupChanges(&gSaveAndResetBox)) {
    return FALSE;
  }
  gSetupSaved = 1;
  gResetRequired = 1;
  return TRUE;
}

UINT8 ExitWithoutSaving(VOID) {
  if (!Confirmed(&gExitWithoutSavingBox)) {
    return 0;
  }
  if (gSetupSaved == 0) {
    gResetRequired = 0;
  }
  (VOID) DiscardSetupChanges(0);  // A cache that cannot be read again leaves it as it was; setup ends.
  gSetupSaved = 0;
  return 1;
}

EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *Entry) {
  UINT8 *Order = nullptr;
  UINT8 *StoredImage = nullptr;
  UINT8 *CachedImage = nullptr;
  UINT8 *Disabled = nullptr;
  UINT8 *Previous = nullptr;
  UINT16 *SeenNumbers = nullptr;
  UINTN DisabledSize = 0;
  UINTN OrderSize = 0;
  UINTN PreviousSize = 0;
  UINT32 Attributes = 0;
  UINTN Position = 0;
  UINTN Seen = 0;
  UINT16 BbsCount = 0;
  BBS_TABLE *BbsTable = nullptr;
  EFI_STATUS Result = EFI_SUCCESS;
  EFI_STATUS Status;
  UINTN Size = 0;
  const UINT8 *Cached = nullptr;

  if (Entry == nullptr || Entry->Data == nullptr || Entry->Size < 6) {
    return EFI_SUCCESS;
  }
  Size = static_cast<UINTN>(Entry->Size);
  Cached = static_cast<const UINT8 *>(Entry->Data);
  Order = static_cast<UINT8 *>(GetVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  if (Order == nullptr || OrderSize < sizeof(UINT16)) {
    goto Done;  // Without a stored BootOrder nothing names the groups.
  }
  StoredImage = static_cast<UINT8 *>(AllocateZeroPool(Size));
  CachedImage = static_cast<UINT8 *>(AllocateZeroPool(Size));
  SeenNumbers = static_cast<UINT16 *>(AllocateZeroPool((OrderSize / sizeof(UINT16)) * sizeof(UINT16)));
  if (StoredImage == nullptr || CachedImage == nullptr || SeenNumbers == nullptr) {
    Result = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  if (!EFI_ERROR(LocateLegacyBios()) && gLegacyBios != nullptr && gLegacyBios->GetBbsInfo != nullptr) {
    UINT16 HddCount = 0;
    HDD_INFO *Hdd = nullptr;
    if (EFI_ERROR(gLegacyBios->GetBbsInfo(gLegacyBios, &HddCount, &Hdd, &BbsCount, &BbsTable))) {
      BbsTable = nullptr;
      BbsCount = 0;
    }
  }

  for (UINTN At = 0; At + sizeof(UINT16) <= OrderSize; At += sizeof(UINT16)) {
    UINT16 Number = ReadWord(Order + At);
    BOOT_OPTION *Option = FindBootOption(Number);
    if (Option == nullptr) {
      break;
    }
    BOOLEAN Repeated = FALSE;
    for (UINTN Index = 0; Index < Seen; Index++) {
      Repeated = Repeated || SeenNumbers[Index] == Number;
    }
    SeenNumbers[Seen++] = Number;
    if (Repeated || !StartsWithBbsNode(Option)) {
      continue;  // A group is copied once, however often BootOrder names its option.
    }
    UINT64 GroupOffset = Option->LegacyGroupOffset;
    if (GroupOffset > Size - 6) {
      continue;
    }
    UINTN Offset = static_cast<UINTN>(GroupOffset);
    UINT16 Length = ReadWord(Cached + Offset + 4);
    UINTN RecordSize = static_cast<UINTN>(Length) + 4;  // Type, length, 2 x devices.
    if (Length == 0 || Length >= Size || (Length & 1) != 0 || RecordSize > Size - Offset || RecordSize > Size - Position) {
      continue;
    }
    CopyMem(StoredImage + Position, Cached + Offset, RecordSize);
    CopyMem(CachedImage + Position, Cached + Offset, RecordSize);
    UINTN Entries = (static_cast<UINTN>(Length) - 2) / 2;
    UINT8 *Record = StoredImage + Position + 6;
    for (UINTN Device = 0; Option->LegacyDevices != nullptr && Device < Option->LegacyDeviceCount; Device++) {
      UINT16 BbsIndex = Option->LegacyDevices[Device].BbsIndex;
      BOOLEAN Listed = FALSE;
      for (UINTN Index = 0; Index < Entries && !Listed; Index++) {
        UINT16 Value = ReadWord(Cached + Offset + 6 + Index * 2);
        Listed = Value != gFreeBootNumber && Value == BbsIndex;
      }
      if (Listed) {
        continue;
      }
      // The device is disabled: the first free marker of the record stores it flagged.
      for (UINTN Index = 0; Index < Entries; Index++) {
        if (ReadWord(Record + Index * 2) == gFreeBootNumber) {
          WriteWord(Record + Index * 2, static_cast<UINT16>((BbsIndex & 0xFF) | LEGACY_DEVICE_DISABLED_FLAG));
          EFI_DEVICE_PATH_PROTOCOL *Path = BbsDevicePath(BbsTable, BbsCount, BbsIndex);
          if (Path != nullptr && !AppendDevicePath(&Disabled, &DisabledSize, Path)) {
            Result = EFI_OUT_OF_RESOURCES;
          }
          break;
        }
      }
    }
    Option->LegacyGroupOffset = Position;
    Position += RecordSize;
  }

  FreePoolAndClear(&Entry->Data);
  Entry->Data = CachedImage;
  Entry->Size = Size;
  CachedImage = nullptr;

  Previous = static_cast<UINT8 *>(GetVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, &Attributes, &PreviousSize));
  if (Previous == nullptr) {
    Attributes = VARIABLE_DEFAULT_ATTRIBUTES;
  }
  if (!SameBytes(Previous, Previous != nullptr ? PreviousSize : 0, StoredImage, Size)) {
    SignalProtocolNotify(&gBootOrderChangedGuid);
  }
  Status = gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &gLegacyDevOrderGuid, Attributes, Size,
                            StoredImage);
  if (EFI_ERROR(Status)) {
    NoteSaveFailure(VARIABLE_INDEX_LEGACY_DEV_ORDER, Status);
    Result = Status;
  }
  Status = gRT->SetVariable(const_cast<CHAR16 *>(u"DisabledDevs"), &gDisabledDevicesGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, DisabledSize, Disabled);
  if (EFI_ERROR(Status) && !(DisabledSize == 0 && Status == EFI_NOT_FOUND)) {
    NoteSaveFailure(VARIABLE_INDEX_LEGACY_DEV_ORDER, Status);
    if (!EFI_ERROR(Result)) {
      Result = Status;
    }
  }

Done:
  FreePoolAndClear(&Order);
  FreePoolAndClear(&StoredImage);
  FreePoolAndClear(&CachedImage);
  FreePoolAndClear(&Disabled);
  FreePoolAndClear(&Previous);
  FreePoolAndClear(&SeenNumbers);
  return Result;
}

BOOLEAN IsBootSaveRefused(VOID) {
  if (sSubmitChecked) {
    return FALSE;
  }
  // The option save of the graphical setup: what the access service lent out goes in first.
  CommitLentVariableCopies();
  return CheckNoSubmitIf();
}

BOOLEAN IsResetRequired(VOID) { return gResetRequired != 0 ? TRUE : FALSE; }

EFI_STATUS SaveLegacyDevOrderEntry(const VARIABLE_CACHE_ENTRY *Entry) {
  // The save replaces the entry's value with its new cached image: the entry is the cache's own.
  return SaveLegacyDevOrder(const_cast<VARIABLE_CACHE_ENTRY *>(Entry));
}

VOID ResetSaveActionsState(VOID) {
  ResetSetupVariableAccessState();
  gSetupSaved = 0;
  SetMem(gSaveFailures, sizeof(gSaveFailures), 0);
  gSaveFailureCount = 0;
  sSaveRunning = FALSE;
  sSubmitChecked = FALSE;
}
