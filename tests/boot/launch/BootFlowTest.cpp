// Boot flows: OsIndications turned into BootFlow, TPMBootFlow over BootFlow, and the answers of
// the two dispatchers for the rows of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "boot/launch/BootFlow.h"
#include "engine/SetupData.h"
#include "engine/forms/Records.h"
#include "engine/HiiStrings.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/TextConsole.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "tests/engine/cache/CacheTestSupport.h"

namespace {

using cachetest::Bytes;
using cachetest::GetNv;

// The bytes come out in memory order, so comparing the result with what GetNv read checks the
// stored size along with the value. The address is that of the by-value parameter, and the bytes
// are copied out before it goes away.
Bytes Qword(UINT64 Value) { return Bytes(reinterpret_cast<UINT8 *>(&Value), reinterpret_cast<UINT8 *>(&Value) + 8); }
Bytes Dword(UINT32 Value) { return Bytes(reinterpret_cast<UINT8 *>(&Value), reinterpret_cast<UINT8 *>(&Value) + 4); }

// The 16-byte buffer holds the 4-byte and 8-byte variables used here; a longer one would answer
// EFI_BUFFER_TOO_SMALL and fail the check. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
UINT32 AttributesOf(const CHAR16 *Name, EFI_GUID *Guid) {
  UINT8 Data[16];
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, &Attributes, &Size, Data), EFI_SUCCESS);
  return Attributes;
}

// Without the non-volatile attribute the flow lasts only until the next reset. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void SetFlow(const CHAR16 *Name, EFI_GUID &Guid, UINT32 Value) {
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name), &Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 4, &Value), EFI_SUCCESS);
}

// The platform's own OsIndicationsSupported, read-only to drivers, as the board publishes it.
void PublishSupport(UINT64 Value) {
  // Attribute value 6 is boot-service plus runtime access, without non-volatile.
  ASSERT_EQ(host::SetVariableRaw(u"OsIndicationsSupported", gEfiGlobalVariableGuid, 6, &Value, 8), EFI_SUCCESS);
}

TEST(BootFlow, BootToFirmwareRequestBecomesTheSetupFlow) {
  PublishSupport(1);
  // Bit 0 asks for the firmware's setup; bit 2 is a second request that must survive.
  UINT64 Request = 0x5;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, 7, 8, &Request),
            EFI_SUCCESS);
  ASSERT_EQ(ApplyOsIndications(), EFI_SUCCESS);
  EXPECT_EQ(GetNv(u"BootFlow", gBootFlowVariableGuid), Dword(BOOT_FLOW_ENTER_SETUP));
  // Only the served bit is taken out: 0x5 without 0x1 leaves 0x4. The variable is rewritten, not
  // deleted, and keeps attributes 7.
  EXPECT_EQ(GetNv(u"OsIndications", gEfiGlobalVariableGuid), Qword(0x4));
  EXPECT_EQ(AttributesOf(u"OsIndications", &gEfiGlobalVariableGuid), 7u);
  // The board publishes the support itself (read-only); the request is still served.
  EXPECT_EQ(GetNv(u"OsIndicationsSupported", gEfiGlobalVariableGuid), Qword(1));
  // Still 6, so applying the request did not replace the board's variable with one of its own.
  EXPECT_EQ(AttributesOf(u"OsIndicationsSupported", &gEfiGlobalVariableGuid), 6u);
  // Flow 4 opens a page and answers the (empty) callback's status.
  EXPECT_EQ(DispatchBootFlow(), EFI_SUCCESS);
  // The dispatch before this did not use up BootFlow: the fallback reads the same flow and gives
  // that row's own answer.
  EXPECT_EQ(RunBootFlowFallback(), EFI_NOT_STARTED);

  // A request without the bit leaves BootFlow alone.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gBootFlowVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
  // OsIndications still holds 0x4 from the first pass, so bit 0 is clear. BootFlow was just
  // deleted, and the single byte 0xEE is what GetNv gives for a variable that does not exist.
  ASSERT_EQ(ApplyOsIndications(), EFI_SUCCESS);
  EXPECT_EQ(GetNv(u"BootFlow", gBootFlowVariableGuid), Bytes{0xEE});
}

// Builds a table of a 32-bit count, one 32-bit offset per record measured from the table's start,
// then the records. Three records of 40 bytes take 4 + 12 + 120 = 136 bytes, at offsets 16, 56 and
// 96. RecordSize must be at least sizeof(T), or the last copy runs past the buffer; bytes beyond
// sizeof(T) stay zero.
template <typename T>
std::vector<UINT8> OffsetTable(const std::vector<T> &Records, UINTN RecordSize) {
  UINT32 Count = static_cast<UINT32>(Records.size());
  std::vector<UINT8> Out(4 + 4 * Count + RecordSize * Count, 0);
  std::memcpy(Out.data(), &Count, 4);
  for (UINT32 i = 0; i < Count; i++) {
    UINT32 Offset = static_cast<UINT32>(4 + 4 * Count + RecordSize * i);
    std::memcpy(Out.data() + 4 + 4 * i, &Offset, 4);
    std::memcpy(Out.data() + Offset, &Records[i], sizeof(T));
  }
  return Out;
}

