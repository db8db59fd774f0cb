// The text-mode application over the board's forms loaded into a session: pages and frames, the
// layout by console size, moving the selection, the page history walked by Esc, and the frames'
// value handler writing through the variable cache.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/cache/VariableCache.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/forms/RecordAccess.h"
#include "engine/text/NavigationControls.h"
#include "engine/text/StatementControls.h"
#include "engine/forms/PageChanges.h"
#include "engine/session/SaveActions.h"
#include "tests/support/engine/SeamFakeLog.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextModeState.h"
#include "host/drivers/BoardSetupDriver.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "tests/engine/text/TextModeFixture.h"

namespace textmode {
namespace {

LANGUAGE_ENTRY kEnglish[] = {{"en-US", u"en-US", u"English", 0}};

class ApplicationTest : public TextModeFixture {
 protected:
  void SetUp() override {
    ResetEngineState();
    TextModeFixture::SetUp();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::vector<UINT8> strings = host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(strings.data()),
                                           nullptr, &gHiiHandle),
              EFI_SUCCESS);
    gLanguages = kEnglish;
    gLanguageCount = 1;
    static const char kPlatformLang[] = "en-US";
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               sizeof(kPlatformLang), const_cast<char *>(kPlatformLang)),
              EFI_SUCCESS);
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
    gLanguages = nullptr;
    gLanguageCount = 0;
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
  EXPECT_EQ(gResetRequired, 0);
  // A control flagged reset-required asks for the reset.
  CONTROL_OBJECT flagged = {};
  ControlDataOf(&flagged)->ControlFlags = CONTROL_FLAG_USABLE | CONTROL_FLAG_RESET_REQUIRED;
  OnValueRecord(EngineApplication(), &flagged, &record);
  EXPECT_EQ(gResetRequired, 1);
  // An index past the table is refused and changes nothing.
  record.Target = GetVariableCount();
  OnValueRecord(EngineApplication(), nullptr, &record);
  UINT8 field[4] = {1, 2, 3, 4};
  CONTROL_CALLBACK_RECORD password = {CONTROL_CALLBACK_PASSWORD, 40, setup, 20, 4, 0, field};
  OnPasswordRecord(EngineApplication(), nullptr, &password);
  UINT8 stored[4] = {};
  ASSERT_EQ(GetValueFromVariableCache(setup, 20, 4, stored, 0), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(stored, stored + 4), std::vector<UINT8>(field, field + 4));
  // A password of the drive security variable goes to the drive and never into the cache.
  CONTROL_OBJECT drive = {};
  ControlDataOf(&drive)->VariableIndex = 6;
  UINT8 other[4] = {9, 9, 9, 9};
  password.Data = other;
  fakes::Arguments().erase("SetHddPasswordFromControl");
  OnPasswordRecord(EngineApplication(), &drive, &password);
  EXPECT_EQ(fakes::Arguments().count("SetHddPasswordFromControl"), 1u);
  ASSERT_EQ(GetValueFromVariableCache(setup, 20, 4, stored, 0), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(stored, stored + 4), std::vector<UINT8>(field, field + 4));
}

}  // namespace
}  // namespace textmode

