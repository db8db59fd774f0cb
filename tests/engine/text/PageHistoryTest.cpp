// The page history over a hand-built application: forward chains, going back truncating, the
// first page resetting it, growth past the first allocation, the search starting at the first
// page, and the lookups of controls and editing state on the current page.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextModeState.h"
#include "tests/engine/text/TextModeFixture.h"

namespace {

class PageHistoryTest : public textmode::TextModeFixture {
 protected:
  void TearDown() override {
    gEngineApplication = nullptr;
    ResetTextModeState();
    TextModeFixture::TearDown();
  }

  // Pages 0..Count-1, page i with form id 0x100 + i on handle 0x55 (page 0 on handle 0x44).
  void MakePages(uint32_t Count) {
    mPages.resize(Count);
    mPagePointers.resize(Count);
    for (uint32_t i = 0; i < Count; i++) {
      mPages[i] = PAGE_OBJECT{};
      PAGE_INFO *Info = PageInfoOf(&mPages[i]);
      Info->HiiHandle = i == 0 ? 0x44 : 0x55;
      Info->FormId = static_cast<UINT16>(0x100 + i);
      Info->PageIndex = static_cast<UINT16>(i);
      mPagePointers[i] = &mPages[i];
    }
    mApp.Pages = mPagePointers.data();
    mApp.PageCount = Count;
    gEngineApplication = &mApp;
  }

  static uint16_t Previous(uint16_t Page, EFI_STATUS *Status, uint32_t *Position = nullptr) {
    uint16_t Prev = 0xEEEE;
    uint32_t Pos = 0xEEEE;
    *Status = FindPageInHistory(Page, &Prev, &Pos);
    if (Position != nullptr) *Position = Pos;
    return Prev;
  }

  APPLICATION_OBJECT mApp{};
  std::vector<PAGE_OBJECT> mPages;
  std::vector<PAGE_OBJECT *> mPagePointers;
};

TEST_F(PageHistoryTest, ForwardChainThenBackTruncates) {
  MakePages(5);
  EFI_STATUS Status;
  EXPECT_EQ(Previous(1, &Status), 0xEEEE);
  EXPECT_EQ(Status, EFI_NOT_FOUND);  // Empty history.
  EXPECT_EQ(RecordPageChange(0, 1), EFI_SUCCESS);  // A
  EXPECT_EQ(RecordPageChange(1, 2), EFI_SUCCESS);  // B
  EXPECT_EQ(RecordPageChange(2, 3), EFI_SUCCESS);  // C
  EXPECT_EQ(gPageHistoryCount, 3u);
  EXPECT_EQ(gPageHistoryFirstPage, 1u);
  EXPECT_EQ(gPageHistoryCapacity, 25u);
  EXPECT_EQ(gPageHistory[2].PreviousFormId, 0x102u);
  EXPECT_EQ(gPageHistory[2].PreviousHiiHandle, 0x55u);

  uint32_t Position = 0;
  EXPECT_EQ(Previous(3, &Status, &Position), 2);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Position, 2u);

  EXPECT_EQ(RecordPageChange(3, 2), EFI_SUCCESS);  // Back to B.
  EXPECT_EQ(gPageHistoryCount, 2u);
  EXPECT_EQ(gPageHistory[2].FormId, 0u);  // Cut entries are zeroed.
  EXPECT_EQ(Previous(2, &Status), 1);
  EXPECT_EQ(Status, EFI_SUCCESS);

  // The first page: not found with Position 0; re-entering it resets the history to it.
  EXPECT_EQ(Previous(1, &Status, &Position), 0xEEEE);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Position, 0u);
  EXPECT_EQ(RecordPageChange(2, 1), EFI_SUCCESS);
  EXPECT_EQ(gPageHistoryCount, 1u);
  EXPECT_EQ(gPageHistory[1].FormId, 0u);
}

TEST_F(PageHistoryTest, EqualIndexesAndMissingPagesChangeNothing) {
  MakePages(4);
  EXPECT_EQ(RecordPageChange(2, 2), EFI_SUCCESS);
  EXPECT_EQ(gPageHistory, nullptr);
  EXPECT_EQ(RecordPageChange(0, 1), EFI_SUCCESS);
  mPagePointers[3] = nullptr;
  EXPECT_EQ(RecordPageChange(1, 3), EFI_ABORTED);
  EXPECT_EQ(RecordPageChange(1, 9), EFI_ABORTED);
  EXPECT_EQ(gPageHistoryCount, 1u);
}