TEST(BootFlow, AnOsRequestForTheFirmwareOpensTheMainPageOfSetup) {
  // Pages: form 10004 of other page ids, form 10001 of ids 1 and 0, then form 10004 of ids 1 and 0.
  const EFI_GUID Formset = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
  std::vector<PAGE_ID_INFO> Ids = {{Formset, 1, 1}, {Formset, 1, 0}};
  std::vector<PAGE_INFO> Pages(3);
  std::memset(Pages.data(), 0, sizeof(PAGE_INFO) * Pages.size());
  // Each of the first two pages matches in one respect only: page 0 has the right form with the
  // wrong ids, page 1 the right ids with the wrong form. A search that compared just one of them
  // would stop before page 2.
  Pages[0].FormId = 10004, Pages[0].PageIdIndex = 0;
  Pages[1].FormId = 10001, Pages[1].PageIdIndex = 1;
  Pages[2].FormId = 10004, Pages[2].PageIdIndex = 1;
  for (UINT16 i = 0; i < 3; i++) Pages[i].PageIndex = i;
  std::vector<UINT8> PageTable = OffsetTable(Pages, 40);
  std::vector<UINT8> IdTable = OffsetTable(Ids, sizeof(PAGE_ID_INFO));
  // These globals borrow the local vectors' memory, so they must be set back to null before the
  // test returns.
  gPageTable = PageTable.data();
  gPageTableSize = PageTable.size();
  gSetupData = PageTable.data();
  gSetupDataSize = PageTable.size();
  gPageIdTable = IdTable.data();
  gPageIdTableSize = IdTable.size();

  PublishSupport(1);
  UINT64 Request = 0x5;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, 7, 8, &Request),
            EFI_SUCCESS);
  ASSERT_EQ(OnEngineInit(), EFI_SUCCESS);
  // Cleared after the init, so the values checked below can only come from the dispatcher.
  gEnterSetupRequested = 0;
  gBootFlowStartPage = 0;
  EXPECT_EQ(DispatchBootFlow(), EFI_SUCCESS);
  EXPECT_EQ(gBootFlowStartPage, 2u);
  EXPECT_EQ(gEnterSetupRequested, 1);
  // When nothing booted, the fallback opens the same page and the post waits in setup.
  gEnterSetupRequested = 0;
  gBootFlowStartPage = 0;
  EXPECT_EQ(RunBootFlowFallback(), EFI_NOT_STARTED);
  EXPECT_EQ(gBootFlowStartPage, 2u);
  EXPECT_EQ(gEnterSetupRequested, 1);

  gEnterSetupRequested = 0;
  gPageTable = nullptr;
  gPageTableSize = 0;
  gSetupData = nullptr;
  gSetupDataSize = 0;
  gPageIdTable = nullptr;
  gPageIdTableSize = 0;
}

// With no request stored, the call still succeeds and leaves a zero variable with attributes 7
// behind, but no BootFlow.
TEST(BootFlow, MissingOsIndicationsIsCreatedAsZero) {
  PublishSupport(1);
  ASSERT_EQ(ApplyOsIndications(), EFI_SUCCESS);
  EXPECT_EQ(GetNv(u"OsIndications", gEfiGlobalVariableGuid), Qword(0));
  EXPECT_EQ(AttributesOf(u"OsIndications", &gEfiGlobalVariableGuid), 7u);
  EXPECT_EQ(GetNv(u"BootFlow", gBootFlowVariableGuid), Bytes{0xEE});
}

TEST(BootFlow, EngineInitSetsThePostAreaAndAppliesTheRequest) {
  PublishSupport(1);
  UINT64 Request = 0x1;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, 7, 8, &Request),
            EFI_SUCCESS);
  ApplyEngineInitDefaults();
  EXPECT_EQ(GetNv(u"BootFlow", gBootFlowVariableGuid), Dword(BOOT_FLOW_ENTER_SETUP));
  EXPECT_EQ(GetNv(u"OsIndications", gEfiGlobalVariableGuid), Qword(0));
}

// Bit 0 must be set in the supported mask as well. Otherwise the request is neither served nor
// cleared, so it still reads 1 afterwards.
TEST(BootFlow, APlatformThatDoesNotSupportTheRequestKeepsIt) {
  PublishSupport(0);
  UINT64 Request = 0x1;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, 7, 8, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(ApplyOsIndications(), EFI_UNSUPPORTED);
  EXPECT_EQ(GetNv(u"OsIndications", gEfiGlobalVariableGuid), Qword(1));
  EXPECT_EQ(GetNv(u"BootFlow", gBootFlowVariableGuid), Bytes{0xEE});
}

// One row of expectations. setupRequestAfter is gEnterSetupRequested as the dispatcher leaves it,
// read before the fallback runs.
struct FlowCase {
  const char *name;
  UINT32 bootFlow;
  UINT32 tpmBootFlow;
  EFI_STATUS dispatch;
  EFI_STATUS fallback;
  UINT8 setupRequestAfter;
};

