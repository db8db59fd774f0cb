// The hook table's layout and the runners' order, default and result rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

using Names = std::vector<std::string>;

// Checks the hook table word by word and then the rules by which the runners walk it. A list is an
// id word, a runner word and the handlers in calling order. Tests on the real table read names and
// arguments from the fakes' shared log and preset results there. Rules about copies and return
// values use small local tables, whose handlers write to sLog and alter their arguments. Both logs
// grow with each call, so a test clears them before it compares a second run.
#define R(F) reinterpret_cast<UINT64>(static_cast<HOOK_HANDLER>(&F))
// The static_cast makes the compiler reject a handler whose signature does not fit the hook;
// reinterpret_cast alone would take any function.
#define A(F) reinterpret_cast<UINT64>(static_cast<HOOK_ARGS_HANDLER>(&F))
#define C(F) reinterpret_cast<UINT64>(static_cast<HOOK_CONTEXT_HANDLER>(&F))
#define P(F) reinterpret_cast<UINT64>(static_cast<HOOK_PASSWORD_HANDLER>(&F))

// Separate from the struct of the same name in the signature tests; the anonymous namespaces keep
// the two apart.
struct ListCase {
  HOOK_ID id;
  // Handlers as the table stores them, as 64-bit words; empty for an id that has a list but no
  // handlers.
  std::vector<UINT64> handlers;
};

// Every hook point with its handlers in calling order.
std::vector<ListCase> ExpectedLists() {
  // Entries have to follow the numeric order of the ids, because the table test derives each id
  // from its position here. Repeated HookNoOp entries are separate slots and count towards a
  // list's length.
  return {
      {HOOK_DRAW_POST_LOGO, {R(ShowPostLogo), R(ClearWidePostMessageArea), R(ResetOnPendingRequest),
                             R(ShowPostLogo4K), R(SignalPostScreenGroup), R(DrawHighResolutionPostPicture)}},
      {HOOK_CHECK_POST_PASSWORD, {P(CheckUserPasswordPolicy), P(PromptHddPasswords)}},
      {HOOK_ENTER_SETUP, {R(CheckSetupPassword), R(DecorateBootOptionNames), R(NotifySetupEntryProvider)}},
      {HOOK_PROCEED_TO_BOOT, {R(HookNoOp)}},
      {HOOK_ENGINE_INIT, {R(ApplyEngineInitDefaults), R(InstallEngineStateProtocol)}},
      {HOOK_POST_MANAGER_START, {R(HookNoOp)}},
      {HOOK_MAP_KEY, {reinterpret_cast<UINT64>(&MapKeyToAction)}},
      {HOOK_CHECK_POST_KEYS, {A(CheckPostHotKeys), A(CallPostKeyCheckProvider)}},
      {HOOK_BEFORE_LEGACY_BOOT, {R(HookNoOp), R(SelectBootDisplayMode), R(ClearLegacyRegion)}},
      {HOOK_AFTER_LEGACY_BOOT, {R(HookNoOp), R(HandleLegacyBootReturn)}},
      {HOOK_BEFORE_EFI_BOOT, {R(StopPostKeyPolling), R(SelectBootDisplayMode), R(CopyLegacyRegionTables),
                              R(NotifyBootStartProvider), R(BootWindowsLoaderFallback)}},
      {HOOK_AFTER_EFI_BOOT, {R(HookNoOp), R(NotifyBootReturnProvider)}},
      {HOOK_BOOT_OPTIONS_SAVED, {R(HookNoOp), R(IncrementSetUpdateCount)}},
      {HOOK_AFTER_LOAD_DEFAULTS, {R(HookNoOp), R(CheckSecureBootKeyDefaults), R(UpdateTpmPageState)}},
      {HOOK_POST_WAIT_LOOP, {R(HookNoOp)}},
      {HOOK_UNNAMED_10, {C(ReturnSuccess)}},
      {HOOK_UNNAMED_11, {C(ReturnSuccess)}},
      {HOOK_UNNAMED_12, {C(ReturnSuccess)}},
      {HOOK_UNNAMED_13, {C(ReturnSuccess)}},
      {HOOK_ENCODE_PASSWORD, {A(EncodePassword)}},
      {HOOK_GET_COLORS, {reinterpret_cast<UINT64>(&GetDefaultColors)}},
      {HOOK_INVALID_KEY, {R(HookNoOp)}},
      {HOOK_AFTER_RESTORE_USER_DEFAULTS, {R(HookNoOp)}},
      {HOOK_AFTER_LOAD_DEFAULT_BOOT_ORDER, {R(HookNoOp)}},
      {HOOK_AFTER_DISCARD_CHANGES, {R(HookNoOp), R(CheckSecureBootKeyDefaults)}},
      {HOOK_SETUP_VALUE_CHANGED, {R(HookNoOp)}},
      {HOOK_SHOW_BOOT_MENU, {R(ShowBootMenuPopup)}},
      {HOOK_BOOT_MENU_SELECTION, {R(MarkBbsPopupCalled)}},
      {HOOK_LOAD_DEFAULTS, {A(RunLoadDefaultsAction)}},
      {HOOK_BEFORE_RESET, {R(ClearCmosResetFlag), R(HookNoOp), R(HookNoOp), R(HookNoOp),
                           R(SendAtaFeaturesBeforeReset)}},
      {HOOK_MAP_MOUSE_ACTION, {reinterpret_cast<UINT64>(&MapMouseActionDefault)}},
      {HOOK_BOOT_OVERRIDE, {R(HookNoOp)}},
      {HOOK_POST_SCREEN_READY, {R(HookNoOp)}},
      {HOOK_SETUP_INIT, {R(PrepareGuiSetupItems), R(InstallGuiDateTimeHandlers), R(CheckCpuFamilyItems),
                         R(CheckCpuPackageItems)}},
      {HOOK_POST_TEXT_SCREEN, {R(HookNoOp), R(SignalPostScreenGroup)}},
      {HOOK_UNNAMED_24, {A(HookNoOp)}},
      {HOOK_LOGO_DISMISSED, {R(HookNoOp)}},
      {HOOK_AFTER_SETUP_INIT, {R(HookNoOp), R(HookNoOp), R(ApplyCsmPolicy), R(InstallSetupVariableAccessProtocol)}},
      {HOOK_UNNAMED_27, {}},
  };
}