TEST_F(PageHistoryTest, GrowsByTwentyAndKeepsEveryEntry) {
  // Forward changes through distinct pages past the first allocation (page count + 20).
  MakePages(40);
  for (uint16_t i = 1; i < 40; i++) {
    ASSERT_EQ(RecordPageChange(static_cast<uint16_t>(i - 1), i), EFI_SUCCESS) << i;
  }
  EXPECT_EQ(gPageHistoryCount, 39u);
  EXPECT_EQ(gPageHistoryCapacity, 60u);
  // A history already at its capacity (filled with other pages' entries) grows by 20 on the
  // next append.
  DiscardPageHistory();
  MakePages(3);
  ASSERT_EQ(RecordPageChange(0, 1), EFI_SUCCESS);
  // 1, then 22 more distinct entries written directly past the capacity of 23.
  for (uint32_t i = 1; i < gPageHistoryCapacity; i++) {
    gPageHistory[i] = {0x77, 0x500 + i, 0x77, 0x500 + i - 1};
  }
  gPageHistoryCount = gPageHistoryCapacity;
  ASSERT_EQ(RecordPageChange(1, 2), EFI_SUCCESS);
  EXPECT_EQ(gPageHistoryCapacity, 43u);
  EXPECT_EQ(gPageHistoryCount, 24u);
  EXPECT_EQ(gPageHistory[0].FormId, 0x101u);
  EXPECT_EQ(gPageHistory[22].FormId, 0x500u + 22);
  EXPECT_EQ(gPageHistory[23].FormId, 0x102u);
  EXPECT_EQ(gPageHistory[23].PreviousFormId, 0x500u + 22);
}

TEST_F(PageHistoryTest, PreviousBelowTheFirstPageIsNotFound) {
  MakePages(4);
  ASSERT_EQ(RecordPageChange(0, 2), EFI_SUCCESS);  // First page 2.
  ASSERT_EQ(RecordPageChange(2, 1), EFI_SUCCESS);  // Page 1 after 2.
  ASSERT_EQ(RecordPageChange(1, 3), EFI_SUCCESS);  // Page 3 after 1.
  EFI_STATUS Status;
  EXPECT_EQ(Previous(3, &Status), 0xEEEE);  // Page 1 lies below the first page 2.
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Previous(1, &Status), 2);
  EXPECT_EQ(Status, EFI_SUCCESS);
}

TEST_F(PageHistoryTest, ControlLookupAndEditingState) {
  MakePages(2);
  CONTROL_OBJECT Controls[2] = {};
  VOID *List[2] = {&Controls[0], &Controls[1]};
  for (int i = 0; i < 2; i++) {
    CONTROL_INFO *Info = ControlDataOf(&Controls[i]);
    Info->HiiHandle = 0x55;
    Info->ControlType = static_cast<UINT16>(i == 0 ? 1 : 4);
    Info->QuestionId = 7;
  }
  FRAME_OBJECT Title{};
  Title.Layout.FrameType = FRAME_TYPE_TITLE;
  Title.SelectedControl = -1;
  FRAME_OBJECT Frame{};
  Frame.Layout.FrameType = FRAME_TYPE_CONTROL_LIST;
  Frame.ControlCount = 2;
  Frame.Controls = List;
  Frame.SelectedControl = 1;
  FRAME_OBJECT *Frames[2] = {&Title, &Frame};
  mPages[1].Frames = Frames;
  mPages[1].FrameCount = 2;
  mApp.CurrentPage = 1;

  EXPECT_EQ(FindControlOnCurrentPage(4, 0x55, 7), &Controls[1]);
  EXPECT_EQ(FindControlOnCurrentPage(1, 0x55, 7), &Controls[0]);
  EXPECT_EQ(FindControlOnCurrentPage(4, 0x56, 7), nullptr);
  EXPECT_EQ(FindControlOnCurrentPage(4, 0x55, 8), nullptr);

  EXPECT_FALSE(IsPageEditActive(&mPages[1]));
  Controls[1].Editing = 1;
  EXPECT_TRUE(IsPageEditActive(&mPages[1]));
  Frame.SelectedControl = 0;
  EXPECT_FALSE(IsPageEditActive(&mPages[1]));
  EXPECT_FALSE(IsPageEditActive(&mPages[0]));  // No frames.
  mApp.CurrentPage = 0;
  EXPECT_EQ(FindControlOnCurrentPage(4, 0x55, 7), nullptr);
}

}  // namespace