namespace textmode {
namespace {

TEST_F(ApplicationTest, SubmenuEnterShowsItsPageAndEscReturns) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 main = PageOfForm(10001);
  ASSERT_EQ(app->CurrentPage, main);
  FRAME_OBJECT *list = PageControlFrame(app->Pages[main]);
  ASSERT_EQ(list->ControlCount, 8u);  // Every submenu of the page has its control.
  ASSERT_EQ(list->SelectedControl, 0);
  ASSERT_EQ(RunTextSetupTurn(), EFI_SUCCESS);
  FlushAll();
  // The first submenu is drawn as its marker and prompt two columns left of the control.
  auto *first = static_cast<CONTROL_OBJECT *>(list->Controls[0]);
  EXPECT_EQ(CharAt(first->Column - 2, first->Row), 0x25BA);
  // Down, Enter: the second submenu's destination.
  UINT16 destination = ControlDataOf(list->Controls[1])->DestinationPageIndex;
  KEY_RECORD down = {SCAN_DOWN, 0, 0, 0, {}, 0, {}};
  KEY_RECORD enter = {0, u'\r', 0, 0, {}, 0, {}};
  KEY_RECORD esc = {SCAN_ESC, 0, 0, 0, {}, 0, {}};
  for (const KEY_RECORD &key : {down, enter}) {
    app->Action->Kind = ACTION_KIND_KEY;
    *ActionKey(app->Action) = key;
    ASSERT_EQ(gPageMethods.HandleAction(app->Pages[app->CurrentPage], app->Action), EFI_SUCCESS);
  }
  EXPECT_EQ(app->CurrentPage, destination);
  EXPECT_EQ(gPageHistoryCount, 1u);  // The first move starts the history at the new page.
  app->Action->Kind = ACTION_KIND_KEY;
  *ActionKey(app->Action) = esc;
  ASSERT_EQ(gPageMethods.HandleAction(app->Pages[app->CurrentPage], app->Action), EFI_SUCCESS);
  EXPECT_EQ(app->CurrentPage, main);  // Without an earlier entry: the parent page.
  EXPECT_EQ(list->SelectedControl, 1);
}

UINT32 gTabTarget = 0xFFFF;
VOID EFIAPI RecordTab(VOID *Context, VOID *Object, VOID *Record) {
  gTabTarget = static_cast<CONTROL_CALLBACK_RECORD *>(Record)->Target;
}

TEST_F(ApplicationTest, TabsGroupByWidthWithTheirMarkersAndWrap) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  // The board's top page is its formset's first page, which takes no tab of its own.
  UINT32 main = PageOfForm(10001);
  FRAME_OBJECT *line = nullptr;
  for (UINT32 i = 0; i < EngineApplication()->Pages[main]->FrameCount; i++) {
    if (EngineApplication()->Pages[main]->Frames[i]->Layout.FrameType == FRAME_TYPE_TAB_LINE) {
      line = EngineApplication()->Pages[main]->Frames[i];
    }
  }
  ASSERT_NE(line, nullptr);
  auto *strip = static_cast<TAB_STRIP_OBJECT *>(line->Controls[0]);
  EXPECT_EQ(strip->TabWidth, 98);
  EXPECT_EQ(strip->TabCount, 0u);
  // Three tabs whose titles are 30 columns each: the first two form a group, the third the next.
  EFI_STRING_ID title = AddStringAllLanguages(ENGINE_HII_HANDLE, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  ASSERT_NE(title, 0);
  TAB_ENTRY tabs[3] = {};
  for (UINT16 i = 0; i < 3; i++) tabs[i] = {~0ULL, static_cast<UINT16>(20 + i), title, 0};
  TAB_ENTRY *own = strip->Tabs;
  strip->Tabs = tabs;
  strip->TabCount = 3;
  struct Case {
    UINT16 current;
    bool leftMarker;
    bool rightMarker;
    UINT16 firstShown;
  };
  for (const Case &c : {Case{2, true, false, 2}, Case{0, false, true, 0}, Case{1, false, true, 0}}) {
    strip->CurrentTab = c.current;
    ASSERT_EQ(gTabStripMethods.Control.Base.Draw(strip), EFI_SUCCESS);
    EXPECT_EQ(CharAt(strip->Control.Column, 1) == 0x25C4, c.leftMarker) << c.current;
    EXPECT_EQ(CharAt(99, 1) == 0x25BA, c.rightMarker) << c.current;
    EXPECT_EQ(strip->FirstShownTab, c.firstShown) << c.current;
    EXPECT_EQ(ImageRow(1, strip->Control.Column + 1, 32), u" ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 ");
  }
  // Right on the last tab selects the first; Left on the first the last.
  (VOID) gTabStripMethods.Control.Base.SetCallback(strip, nullptr, RecordTab, &gTabCallbackRecord);
  ACTION_OBJECT *action = EngineApplication()->Action;
  struct Move {
    UINT16 from;
    UINT16 scan;
    UINT16 to;
  };
  for (const Move &m : {Move{2, SCAN_RIGHT, 0}, Move{0, SCAN_LEFT, 2}, Move{1, SCAN_RIGHT, 2}}) {
    strip->CurrentTab = m.from;
    action->Kind = ACTION_KIND_KEY;
    *ActionKey(action) = KEY_RECORD{m.scan, 0, 0, 0, {}, 0, {}};
    EXPECT_EQ(gTabStripMethods.Control.Base.HandleAction(strip, action), EFI_SUCCESS);
    EXPECT_EQ(strip->CurrentTab, m.to);
    EXPECT_EQ(gTabTarget, 20u + m.to);
  }
  // On a sub-page only the current tab is drawn and Left/Right do nothing.
  strip->SubPage = 1;
  strip->CurrentTab = 1;
  gTabTarget = 0xFFFF;
  ASSERT_EQ(gTabStripMethods.Control.Base.Draw(strip), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(1, strip->Control.Column + 1, 32), std::u16string(32, u' '));
  EXPECT_EQ(ImageRow(1, strip->Control.Column + 33, 32), u" ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 ");
  *ActionKey(action) = KEY_RECORD{SCAN_RIGHT, 0, 0, 0, {}, 0, {}};
  action->Kind = ACTION_KIND_KEY;
  EXPECT_EQ(gTabStripMethods.Control.Base.HandleAction(strip, action), EFI_SUCCESS);
  EXPECT_EQ(strip->CurrentTab, 1u);
  EXPECT_EQ(gTabTarget, 0xFFFFu);
  strip->Tabs = own;
  strip->TabCount = 0;
}

}  // namespace
}  // namespace textmode