TEST(BootFlow, DispatchersAnswerByRow) {
  // Flow 0 and the unknown flow 3 get the same answer from the dispatcher and differ only in the
  // fallback. In the TPMBootFlow row, flow 4 alone would answer EFI_SUCCESS, so EFI_NOT_STARTED
  // and the cleared request show that 5 was used.
  const FlowCase Cases[] = {
      {"no request", 0, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 1},
      {"no such row", 3, 0, EFI_SUCCESS, EFI_SUCCESS, 1},
      {"flow 1 ignores its callback", 1, 0, EFI_UNSUPPORTED, EFI_NOT_STARTED, 1},
      {"flow 5 cancels setup", 5, 0, EFI_NOT_STARTED, EFI_NOT_STARTED, 0},
      {"TPMBootFlow wins", 4, 5, EFI_NOT_STARTED, EFI_NOT_STARTED, 0},
      {"flow 7 cancels setup", 7, 0, EFI_NOT_STARTED, EFI_UNSUPPORTED, 0},
      {"hot key without a key", 0x0A, 0, EFI_NOT_FOUND, EFI_UNSUPPORTED, 1},
  };
  for (const FlowCase &Case : Cases) {
    SCOPED_TRACE(Case.name);
    // Both variables are written in every round, zeros included. A TPMBootFlow of 5 left from the
    // row before would override flow 7 and turn its fallback answer into EFI_NOT_STARTED.
    SetFlow(u"BootFlow", gBootFlowVariableGuid, Case.bootFlow);
    SetFlow(u"TPMBootFlow", gTpmBootFlowVariableGuid, Case.tpmBootFlow);
    // Starting from 1 makes a cancelled request visible as 0.
    gEnterSetupRequested = 1;
    EXPECT_EQ(DispatchBootFlow(), Case.dispatch);
    EXPECT_EQ(gEnterSetupRequested, Case.setupRequestAfter);
    EXPECT_EQ(RunBootFlowFallback(), Case.fallback);
  }
  gEnterSetupRequested = 0;
}

}  // namespace

namespace {

// A row with a message shows it in a text message box, which its timer closes again.
class BootFlowMessageTest : public ::testing::Test {
 protected:
  // The order matters: the HII database and the consoles must exist before their protocols are
  // located, and the strings and language must be in place before a message is looked up.
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    gHiiFont = host::HiiFont();
    std::ifstream In(FW_DRIVER_STRINGS_HPK, std::ios::binary);
    std::vector<uint8_t> List((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // A package list header alone is 20 bytes, so a missing or empty string file stops here.
    ASSERT_GT(List.size(), 20u);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                           nullptr, &gHiiHandle),
              EFI_SUCCESS);
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7, 6,
                               const_cast<char *>("en-US")),
              EFI_SUCCESS);
    ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
    // The table is global and the test edits its row in place, hence the saved copy that TearDown
    // writes back.
    for (BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
      if (Row->Flow == 5) mRow = Row;
    }
    ASSERT_NE(mRow, nullptr);
    mSaved = *mRow;
  }
  // Runs even when SetUp failed early, in which case mRow may still be null.
  void TearDown() override {
    if (mRow != nullptr) *mRow = mSaved;
    ResetEngineState();
  }
  // Looks at one console row at a time, so a text wrapped over two rows is not found.
  static bool ScreenShows(const std::string &Text) {
    host::consoles::TextConsole *Console = host::consoles::Consoles()->textOut.get();
    for (uint32_t Row = 0; Row < Console->rows(); Row++) {
      if (Console->RowText(Row).find(Text) != std::string::npos) return true;
    }
    return false;
  }
  BOOT_FLOW_ENTRY *mRow = nullptr;
  BOOT_FLOW_ENTRY mSaved{};
};

TEST_F(BootFlowMessageTest, TheRowsMessageStaysUntilItsTimerCloses) {
  mRow->MessageId = 72;  // "WARNING".
  mRow->MessageTimeout = 2;
  SetFlow(u"BootFlow", gBootFlowVariableGuid, 5);
  EXPECT_EQ(DispatchBootFlow(), EFI_NOT_STARTED);  // The row's own answer is kept.
  EXPECT_NE(gBootFlowMessageBox, nullptr);
  EXPECT_TRUE(ScreenShows("WARNING"));
  // The clock stands at 1,000,000,000 here and at 2,500,000,000 after the next step, on either
  // side of the timeout of 2.
  host::AdvanceClock(1000000000ULL);
  EXPECT_NE(gBootFlowMessageBox, nullptr);
  host::AdvanceClock(1500000000ULL);
  // The pointer goes back to null when the timer closes the box, so it also tells whether one is
  // open.
  EXPECT_EQ(gBootFlowMessageBox, nullptr);

  // Without a timeout the box stays; the next dispatch replaces it.
  mRow->MessageTimeout = 0;
  // BootFlow is still 5 from above, so the edited row is used again.
  EXPECT_EQ(DispatchBootFlow(), EFI_NOT_STARTED);
  VOID *First = gBootFlowMessageBox;
  EXPECT_NE(First, nullptr);
  host::AdvanceClock(60000000000ULL);
  EXPECT_EQ(gBootFlowMessageBox, First);
}

}  // namespace
