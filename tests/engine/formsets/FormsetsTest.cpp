// Formset discovery, loading and the drain of queued package changes, over assembled formsets
// installed in the emulated HII database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/forms/PageChanges.h"
#include "engine/forms/RecordAccess.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/cache/VariableCache.h"
#include "host/core/HostCore.h"
#include "host/drivers/BoardSetupDriver.h"
#include "host/hii/HostHii.h"
#include "host/support/FileIo.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/StatusCode.h"
#include "tools/ifr/IfrAssembler.h"
#include "tools/ifr/IfrDump.h"
#include "tools/ifr/IfrSession.h"
#include "tools/setupdata/SetupDataWriter.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

// A formset of two forms: form 1 links form 2; the store has one byte.
std::string FormsetSource(const std::string &guid, int extraQuestions = 0) {
  std::string text = "guid G = " + guid + R"(
string S_TITLE = "Title"
string S_HELP = "Help"
string S_Q = "Question"
formset guid=G title=S_TITLE help=S_HELP class=platform_setup {
  varstore guid=G id=1 size=4 name="Store"
  form id=1 title=S_TITLE {
    ref prompt=S_Q help=S_HELP question=0x10 form=2
    checkbox prompt=S_Q help=S_HELP question=0x11 varstore=1 offset=0
  }
  form id=2 title=S_TITLE {
    checkbox prompt=S_Q help=S_HELP question=0x12 varstore=1 offset=1
)";
  for (int index = 0; index < extraQuestions; index++) {
    text += "    checkbox prompt=S_Q help=S_HELP question=" + std::to_string(0x20 + index) + " varstore=1 offset=2\n";
  }
  text += "  }\n}\n";
  return text;
}

const char *kGuidA = "5A1E4000-0000-0000-0000-00000000000A";
const char *kGuidB = "5A1E4000-0000-0000-0000-00000000000B";

class FormsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    gCurrentGuiPageIndex = 0;
  }
  void TearDown() override {
    ResetEngineState();
    gCurrentGuiPageIndex = 0;
  }

  std::vector<uint8_t> List(const std::string &source, uint16_t serial, std::vector<uint8_t> *forms = nullptr) {
    tools::ifr::AssembledForms assembled;
    std::string error;
    EXPECT_TRUE(tools::ifr::AssembleIfr(source, "formset", &assembled, &error)) << error;
    if (forms != nullptr) {
      *forms = assembled.package;
    }
    return tools::ifr::BuildFormsPackageList(assembled, EFI_GUID{0x5A1E5000, serial, 0, {}});
  }

  EFI_HII_HANDLE Install(const std::vector<uint8_t> &list) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           nullptr, &handle),
              EFI_SUCCESS);
    return handle;
  }

  // Indexes of the pages of a handle, by form id.
  std::vector<std::pair<UINT16, UINT16>> PagesOf(EFI_HII_HANDLE handle) {
    std::vector<std::pair<UINT16, UINT16>> pages;
    for (UINT32 index = 0; index < SessionPageCount(); index++) {
      const PAGE_INFO *page = SessionPage(index);
      if (page != nullptr && page->HiiHandle == reinterpret_cast<UINTN>(handle)) {
        pages.emplace_back(page->FormId, page->PageIndex);
      }
    }
    return pages;
  }
};

UINT64 ReadDynamicPageCount() {
  EFI_GUID guid = DYNAMIC_PAGE_COUNT_GUID;
  UINT64 value = 0xFFFF;
  UINTN size = sizeof(value);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(DYNAMIC_PAGE_COUNT_NAME), &guid, nullptr, &size, &value);
  return EFI_ERROR(status) ? 0xFFFF : value;
}

TEST_F(FormsetsTest, InstalledFormsetsLoadIntoOneTableAndRefsResolve) {
  EFI_HII_HANDLE a = Install(List(FormsetSource(kGuidA), 1));
  EFI_HII_HANDLE b = Install(List(FormsetSource(kGuidB), 2));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  EXPECT_EQ(gFormsetEntryCount, 3u);  // Two formsets and the compiled entry.
  EXPECT_EQ(gDynamicPageCount, 2u);
  EXPECT_EQ(ReadDynamicPageCount(), 2u);
  auto pagesA = PagesOf(a);
  auto pagesB = PagesOf(b);
  ASSERT_EQ(pagesA.size(), 2u);
  ASSERT_EQ(pagesB.size(), 2u);
  EXPECT_GE(SessionVariableCount(), 2u);
  // The REF of form 1 leads to form 2 of its own formset.
  const PAGE_INFO *first = SessionPage(pagesB[0].second);
  ASSERT_NE(first, nullptr);
  const CONTROL_INFO *ref = SessionPageControl(first, 0);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->DestinationPageIndex, pagesB[1].second);
  UINT16 found = 0;
  EFI_GUID guidB{0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0B}};
  ASSERT_EQ(FindPageByFormset(&guidB, 2, &found), EFI_SUCCESS);
  EXPECT_EQ(found, pagesB[1].second);
  EXPECT_EQ(FindPageByFormset(&guidB, 9, &found), EFI_INVALID_PARAMETER);
  FreeDynamicFormsets();
  EXPECT_EQ(gFormsetEntries, nullptr);
}

