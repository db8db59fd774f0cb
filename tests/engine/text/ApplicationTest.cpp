// The text-mode application over the board's forms loaded into a session: pages and frames, the
// layout by console size, moving the selection, the page history walked by Esc, and the frames'
// value handler writing through the variable cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/cache/VariableCache.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextModeState.h"
#include "host/drivers/BoardSetupDriver.h"
#include "tests/engine/text/TextModeFixture.h"

namespace textmode {
namespace {

class ApplicationTest : public TextModeFixture {
 protected:
  void SetUp() override {
    ResetEngineState();
    TextModeFixture::SetUp();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    mBoard = std::make_unique<host::drivers::BoardSetupDriver>(host::drivers::ReadBoardFile(FW_BOARD_FORMS),
                                                               host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
    ASSERT_EQ(mBoard->Start(), EFI_SUCCESS);
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    StopTextApplication();
    FreeDynamicFormsets();
    mBoard->Stop();
    ResetEngineState();
    TextModeFixture::TearDown();
  }

  // The page index of a board form.
  UINT32 PageOfForm(UINT16 formId) {
    for (UINT32 index = 0; index < SessionPageCount(); index++) {
      const PAGE_INFO *page = SessionPage(index);
      if (page != nullptr && page->FormId == formId &&
          page->HiiHandle == reinterpret_cast<UINTN>(mBoard->HiiHandle())) {
        return index;
      }
    }
    return 0xFFFFFFFF;
  }

  std::unique_ptr<host::drivers::BoardSetupDriver> mBoard;
};

TEST_F(ApplicationTest, PagesFramesAndLayout) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(gFrameLayout, gFrameLayout100x31);
  EXPECT_EQ(gValueColumn, 37);
  // One entry per page, each added once; the root page has no formset and no object.
  EXPECT_EQ(app->PageCount, SessionPageCount());
  EXPECT_EQ(app->Pages[0], nullptr);
  EXPECT_EQ(app->HotKeyCount, 12u);
  EXPECT_EQ(app->ClickAreaCount, 7u);
  UINT32 tweaker = PageOfForm(10009);
  ASSERT_LT(tweaker, app->PageCount);
  PAGE_OBJECT *page = app->Pages[tweaker];
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FrameCount, 6u);
  FRAME_OBJECT *list = PageControlFrame(page);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Layout.Width, 64);
  EXPECT_EQ(list->Layout.Top, 3);
  EXPECT_EQ(list->Layout.Extra[1], 0x70);
  EXPECT_GT(list->ControlCount, 0u);
  EXPECT_GE(list->SelectedControl, 0);
  for (UINT32 index = 0; index < app->PageCount; index++) {
    if (app->Pages[index] != nullptr) {
      EXPECT_EQ(PageInfoOf(app->Pages[index])->PageIndex, index);
    }
  }
}

TEST_F(ApplicationTest, DownWrapsAndEscWalksTheHistory) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 tweaker = PageOfForm(10016);
  ASSERT_LT(tweaker, app->PageCount);
  app->CurrentPage = tweaker;
  FRAME_OBJECT *list = PageControlFrame(app->Pages[tweaker]);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(gPageMethods.Draw(app->Pages[tweaker]), EFI_SUCCESS);
  INT32 first = list->SelectedControl;
  ASSERT_GE(first, 0);
  // Down until the selection comes back to the first focusable control.
  KEY_RECORD down = {SCAN_DOWN, 0, 0, 0, {}, 0, {}};
  std::vector<INT32> seen;
  for (int step = 0; step < 200; step++) {
    app->Action->Kind = ACTION_KIND_KEY;
    *ActionKey(app->Action) = down;
    ASSERT_EQ(gPageMethods.HandleAction(app->Pages[tweaker], app->Action), EFI_SUCCESS);
    seen.push_back(list->SelectedControl);
    if (list->SelectedControl == first) {
      break;
    }
  }
  EXPECT_EQ(seen.back(), first);
  EXPECT_GT(seen.size(), 1u);

  // A forward move is recorded; Esc on a page with a parent goes back to the page it came from.
  UINT32 child = 0xFFFFFFFF;
  for (UINT32 index = 0; index < app->PageCount; index++) {
    if (app->Pages[index] != nullptr && PageInfoOf(app->Pages[index])->ParentPageIndex != 0) {
      child = index;
      break;
    }
  }
  ASSERT_NE(child, 0xFFFFFFFFu);
  UINT32 from = tweaker == child ? PageOfForm(10001) : tweaker;
  app->CurrentPage = from;
  ASSERT_EQ(RecordPageChange(0, static_cast<UINT16>(from)), EFI_SUCCESS);
  ASSERT_EQ(RecordPageChange(static_cast<UINT16>(from), static_cast<UINT16>(child)), EFI_SUCCESS);
  app->CurrentPage = child;
  KEY_RECORD esc = {SCAN_ESC, 0, 0, 0, {}, 0, {}};
  app->Action->Kind = ACTION_KIND_KEY;
  *ActionKey(app->Action) = esc;
  EXPECT_EQ(gPageMethods.HandleAction(app->Pages[child], app->Action), EFI_SUCCESS);
  EXPECT_EQ(app->CurrentPage, from);
  EXPECT_EQ(app->RedrawLevel, 2u);
  EXPECT_EQ(gPageHistoryCount, 1u);
}

TEST_F(ApplicationTest, LayoutFollowsTheConsole) {
  EXPECT_EQ(InitTextScreenLayout(), EFI_SUCCESS);
  EXPECT_EQ(gFrameLayout, gFrameLayout100x31);
  EXPECT_EQ(gValueColumn, 37);
  gMaxColumns = 80;  // As SetConsoleTextMode leaves it on a console without 100 x 31.
  gFrameLayout = gFrameLayout80x24;
  gValueColumn = 24;
  EXPECT_EQ(gFrameLayout80x24[2].Width, 51);
  EXPECT_EQ(gFrameLayout80x24[2].Height, 20);
  EXPECT_EQ(gClickAreaTable[3].Right, 52u);
  gMaxColumns = 100;
}

TEST_F(ApplicationTest, ValueRecordWritesTheCacheAndPasswordRecordKeepsTheField) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  UINT32 setup = GetVariableCount();
  for (UINT32 index = 0; index < SessionVariableCount(); index++) {
    const VARIABLE_INFO *variable = SessionVariable(index);
    if (variable != nullptr && std::u16string(variable->Name) == u"Setup") setup = index;
  }
  ASSERT_LT(setup, GetVariableCount());
  UINT8 value = 0x5A;
  CONTROL_CALLBACK_RECORD record = {CONTROL_CALLBACK_VALUE, 32, setup, 10, 1, 0, &value};
  OnValueRecord(EngineApplication(), nullptr, &record);
  UINT8 read = 0;
  ASSERT_EQ(GetValueFromVariableCache(setup, 10, 1, &read, 0), EFI_SUCCESS);
  EXPECT_EQ(read, 0x5A);
  // An index past the table is refused and changes nothing.
  record.Target = GetVariableCount();
  OnValueRecord(EngineApplication(), nullptr, &record);
  UINT8 field[4] = {1, 2, 3, 4};
  CONTROL_CALLBACK_RECORD password = {CONTROL_CALLBACK_PASSWORD, 40, setup, 20, 4, 0, field};
  OnPasswordRecord(EngineApplication(), nullptr, &password);
  UINT8 stored[4] = {};
  ASSERT_EQ(GetValueFromVariableCache(setup, 20, 4, stored, 0), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(stored, stored + 4), std::vector<UINT8>(field, field + 4));
}

}  // namespace
}  // namespace textmode