// Walks the expected lists and the table side by side, so a missing, extra or moved word shows up
// at the first list it affects.
TEST(HookTable, EveryIdInOrderWithItsHandlers) {
  std::vector<ListCase> expected = ExpectedLists();
  ASSERT_EQ(expected.size(), HOOK_ID_LAST - HOOK_ID_FIRST + 1);
  // Word index at which the next list's id should stand.
  UINTN Position = 0;
  for (UINT32 i = 0; i < expected.size(); i++) {
    const ListCase &c = expected[i];
    ASSERT_EQ(c.id, HOOK_ID_FIRST + i);
    UINTN First = 0;
    UINTN Last = 0;
    // Has to stop the test on failure, since First and Last are used as indices right after.
    ASSERT_NE(FindHookList(c.id, &First, &Last), 0u) << std::hex << c.id;
    // First points at the first handler; the runner word and the id word lie before it.
    EXPECT_EQ(gHookTable[First - 2], c.id);
    EXPECT_EQ(First - 2, Position) << "ids are in order, one list after the other";
    // Last is inclusive. An empty list has Last + 1 equal to First, and adding before subtracting
    // keeps the unsigned arithmetic from wrapping.
    ASSERT_EQ(Last + 1 - First, c.handlers.size()) << std::hex << c.id;
    for (UINTN h = 0; h < c.handlers.size(); h++) {
      EXPECT_EQ(gHookTable[First + h], c.handlers[h]) << std::hex << c.id << " handler " << h;
    }
    // The first list has six handlers: id at 0, runner at 1, handlers at 2 to 7, so the next id is
    // expected at 8.
    Position = Last + 1;
  }
  // The end: the id word 0xFFFF0000, HookNoOp, then 0.
  EXPECT_EQ(gHookTable[Position], HOOK_TABLE_END_ID);
  EXPECT_EQ(gHookTable[Position + 1], R(HookNoOp));
  EXPECT_EQ(gHookTable[Position + 2], 0u);
  // The three closing words belong to the table, so nothing may follow the final 0.
  EXPECT_EQ(Position + 3, gHookTableWordCount);
}