namespace textmode {
namespace {

TEST_F(ApplicationTest, TextStatementsDrawTheirTextsGreyed) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 info = PageOfForm(10018);
  FRAME_OBJECT *list = PageControlFrame(app->Pages[info]);
  ASSERT_EQ(list->ControlCount, 3u);  // Three TEXT statements.
  EXPECT_EQ(list->SelectedControl, -1);  // None takes the focus.
  app->CurrentPage = info;
  ASSERT_EQ(gPageMethods.Draw(app->Pages[info]), EFI_SUCCESS);
  auto *text = static_cast<TEXT_OBJECT *>(list->Controls[0]);
  ASSERT_NE(text->FirstText, nullptr);
  EXPECT_EQ(ImageRow(text->Control.Row, text->Control.Column, 1), std::u16string(1, text->FirstText[0]));
  EXPECT_EQ(AttributeAt(text->Control.Column, text->Control.Row) & 0x0F, 8);
}

TEST_F(ApplicationTest, ResetButtonLoadsTheDefaultsOnlyForEnterOrAClickInside) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  UINT32 tweaker = PageOfForm(10009);
  // The first one-byte question of the page. The values a reset button loads are the defaults
  // store's own tests; here only the button's choice of actions counts.
  const CONTROL_INFO *profile = nullptr;
  for (UINT32 i = 0; i < SessionPage(tweaker)->ControlCount && profile == nullptr; i++) {
    const CONTROL_INFO *c = SessionPageControl(SessionPage(tweaker), i);
    if (c != nullptr && c->Opcode != nullptr && GetQuestionStorageWidth(c->Opcode) == 1) {
      profile = c;
    }
  }
  ASSERT_NE(profile, nullptr);
  const UINTN offset = GetQuestionVarOffset(profile->Opcode);
  UINT8 changed = 0x5A;
  ASSERT_EQ(SetValueInVariableCache(profile->VariableIndex, offset, 1, &changed), EFI_SUCCESS);

  UINT8 opcode[8] = {EFI_IFR_RESET_BUTTON_OP, 8, 0, 0, 0, 0, 0, 0};  // Default id 0.
  CONTROL_INFO header = {};
  header.HiiHandle = profile->HiiHandle;
  header.ControlType = CONTROL_TYPE_RESET_BUTTON;
  header.ControlFlags = CONTROL_FLAG_USABLE;
  header.PageIndex = static_cast<UINT16>(tweaker);
  header.Opcode = opcode;
  VOID *button = nullptr;
  ASSERT_EQ(gResetButtonMethods.Base.Create(&button), EFI_SUCCESS);
  ASSERT_EQ(gResetButtonMethods.Base.Initialize(button, &header), EFI_SUCCESS);
  (VOID) gResetButtonMethods.SetPosition(button, 3, 5);
  (VOID) gResetButtonMethods.SetDimensions(button, 20, 1);
  ACTION_OBJECT *action = EngineApplication()->Action;
  auto valueNow = [&]() {
    UINT8 v = 0;
    EXPECT_EQ(GetValueFromVariableCache(profile->VariableIndex, offset, 1, &v, 0), EFI_SUCCESS);
    return v;
  };
  // A click outside the button does nothing.
  action->Kind = ACTION_KIND_POINTER;
  *ActionPointer(action) = POINTER_EVENT_RECORD{20, 60, 1};
  EXPECT_EQ(gResetButtonMethods.Base.HandleAction(button, action), EFI_INVALID_PARAMETER);
  EXPECT_EQ(valueNow(), changed);
  // Default id 0xFFFF ignores Enter.
  opcode[6] = opcode[7] = 0xFF;
  ControlDataOf(button)->Opcode = opcode;
  action->Kind = ACTION_KIND_KEY;
  *ActionKey(action) = KEY_RECORD{0, u'\r', 0, 0, {}, 0, {}};
  EXPECT_EQ(gResetButtonMethods.Base.HandleAction(button, action), EFI_INVALID_PARAMETER);
  EXPECT_EQ(valueNow(), changed);
  // Enter with default id 0 loads the defaults.
  opcode[6] = opcode[7] = 0;
  EXPECT_EQ(gResetButtonMethods.Base.HandleAction(button, action), EFI_SUCCESS);
  (VOID) gResetButtonMethods.Base.Destroy(button, TRUE);
}