// A REF5 reads its destination from its EFI_HII_REF default: found in another formset it leads
// there with its question; a question that is not on that page keeps the control on its own page
// with no question (never another field's value).
TEST_F(FormsetsTest, Ref5DestinationsResolveAcrossFormsetsOrStay) {
  Install(List(FormsetSource(kGuidA), 1));
  std::string source = FormsetSource(kGuidB);
  std::string anchor = "  form id=2 title=S_TITLE {\n";
  size_t at = source.find(anchor);
  ASSERT_NE(at, std::string::npos);
  source.insert(at + anchor.size(),
                std::string("    ref prompt=S_Q help=S_HELP question=0x30 {\n"
                            "      default default_id=0 type=ref_value value=0x12:2:") + kGuidA + ":\n    }\n"
                "    ref prompt=S_Q help=S_HELP question=0x31 {\n"
                "      default default_id=0 type=ref_value value=0x99:2:" + kGuidA + ":\n    }\n");
  EFI_HII_HANDLE b = Install(List(source, 2));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pagesB = PagesOf(b);
  ASSERT_EQ(pagesB.size(), 2u);
  const PAGE_INFO *page = SessionPage(pagesB[1].second);
  ASSERT_NE(page, nullptr);
  EFI_GUID guidA{0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0A}};
  UINT16 formA2 = 0;
  ASSERT_EQ(FindPageByFormset(&guidA, 2, &formA2), EFI_SUCCESS);
  const CONTROL_INFO *found = nullptr;
  const CONTROL_INFO *missing = nullptr;
  for (UINT32 c = 0; c < page->ControlCount; c++) {
    const CONTROL_INFO *control = SessionPageControl(page, c);
    if (control->QuestionId == 0x30) found = control;
    if (control->QuestionId == 0x31) missing = control;
  }
  ASSERT_NE(found, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(found->ValueWidth, 22);
  EXPECT_EQ(found->DestinationPageIndex, formA2);
  EXPECT_EQ(found->RefQuestionId, 0x12);
  EXPECT_EQ(missing->DestinationPageIndex, page->PageIndex);
  EXPECT_EQ(missing->RefQuestionId, 0);
}

// A REF4 leads to the formset its GUID names unless its device-path string says otherwise: a
// device path that no driver has keeps it on its own page, a string id of 0 names none.
TEST_F(FormsetsTest, Ref4DevicePathDecidesOverTheFormsetGuid) {
  Install(List(FormsetSource(kGuidA), 1));
  std::string source = FormsetSource(kGuidB);
  std::string anchor = "  form id=2 title=S_TITLE {\n";
  size_t at = source.find(anchor);
  ASSERT_NE(at, std::string::npos);
  source.insert(at + anchor.size(),
                std::string("    ref prompt=S_Q help=S_HELP question=0x32 form=2 target_question=0x12 target_formset=") +
                    kGuidA + " devicepath=0\n" +
                    "    ref prompt=S_Q help=S_HELP question=0x33 form=2 target_question=0x12 target_formset=" + kGuidA +
                    " devicepath=S_Q\n");
  EFI_HII_HANDLE b = Install(List(source, 2));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pagesB = PagesOf(b);
  ASSERT_EQ(pagesB.size(), 2u);
  const PAGE_INFO *page = SessionPage(pagesB[1].second);
  ASSERT_NE(page, nullptr);
  EFI_GUID guidA{0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0A}};
  UINT16 formA2 = 0;
  ASSERT_EQ(FindPageByFormset(&guidA, 2, &formA2), EFI_SUCCESS);
  std::map<UINT16, const CONTROL_INFO *> refs;
  for (UINT32 c = 0; c < page->ControlCount; c++) {
    const CONTROL_INFO *control = SessionPageControl(page, c);
    refs[control->QuestionId] = control;
  }
  ASSERT_TRUE(refs.count(0x32) && refs.count(0x33));
  EXPECT_EQ(refs[0x32]->Opcode[1] & 0x7F, 35);
  EXPECT_EQ(refs[0x32]->DestinationPageIndex, formA2);
  EXPECT_EQ(refs[0x32]->RefQuestionId, 0x12);
  EXPECT_EQ(refs[0x33]->DestinationPageIndex, page->PageIndex);
}