TEST(HookTable, AbsentIdsAreNotFound) {
  for (HOOK_ID id : {0xFFFF0028u, 0xFFFE0001u, 0x00000001u, 0u}) {
    // Starting at 7 shows that a failed search resets First to 0 instead of leaving it alone.
    UINTN First = 7;
    UINTN Last = 7;
    EXPECT_EQ(FindHookList(id, &First, &Last), 0u) << std::hex << id;
    EXPECT_EQ(First, 0u);
  }
}

TEST(HookRunners, RunHookCallsEveryHandlerInTableOrderAndNotTheDefault) {
  // The default would log its own name, so comparing the exact list also proves that it did not
  // run.
  RunHook(HOOK_DRAW_POST_LOGO, &ShowTextBootMenu);
  EXPECT_EQ(fakes::Calls(), (Names{"ShowPostLogo", "ClearWidePostMessageArea", "ResetOnPendingRequest",
                                   "ShowPostLogo4K", "SignalPostScreenGroup", "DrawHighResolutionPostPicture"}));
  // Without this the names of the first hook would still precede those of the second.
  fakes::Calls().clear();
  RunSetupInitHook();
  EXPECT_EQ(fakes::Calls(), (Names{"PrepareGuiSetupItems", "InstallGuiDateTimeHandlers", "CheckCpuFamilyItems",
                                   "CheckCpuPackageItems"}));
}

TEST(HookRunners, EmptyListRunsNothingAndNotTheDefault) {
  // An id that is present with no handlers counts as found, so the default stays out; only an
  // absent id brings it in.
  RunHook(HOOK_UNNAMED_27, &ShowTextBootMenu);
  EXPECT_TRUE(fakes::Calls().empty());
}

TEST(HookRunners, AbsentIdRunsTheDefault) {
  RunHook(0xFFFF0028, &ShowTextBootMenu);
  EXPECT_EQ(fakes::Calls(), Names{"ShowTextBootMenu"});
}

TEST(HookRunners, ArgumentsReachEveryHandler) {
  int Event = 0;
  int Context = 0;
  RunCheckPostKeysHook(&Event, &Context);
  EXPECT_EQ(fakes::Calls(), (Names{"CheckPostHotKeys", "CallPostKeyCheckProvider"}));
  // Only the addresses matter: the handlers must receive the caller's own pointers, in this order.
  const std::vector<const void *> Both = {&Event, &Context};
  EXPECT_EQ(fakes::Arguments()["CheckPostHotKeys"], Both);
  EXPECT_EQ(fakes::Arguments()["CallPostKeyCheckProvider"], Both);

  fakes::Calls().clear();
  // No list has this id, so the default runs; it gets both arguments, the null one included.
  RunHookWithArgs(0xFFFF0030, &RunLoadDefaultsAction, &Context, nullptr);
  EXPECT_EQ(fakes::Calls(), Names{"RunLoadDefaultsAction"});
  EXPECT_EQ(fakes::Arguments()["RunLoadDefaultsAction"], (std::vector<const void *>{&Context, nullptr}));
}

