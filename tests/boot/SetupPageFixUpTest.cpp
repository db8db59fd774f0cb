// The page fix-ups of the graphical setup's start: the board's top pages lose their parent page,
// its entry pages get their flags, and pages of other formsets are left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineState.h"
#include "engine/Hooks.h"
#include "engine/SetupData.h"
#include "engine/forms/Records.h"
#include "engine/seams/BootSeam.h"

namespace {

// Checks that the setup-init hook edits the board's own pages in place and leaves the others as
// they were. OffsetTable packs records into the form the engine reads, a count, then offsets, then
// the records. The test points the engine's table globals at two such buffers, runs the hook and
// reads the pages back with GetPageInfo. A page belongs to a formset through PageIdIndex, which
// selects a GUID in the second table.
constexpr EFI_GUID kSetup = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
constexpr EFI_GUID kOther = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Four records of 40 bytes put the offsets at 4 to 19 and the records at 20, 60, 100 and 140.
// RecordSize must be at least sizeof(T), or the last copy would run past the buffer.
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

TEST(SetupPageFixUp, TopPagesLoseTheirParentAndEntryPagesTheirFlags) {
  std::vector<PAGE_ID_INFO> Ids = {{kSetup, 0, 0}, {kOther, 0, 0}};
  std::vector<PAGE_INFO> Pages(4);
  std::memset(Pages.data(), 0, sizeof(PAGE_INFO) * Pages.size());
  Pages[0].FormId = 10004, Pages[0].ParentPageIndex = 3, Pages[0].PageIdIndex = 0;
  Pages[1].FormId = 10001, Pages[1].PageFlags = 0x22, Pages[1].PageIdIndex = 0;
  // Same form and parent as page 0, so only the formset's GUID can keep it unchanged.
  Pages[2].FormId = 10004, Pages[2].ParentPageIndex = 3, Pages[2].PageIdIndex = 1;  // Another formset.
  Pages[3].FormId = 10005, Pages[3].ParentPageIndex = 2, Pages[3].PageIdIndex = 0;  // Not listed.
  for (UINT16 i = 0; i < 4; i++) Pages[i].PageIndex = i;
  std::vector<UINT8> PageTable = OffsetTable(Pages, 40);
  std::vector<UINT8> IdTable = OffsetTable(Ids, sizeof(PAGE_ID_INFO));
  gPageTable = PageTable.data();
  gPageTableSize = PageTable.size();
  gSetupData = PageTable.data();
  gSetupDataSize = PageTable.size();
  gPageIdTable = IdTable.data();
  gPageIdTableSize = IdTable.size();

  RunSetupInitHook();

  auto Page = [&](UINT32 Index) {
    const PAGE_INFO *Info = nullptr;
    EXPECT_EQ(GetPageInfo(Index, &Info), EFI_SUCCESS);
    return Info;
  };
  EXPECT_EQ(Page(0)->ParentPageIndex, 0);
  // The flags are replaced, not merged: OR-ing 0x03 into 0x22 would give 0x23.
  EXPECT_EQ(Page(1)->PageFlags, 0x03u);
  EXPECT_EQ(Page(2)->ParentPageIndex, 3);
  EXPECT_EQ(Page(3)->ParentPageIndex, 2);

  // The globals point into this test's vectors, so they are cleared before the engine's reset and
  // before the vectors go away.
  gPageTable = nullptr;
  gPageTableSize = 0;
  gSetupData = nullptr;
  gSetupDataSize = 0;
  gPageIdTable = nullptr;
  gPageIdTableSize = 0;
  ResetEngineState();
}

}  // namespace