TEST_F(FormsetsTest, NoInstalledFormsetLeavesTheCompiledEntryAlone) {
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  EXPECT_EQ(gFormsetEntryCount, 1u);
  PAGE_ID_INFO any{};
  EXPECT_EQ(FindFormsetEntry(&any, 0, 0, 1), 0u);
  EXPECT_EQ(SessionPageCount(), 1u);  // The root page.
  EXPECT_EQ(ReadDynamicPageCount(), 0u);
}

// The queue's compaction: a handle keeps its newest removal and change, an addition removed
// again before the drain disappears, and changes of handles that are not loaded are dropped.
struct QueueCase {
  const char *name;
  std::vector<std::pair<int, UINT64>> queued;    // handle number (1, 2 loaded; 3 not), kind
  std::vector<std::pair<int, UINT64>> expected;  // oldest first
};

TEST_F(FormsetsTest, QueuedChangesCompactAsTabled) {
  const UINT64 NEW = PAGE_CHANGE_FORMSET_ADDED, REM = PAGE_CHANGE_FORMSET_REMOVED, ADD = PAGE_CHANGE_FORMSET_CHANGED;
  const QueueCase cases[] = {
      {"two changes apply once", {{1, ADD}, {1, ADD}}, {{1, ADD}}},
      {"new then removed drops the handle", {{1, NEW}, {1, REM}}, {}},
      {"removed then changed stays", {{1, REM}, {1, ADD}}, {{1, REM}, {1, ADD}}},
      {"repeated removals and changes", {{1, REM}, {1, REM}, {1, ADD}, {1, ADD}}, {{1, REM}, {1, ADD}}},
      {"unloaded removal dropped", {{3, REM}}, {}},
      {"unloaded change dropped", {{3, ADD}}, {}},
      {"a new formset stays", {{3, NEW}}, {{3, NEW}}},
      {"handles apart", {{2, REM}, {1, ADD}, {3, NEW}}, {{2, REM}, {1, ADD}, {3, NEW}}},
      {"removal keeps no older change", {{1, ADD}, {1, REM}}, {{1, REM}}},
  };
  // Two loaded handles, without tables.
  gFormsetEntries = static_cast<FORMSET_ENTRY *>(AllocateZeroPool(3 * sizeof(FORMSET_ENTRY)));
  ASSERT_NE(gFormsetEntries, nullptr);
  gFormsetEntries[0].HiiHandle = 0x1001;
  gFormsetEntries[1].HiiHandle = 0x1002;
  gFormsetEntries[2].HiiHandle = 0x1001;
  gFormsetEntryCount = 3;
  auto handleOf = [](int n) { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(0x1000 + n)); };
  for (const QueueCase &c : cases) {
    for (auto [handle, kind] : c.queued) {
      ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handleOf(handle), kind), EFI_SUCCESS);
    }
    EXPECT_EQ(gPageChangesPending, 1) << c.name;
    (VOID)ProcessHiiPackageChanges();
    std::vector<std::pair<int, UINT64>> left;
    for (PAGE_CHANGE_NODE *node = gPageChangeQueue->First; node != nullptr; node = node->Newer) {
      left.emplace_back(static_cast<int>(reinterpret_cast<UINTN>(node->HiiHandle) - 0x1000), node->Kind);
    }
    EXPECT_EQ(left, c.expected) << c.name;
    EXPECT_EQ(gPageChangeQueue->Count, c.expected.size()) << c.name;
    while (gPageChangeQueue->First != nullptr) {
      UnlinkPageChangeNode(gPageChangeQueue->First);
    }
  }
  EXPECT_EQ(RemovePageChanges(PAGE_CHANGES_REMOVE_HANDLE, handleOf(1), nullptr), EFI_NOT_FOUND);
}

TEST_F(FormsetsTest, RemoveThenAddKeepsEveryPageIndexAndShowsTheOpenPageAgain) {
  std::vector<uint8_t> listB = List(FormsetSource(kGuidB), 2);
  EFI_HII_HANDLE a = Install(List(FormsetSource(kGuidA), 1));
  EFI_HII_HANDLE b = Install(listB);
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto before = PagesOf(b);
  auto beforeA = PagesOf(a);
  ASSERT_EQ(before.size(), 2u);
  UINT32 pageCount = SessionPageCount();
  gCurrentGuiPageIndex = before[1].second;  // Form 2 of B is on screen.

  // The driver updates its forms: the database reports REMOVE_PACK then ADD_PACK.
  ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, b, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(listB.data())),
            EFI_SUCCESS);
  ASSERT_EQ(gPageChangesPending, 1);
  DrainPageChanges();
  EXPECT_EQ(gPageChangesPending, 0);
  EXPECT_EQ(PagesOf(b), before);
  EXPECT_EQ(PagesOf(a), beforeA);
  EXPECT_EQ(SessionPageCount(), pageCount);
  EXPECT_EQ(gRemovedPageReturned, 1);
  EXPECT_EQ(gReturnedPageIndex, before[1].second);
  EXPECT_EQ(gReshowRemovedPage, 0);
  // Every control of B's pages is bound again and its REF still leads to form 2.
  const PAGE_INFO *first = SessionPage(before[0].second);
  ASSERT_NE(first, nullptr);
  for (UINT32 c = 0; c < first->ControlCount; c++) {
    EXPECT_EQ(SessionPageControl(first, c)->HiiHandle, reinterpret_cast<UINTN>(b));
  }
  EXPECT_EQ(SessionPageControl(first, 0)->DestinationPageIndex, before[1].second);
  EXPECT_EQ(ReadDynamicPageCount(), 2u);
}