TEST(HookRunners, CheckPostPasswordOrsTheLowBytes) {
  struct Case {
    uint64_t policy;
    uint64_t hdd;
    UINT8 result;
  };
  // Only the low byte of each result counts: 0x100 alone gives 0, and 0xFF01 with 0x100 gives 01 |
  // 00 = 1. The pair 2 and 1 gives 3, so the results are combined bit by bit and not reduced to
  // true or false.
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0x100, 0, 0}, {0x2, 0x1, 3}, {0xFF01, 0x100, 1}};
  for (const Case &c : cases) {
    fakes::Results()["CheckUserPasswordPolicy"] = c.policy;
    fakes::Results()["PromptHddPasswords"] = c.hdd;
    EXPECT_EQ(RunCheckPostPasswordHook(), c.result) << c.policy << " " << c.hdd;
  }
  // The log is not cleared between rounds, so this one count covers all six.
  EXPECT_EQ(std::count(fakes::Calls().begin(), fakes::Calls().end(), "CheckPostPassword"), 0);
}

TEST(HookRunners, GetColorsAndMouseGoToTheirHandlers) {
  UINT8 Attributes[15] = {};
  UINT8 *Places[15];
  // Each place has its own address, so swapped arguments would be noticed. The null at index 3 has
  // to arrive as null too.
  for (int i = 0; i < 15; i++) Places[i] = i == 3 ? nullptr : &Attributes[i];
  fakes::Results()["GetDefaultColors"] = 0x55;
  EXPECT_EQ(RunGetColorsHook(Places), 0x55u);
  ASSERT_EQ(fakes::Arguments()["GetDefaultColors"].size(), 15u);
  for (int i = 0; i < 15; i++) EXPECT_EQ(fakes::Arguments()["GetDefaultColors"][i], Places[i]);

  POINTER_EVENT_RECORD Event = {3, 4, 9};
  fakes::Results()["MapMouseActionDefault"] = KEY_ACTION_POINTER_ACTION_2;
  EXPECT_EQ(RunMapMouseActionHook(&Event), KEY_ACTION_POINTER_ACTION_2);
  // The handler gets the caller's record itself.
  EXPECT_EQ(fakes::Arguments()["MapMouseActionDefault"][0], &Event);
  // A null record goes through to the handler, whose result is still returned.
  EXPECT_EQ(RunMapMouseActionHook(nullptr), KEY_ACTION_POINTER_ACTION_2);
  EXPECT_EQ(fakes::Arguments()["MapMouseActionDefault"][0], nullptr);
}

//
// Runner rules on small tables of recording handlers.
//
std::vector<std::string> sLog;
// Set by ContextFirst and ContextDefault but not by ContextSecond.
VOID *sLastContext = nullptr;

// The context handlers return 11, 22 and 99, so a result tells which of them it came from.
UINT64 EFIAPI ContextFirst(VOID *Context) {
  sLog.push_back("first");
  sLastContext = Context;
  return 11;
}
UINT64 EFIAPI ContextSecond(VOID *Context) {
  sLog.push_back("second");
  return 22;
}
UINT64 EFIAPI ContextDefault(VOID *Context) {
  sLog.push_back("default");
  sLastContext = Context;
  return 99;
}

// Overwrites its record on purpose: a handler sharing that record would then log 0x7777 (30583)
// instead of the caller's scan code.
KEY_ACTION EFIAPI KeyScribbler(KEY_RECORD *Key) {
  sLog.push_back("scribbler saw " + std::to_string(Key->ScanCode));
  Key->ScanCode = 0x7777;
  Key->ShiftState = 0xFFFFFFFF;
  return 3;
}
KEY_ACTION EFIAPI KeyReader(KEY_RECORD *Key) {
  sLog.push_back("reader saw " + std::to_string(Key->ScanCode) + " " + std::to_string(Key->ShiftState));
  return 4;
}
// Writes to its record as well, to show whether the default works on the caller's data.
KEY_ACTION EFIAPI KeyDefault(KEY_RECORD *Key) {
  sLog.push_back("default saw " + std::to_string(Key->ScanCode));
  Key->ScanCode = 1;
  return 5;
}

#define ID(X) static_cast<UINT64>(X)
// Fills the runner's slot. 1 is no function address, so the runners called on these tables must
// step over this word without calling it.
#define RUNNER 1
#define CTX(F) reinterpret_cast<UINT64>(static_cast<HOOK_CONTEXT_HANDLER>(&F))
#define KEY(F) reinterpret_cast<UINT64>(static_cast<HOOK_MAP_KEY_HANDLER>(&F))

