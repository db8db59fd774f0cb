// A post UI provider that draws the password prompt: its lines are checked by the driver, its own
// verdict is never asked, and the post-manager popups go to it with the shared values handed over.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "boot/passwords/Passwords.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiProvider.h"
#include "engine/EngineState.h"
#include "engine/seams/BootSeam.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace {

// Plays a UI provider made of stub functions that count their calls and feed prepared lines, and
// checks how the password and popup code uses it. The fixture installs the stubs as a protocol and
// stores a plain-text user password; a test then fills the lines and calls CheckPostPassword,
// which draws and reads through the stubs but compares the lines itself. The stubs are plain
// functions without a context argument, so they share one global recorder, which is replaced
// before each test.
struct Recorder {
  std::vector<std::u16string> lines;  // What the provider's line reader hands back, in turn.
  size_t next = 0;
  int boxes = 0, boxLines = 0, reads = 0, prompts = 0, messageBoxes = 0, initialised = 0;
  std::map<UINTN, VOID *> sharedB;
} sRec;
int sHalts = 0;

// Hands out the next prepared line. "<esc>" stands for the Escape key and returns EFI_ABORTED
// without touching Buffer. Once the lines run out it returns an error, so a driver that reads too
// often gets a failure and not an endless wait. At most Maximum characters are copied and no
// terminator is added.
EFI_STATUS EFIAPI ReadLine(CHAR16 *Buffer, UINTN Maximum, UINTN, UINTN, UINTN) {
  sRec.reads++;
  if (sRec.next >= sRec.lines.size()) return EFI_DEVICE_ERROR;
  std::u16string Line = sRec.lines[sRec.next++];
  if (Line == u"<esc>") return EFI_ABORTED;
  for (size_t i = 0; i < Line.size() && i < Maximum; i++) Buffer[i] = Line[i];
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Box(UINT16, UINTN, UINTN *Column, UINTN *Row) {
  sRec.boxes++;
  *Column = 30;
  *Row = 12;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BoxLine(UINTN, UINT16, UINTN, UINTN, BOOLEAN) {
  sRec.boxLines++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Initialise(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  sRec.initialised++;
  return EFI_SUCCESS;
}
// Keeps the last pointer given for each index, so a repeated call for the same index replaces the
// earlier one.
EFI_STATUS EFIAPI SetShared(UINTN Index, UINTN, VOID *, VOID *B) {
  sRec.sharedB[Index] = B;
  return EFI_SUCCESS;
}
UINT32 EFIAPI Prompt(UINTN, UINT32 *, UINTN) {
  sRec.prompts++;
  return PASSWORD_ACCESS_FULL;  // A provider that would open everything.
}
// Answers at once with choice 1; Selection may be null.
EFI_STATUS EFIAPI MessageBox(CHAR16 *, CHAR16 *, UINT8, UINT8 *Selection) {
  sRec.messageBoxes++;
  if (Selection != nullptr) *Selection = 1;
  return EFI_SUCCESS;
}

void CountHalt() { sHalts++; }

class ProviderPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sRec = Recorder();
    sHalts = 0;
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    mProvider.ReadPasswordLine = ReadLine;
    mProvider.PasswordBox = Box;
    mProvider.PasswordBoxLine = BoxLine;
    mProvider.Initialise = Initialise;
    mProvider.SetSharedValue = SetShared;
    mProvider.PromptPassword = Prompt;
    mProvider.MessageBox = MessageBox;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gPostUiProviderProtocolGuid, EFI_NATIVE_INTERFACE, &mProvider),
              EFI_SUCCESS);
    gPasswordHaltHandler = CountHalt;
    std::vector<UINT8> Record(81, 0);
    // With the zero bytes between them these letters are "US" in the upper-cased two-byte form.
    // The administrator field from byte 40 on stays zero, so the right answer earns full access.
    Record[0] = 'U';
    Record[2] = 'S';
    const EFI_GUID Guid = JOX_VYK_SETUP_VARIABLE_GUID;
    ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", Guid, 7, Record.data(), Record.size()), EFI_SUCCESS);
  }
  void TearDown() override { ResetEngineState(); }

  POST_UI_PROVIDER_PROTOCOL mProvider{};
};

TEST_F(ProviderPromptTest, TheProviderDrawsButTheDriverDecides) {
  // Escape costs no attempt and draws no message, "wrong" costs one and draws the single message
  // line, and "us" matches "US" regardless of case. That makes three reads inside one box.
  sRec.lines = {u"<esc>", u"wrong", u"us"};
  EXPECT_EQ(CheckPostPassword(), 1u);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
  EXPECT_EQ(sRec.prompts, 0);
  EXPECT_EQ(sRec.boxes, 1);
  EXPECT_EQ(sRec.reads, 3);
  EXPECT_EQ(sRec.boxLines, 1);  // "Invalid Password" once.
  EXPECT_GE(sRec.initialised, 1);
  // The addresses themselves are compared: the provider must receive the driver's own variables,
  // so that both sides see later changes.
  EXPECT_EQ(sRec.sharedB[POST_UI_SHARED_POST_STATUS], &gPostStatus);
  EXPECT_EQ(sRec.sharedB[POST_UI_SHARED_BOOT_LOGO_TABLE], static_cast<VOID *>(&gBootLogoTable));
  EXPECT_EQ(sRec.sharedB[POST_UI_SHARED_BOOT_LOGO_TABLE_KEY], static_cast<VOID *>(&gBootLogoTableKey));
  EXPECT_EQ(sHalts, 0);
}

TEST_F(ProviderPromptTest, AProviderThatWouldGrantEverythingOpensNothing) {
  // Three wrong lines use up the attempts. Prompt would have returned full access, so a level of
  // none together with zero prompts shows that its verdict played no part.
  sRec.lines = {u"a", u"b", u"c"};
  EXPECT_EQ(CheckPostPassword(), 0u);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_NONE);
  EXPECT_EQ(sRec.prompts, 0);
  EXPECT_EQ(sHalts, 1);
}

TEST_F(ProviderPromptTest, PopupsGoToTheProvider) {
  UINT8 Choice = 0;
  EXPECT_EQ(gPostManagerProtocol.DisplayMessageBox(const_cast<CHAR16 *>(u"T"), const_cast<CHAR16 *>(u"M"), 1, &Choice),
            EFI_SUCCESS);
  EXPECT_EQ(sRec.messageBoxes, 1);
  // Choice started at 0, so 1 shows that the provider's selection came back to the caller.
  EXPECT_EQ(Choice, 1);
}

}  // namespace