TEST_F(FormsetsTest, RemovedFormsetFreesItsPagesAndANewOneIsAdded) {
  EFI_HII_HANDLE a = Install(List(FormsetSource(kGuidA), 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pagesA = PagesOf(a);
  ASSERT_EQ(pagesA.size(), 2u);
  EFI_HII_HANDLE b = Install(List(FormsetSource(kGuidB, 2), 2));
  ASSERT_NE(b, nullptr);
  DrainPageChanges();
  EXPECT_EQ(gFormsetEntryCount, 3u);
  EXPECT_EQ(PagesOf(b).size(), 2u);
  EXPECT_EQ(PagesOf(a), pagesA);
  EXPECT_EQ(ReadDynamicPageCount(), 2u);

  ASSERT_EQ(gHiiDatabase->RemovePackageList(gHiiDatabase, a), EFI_SUCCESS);
  DrainPageChanges();
  // Without its return the freed slots become absent pages.
  EXPECT_EQ(CommitPageTableChanges(), EFI_SUCCESS);
  EXPECT_TRUE(PagesOf(a).empty());
  for (auto [formId, index] : pagesA) {
    EXPECT_EQ(SessionPage(index)->HiiHandle, 0u);
  }
  EXPECT_EQ(ReadDynamicPageCount(), 1u);
  EXPECT_EQ(PagesOf(b).size(), 2u);
}

TEST_F(FormsetsTest, ChangeWithoutRemovalReplacesTheFormsetInPlace) {
  EFI_HII_HANDLE a = Install(List(FormsetSource(kGuidA), 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pagesA = PagesOf(a);
  ASSERT_EQ(pagesA.size(), 2u);
  ASSERT_EQ(ReadDynamicPageCount(), 1u);
  // A driver that reports only ADD_PACK for its forms, twice over two drains.
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, a, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
              EFI_SUCCESS);
    DrainPageChanges();
    EXPECT_EQ(PagesOf(a), pagesA) << round;
    EXPECT_EQ(gDynamicPageCount, 1u) << round;
    EXPECT_EQ(ReadDynamicPageCount(), 1u) << round;
  }
}

TEST_F(FormsetsTest, ScreensLearnOfRemovedPagesAndRebindAfterAParse) {
  std::vector<uint8_t> listB = List(FormsetSource(kGuidB), 2);
  Install(List(FormsetSource(kGuidA), 1));
  EFI_HII_HANDLE b = Install(listB);
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pagesB = PagesOf(b);
  ASSERT_EQ(pagesB.size(), 2u);
  LAYOUT_NODE *node = reinterpret_cast<LAYOUT_NODE *>(static_cast<uintptr_t>(0x5000));
  fakes::Results()["FindAdvancedPageNode"] = 0x5000;
  fakes::Calls().clear();

  // The update removes B's pages (their node goes on the screens' list once) and parses B again;
  // the screens rebind their nodes to the page table that is live afterwards.
  ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, b, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(listB.data())),
            EFI_SUCCESS);
  DrainPageChanges();
  EXPECT_EQ(std::count(fakes::Calls().begin(), fakes::Calls().end(), "FindAdvancedPageNode"), 2);
  ASSERT_EQ(gRemovedPageNodeCount, 1u);
  EXPECT_EQ(gRemovedPageNodes[0], node);
  ASSERT_EQ(std::count(fakes::Calls().begin(), fakes::Calls().end(), "RebindAdvancedPageNodes"), 1);
  EXPECT_EQ(fakes::Arguments()["RebindAdvancedPageNodes"][0], gPageTable);
  EXPECT_EQ(PagesOf(b), pagesB);
  FreePoolAndClear(reinterpret_cast<VOID **>(&gRemovedPageNodes));
  gRemovedPageNodeCount = 0;
}