// Ids 0xFFFF0010 and 0xFFFF0012 hold the same two handlers in opposite order, and 0xFFFF0011 holds
// none, its runner word being followed directly by the next id.
const UINT64 kContextTable[] = {
    ID(0xFFFF0010), RUNNER, CTX(ContextFirst), CTX(ContextSecond),
    ID(0xFFFF0011), RUNNER,
    ID(0xFFFF0012), RUNNER, CTX(ContextSecond), CTX(ContextFirst),
    ID(HOOK_MAP_KEY), RUNNER, KEY(KeyScribbler), KEY(KeyReader), KEY(KeyScribbler),
    ID(HOOK_TABLE_END_ID), R(HookNoOp), 0,
};

TEST(HookRunners, ContextResultIsTheLastHandlers) {
  sLog.clear();
  int Context = 0;
  // Both handlers run, and the 22 of the second replaces the 11 of the first.
  EXPECT_EQ(RunHookWithContextInTable(kContextTable, 0xFFFF0010, &ContextDefault, &Context), 22u);
  EXPECT_EQ(sLog, (Names{"first", "second"}));
  EXPECT_EQ(sLastContext, &Context);
  // With the order reversed the result is 11, so it follows the position and not a particular
  // handler or the larger value.
  EXPECT_EQ(RunHookWithContextInTable(kContextTable, 0xFFFF0012, &ContextDefault, &Context), 11u);
}

TEST(HookRunners, ContextEmptyListGivesZeroAbsentIdGivesTheDefault) {
  sLog.clear();
  int Context = 0;
  // 0 is what remains when the list is found but nothing runs; the default's 99 would show that it
  // had been called.
  EXPECT_EQ(RunHookWithContextInTable(kContextTable, 0xFFFF0011, &ContextDefault, &Context), 0u);
  EXPECT_TRUE(sLog.empty());
  EXPECT_EQ(RunHookWithContextInTable(kContextTable, 0xFFFF0013, &ContextDefault, &Context), 99u);
  EXPECT_EQ(sLog, Names{"default"});
  EXPECT_EQ(sLastContext, &Context);
  // The end id word is found with an empty list.
  EXPECT_EQ(RunHookWithContextInTable(kContextTable, HOOK_TABLE_END_ID, &ContextDefault, &Context), 0u);
  // The real context hooks answer success through ReturnSuccess.
  EXPECT_EQ(RunUnnamed10Hook(&Context), EFI_SUCCESS);
}

TEST(HookRunners, MapKeyGivesEveryHandlerAnUntouchedCopy) {
  sLog.clear();
  KEY_RECORD Key = {};
  Key.ScanCode = 42;
  Key.ShiftState = 2;
  // The list ends with KeyScribbler, so its 3 is returned. The reader in between must see 42 and 2
  // although the first handler has overwritten both fields.
  EXPECT_EQ(RunMapKeyHookInTable(kContextTable, &Key, &KeyDefault), 3u);
  EXPECT_EQ(sLog, (Names{"scribbler saw 42", "reader saw 42 2", "scribbler saw 42"}));
  // The caller's record is unchanged too, so the handlers worked on copies.
  EXPECT_EQ(Key.ScanCode, 42);
  EXPECT_EQ(Key.ShiftState, 2u);
}

TEST(HookRunners, MapKeyAbsentIdGivesTheDefaultItsOwnCopy) {
  // The smallest table: only the three closing words, so the id is not found and the default runs.
  const UINT64 Table[] = {ID(HOOK_TABLE_END_ID), R(HookNoOp), 0};
  sLog.clear();
  KEY_RECORD Key = {};
  Key.ScanCode = 9;
  EXPECT_EQ(RunMapKeyHookInTable(Table, &Key, &KeyDefault), 5u);
  EXPECT_EQ(sLog, Names{"default saw 9"});
  // KeyDefault set the scan code to 1 in its own copy.
  EXPECT_EQ(Key.ScanCode, 9);
}