TEST_F(ApplicationTest, RootPageEndsWithTheSixActionButtons) {
  // A root page with a formset of its own shows the six buttons after its controls.
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  PAGE_INFO root = *SessionPage(PageOfForm(10001));
  root.PageIndex = 0;
  root.ControlCount = 0;
  VOID *page = nullptr;
  ASSERT_EQ(gPageMethods.Create(&page), EFI_SUCCESS);
  ASSERT_EQ(gPageMethods.Initialize(page, &root), EFI_SUCCESS);
  FRAME_OBJECT *list = PageControlFrame(static_cast<PAGE_OBJECT *>(page));
  ASSERT_EQ(list->ControlCount, 6u);
  const UINT16 prompts[6] = {34, 37, 40, 48, 43, 50};
  for (UINT32 i = 0; i < 6; i++) {
    EXPECT_EQ(ControlDataOf(list->Controls[i])->ControlType, CONTROL_TYPE_ACTION_BUTTON);
    EXPECT_EQ(ControlDataOf(list->Controls[i])->Opcode[2], prompts[i]);
  }
  EXPECT_EQ(list->SelectedControl, 0);
  (VOID) gPageMethods.Destroy(page, TRUE);
  // Other pages have none.
  FRAME_OBJECT *main = PageControlFrame(EngineApplication()->Pages[PageOfForm(10001)]);
  EXPECT_EQ(main->ControlCount, 8u);
}

}  // namespace
}  // namespace textmode

namespace textmode {
namespace {

// The board's main page and a page of numbers under it, as the console shows them.
// A driver that updates its forms while the text-mode setup runs: the change is applied between
// two actions and the pages are built again over the new tables, the open page staying open.
TEST_F(ApplicationTest, QueuedPackageChangesRebuildThePagesBetweenActions) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 tweaker = PageOfForm(10016);
  ASSERT_LT(tweaker, app->PageCount);
  app->CurrentPage = tweaker;
  UINTN size = 0;
  EFI_HII_HANDLE board = mBoard->HiiHandle();
  ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, board, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> list(size);
  ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, board, &size,
                                             reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data())),
            EFI_SUCCESS);
  PAGE_OBJECT *old = app->Pages[tweaker];
  ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, board, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data())),
            EFI_SUCCESS);
  ASSERT_EQ(gPageChangesPending, 1);
  KEY_RECORD down = {SCAN_DOWN, 0, 0, 0, {}, 0, {}};
  app->Action->Kind = ACTION_KIND_KEY;
  *ActionKey(app->Action) = down;
  EXPECT_EQ(gPageMethods.HandleAction(old, app->Action), EFI_SUCCESS);
  EXPECT_EQ(gPageChangesPending, 0);
  EXPECT_EQ(app->PageCount, SessionPageCount());
  EXPECT_EQ(app->CurrentPage, PageOfForm(10016));
  EXPECT_EQ(app->RedrawLevel, 2u);
  ASSERT_NE(app->Pages[app->CurrentPage], nullptr);
  // Every control of the new page reads the new package (the old one is freed).
  EXPECT_EQ(gPageMethods.Draw(app->Pages[app->CurrentPage]), EFI_SUCCESS);
  FRAME_OBJECT *frame = PageControlFrame(app->Pages[app->CurrentPage]);
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(frame->ControlCount, 0u);
}