TEST_F(FormsetsTest, FormsetInstalledAndRemovedBeforeADrainNeverAppears) {
  Install(List(FormsetSource(kGuidA), 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  UINT32 pageCount = SessionPageCount();
  EFI_HII_HANDLE b = Install(List(FormsetSource(kGuidB), 2));
  ASSERT_EQ(gHiiDatabase->RemovePackageList(gHiiDatabase, b), EFI_SUCCESS);
  DrainPageChanges();
  EXPECT_TRUE(PagesOf(b).empty());
  EXPECT_EQ(gFormsetEntryCount, 2u);
  EXPECT_EQ(SessionPageCount(), pageCount);
  EXPECT_EQ(ReadDynamicPageCount(), 1u);
}

TEST_F(FormsetsTest, DynamicPageCountNeverGoesBelowZero) {
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  RemoveDynamicFormset(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(0x4444)));
  EXPECT_EQ(gDynamicPageCount, 0u);
  EXPECT_EQ(ReadDynamicPageCount(), 0u);
}

// The debug line of the last load ("" when there was none).
std::string LoadReport() {
  std::string line;
  for (const host::StatusCodeRecord &record : host::StatusCodes()) {
    if (record.type == EFI_DEBUG_CODE && record.text.rfind("setup engine: formsets loaded: ", 0) == 0) {
      line = record.text;
    }
  }
  return line;
}

// ifrdump's count of the same package lists, as the line would give it: every list's first
// formset (the one a load takes), its pages and their controls.
std::string IfrdumpCounts(const std::vector<std::vector<uint8_t>> &lists) {
  std::ostringstream ignored;
  size_t pages = 0;
  size_t controls = 0;
  for (const std::vector<uint8_t> &list : lists) {
    std::vector<tools::ifr::FormsetSummary> summaries = tools::ifr::DumpPackageLists({list}, ignored);
    EXPECT_FALSE(summaries.empty());
    if (!summaries.empty()) {
      EXPECT_FALSE(summaries[0].failed);
      pages += summaries[0].pages;
      controls += summaries[0].controls;
    }
  }
  return "setup engine: formsets loaded: " + std::to_string(lists.size()) + " formset(s), " + std::to_string(pages) +
         " page(s), " + std::to_string(controls) + " control(s); ";
}

// A load reports the formsets it took with their pages and controls as ifrdump counts them from
// the same bytes: a formset of a class the engine does not show has none, and neither the root
// page of links nor a page of the compiled data that no installed formset carries is counted.
TEST_F(FormsetsTest, ALoadReportsItsFormsetsPagesAndControlsAsIfrdumpCountsThem) {
  std::string skipped = FormsetSource("5A1E4000-0000-0000-0000-00000000000C");
  skipped.replace(skipped.find("class=platform_setup"), std::strlen("class=platform_setup"), "class=user_credential");
  std::vector<std::vector<uint8_t>> lists = {List(FormsetSource(kGuidA), 1), List(FormsetSource(kGuidB, 3), 2),
                                             List(skipped, 3)};
  std::vector<uint8_t> board = host::drivers::ReadBoardFile(FW_BOARD_FORMS);
  ASSERT_FALSE(board.empty());
  std::vector<std::vector<uint8_t>> withBoard = lists;
  withBoard.push_back(tools::ifr::PackageListAround(board, EFI_GUID{0x5A1E5000, 4, 0, {}}));

  struct Case {
    const char *name;
    bool compiled;  // With the driver's compiled setup data (the board's 17 pages).
    const std::vector<std::vector<uint8_t>> *lists;
    UINT64 parsed;  // Formsets parsed (the one of the other class parses to nothing).
  };
  const Case cases[] = {
      {"every formset parsed", false, &withBoard, 3},
      {"the board's compiled pages bound to its formset", true, &withBoard, 2},
      {"the compiled pages without the board's formset", true, &lists, 2},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    const std::string expected = IfrdumpCounts(*each.lists);
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);  // Without the lists ifrdump installed.
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    if (each.compiled) {
      std::vector<UINT8> data = host::drivers::ReadBoardFile(FW_SETUP_DATA_BIN);
      std::vector<uint8_t> section = tools::setupdata::SetupDataSectionData(data);
      gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
      gSetupDataBufferSize = section.size();
      gSetupData = static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID);
      gSetupDataSize = section.size() - sizeof(EFI_GUID);
      ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
    }
    for (const std::vector<uint8_t> &list : *each.lists) {
      Install(list);
    }
    host::ClearStatusCodes();
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    EXPECT_EQ(gDynamicPageCount, each.parsed);
    std::string line = LoadReport();
    EXPECT_EQ(line.substr(0, expected.size()), expected);
    EXPECT_EQ(line.substr(std::min(expected.size(), line.size())),
              std::to_string(SessionPageCount()) + " page(s) in the session");
    FreeDynamicFormsets();
  }
}

