// The board's console set as the system table shows it.
#include <gtest/gtest.h>

#include <vector>

#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::consoles {
namespace {

// Whether a table header's CRC-32 is the one of its table as it stands.
bool HeaderCrcHolds(EFI_TABLE_HEADER *Header) {
  // The header's checksum is taken over HeaderSize bytes with the CRC32 field itself counted as
  // zero. The zeroing happens in a copy, so the live table keeps the stored value that the last
  // line compares against.
  std::vector<UINT8> Copy(reinterpret_cast<UINT8 *>(Header), reinterpret_cast<UINT8 *>(Header) + Header->HeaderSize);
  reinterpret_cast<EFI_TABLE_HEADER *>(Copy.data())->CRC32 = 0;
  UINT32 Crc = 0;
  // A failing CalculateCrc32 counts as a mismatch: && stops there, and the zero left in Crc is
  // never compared.
  return !EFI_ERROR(gBS->CalculateCrc32(Copy.data(), Copy.size(), &Crc)) && Crc == Header->CRC32;
}

// Installing and removing consoles both write fields of gST, and either write makes the stored
// checksum stale unless it is computed again. The check therefore runs before the install, after
// it and after the removal.
TEST(ConsolesTest, SystemTableCrcFollowsTheConsoles) {
  // This is the baseline. If the checksum were already wrong here, the later checks would say
  // nothing about the consoles.
  ASSERT_TRUE(HeaderCrcHolds(&gST->Hdr));
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  EXPECT_TRUE(HeaderCrcHolds(&gST->Hdr));
  EXPECT_TRUE(HeaderCrcHolds(&gBS->Hdr));
  EXPECT_TRUE(HeaderCrcHolds(&gRT->Hdr));
  RemoveConsoles();
  EXPECT_EQ(gST->ConOut, nullptr);
  EXPECT_TRUE(HeaderCrcHolds(&gST->Hdr));
}

// Follows one console set through its life: the system table must point at the set's own protocol
// objects, calls through the table must reach the devices behind them, and a core shutdown must
// take the set away without a call to RemoveConsoles.
TEST(ConsolesTest, InstallFillsTheSystemTableAndShutdownRemovesTheSet) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  ConsoleSet *set = Consoles();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(gST->ConIn, set->keyboard->simpleTextIn());
  EXPECT_EQ(gST->ConOut, set->textOut->protocol());
  EXPECT_EQ(gST->StdErr, set->textOut->protocol());
  EXPECT_NE(gST->ConsoleInHandle, nullptr);
  EXPECT_NE(gST->ConsoleOutHandle, nullptr);
  // Standard error has no device of its own. It shares the text output's protocol, checked above,
  // and its handle.
  EXPECT_EQ(gST->StandardErrorHandle, gST->ConsoleOutHandle);
  ASSERT_NE(set->graphics, nullptr);
  EXPECT_EQ(set->graphics->width(), 1024u);  // The board starts in its 1024 x 768 mode.
  EXPECT_EQ(set->graphics->height(), 768u);
  // An ASSERT rather than an EXPECT, because the pointer device is dereferenced further down.
  ASSERT_NE(set->pointer, nullptr);

  // OutputString takes a non-const string, hence the cast. The check after it looks at the first
  // five characters of row 0 only, so whatever fills the rest of the row does not matter.
  ASSERT_EQ(gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"hello")), EFI_SUCCESS);
  EXPECT_EQ(set->textOut->RowText(0).substr(0, 5), "hello");

  // The per-turn service of the pointer device reaches the board's pointer.
  int calls = 0;
  // The hook keeps a reference to the local counter. The set that holds the hook goes away in
  // ShutdownCore below, while the counter is still in scope.
  set->pointer->SetPeriodicHook([&] { calls++; });
  set->pointer->pointerDevice()->Periodic(nullptr);
  EXPECT_EQ(calls, 1);

  host::ShutdownCore();  // The state reset removes the set.
  // Asks Consoles() again instead of using the pointer saved above, which must not be dereferenced
  // once the set is removed.
  EXPECT_EQ(Consoles(), nullptr);
  // The core was shut down by the test itself, so it is booted again before returning; code that
  // runs next in the same process finds a running core.
  host::BootCore();
}

