// Recording fakes of the boot seam: every handler logs its name (and its pointer arguments)
// and returns its scripted result.
#include "engine/seams/BootSeam.h"
#include "engine/text/PasswordHash.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"
#include "tests/support/engine/SeamFakeLog.h"

VOID EFIAPI ShowPostLogo(VOID) { fakes::Record("ShowPostLogo"); }
VOID EFIAPI ClearWidePostMessageArea(VOID) { fakes::Record("ClearWidePostMessageArea"); }
VOID EFIAPI ResetOnPendingRequest(VOID) { fakes::Record("ResetOnPendingRequest"); }
VOID EFIAPI ShowPostLogo4K(VOID) { fakes::Record("ShowPostLogo4K"); }
VOID EFIAPI SignalPostScreenGroup(VOID) { fakes::Record("SignalPostScreenGroup"); }
VOID EFIAPI DrawHighResolutionPostPicture(VOID) { fakes::Record("DrawHighResolutionPostPicture"); }
VOID EFIAPI CheckSetupPassword(VOID) { fakes::Record("CheckSetupPassword"); }
VOID EFIAPI DecorateBootOptionNames(VOID) { fakes::Record("DecorateBootOptionNames"); }
VOID EFIAPI NotifySetupEntryProvider(VOID) { fakes::Record("NotifySetupEntryProvider"); }
VOID EFIAPI ApplyEngineInitDefaults(VOID) { fakes::Record("ApplyEngineInitDefaults"); }
VOID EFIAPI SelectBootDisplayMode(VOID) { fakes::Record("SelectBootDisplayMode"); }
VOID EFIAPI ClearLegacyRegion(VOID) { fakes::Record("ClearLegacyRegion"); }
VOID EFIAPI HandleLegacyBootReturn(VOID) { fakes::Record("HandleLegacyBootReturn"); }
VOID EFIAPI StopPostKeyPolling(VOID) { fakes::Record("StopPostKeyPolling"); }
VOID EFIAPI CopyLegacyRegionTables(VOID) { fakes::Record("CopyLegacyRegionTables"); }
VOID EFIAPI NotifyBootStartProvider(VOID) { fakes::Record("NotifyBootStartProvider"); }
VOID EFIAPI BootWindowsLoaderFallback(VOID) { fakes::Record("BootWindowsLoaderFallback"); }
VOID EFIAPI NotifyBootReturnProvider(VOID) { fakes::Record("NotifyBootReturnProvider"); }
VOID EFIAPI IncrementSetUpdateCount(VOID) { fakes::Record("IncrementSetUpdateCount"); }
VOID EFIAPI CheckSecureBootKeyDefaults(VOID) { fakes::Record("CheckSecureBootKeyDefaults"); }
VOID EFIAPI UpdateTpmPageState(VOID) { fakes::Record("UpdateTpmPageState"); }
VOID EFIAPI ShowTextBootMenu(VOID) { fakes::Record("ShowTextBootMenu"); }
VOID EFIAPI ShowBootMenuPopup(VOID) { fakes::Record("ShowBootMenuPopup"); }
VOID EFIAPI BootMenuSelection(VOID) { fakes::Record("BootMenuSelection"); }
VOID EFIAPI MarkBbsPopupCalled(VOID) { fakes::Record("MarkBbsPopupCalled"); }
VOID EFIAPI ClearCmosResetFlag(VOID) { fakes::Record("ClearCmosResetFlag"); }
VOID EFIAPI SendAtaFeaturesBeforeReset(VOID) { fakes::Record("SendAtaFeaturesBeforeReset"); }
VOID EFIAPI PrepareGuiSetupItems(VOID) { fakes::Record("PrepareGuiSetupItems"); }
VOID EFIAPI FixUpSetupPages(VOID) { fakes::Record("FixUpSetupPages"); }
// The scripted number becomes the status unchanged, so scripting an error code is enough to drive
// the caller's failure path.
EFI_STATUS BuildLanguageList(VOID) { return fakes::Record("BuildLanguageList"); }
// Empty and unlogged: the fakes keep no such state, and a reset must not add entries to the call
// order that tests compare.
VOID ResetLanguageListState(VOID) {}
VOID ResetPostPasswordState(VOID) {}
VOID ResetPostManagerState(VOID) {}
VOID EFIAPI CheckCpuFamilyItems(VOID) { fakes::Record("CheckCpuFamilyItems"); }
VOID EFIAPI CheckCpuPackageItems(VOID) { fakes::Record("CheckCpuPackageItems"); }
VOID EFIAPI ApplyCsmPolicy(VOID) { fakes::Record("ApplyCsmPolicy"); }
// The scripted value is returned in full 64 bits, whereas the VOID fakes above drop it and a
// script entry for them has no effect.
UINT64 EFIAPI CheckUserPasswordPolicy(VOID) { return fakes::Record("CheckUserPasswordPolicy"); }
UINT64 EFIAPI PromptHddPasswords(VOID) { return fakes::Record("PromptHddPasswords"); }
UINT64 EFIAPI CheckPostPassword(VOID) { return fakes::Record("CheckPostPassword"); }
VOID EFIAPI CheckPostHotKeys(VOID *Argument1, VOID *Argument2) {
  // Each call replaces the entry, so only the last call's pointers remain, while the call log
  // keeps a line per call. The pointers are stored, not the data behind them: a test may compare
  // them at will but may read through them only while the target is alive.
  fakes::Arguments()["CheckPostHotKeys"] = {Argument1, Argument2};
  fakes::Record("CheckPostHotKeys");
}
VOID EFIAPI CallPostKeyCheckProvider(VOID *Argument1, VOID *Argument2) {
  fakes::Arguments()["CallPostKeyCheckProvider"] = {Argument1, Argument2};
  fakes::Record("CallPostKeyCheckProvider");
}
VOID EFIAPI RunLoadDefaultsAction(VOID *Argument1, VOID *Argument2) {
  fakes::Arguments()["RunLoadDefaultsAction"] = {Argument1, Argument2};
  fakes::Record("RunLoadDefaultsAction");
}