// Compiled data describing formset B's two forms: used as it is when the installed package has
// the recorded length, parsed instead when it differs.
class CompiledFormsetsTest : public FormsetsTest {
 protected:
  void AdoptCompiled(const std::vector<uint8_t> &forms, uint32_t recordedLength) {
    using namespace tools::setupdata;
    SetupDataSpec spec;
    EFI_GUID guidB{0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0B}};
    spec.formSetGuid = guidB;
    PageSpec root;
    spec.pages.push_back(root);
    for (UINT16 form = 1; form <= 2; form++) {
      PageSpec page;
      page.header.FormId = form;
      page.header.PageIndex = form;
      page.header.PageIdIndex = 1;
      page.header.ParentPageIndex = form == 1 ? 0 : 1;
      page.header.TitleStringId = 0x77;  // Marks a compiled page.
      page.controls = {0};
      spec.pages.push_back(page);
    }
    spec.pageIds.push_back(PAGE_ID_INFO{});
    spec.pageIds.push_back(PAGE_ID_INFO{guidB, 0, 0});
    spec.packageLengths.push_back(recordedLength);
    (VOID)forms;
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(WriteSetupData(spec, &data, nullptr, &error)) << error;
    std::vector<uint8_t> section = SetupDataSectionData(data);
    gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
    gSetupDataBufferSize = section.size();
    gSetupData = static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID);
    gSetupDataSize = section.size() - sizeof(EFI_GUID);
    ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  }
};

TEST_F(CompiledFormsetsTest, MatchingPackageLengthUsesTheCompiledPages) {
  std::vector<uint8_t> forms;
  EFI_HII_HANDLE b = Install(List(FormsetSource(kGuidB), 2, &forms));
  AdoptCompiled(forms, static_cast<uint32_t>(forms.size()));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pages = PagesOf(b);
  ASSERT_EQ(pages.size(), 2u);
  for (auto [formId, index] : pages) {
    EXPECT_EQ(SessionPage(index)->TitleStringId, 0x77) << formId;
  }
  EXPECT_EQ(gDynamicPageCount, 0u);  // Nothing was parsed.
  EXPECT_EQ(gFormsetEntries[0].Covered, 1);
  // The root page links the top-level compiled page's formset.
  EXPECT_EQ(gRootLinkCount, 1u);
}

TEST_F(CompiledFormsetsTest, StalePackageLengthParsesTheFormsetInstead) {
  std::vector<uint8_t> forms;
  EFI_HII_HANDLE b = Install(List(FormsetSource(kGuidB), 2, &forms));
  AdoptCompiled(forms, static_cast<uint32_t>(forms.size()) + 4);
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  auto pages = PagesOf(b);
  ASSERT_EQ(pages.size(), 2u);
  for (auto [formId, index] : pages) {
    EXPECT_NE(SessionPage(index)->TitleStringId, 0x77) << formId;
  }
  EXPECT_EQ(gDynamicPageCount, 1u);
}

VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