TEST(ConsolesTest, ABoardWithoutGraphicsOrPointer) {
  ConsoleOptions options;
  options.graphics = false;
  options.pointer = false;
  ASSERT_EQ(InstallConsoles(options), EFI_SUCCESS);
  EXPECT_EQ(Consoles()->graphics, nullptr);
  EXPECT_EQ(Consoles()->pointer, nullptr);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = Consoles()->control->protocol();
  // Both variables start with the opposite of the expected answer (graphics against text, TRUE
  // against FALSE), so a GetMode that succeeds without writing them is noticed. The null last
  // argument shows that the lock state need not be asked for.
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenGraphics;
  BOOLEAN gop = TRUE;
  ASSERT_EQ(control->GetMode(control, &mode, &gop, nullptr), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenText);
  EXPECT_EQ(gop, FALSE);
  // With no graphics device there is no screen to switch to. The same call succeeds on the full
  // board in the next test.
  EXPECT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_UNSUPPORTED);
  RemoveConsoles();
  EXPECT_EQ(gST->ConIn, nullptr);
  EXPECT_EQ(gST->ConOut, nullptr);
}

// LockStdIn works as a toggle on its password: the first call locks, a different password is
// refused while locked, and a repeat of the first one unlocks.
TEST(ConsolesTest, ConsoleControlSwitchesScreensAndLocksInput) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = Consoles()->control->protocol();
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  EXPECT_EQ(Consoles()->control->screenMode(), EfiConsoleControlScreenGraphics);
  // The enumeration's end marker is not a screen mode and is refused even though a graphics device
  // is present.
  EXPECT_EQ(control->SetMode(control, EfiConsoleControlScreenMaxValue), EFI_UNSUPPORTED);

  KeyStroke stroke;
  ASSERT_TRUE(ParseKeyStroke("a", &stroke));
  // The key is queued before the lock. The read under the lock then has something to hide, and the
  // read after unlocking shows that the key was kept and not discarded.
  Consoles()->keyboard->Press(stroke);
  ASSERT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"secret")), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN locked = FALSE;
  ASSERT_EQ(control->GetMode(control, &mode, nullptr, &locked), EFI_SUCCESS);
  EXPECT_EQ(locked, TRUE);
  EFI_INPUT_KEY key{};
  EXPECT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_NOT_READY);
  // A refused password leaves the lock as it was, which is why the right one in the next call
  // still unlocks instead of locking anew.
  EXPECT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"wrong")), EFI_ACCESS_DENIED);
  ASSERT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"secret")), EFI_SUCCESS);
  ASSERT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  EXPECT_EQ(control->LockStdIn(control, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host::consoles

namespace host::consoles {
namespace {

// Waiting costs no real time: WaitForEvent moves the virtual clock to the moment the next scripted
// key is due. The waits add up, so F2 arrives at 300 ms and Shift+Tab at 300 + 200 = 500 ms. The
// absolute times expected below need a clock that stands at zero when the script starts.
TEST(ConsolesTest, WaitForKeyMovesTheClockToTheNextScriptedKey) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  Consoles()->keyboard->PlayScript(ParseKeyScript("wait:300,F2,wait:200,Shift+Tab"));
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ex = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                reinterpret_cast<VOID **>(&ex)),
            EFI_SUCCESS);
  KEY_CODE_PROTOCOL *code = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid, reinterpret_cast<VOID **>(&code)),
            EFI_SUCCESS);
  // Starts at a value no one-event wait can return, so reading 0 afterwards proves that
  // WaitForEvent wrote it.
  UINTN index = 99;
  ASSERT_EQ(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(NowMicroseconds(), 300'000u);
  EFI_INPUT_KEY key{};
  ASSERT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);

  // The second key is awaited and read through another protocol on the same handle. Its event and
  // its reader draw on the same scripted input as ConIn, so F2, already read there, does not show
  // up again.
  ASSERT_EQ(gBS->WaitForEvent(1, &code->WaitForKeyEx, &index), EFI_SUCCESS);
  EXPECT_EQ(NowMicroseconds(), 500'000u);
  KEY_CODE_DATA record{};
  ASSERT_EQ(code->ReadEfiKey(code, &record), EFI_SUCCESS);
  EXPECT_EQ(record.Key.UnicodeChar, u'\t');
  EXPECT_EQ(record.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);

  // Nothing more is scripted and no timer is armed: the wait gives up instead of hanging.
  EXPECT_EQ(gBS->CheckEvent(ex->WaitForKeyEx), EFI_NOT_READY);
  // A caller that waits on a key alone must therefore be ready for EFI_NOT_READY once the script
  // has run out.
  EXPECT_EQ(gBS->WaitForEvent(1, &ex->WaitForKeyEx, &index), EFI_NOT_READY);
}

// Five input protocols belong to the input handle and three output protocols to the output handle.
// A global search by GUID and a query of the expected handle have to give the same interface
// pointer for each of them.
TEST(ConsolesTest, TheConsoleProtocolsAreFoundByGuid) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  struct Case {
    EFI_GUID *guid;
    EFI_HANDLE handle;
  } cases[] = {
      {&gEfiSimpleTextInProtocolGuid, gST->ConsoleInHandle},   {&gEfiSimpleTextInputExProtocolGuid, gST->ConsoleInHandle},
      {&gKeyCodeProtocolGuid, gST->ConsoleInHandle},           {&gEfiSimplePointerProtocolGuid, gST->ConsoleInHandle},
      {&gPointerDeviceProtocolGuid, gST->ConsoleInHandle},     {&gEfiSimpleTextOutProtocolGuid, gST->ConsoleOutHandle},
      {&gEfiGraphicsOutputProtocolGuid, gST->ConsoleOutHandle}, {&gEfiConsoleControlProtocolGuid, gST->ConsoleOutHandle},
  };
  for (const Case &c : cases) {
    VOID *located = nullptr;
    VOID *onHandle = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(c.guid, nullptr, &located), EFI_SUCCESS);
    ASSERT_EQ(gBS->HandleProtocol(c.handle, c.guid, &onHandle), EFI_SUCCESS);
    EXPECT_EQ(located, onHandle);
  }
  RemoveConsoles();
  VOID *located = nullptr;
  // EFI_NOT_FOUND means that no handle at all still carries a graphics output, so the removal has
  // to uninstall it everywhere, not just from the console handle.
  EXPECT_EQ(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &located), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace host::consoles