// A one-of changed by its '+' key and saved with the key legend's "Save & Exit Setup" (Yes by
// Enter): the engine's save runs (here over the boot layer's fake, which writes the stores) and
// the application quits; a declined box saves nothing.
TEST_F(ApplicationTest, AOneOfChangedAndSavedFromTheLegendQuitsTheSetup) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 page = PageOfForm(10009);
  ASSERT_LT(page, app->PageCount);
  app->CurrentPage = page;
  FRAME_OBJECT *list = PageControlFrame(app->Pages[page]);
  ASSERT_NE(list, nullptr);
  INT32 chosen = -1;
  for (UINT32 index = 0; index < list->ControlCount && chosen < 0; index++) {
    const CONTROL_INFO *info = ControlDataOf(list->Controls[index]);
    if ((info->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_ONE_OF && GetQuestionStorageWidth(info->Opcode) == 1 &&
        (info->ControlFlags & CONTROL_FLAG_READ_ONLY) == 0) {
      chosen = static_cast<INT32>(index);
    }
  }
  ASSERT_GE(chosen, 0);
  VOID *oneOf = list->Controls[chosen];
  (VOID) ControlMethodsOf(oneOf)->SetFocus(oneOf, TRUE);
  const CONTROL_INFO *info = ControlDataOf(oneOf);
  UINTN offset = GetQuestionVarOffset(info->Opcode);
  UINT8 before = 0;
  ASSERT_EQ(GetValueFromVariableCache(info->VariableIndex, offset, 1, &before, 0), EFI_SUCCESS);
  app->Action->Kind = ACTION_KIND_KEY;
  *ActionKey(app->Action) = KEY_RECORD{0, u'+', 0, 0, {}, 0, {}};
  ASSERT_EQ(ControlMethodsOf(oneOf)->Base.HandleAction(oneOf, app->Action), EFI_SUCCESS);
  UINT8 cached = 0;
  ASSERT_EQ(GetValueFromVariableCache(info->VariableIndex, offset, 1, &cached, 0), EFI_SUCCESS);
  EXPECT_NE(cached, before);

  struct Case {
    const char *name;
    char16_t answer;  // Enter is Yes; Esc closes the box.
    UINT16 scan;
    UINT8 quit;
    size_t saves;
  };
  const Case cases[] = {{"declined", 0, SCAN_ESC, 0, 0}, {"confirmed", u'\r', 0, 1, 1}};
  VOID *legend = app->ClickAreas[2];  // The 100-column key legend.
  auto *area = static_cast<CLICK_AREA_OBJECT *>(legend);
  fakes::Results()["MapMouseActionDefault"] = KEY_ACTION_ENTER;  // The board maps the click.
  for (const Case &c : cases) {
    fakes::Calls().clear();
    host::consoles::KeyStroke key;
    key.key.UnicodeChar = c.answer;
    key.key.ScanCode = c.scan;
    host::consoles::Consoles()->keyboard->Press(key);
    app->Action->Kind = ACTION_KIND_POINTER;
    *ActionPointer(app->Action) = POINTER_EVENT_RECORD{area->Top + 7, area->Left + 2, 4};
    OnLegendClick(app, legend, app->Action);
    EXPECT_EQ(app->Quit, c.quit) << c.name;
    EXPECT_EQ(gSetupSaved, c.quit) << c.name;
    EXPECT_EQ(std::count(fakes::Calls().begin(), fakes::Calls().end(), "SaveBootOptionChanges"),
              static_cast<std::ptrdiff_t>(c.saves))
        << c.name;
  }
  fakes::Results().erase("MapMouseActionDefault");
}

// The legend's optimized-defaults line runs the load-defaults hook with the standard defaults and
// the confirmation the load asks itself, on a page other than the root only.
TEST_F(ApplicationTest, TheLegendsDefaultsLineRunsTheLoadDefaultsHookOffTheRootPage) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 page = PageOfForm(10009);
  ASSERT_LT(page, app->PageCount);
  VOID *legend = app->ClickAreas[2];  // The 100-column key legend.
  auto *area = static_cast<CLICK_AREA_OBJECT *>(legend);
  fakes::Results()["MapMouseActionDefault"] = KEY_ACTION_ENTER;  // The board maps the click.
  for (BOOLEAN root : {TRUE, FALSE}) {
    fakes::Calls().clear();
    fakes::Arguments().erase("RunLoadDefaultsAction");
    app->CurrentPage = root ? 0 : page;
    app->Action->Kind = ACTION_KIND_POINTER;
    *ActionPointer(app->Action) = POINTER_EVENT_RECORD{area->Top + 6, area->Left + 2, 4};
    OnLegendClick(app, legend, app->Action);
    EXPECT_EQ(std::count(fakes::Calls().begin(), fakes::Calls().end(), "RunLoadDefaultsAction"), root ? 0 : 1)
        << (root ? "root" : "other page");
    if (!root) {
      EXPECT_EQ(fakes::Arguments()["RunLoadDefaultsAction"],
                (std::vector<const void *>{gStdDefaultsCache, &gLoadOptimizedDefaultsBox}));
    }
    EXPECT_EQ(app->Quit, 0);
  }
  fakes::Results().erase("MapMouseActionDefault");
}