// A question that names an event group gets an event; signalling the group only marks it, and
// the formset's removal closes it.
TEST_F(FormsetsTest, RefreshGroupEventsMarkTheirControlAndCloseWithTheFormset) {
  std::string source = FormsetSource(kGuidA);
  std::string question = "checkbox prompt=S_Q help=S_HELP question=0x12 varstore=1 offset=1\n";
  size_t at = source.find(question);
  ASSERT_NE(at, std::string::npos);
  source.replace(at, question.size(),
                 "checkbox prompt=S_Q help=S_HELP question=0x12 varstore=1 offset=1 {\n"
                 "      refresh_id group=5A1E6000-0000-0000-0000-000000000001\n    }\n");
  EFI_HII_HANDLE a = Install(List(source, 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  ASSERT_EQ(gRefreshEventCount, 1u);
  EXPECT_EQ(gRefreshEvents[0].Context->QuestionId, 0x12);
  EXPECT_EQ(gRefreshIdPending, 0);
  EFI_GUID group{0x5A1E6000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EFI_EVENT signal = nullptr;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr, &group, &signal),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->SignalEvent(signal), EFI_SUCCESS);
  EXPECT_EQ(gRefreshIdPending, 1);
  EXPECT_EQ(gRefreshIdMarks[0], 1);
  RemoveDynamicFormset(a);
  EXPECT_EQ(gRefreshEvents[0].Event, nullptr);
  EXPECT_EQ(gRefreshIdMarks[0], 0);
  (VOID)gBS->CloseEvent(signal);
}

// The board's own forms as its setup driver publishes them, beside another driver's formset.
TEST_F(FormsetsTest, BoardFormsLoadWithTheirSetupStoreAndStrings) {
  host::drivers::BoardSetupDriver board(host::drivers::ReadBoardFile(FW_BOARD_FORMS),
                                        host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
  board.Setup()[448] = 2;  // System tuning: optimal.
  ASSERT_EQ(board.Start(), EFI_SUCCESS);
  EFI_HII_HANDLE other = Install(List(FormsetSource(kGuidA), 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  EXPECT_EQ(gDynamicPageCount, 2u);
  auto pages = PagesOf(board.HiiHandle());
  std::vector<UINT16> formIds;
  for (auto [formId, index] : pages) {
    formIds.push_back(formId);
  }
  for (UINT16 formId : {10001, 10003, 10004, 10009, 10010, 10013, 10015, 10016, 10017, 10018, 10019, 10020, 10021,
                        10038, 10076, 10083, 0x7000}) {
    EXPECT_NE(std::find(formIds.begin(), formIds.end(), formId), formIds.end()) << formId;
  }
  EXPECT_EQ(PagesOf(other).size(), 2u);
  // The board's Setup store is in the table and its value comes from the driver through config access.
  UINT32 setupIndex = SessionVariableCount();
  for (UINT32 index = 0; index < SessionVariableCount(); index++) {
    const VARIABLE_INFO *variable = SessionVariable(index);
    if (variable != nullptr && std::u16string(variable->Name) == u"Setup" &&
        variable->HiiHandle == reinterpret_cast<UINTN>(board.HiiHandle())) {
      setupIndex = index;
      EXPECT_EQ(variable->Size, 451);
    }
  }
  ASSERT_LT(setupIndex, SessionVariableCount());
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_LT(setupIndex, gVariableCacheCount);
  ASSERT_EQ(gVariableCache[setupIndex].Size, 451u);
  EXPECT_EQ(static_cast<UINT8 *>(gVariableCache[setupIndex].Data)[448], 2);
  // Prompts are the driver's strings, in the language asked for.
  const PAGE_INFO *tweaker = nullptr;
  for (auto [formId, index] : pages) {
    if (formId == 10009) {
      tweaker = SessionPage(index);
    }
  }
  ASSERT_NE(tweaker, nullptr);
  const CONTROL_INFO *profile = SessionPageControl(tweaker, 0);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->QuestionId, 0x1000 + 448);
  CHAR16 *french = GetHiiString(board.HiiHandle(), profile->PromptStringId, u"fr-FR");
  ASSERT_NE(french, nullptr);
  EXPECT_EQ(std::u16string(french), u"Profil du système");
  FreePool(french);
  FreeDynamicFormsets();
  board.Stop();
}

// The driver's compiled setup data holds the board's forms: on a board whose setup driver
// installs the same package the compiled pages are used; a board with changed forms is parsed.
class BoardCompiledTest : public FormsetsTest {
 protected:
  void AdoptBuiltSetupData() {
    std::vector<UINT8> data = host::drivers::ReadBoardFile(FW_SETUP_DATA_BIN);
    ASSERT_FALSE(data.empty());
    std::vector<uint8_t> section = tools::setupdata::SetupDataSectionData(data);
    gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
    gSetupDataBufferSize = section.size();
    gSetupData = static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID);
    gSetupDataSize = section.size() - sizeof(EFI_GUID);
    ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  }

  static UINT32 CompiledVariableCount() {
    UINT32 count = 0;
    return GetOffsetTableCount(gCompiledVariableTable, gCompiledVariableTableSize, &count) == EFI_SUCCESS ? count : 0;
  }

  // The variable index of every question (REFs aside) on a handle's pages, by question id.
  std::map<UINT16, UINT32> QuestionVariables(EFI_HII_HANDLE handle) {
    std::map<UINT16, UINT32> variables;
    for (auto [formId, index] : PagesOf(handle)) {
      const PAGE_INFO *page = SessionPage(index);
      for (UINT32 c = 0; page != nullptr && c < page->ControlCount; c++) {
        const CONTROL_INFO *control = SessionPageControl(page, c);
        if (control != nullptr && control->QuestionId != 0 && control->ControlType != CONTROL_TYPE_SUBMENU) {
          variables[control->QuestionId] = control->VariableIndex;
        }
      }
    }
    return variables;
  }

  // Form id -> (title string id, control count) of a handle's pages.
  std::map<UINT16, std::pair<UINT16, UINT32>> Shape(EFI_HII_HANDLE handle) {
    std::map<UINT16, std::pair<UINT16, UINT32>> shape;
    for (auto [formId, index] : PagesOf(handle)) {
      const PAGE_INFO *page = SessionPage(index);
      shape[formId] = {page->TitleStringId, page->ControlCount};
    }
    return shape;
  }
};

TEST_F(BoardCompiledTest, MatchingBoardUsesTheCompiledPagesAsParsingWouldBuildThem) {
  std::vector<UINT8> forms = host::drivers::ReadBoardFile(FW_BOARD_FORMS);
  std::vector<UINT8> strings = host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK);
  std::map<UINT16, std::pair<UINT16, UINT32>> parsed;
  {
    host::drivers::BoardSetupDriver board(forms, strings);
    ASSERT_EQ(board.Start(), EFI_SUCCESS);
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    EXPECT_EQ(gDynamicPageCount, 1u);  // No compiled data: parsed.
    parsed = Shape(board.HiiHandle());
    FreeDynamicFormsets();
    board.Stop();
  }
  AdoptBuiltSetupData();
  host::drivers::BoardSetupDriver board(forms, strings);
  ASSERT_EQ(board.Start(), EFI_SUCCESS);
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  EXPECT_EQ(gDynamicPageCount, 0u);  // Nothing parsed: the compiled pages are bound.
  EXPECT_EQ(gFormsetEntries[0].Covered, 1);
  EXPECT_EQ(Shape(board.HiiHandle()), parsed);
  EXPECT_EQ(parsed.size(), 17u);
  // Bound controls point into the installed package and are usable by the accessors.
  for (auto [formId, index] : PagesOf(board.HiiHandle())) {
    const PAGE_INFO *page = SessionPage(index);
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      const CONTROL_INFO *control = SessionPageControl(page, c);
      ASSERT_NE(control, nullptr);
      if (control->QuestionId != 0) {
        EXPECT_NE(control->Opcode, nullptr) << formId;
        EXPECT_EQ(control->HiiHandle, reinterpret_cast<UINTN>(board.HiiHandle()));
      }
    }
  }
  EXPECT_GE(gRootLinkCount, 1u);
  FreeDynamicFormsets();
  board.Stop();
}