EFI_STATUS EFIAPI GetDefaultColors(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3, UINT8 *Color4, UINT8 *Color5,
                                   UINT8 *Color6, UINT8 *Color7, UINT8 *Color8, UINT8 *Color9, UINT8 *Color10,
                                   UINT8 *Color11, UINT8 *Color12, UINT8 *Color13, UINT8 *Color14,
                                   UINT8 *Color15) {
  // Only the addresses are kept. No colour byte is written, so even with a success status the
  // caller's fifteen variables hold what they held before the call.
  fakes::Arguments()["GetDefaultColors"] = {Color1, Color2,  Color3,  Color4,  Color5,  Color6,  Color7, Color8,
                                            Color9, Color10, Color11, Color12, Color13, Color14, Color15};
  return fakes::Record("GetDefaultColors");
}

KEY_ACTION EFIAPI MapMouseActionDefault(POINTER_EVENT_RECORD *Event) {
  fakes::Arguments()["MapMouseActionDefault"] = {Event};
  // The event is never read, so its content cannot influence the action; without a script entry
  // the action is the one with value 0.
  return static_cast<KEY_ACTION>(fakes::Record("MapMouseActionDefault"));
}

//
// Post and boot-option state: plain globals that tests fill; the look-ups search them.
//
UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;
// Table and count belong together: the look-up trusts the count, so it must not exceed the length
// of the array the test supplies.
BOOT_OPTION *gBootOptions = nullptr;
UINTN gBootOptionCount = 0;
BOOT_OPTION *gDriverOptions = nullptr;
UINTN gDriverOptionCount = 0;
BOOT_OPTION *gCurrentBootOption = nullptr;
// The state reset below repeats this start value and the one for drivers; change both places
// together, or the first test would start differently from the later ones.
UINT16 gFreeBootNumber = 0xFFFF;
UINT16 gFreeDriverNumber = 0xFFFF;

EFI_STATUS RegisterConsoleNotifications(VOID) { return fakes::Record("RegisterConsoleNotifications"); }
EFI_STATUS EFIAPI MarkLogoNotDisplayed(VOID) { return fakes::Record("MarkLogoNotDisplayed"); }
// The post manager's table: its handshake and message box record their calls.
namespace {
// Logged without the "Fake" prefix, so tests script and search for "PostManagerHandshake".
EFI_STATUS EFIAPI FakePostManagerHandshake(VOID) { return fakes::Record("PostManagerHandshake"); }
EFI_STATUS EFIAPI FakeDisplayMessageBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection) {
  // Type is not recorded and Selection is not written, so the caller's own initial value stands as
  // the user's choice.
  fakes::Arguments()["DisplayMessageBox"] = {Title, Message};
  return fakes::Record("DisplayMessageBox");
}
}  // namespace
// The initialiser is positional and must follow the member order of the protocol. The three slots
// in the middle are null, so code under test can go only through the handshake and the message
// box.
POST_MANAGER_PROTOCOL gPostManagerProtocol = {FakePostManagerHandshake, nullptr, nullptr, nullptr,
                                              FakeDisplayMessageBox};