namespace host::consoles {
namespace {

TEST(ConsolesTest, ATimerThatFallsDueFirstEndsTheWaitBeforeTheKey) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  Consoles()->keyboard->PlayScript(ParseKeyScript("wait:500,Enter"));
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  // SetTimer counts in units of 100 ns: 500'000 x 100 ns = 50'000 microseconds, well ahead of the
  // key at 500'000.
  ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 500'000), EFI_SUCCESS);  // 50 ms.
  // The position in this array is what WaitForEvent reports: 0 for the key, 1 for the timer.
  EFI_EVENT events[2] = {gST->ConIn->WaitForKey, timer};
  UINTN index = 99;
  ASSERT_EQ(gBS->WaitForEvent(2, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(NowMicroseconds(), 50'000u);
  // Waits for the key alone. It comes at 500 ms and not at 550, because the script's wait runs
  // from the start of the script and not from the end of the previous wait.
  ASSERT_EQ(gBS->WaitForEvent(1, events, &index), EFI_SUCCESS);
  EXPECT_EQ(NowMicroseconds(), 500'000u);
  ASSERT_EQ(gBS->CloseEvent(timer), EFI_SUCCESS);
}

TEST(ConsolesTest, PointerInputSignalsWaitForInput) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  EFI_SIMPLE_POINTER_PROTOCOL *simple = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiSimplePointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&simple)),
            EFI_SUCCESS);
  // No movement has happened yet, so the event must not be signalled; otherwise the wait below
  // would return at once and prove nothing.
  EXPECT_EQ(gBS->CheckEvent(simple->WaitForInput), EFI_NOT_READY);
  Consoles()->pointer->PlayScript(ParsePointerScript("wait:20,move:10,10"));
  UINTN index = 99;
  ASSERT_EQ(gBS->WaitForEvent(1, &simple->WaitForInput, &index), EFI_SUCCESS);
  EXPECT_EQ(NowMicroseconds(), 20'000u);
  EFI_SIMPLE_POINTER_STATE state{};
  ASSERT_EQ(simple->GetState(simple, &state), EFI_SUCCESS);
  // The script names an absolute position, while the protocol reports the distance from the last
  // one. With the pointer at 512, the middle of a 1024-pixel width, a move to 10 gives 10 - 512 =
  // -502.
  EXPECT_EQ(state.RelativeMovementX, 10 - 512);
  // Reading the state uses up the movement, so the event is no longer ready until there is new
  // input.
  EXPECT_EQ(gBS->CheckEvent(simple->WaitForInput), EFI_NOT_READY);
}

}  // namespace
}  // namespace host::consoles

