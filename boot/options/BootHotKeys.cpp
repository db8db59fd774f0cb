// The boot hot keys: every Key#### variable whose recorded CRC-32 still matches the Boot####
// variable it names becomes an entry of gBootHotKeys, and the post key check asks
// FindBootHotKey whether the keys pressed select one.
#include "boot/options/BootOptions.h"

#include "engine/HiiStrings.h"
#include "engine/Keys.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/UnicodeCollation.h"

// Builds a table of key sequences from stored variables and searches it for the keys pressed.
// LoadBootHotKeys empties the table, announces hot key support, walks the variable names and
// passes each matching one to AddBootHotKey, which parses and checks it before taking a slot. The
// array grows in steps of BOOT_TABLE_GROWTH and is trimmed once loading ends. FindBootHotKey
// returns a pointer into that array, so the result must not be used after a call that adds,
// removes, shrinks or resets entries.
BOOT_HOT_KEY *gBootHotKeys = nullptr;
UINTN gBootHotKeyCount = 0;
UINTN gBootHotKeyCapacity = 0;
// Option numbers are 16 bits wide, so -1 in this wider signed type cannot be mistaken for any of
// them, 0xFFFF included.
INT64 gHotKeyBootOption = -1;

namespace {

constexpr UINTN kKeyNameLength = 7;
// MetaiMatch ignores case, so the lower-case ranges also accept a name such as Key00AF.
CHAR16 sKeyPattern[] = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";

// Both bits (right and left key) of each modifier the key data names.
UINT32 ShiftStateOfKeyData(UINT32 KeyData) {
  // The valid bit is set even without modifiers, so an entry's state is never 0.
  UINT32 State = EFI_SHIFT_STATE_VALID;
  if ((KeyData & KEY_OPTION_SHIFT_PRESSED) != 0) {
    State |= EFI_RIGHT_SHIFT_PRESSED | EFI_LEFT_SHIFT_PRESSED;
  }
  if ((KeyData & KEY_OPTION_CONTROL_PRESSED) != 0) {
    State |= EFI_RIGHT_CONTROL_PRESSED | EFI_LEFT_CONTROL_PRESSED;
  }
  if ((KeyData & KEY_OPTION_ALT_PRESSED) != 0) {
    State |= EFI_RIGHT_ALT_PRESSED | EFI_LEFT_ALT_PRESSED;
  }
  if ((KeyData & KEY_OPTION_LOGO_PRESSED) != 0) {
    State |= EFI_RIGHT_LOGO_PRESSED | EFI_LEFT_LOGO_PRESSED;
  }
  // Menu and SysReq have a single bit each, with no left and right pair.
  if ((KeyData & KEY_OPTION_MENU_PRESSED) != 0) {
    State |= EFI_MENU_KEY_PRESSED;
  }
  if ((KeyData & KEY_OPTION_SYS_REQ_PRESSED) != 0) {
    State |= EFI_SYS_REQ_PRESSED;
  }
  return State;
}

// The CRC-32 of a whole Boot#### variable; 0 when it does not exist.
UINT32 BootOptionCrc(UINT16 BootOption) {
  // Four letters, four hex digits and the terminator make 9 characters.
  CHAR16 Name[9];
  FormatString(Name, 9, u"Boot%04X", BootOption);
  UINTN Size = 0;
  VOID *Data = GetVariableAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size);
  UINT32 Crc = 0;
  if (Data != nullptr && EFI_ERROR(gBS->CalculateCrc32(Data, Size, &Crc))) {
    Crc = 0;
  }
  FreePoolAndClear(&Data);
  return Crc;
}

struct KEY_CONTEXT {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;
};