// The click areas take pointer actions inside them, and none while the current page is modal.
TEST_F(ApplicationTest, ClickAreasTakeNoPointerActionOnAModalPage) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  UINT32 page = PageOfForm(10009);
  ASSERT_LT(page, app->PageCount);
  app->CurrentPage = page;
  auto *info = const_cast<PAGE_INFO *>(SessionPage(page));
  ASSERT_NE(info, nullptr);
  const UINT32 flags = info->PageFlags;
  struct Case {
    const char *name;
    BOOLEAN modal;
    UINT32 rowOffset;  // From the area's top; the main area is at least 20 rows high.
    EFI_STATUS expected;
  };
  const Case cases[] = {{"inside", FALSE, 1, EFI_SUCCESS},
                        {"below", FALSE, 40, EFI_UNSUPPORTED},
                        {"inside, modal page", TRUE, 1, EFI_UNSUPPORTED}};
  for (const Case &c : cases) {
    info->PageFlags = c.modal ? (flags | PAGE_FLAG_MODAL) : (flags & ~PAGE_FLAG_MODAL);
    for (UINT32 index = 0; index < 6; index++) {
      VOID *object = app->ClickAreas[index];
      auto *area = static_cast<CLICK_AREA_OBJECT *>(object);
      app->Action->Kind = ACTION_KIND_POINTER;
      *ActionPointer(app->Action) = POINTER_EVENT_RECORD{area->Top + c.rowOffset, area->Left + 1, 0};  // No button.
      EXPECT_EQ(BaseMethodsOf(object)->HandleAction(object, app->Action), c.expected) << c.name << " area " << index;
    }
    EXPECT_EQ(app->Quit, 0) << c.name;
  }
  info->PageFlags = flags;
}

TEST_F(ApplicationTest, GoldenGridsOfTwoPages) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  struct Case {
    UINT16 form;
    const char *golden;
  };
  for (const Case &c : {Case{10001, "app_main_page"}, Case{10016, "app_sub_page"}}) {
    app->CurrentPage = PageOfForm(c.form);
    app->Redraw = 1;
    ASSERT_EQ(RunTextSetupTurn(), EFI_SUCCESS);
    FlushAll();
    ExpectGolden(c.golden);
  }
}

}  // namespace
}  // namespace textmode

namespace textmode {
namespace {

// The loop's turn: Esc that the top page does not take (no history) asks to leave without saving;
// No keeps the application, Yes quits it.
TEST_F(ApplicationTest, EscOnTheTopPageAsksToLeaveWithoutSaving) {
  ASSERT_EQ(StartTextApplication(), EFI_SUCCESS);
  APPLICATION_OBJECT *app = EngineApplication();
  ASSERT_EQ(app->CurrentPage, PageOfForm(10001));
  struct Case {
    const char *name;
    std::vector<host::consoles::KeyStroke> answer;
    EFI_STATUS turn;
    UINT8 quit;
  };
  host::consoles::KeyStroke right, enter;
  right.key.ScanCode = SCAN_RIGHT;
  enter.key.UnicodeChar = u'\r';
  const Case cases[] = {{"No", {right, enter}, EFI_SUCCESS, 0}, {"Yes", {enter}, EFI_ABORTED, 1}};
  for (const Case &c : cases) {
    host::consoles::KeyStroke esc;
    esc.key.ScanCode = SCAN_ESC;
    host::consoles::Consoles()->keyboard->Press(esc);
    for (const host::consoles::KeyStroke &key : c.answer) host::consoles::Consoles()->keyboard->Press(key);
    EFI_STATUS status = EFI_SUCCESS;
    for (int turn = 0; turn < 3 && status == EFI_SUCCESS && app->Quit == 0; turn++) status = RunTextSetupTurn();
    EXPECT_EQ(status, c.turn) << c.name;
    EXPECT_EQ(app->Quit, c.quit) << c.name;
  }
}

}  // namespace
}  // namespace textmode