// Changes the button code so that the next handler and the caller can be checked for the new
// value.
KEY_ACTION EFIAPI MouseMarker(POINTER_EVENT_RECORD *Event) {
  sLog.push_back("marker saw " + std::to_string(Event->ButtonCode));
  Event->ButtonCode = 77;
  return 20;
}
KEY_ACTION EFIAPI MouseReader(POINTER_EVENT_RECORD *Event) {
  sLog.push_back("reader saw " + std::to_string(Event->ButtonCode));
  return 22;
}

// The opposite of the key hook: here a handler can pass a change on to the next one and to the
// caller.
TEST(HookRunners, MapMouseActionHandsEveryHandlerTheRecordItself) {
#define MOUSE(F) reinterpret_cast<UINT64>(static_cast<HOOK_MAP_MOUSE_HANDLER>(&F))
  const UINT64 Table[] = {ID(HOOK_MAP_MOUSE_ACTION), RUNNER, MOUSE(MouseMarker), MOUSE(MouseReader),
                          ID(HOOK_TABLE_END_ID),     R(HookNoOp), 0};
  sLog.clear();
  POINTER_EVENT_RECORD Event = {1, 2, 4};
  // The last handler decides the result, as with the other runners: 22 and not the marker's 20.
  // MouseReader is also the default, but the log shows one reader call only.
  EXPECT_EQ(RunMapMouseActionHookInTable(Table, &Event, &MouseReader), 22u);
  // The second handler sees what the first wrote, and so does the caller.
  EXPECT_EQ(sLog, (Names{"marker saw 4", "reader saw 77"}));
  EXPECT_EQ(Event.ButtonCode, 77u);
#undef MOUSE
}

//
// The engine's password encoding.
//
std::u16string Encoded(const char16_t *Text, UINTN Characters) {
  // A zero-filled field of Characters units with the text at its start. The text must not be
  // longer than the field, or replace would grow the string while the size passed on stays the
  // same.
  std::u16string Buffer(Characters, u'\0');
  std::u16string Source(Text);
  Buffer.replace(0, Source.size(), Source);
  // The size is given in bytes, so 20 characters pass 40.
  RunEncodePasswordHook(Buffer.data(), Characters * sizeof(CHAR16));
  return Buffer;
}

TEST(EncodePassword, UpperCasesThenMixesByPosition) {
  std::u16string Lower = Encoded(u"secret", 20);
  EXPECT_EQ(Lower, Encoded(u"SECRET", 20));
  // The unit at index i is XORed with (i + 1) times the multiplier, cut to 16 bits. Index 0
  // therefore uses the multiplier itself and index 1 twice its value.
  EXPECT_EQ(Lower[0], static_cast<char16_t>(u'S' ^ PASSWORD_ENCODE_MULTIPLIER));
  EXPECT_EQ(Lower[1], static_cast<char16_t>(u'E' ^ static_cast<UINT16>(2 * PASSWORD_ENCODE_MULTIPLIER)));
  // The zero units after the text are mixed too.
  EXPECT_EQ(Lower[19], static_cast<char16_t>(static_cast<UINT16>(20 * PASSWORD_ENCODE_MULTIPLIER)));
  // Case is folded, so the difference comes from the added 1 at index 6.
  EXPECT_NE(Lower, Encoded(u"secreT1", 20));
}

TEST(EncodePassword, BufferSizeChangesTheStoredForm) {
  // A form encoded over 10 characters and stored zero-padded in a 20-character field differs
  // from the form encoded over the whole field: the tail units are mixed too.
  std::u16string Short = Encoded(u"abc", 10);
  // Pads with plain zeros after encoding, so units 10 to 19 stay 0.
  Short.resize(20, u'\0');
  // The full-length form has multiples of the multiplier in those units. Encoding and comparing
  // must therefore use the same field length.
  EXPECT_NE(Short, Encoded(u"abc", 20));
  EncodePassword(nullptr, reinterpret_cast<VOID *>(static_cast<UINTN>(8)));  // ignored
}

}  // namespace