BOOLEAN VisitKeyName(CHAR16 *Name, UINTN Length, const EFI_GUID *Guid, VOID *Context) {
  KEY_CONTEXT *Keys = static_cast<KEY_CONTEXT *>(Context);
  // A Key#### of another vendor is no hot key of this boot manager.
  if (Length == kKeyNameLength && CompareMem(Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) == 0 &&
      Keys->Collation->MetaiMatch(Keys->Collation, Name, sKeyPattern)) {
    AddBootHotKey(Name);
  }
  // The walk goes on even when AddBootHotKey turned the variable down.
  return TRUE;
}

}  // namespace

// Keeps the memory and capacity, so a reload fills the same slots again.
VOID EmptyBootHotKeys(VOID) { gBootHotKeyCount = 0; }

VOID ShrinkBootHotKeys(VOID) {
  if (gBootHotKeys == nullptr || gBootHotKeyCount == gBootHotKeyCapacity) {
    return;
  }
  if (gBootHotKeyCount == 0) {
    FreePoolAndClear(&gBootHotKeys);
    gBootHotKeyCapacity = 0;
    return;
  }
  BOOT_HOT_KEY *Exact = static_cast<BOOT_HOT_KEY *>(ReallocateZeroPool(
      gBootHotKeys, gBootHotKeyCapacity * sizeof(BOOT_HOT_KEY), gBootHotKeyCount * sizeof(BOOT_HOT_KEY)));
  // If the reallocation fails, the larger array stays in use with its old capacity.
  if (Exact != nullptr) {
    gBootHotKeys = Exact;
    gBootHotKeyCapacity = gBootHotKeyCount;
  }
}

VOID ResetBootHotKeysState(VOID) {
  FreePoolAndClear(&gBootHotKeys);
  gBootHotKeyCount = 0;
  gBootHotKeyCapacity = 0;
  gHotKeyBootOption = -1;
}

// Compacts in place and keeps the order: with options 1, 2, 1, 3, removing 1 moves 2 and 3 to
// slots 0 and 1 and leaves a count of 2.
VOID RemoveBootHotKeysOf(UINT16 BootOption) {
  UINTN Kept = 0;
  for (UINTN Index = 0; gBootHotKeys != nullptr && Index < gBootHotKeyCount; Index++) {
    if (gBootHotKeys[Index].BootOption != BootOption) {
      gBootHotKeys[Kept++] = gBootHotKeys[Index];
    }
  }
  gBootHotKeyCount = Kept;
}

VOID AddBootHotKey(const CHAR16 *VariableName) {
  if (VariableName == nullptr) {
    return;
  }
  // Room is made before the variable is read, so a rejected key can leave spare capacity;
  // ShrinkBootHotKeys gives it back.
  if (gBootHotKeyCount == gBootHotKeyCapacity) {
    UINTN NewCapacity = gBootHotKeyCapacity + BOOT_TABLE_GROWTH;
    BOOT_HOT_KEY *Grown = static_cast<BOOT_HOT_KEY *>(ReallocateZeroPool(
        gBootHotKeys, gBootHotKeyCapacity * sizeof(BOOT_HOT_KEY), NewCapacity * sizeof(BOOT_HOT_KEY)));
    if (Grown == nullptr) {
      return;
    }
    gBootHotKeys = Grown;
    gBootHotKeyCapacity = NewCapacity;
  }
  UINTN Size = 0;
  VOID *Data = GetVariableAlloc(VariableName, &gEfiGlobalVariableGuid, nullptr, &Size);
  if (Data == nullptr) {
    return;
  }
  EFI_KEY_OPTION_HEADER Header;
  EFI_INPUT_KEY Keys[KEY_OPTION_MAX_KEYS] = {};
  EFI_STATUS Status = ParseKeyOption(Data, Size, &Header, Keys);
  FreePoolAndClear(&Data);
  if (EFI_ERROR(Status)) {
    return;
  }
  UINT32 Crc = BootOptionCrc(Header.BootOption);
  // 0 stands for a missing option or a failed calculation, so it is refused even when the key
  // variable also records 0.
  if (Crc == 0 || Crc != Header.BootOptionCrc) {
    return;
  }
  BOOT_HOT_KEY *Entry = &gBootHotKeys[gBootHotKeyCount++];
  // The slot may still hold a record from before an emptying or removal, and the OR steps below
  // need to start from zero.
  SetMem(Entry, sizeof(*Entry), 0);
  Entry->KeyCount = static_cast<UINT8>(KEY_OPTION_INPUT_KEY_COUNT(Header.KeyData));
  for (UINTN Index = 0; Index < Entry->KeyCount; Index++) {
    // ScanCode and UnicodeChar gather the bits of all keys, so scan codes 1 and 2 give 3;
    // FindBootHotKey compares the separate Keys instead.
    Entry->ScanCode = static_cast<UINT16>(Entry->ScanCode | Keys[Index].ScanCode);
    Entry->UnicodeChar = static_cast<CHAR16>(Entry->UnicodeChar | Keys[Index].UnicodeChar);
    Entry->Keys[Index] = Keys[Index];
  }
  Entry->ShiftState = ShiftStateOfKeyData(Header.KeyData);
  Entry->ToggleState = 0;
  Entry->BootOption = Header.BootOption;
  Entry->Crc = Header.BootOptionCrc;
}