TEST_F(BoardCompiledTest, ChangedBoardFormsAreParsedInstead) {
  std::string source;
  std::string error;
  ASSERT_TRUE(host::ReadRegularFile(FW_BOARD_IFR, &source, &error)) << error;
  size_t at = source.find("  form id=10004 title=STR_FORM_MAIN {\n");
  ASSERT_NE(at, std::string::npos);
  source.insert(source.find('\n', at) + 1,
                "    checkbox prompt=STR_FAST_BOOT help=STR_FAST_BOOT_HELP question=0x1FFF varstore=1 offset=450\n");
  tools::ifr::AssembledForms changed;
  ASSERT_TRUE(tools::ifr::AssembleIfr(source, FW_BOARD_IFR, &changed, &error)) << error;
  AdoptBuiltSetupData();
  host::drivers::BoardSetupDriver board(changed.package, host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
  ASSERT_EQ(board.Start(), EFI_SUCCESS);
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  EXPECT_EQ(gDynamicPageCount, 1u);
  auto shape = Shape(board.HiiHandle());
  ASSERT_EQ(shape.count(10004), 1u);
  EXPECT_EQ(shape[10004].second, 3u);  // The new question is there.
  // Parsed over the compiled variable records, the board's Setup store is bound to record 0 (the
  // Setup variable) again and no record is added.
  EXPECT_EQ(SessionVariableCount(), CompiledVariableCount());
  std::map<UINT16, UINT32> variables = QuestionVariables(board.HiiHandle());
  ASSERT_EQ(variables.count(0x1FFF), 1u);
  for (auto [question, variable] : variables) {
    EXPECT_EQ(variable, 0u) << question;
  }
  FreeDynamicFormsets();
  board.Stop();
}

// Another driver's formset loaded beside the compiled board pages: its store is appended after
// the compiled variable table, clear of the fixed records, while the board's questions stay on
// the Setup record.
TEST_F(BoardCompiledTest, AnotherDriversStoreFollowsTheCompiledTable) {
  AdoptBuiltSetupData();
  ASSERT_GT(CompiledVariableCount(), 54u);  // The fixed records run to index 54.
  host::drivers::BoardSetupDriver board(host::drivers::ReadBoardFile(FW_BOARD_FORMS),
                                        host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
  ASSERT_EQ(board.Start(), EFI_SUCCESS);
  EFI_HII_HANDLE other = Install(List(FormsetSource(kGuidA), 1));
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  std::map<UINT16, UINT32> boardVariables = QuestionVariables(board.HiiHandle());
  ASSERT_FALSE(boardVariables.empty());
  for (auto [question, variable] : boardVariables) {
    EXPECT_EQ(variable, 0u) << question;
  }
  std::map<UINT16, UINT32> otherVariables = QuestionVariables(other);
  ASSERT_EQ(otherVariables.count(0x11), 1u);
  UINT32 store = otherVariables[0x11];
  EXPECT_GE(store, CompiledVariableCount());
  ASSERT_NE(SessionVariable(store), nullptr);
  VARIABLE_INFO record;
  std::memcpy(&record, SessionVariable(store), sizeof(record));  // Table records are 4-byte aligned.
  EXPECT_EQ(record.Name[0], u'S');
  EXPECT_EQ(record.Size, 4u);
  EXPECT_EQ(record.HiiHandle, reinterpret_cast<UINTN>(other));
  FreeDynamicFormsets();
  board.Stop();
}

}  // namespace