VOID InitPostScreen(VOID) { fakes::Record("InitPostScreen"); }
VOID StartPostInputPhase(VOID) { fakes::Record("StartPostInputPhase"); }
VOID SwitchToTextPostScreen(VOID) { fakes::Record("SwitchToTextPostScreen"); }
VOID InvalidateBootLogoTable(VOID) { fakes::Record("InvalidateBootLogoTable"); }
EFI_STATUS LoadBootOptions(VOID) { return fakes::Record("LoadBootOptions"); }
// The tables of the fake are the tests' own arrays: the fake's reset below clears the globals.
VOID ResetBootOptionsState(VOID) {}

// The first match wins: with the numbers 1, 3, 3 a search for 3 returns the element at index 1.
// The result points into the test's own array, so a write through it changes the table. The
// look-up is not logged.
BOOT_OPTION *FindBootOption(UINT16 OptionNumber) {
  // The null test sits in the loop condition, so a count set without a table gives no iterations
  // and a null result.
  for (UINTN Index = 0; gBootOptions != nullptr && Index < gBootOptionCount; Index++) {
    if (gBootOptions[Index].Number == OptionNumber) return &gBootOptions[Index];
  }
  return nullptr;
}
// Works as FindBootOption does, but on the driver table alone, so the same number may appear in
// both tables without a clash.
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber) {
  for (UINTN Index = 0; gDriverOptions != nullptr && Index < gDriverOptionCount; Index++) {
    if (gDriverOptions[Index].Number == OptionNumber) return &gDriverOptions[Index];
  }
  return nullptr;
}
// Hands out the option's own name without copying it, so the text stays the option's and must not
// be freed by the caller. A null option gives null, which lets a failed look-up be passed straight
// in.
const CHAR16 *GetBootOptionName(const BOOT_OPTION *Option) { return Option != nullptr ? Option->Name : nullptr; }

// Records its arguments; with a scripted result of 0 it answers one 16-bit value, the question's
// value plus 1, at offset 2, so tests can tell a converted value from the caller's own.
EFI_STATUS UpdateLegacyDevOrderEntry(const VOID *Value, UINTN *Offset, UINTN *Width, VOID **NewBuffer) {
  // Stored before the status is examined, so a test that scripts a failure can still check what
  // was passed in.
  fakes::Arguments()["UpdateLegacyDevOrderEntry"] = {Value, Offset, Width, NewBuffer};
  EFI_STATUS Status = fakes::Record("UpdateLegacyDevOrderEntry");
  // On a scripted error the three outputs stay untouched and nothing is allocated.
  if (EFI_ERROR(Status)) return Status;
  // The new buffer passes to the caller, who has to free it. Value must point to at least 16
  // readable bits. For example, 0x0080 comes back as 0x0081 with offset 2 and width 2, and 0xFFFF
  // wraps to 0.
  UINT16 *Out = static_cast<UINT16 *>(AllocateZeroPool(sizeof(UINT16)));
  if (Out == nullptr) return EFI_OUT_OF_RESOURCES;
  *Out = static_cast<UINT16>(*static_cast<const UINT16 *>(Value) + 1);
  *Offset = 2;
  *Width = sizeof(UINT16);
  *NewBuffer = Out;
  return EFI_SUCCESS;
}

EFI_STATUS LocateLegacyBios(VOID) { return fakes::Record("LocateLegacyBios"); }
// LocateLegacyBios above does not fill this pointer, whatever status it is scripted to return; a
// test that needs the protocol assigns it.
EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios = nullptr;
// The list behind Data is left in its order; only the status can be scripted.
EFI_STATUS ReorderLegacyDevOrder(VOID **Data, UINTN Size) { return fakes::Record("ReorderLegacyDevOrder"); }
VOID *RebuildLegacyDevOrder(const VOID *Buffer, UINTN Size) {
  // The scripted result is dropped here: the function answers null in every case, so callers are
  // always led down their path for a missing buffer.
  fakes::Record("RebuildLegacyDevOrder");
  return nullptr;
}
EFI_STATUS SaveBootOptionChanges(VOID) { return fakes::Record("SaveBootOptionChanges"); }