VOID LoadBootHotKeys(VOID) {
  EmptyBootHotKeys();

  UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINT32 Support = 0;
  UINTN Size = sizeof(Support);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"), &gEfiGlobalVariableGuid,
                                       &Attributes, &Size, &Support);
  // A failed or short read may have changed either value, so both return to their defaults before
  // the write.
  if (EFI_ERROR(Status) || Size != sizeof(Support)) {
    Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    Support = 0;
  }
  // The OR keeps the other support bits already stored.
  Support |= BOOT_OPTION_SUPPORT_KEY;
  // A platform that publishes BootOptionSupport read-only refuses the write; its own value
  // already says what it supports.
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"), &gEfiGlobalVariableGuid, Attributes,
                         sizeof(Support), &Support);

  KEY_CONTEXT Context = {nullptr};
  // Without a collation protocol no name can be matched, and the shrink below then frees the empty
  // table.
  if (!EFI_ERROR(LocateUnicodeCollation(&Context.Collation))) {
    ForEachVariableName(VisitKeyName, &Context);
  }
  ShrinkBootHotKeys();
}

// Entries are tried in table order and the first match wins, even if a later one is longer.
const BOOT_HOT_KEY *FindBootHotKey(const EFI_KEY_DATA *Keys, UINTN KeyCount) {
  if (Keys == nullptr || KeyCount == 0) {
    return nullptr;
  }
  for (UINTN Index = 0; gBootHotKeys != nullptr && Index < gBootHotKeyCount; Index++) {
    const BOOT_HOT_KEY &Entry = gBootHotKeys[Index];
    // An entry without keys would match any input, and one longer than the input would place
    // Pressed before the array.
    if (Entry.KeyCount == 0 || Entry.KeyCount > KeyCount) {
      continue;
    }
    // The entry is compared with the last keys pressed: with 3 pressed and an entry of 2, the
    // comparison starts at Keys[1].
    const EFI_KEY_DATA *Pressed = Keys + (KeyCount - Entry.KeyCount);
    BOOLEAN Match = TRUE;
    for (UINTN Key = 0; Key < Entry.KeyCount && Match; Key++) {
      UINT32 Shift = Pressed[Key].KeyState.KeyShiftState;
      // Without a valid shift state the modifiers are unknown: only an entry without any matches.
      if ((Shift & EFI_SHIFT_STATE_VALID) == 0) {
        Shift = 0;
      }
      Match = (Pressed[Key].Key.ScanCode == Entry.Keys[Key].ScanCode &&
               Pressed[Key].Key.UnicodeChar == Entry.Keys[Key].UnicodeChar &&
               MatchShiftState(Shift, Entry.ShiftState))
                  ? TRUE
                  : FALSE;
    }
    if (Match) {
      return &Entry;
    }
  }
  return nullptr;
}