namespace host::consoles {
namespace {

// The first graphics output handle that carries a device path, as the post screen looks for it.
EFI_HANDLE VideoOutputHandle() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // On failure the function leaves before the loop, with no buffer to free.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &count, &handles))) {
    return nullptr;
  }
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && found == nullptr; i++) {
    VOID *path = nullptr;
    // The query serves only as a test for the device path; the path itself is not used. The loop
    // condition ends the search at the first match.
    if (!EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiDevicePathProtocolGuid, &path))) {
      found = handles[i];
    }
  }
  (void)gBS->FreePool(handles);
  // The handle was copied out of the buffer, so it stays usable after the buffer is freed.
  return found;
}

TEST(ConsolesTest, TheVideoOutputCarriesTheDisplaysEdid) {
  ConsoleOptions options;
  options.display = {1280, 1024};
  ASSERT_EQ(InstallConsoles(options), EFI_SUCCESS);
  EFI_HANDLE video = VideoOutputHandle();
  ASSERT_NE(video, nullptr);
  // The graphics output sits on two handles, and the one with the device path is not the
  // console's. Both must lead to the same protocol object, as the check of gop below requires.
  EXPECT_NE(video, gST->ConsoleOutHandle);
  VOID *gop = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(video, &gEfiGraphicsOutputProtocolGuid, &gop), EFI_SUCCESS);
  EXPECT_EQ(gop, Consoles()->graphics->protocol());
  // The discovered and active EDID protocols have the same layout, a size and a pointer to the
  // data, so one structure type serves for both GUIDs.
  for (EFI_GUID *guid : {&gEfiEdidDiscoveredProtocolGuid, &gEfiEdidActiveProtocolGuid}) {
    EFI_EDID_DISCOVERED_PROTOCOL *edid = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(video, guid, reinterpret_cast<VOID **>(&edid)), EFI_SUCCESS);
    ASSERT_EQ(edid->SizeOfEdid, 128u);
    const UINT8 *block = edid->Edid;
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0xFF);
    EXPECT_EQ(block[7], 0x00);
    // The byte-wide sum wraps at 256 on purpose: an EDID block is valid when its 128 bytes,
    // checksum included, add up to 0 modulo 256.
    uint8_t sum = 0;
    for (int i = 0; i < 128; i++) {
      sum = static_cast<uint8_t>(sum + block[i]);
    }
    EXPECT_EQ(sum, 0);
    ASSERT_NE(block[24] & 0x02, 0);  // The first detailed timing is the preferred mode.
    // The detailed timing keeps the low eight bits of the active width in one byte and the upper
    // four in the high half of another. 1280 is 5 x 256 + 0, so byte 56 is 0 and the high half of
    // byte 58 is 5. The height is split likewise: 1024 is 4 x 256 + 0.
    EXPECT_EQ(block[56] + (block[58] >> 4) * 256, 1280);
    EXPECT_EQ(block[59] + (block[61] >> 4) * 256, 1024);
  }
}

TEST(ConsolesTest, ADisplayWithoutEdid) {
  ConsoleOptions options;
  // A 0 x 0 display stands for one that offers no EDID. The video handle and its device path must
  // still exist; only the EDID protocol is absent from it, which HandleProtocol reports as
  // EFI_UNSUPPORTED.
  options.display = {0, 0};
  ASSERT_EQ(InstallConsoles(options), EFI_SUCCESS);
  EFI_HANDLE video = VideoOutputHandle();
  ASSERT_NE(video, nullptr);
  VOID *edid = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(video, &gEfiEdidDiscoveredProtocolGuid, &edid), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace host::consoles