// A short text that names the fake: "Path" and the first node's type and subtype.
CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  // Recorded ahead of the null check, so a call with a null path shows up in the log as well.
  fakes::Arguments()["DevicePathToShortText"] = {DevicePath};
  fakes::Record("DevicePathToShortText");
  if (DevicePath == nullptr) return nullptr;
  // Eight of the sixteen characters are filled below and the zeroed rest ends the string, so no
  // terminator is written. MaxSize is not consulted. The caller owns the text and frees it.
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool(16 * sizeof(CHAR16)));
  if (Text == nullptr) return nullptr;
  const CHAR16 Digits[] = u"0123456789ABCDEF";
  const CHAR16 Prefix[] = u"Path";
  for (UINTN Index = 0; Index < 4; Index++) Text[Index] = Prefix[Index];
  // Each byte becomes two hexadecimal digits, high half first: type 0x04 with subtype 0x01 gives
  // "Path0401".
  Text[4] = Digits[DevicePath->Type >> 4];
  Text[5] = Digits[DevicePath->Type & 0xF];
  Text[6] = Digits[DevicePath->SubType >> 4];
  Text[7] = Digits[DevicePath->SubType & 0xF];
  return Text;
}

namespace {

// Tests point the option tables at their own records: every test starts without them.
const bool sBootStateRegistered = [] {
  // The initialiser runs before main, so linking this object is enough to register the reset; the
  // constant exists only to give the lambda a place to run. The reset drops the table pointers
  // without freeing them, since the arrays belong to the tests.
  host::RegisterStateReset("boot-seam-fake", [] {
    gPostStatus = 0;
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    gDriverOptions = nullptr;
    gDriverOptionCount = 0;
    gCurrentBootOption = nullptr;
    gFreeBootNumber = 0xFFFF;
    gFreeDriverNumber = 0xFFFF;
  });
  return true;
}();

}  // namespace
// A scripted result of 0 is success; tests script EFI_NOT_FOUND for an ordinary password.
EFI_STATUS CheckHddPasswordControl(const UINT8 *Opcode, const CHAR16 *Text, UINTN Check) {
  // Check is not kept, because the argument log holds pointers only.
  fakes::Arguments()["CheckHddPasswordControl"] = {Opcode, Text};
  return fakes::Record("CheckHddPasswordControl");
}
// Takes the drive security variable's passwords (with the scripted result), declines the rest.
EFI_STATUS SetHddPasswordFromControl(const CONTROL_INFO *Control, const CHAR16 *Text) {
  // Declined controls return before anything is recorded, so the log shows only the passwords that
  // were taken. The null test must stay first, as the second condition reads through the pointer.
  if (Control == nullptr || Control->VariableIndex != 6) {
    return EFI_UNSUPPORTED;
  }
  fakes::Arguments()["SetHddPasswordFromControl"] = {Control, Text};
  return fakes::Record("SetHddPasswordFromControl");
}
BOOLEAN HandleSpecialControlAction(CONTROL_INFO *Control) {
  fakes::Arguments()["HandleSpecialControlAction"] = {Control};
  // Compared with 0 rather than cast: a cast to the one-byte BOOLEAN would turn a scripted 0x100
  // into FALSE.
  return fakes::Record("HandleSpecialControlAction") != 0;
}
// Answers the scripted result as the value (low 16 bits).
EFI_STATUS GetAdjacentLegacyDevice(const CONTROL_INFO *Control, BOOLEAN TowardsFront, UINT16 *Value) {
  *Value = static_cast<UINT16>(fakes::Record(TowardsFront ? "GetAdjacentLegacyDevice:front" : "GetAdjacentLegacyDevice:end"));
  return EFI_SUCCESS;
}
VOID RefreshHddSecurityPage(VOID) { fakes::Record("RefreshHddSecurityPage"); }
VOID RunHddSecurityCommandOnce(VOID) { fakes::Record("RunHddSecurityCommandOnce"); }
// Nothing to clear here: the scripts and the log of the security fakes are emptied by the log's
// own reset.
VOID ResetBootSecurityState(VOID) {}

// The JPEG decoder's table expansion: tests that decode JPEG link the real boot library.
EFI_STATUS ExpandHuffmanTable(UINT16 *Destination, UINTN DestinationCount, const UINT8 *Table, UINTN TableSize,
                              UINTN *Count) {
  // The status is fixed, so a script entry cannot make the expansion succeed, and neither
  // Destination nor Count is written.
  fakes::Record("ExpandHuffmanTable");
  return EFI_UNSUPPORTED;
}
// The engine's own one-way form stands in for the boot subsystem's stored passwords.
EFI_STATUS MakeStoredPasswordField(const CHAR16 *Text, UINT8 *Field, UINTN Size) {
  // Not logged and not scriptable. This and VerifyStoredPasswordField must go on forwarding to the
  // same hashing code, so that a field made here can be checked there.
  return MakeHashedPassword(Text, Field, Size);
}
BOOLEAN VerifyStoredPasswordField(const UINT8 *Field, UINTN Size, const CHAR16 *Typed, BOOLEAN Encoded) {
  return VerifyStoredPassword(Field, Size, Typed, Encoded);
}
