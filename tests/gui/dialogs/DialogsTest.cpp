// The dialogs through the post manager's slots while the graphical setup runs: message boxes of
// each type, the popup list's offering and mapping, the progress box sequence and the text-input
// dialog, each checked on its page and its frame.
#include "tests/gui/dialogs/DialogsTestSupport.h"

#include "gui/widgets/ListBox.h"
#include "host/core/HostPool.h"
#include "platform/Protocol/SimpleTextOut.h"

namespace dlgtest {
namespace {

// Opens each dialog as a caller would, mostly through the slots of gPostManagerProtocol, and
// checks its texts, layout, answer and golden picture. A modal dialog does not return until it is
// answered, so a test first hands During a step, then makes the call. The step runs while the
// dialog is up, inspects the page and presses a button or fires an event that ends it. The checks
// after the call then see the answer and the cleared gDialogActive. Message box, popup list and
// progress tests need the graphical slots, so their SetUp installs them after the base fixture's
// own set-up.
class MessageBoxTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ASSERT_EQ(BuildConfirmPopupPage(), EFI_SUCCESS);
    InstallGuiPostManagerSlots();
  }
  // The answer starts as 0xEE, which is no button's answer, so a box that never wrote it would
  // fail the comparison. The first button answers 0, and the second button or Escape answers 1.
  UINT8 Show(UINT8 Type) {
    UINT8 Answer = 0xEE;
    EXPECT_EQ(gPostManagerProtocol.DisplayMessageBox(const_cast<CHAR16 *>(u"Flash update"),
                                                     const_cast<CHAR16 *>(u"Write the new image?"), Type, &Answer),
              EFI_SUCCESS);
    return Answer;
  }
};

TEST_F(MessageBoxTest, OkOnlyBoxShowsOneButtonAndTheNextBoxHasBothAgain) {
  During([&] {
    EXPECT_EQ(gDialogActive, 1);
    bool CancelLinked = false;
    // The Cancel button has to be gone from the page's child list itself, which is why the links
    // are walked instead of looking the node up.
    for (LAYOUT_NODE *Child = gConfirmPopupRoot->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      CancelLinked |= Child->LocalId == CONFIRM_LOCAL_CANCEL;
    }
    EXPECT_FALSE(CancelLinked);
    // A lone Ok button sits at 480, while with Cancel beside it Ok sits at 520.
    EXPECT_EQ(WindowX(gConfirmPopupRoot, CONFIRM_LOCAL_OK), 480);
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_TITLE), u"Flash update");
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION), u"Write the new image?");
    Golden("dialog_message_ok");
    Press(gConfirmPopupRoot, CONFIRM_LOCAL_OK);
  });
  EXPECT_EQ(Show(1), 0);
  EXPECT_EQ(gDialogActive, 0);

  // The same page serves the second box, so the button taken out for type 1 must be linked in
  // again and Ok moved back.
  During([&] {
    EXPECT_EQ(WindowX(gConfirmPopupRoot, CONFIRM_LOCAL_OK), 520);
    EXPECT_EQ(WindowX(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL), 660);
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_OK), u"Ok");
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL), u"Cancel");
    Golden("dialog_message_ok_cancel");
    Press(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL);
  });
  EXPECT_EQ(Show(0), 1);
}

TEST_F(MessageBoxTest, YesNoAnswers) {
  struct Case {
    const char *name;
    std::function<void()> act;
    UINT8 answer;
  } Cases[] = {
      {"yes", [] { Press(gConfirmPopupRoot, CONFIRM_LOCAL_OK); }, 0},
      {"no", [] { Press(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL); }, 1},
      {"escape", [] { Escape(gConfirmPopupRoot); }, 1},
  };
  bool First = true;
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    // The step refers to First and Each by reference. It runs inside the Show call below, while
    // both still exist.
    During([&] {
      EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_OK), u"Yes");
      EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL), u"No");
      // The three cases show the same box, so one picture is enough.
      if (First) Golden("dialog_message_yes_no");
      First = false;
      Each.act();
    });
    EXPECT_EQ(Show(3), Each.answer);
  }
}

TEST_F(MessageBoxTest, WrappersKeepTheirStringIdsAndANullAnswerIsAllowed) {
  UINT16 Seen[2] = {};
  // Each round stores the string id that the question's node holds while the box is up.
  for (UINT16 &Id : Seen) {
    During([&] {
      Id = static_cast<LAYOUT_STATIC_KIND_DATA *>(Node(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION)->ItemData->KindData)
               ->StringId;
      Press(gConfirmPopupRoot, CONFIRM_LOCAL_OK);
    });
    EXPECT_EQ(ShowMessageText(const_cast<CHAR16 *>(u"T"), const_cast<CHAR16 *>(u"Body"), UINT8{0}, static_cast<UINT8 *>(nullptr)),
              EFI_SUCCESS);
  }
  // Zero is also what the array starts with, so this proves that the step ran and found a real id.
  EXPECT_NE(Seen[0], 0);
  EXPECT_EQ(Seen[0], Seen[1]);  // The second call wrote its text into the same string.

  UINT8 Answer = 0xEE;
  During([&] {
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_TITLE), u"Ok");
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION), u"Legend");
    Press(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL);
  });
  // Here both texts come from string ids: 56 gives the title "Ok" and 75 the question "Legend".
  // ShowMessageById below takes only its title by id and its question as text.
  EXPECT_EQ(ShowMessageByStringIds(56, 75, 0, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, 1);
  During([&] {
    EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION), u"By id");
    Press(gConfirmPopupRoot, CONFIRM_LOCAL_OK);
  });
  EXPECT_EQ(ShowMessageById(57, u"By id", 0, &Answer), EFI_SUCCESS);
  EXPECT_EQ(Answer, 0);
}

class PopupListTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InstallGuiPostManagerSlots();
  }
  // Distinct string ids with the attributes 0, 2, 0, 3.
  std::vector<POST_MENU_ITEM> Items(std::vector<UINT8> Attributes = {0, 2, 0, 3}) {
    std::vector<POST_MENU_ITEM> Result(Attributes.size());
    for (size_t Index = 0; Index < Result.size(); Index++) {
      Result[Index].ItemStringId = static_cast<UINT16>(201 + Index);
      Result[Index].Attribute = Attributes[Index];
    }
    return Result;
  }
  EFI_STATUS Show(std::vector<POST_MENU_ITEM> &List, UINT16 *Selection) {
    // The caller's own array is passed, not a copy, so a change the call makes to an item is
    // visible to the test afterwards.
    return gPostManagerProtocol.DisplayPostMenu(gHiiHandle, 210, 211, List.data(), static_cast<UINT16>(List.size()),
                                                Selection);
  }
  static CListBox *Box() { return static_cast<CListBox *>(Node(gPopupListPage, 21)->Widget); }
};

TEST_F(PopupListTest, OffersTheVisibleItemsAndMapsTheChosenRowBack) {
  auto List = Items();
  UINT16 Selection = 0xEEEE;
  During([&] {
    EXPECT_EQ(gDialogActive, 1);
    // ASSERT leaves only the step, not the whole test, so a failure here also skips choosing a
    // row.
    ASSERT_EQ(gPopupListItemCount, 2);
    EXPECT_EQ(gPopupListStringIds[0], 201);
    EXPECT_EQ(gPopupListStringIds[1], 203);
    EXPECT_EQ(NodeText(gPopupListPage, 20), u"Pick a drive");
    EXPECT_EQ(NodeText(gPopupListPage, 27), u"Enter chooses");
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Box()->OptionCount, 2u);
    Golden("dialog_popup_list");
    FireListItemChosen(Box(), 1);
  });
  EXPECT_EQ(Show(List, &Selection), EFI_SUCCESS);
  // Row 1 of the offered list is item 2 of the caller's list, because item 1 was left out. The
  // selection counts in the caller's list.
  EXPECT_EQ(Selection, 2);
  EXPECT_EQ(gDialogActive, 0);
}

TEST_F(PopupListTest, ButtonsAndEscape) {
  struct Case {
    const char *name;
    std::function<void()> act;
    EFI_STATUS status;
    UINT16 selection;
  } Cases[] = {
      // Ok takes the row that has the focus (the first, as the list opens). Without a choice the
      // selection is still the first row's item.
      {"ok", [] { Press(gPopupListPage, 22); }, EFI_SUCCESS, 1},
      {"cancel", [] { Press(gPopupListPage, 23); }, EFI_UNSUPPORTED, 1},
      {"escape", [] { Escape(Node(gPopupListPage, 21)); }, EFI_UNSUPPORTED, 1},
      {"escape on a button", [] { Escape(Node(gPopupListPage, 22)); }, EFI_UNSUPPORTED, 1},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    // Item 0 is not offered, so the first row stands for item 1. That is why each case expects 1,
    // even those that end with EFI_UNSUPPORTED.
    auto List = Items({3, 0, 0});
    UINT16 Selection = 0xEEEE;
    During(Each.act);
    EXPECT_EQ(Show(List, &Selection), Each.status);
    EXPECT_EQ(Selection, Each.selection);
    // The row table lives only as long as the dialog: however it ends, pointer and count are both
    // reset.
    EXPECT_EQ(gPopupListStringIds, nullptr);
    EXPECT_EQ(gPopupListItemCount, 0);
  }
}

TEST_F(PopupListTest, RefusalsAndNothingToOffer) {
  UINT16 Selection = 0;
  auto List = Items();
  EXPECT_EQ(Show(List, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gPostManagerProtocol.DisplayPostMenu(gHiiHandle, 210, 211, nullptr, 2, &Selection),
            EFI_INVALID_PARAMETER);

  // An item of string id 1 is marked hidden in the caller's array; with nothing offered the
  // notice is shown without a modal loop and nothing is chosen.
  auto Hidden = Items({2, 3});
  Hidden[0].ItemStringId = 1;
  // With attribute 0 this item would be offered if its string id were not 1, so the id alone
  // causes the hiding.
  Hidden[0].Attribute = 0;
  bool LoopRan = false;
  During([&] { LoopRan = true; });
  EXPECT_EQ(Show(Hidden, &Selection), EFI_UNSUPPORTED);
  EXPECT_FALSE(LoopRan);
  EXPECT_EQ(Hidden[0].Attribute, POST_MENU_ITEM_HIDDEN);
  EXPECT_EQ(gShownPageNode, gConfirmPopupRoot);
  EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_TITLE), u"ERROR");
  EXPECT_EQ(NodeText(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION), u"No Valid File Available in the Selected File System");
  // The step never ran and is still queued with a reference to the local LoopRan. Emptying it
  // before the flush lets it go without being called.
  Steps.back()->step = nullptr;
  FlushDeferredUpdates(GetUpdateList());  // The unused step goes.
}

TEST_F(PopupListTest, NoMemoryForTheRowsAnswersOutOfResourcesWithoutShowing) {
  UINT16 Selection = 7;
  auto List = Items({0, 0});
  // Each round makes a different allocation fail, so both early exits are covered. Neither may
  // show a page, leave the dialog flag set or touch the selection.
  for (uint64_t Nth : {1, 2}) {  // The caller's copy, then the offered rows' string ids.
    SCOPED_TRACE(Nth);
    LAYOUT_NODE *ShownBefore = gShownPageNode;
    host::HostPool::Instance().FailAllocation(Nth);
    EXPECT_EQ(Show(List, &Selection), EFI_OUT_OF_RESOURCES);
    // Zero switches the forced failure off again before anything else allocates.
    host::HostPool::Instance().FailAllocation(0);
    EXPECT_EQ(gShownPageNode, ShownBefore);
    EXPECT_EQ(gDialogActive, 0);
    EXPECT_EQ(Selection, 7);
  }
}

class ProgressTest : public DialogFixture {
 protected:
  // The progress box paints only where there is console output.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut = {};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Saved = nullptr;
  void SetUp() override {
    DialogFixture::SetUp();
    InstallGuiPostManagerSlots();
    Saved = gST->ConOut;
    // The zeroed stand-by output is used only when the system table has none; its address is
    // enough to count as console output.
    if (Saved == nullptr) gST->ConOut = &ConOut;
  }
  void TearDown() override {
    // ConOut is a member of this fixture, so the system table must stop pointing at it before the
    // fixture is destroyed.
    gST->ConOut = Saved;
    DialogFixture::TearDown();
  }
  // State 1 opens the box, 2 updates it and 3 closes it. Another state, such as 7, succeeds as
  // well.
  EFI_STATUS Step(UINT8 State, UINTN Percent, VOID **Box) {
    return gPostManagerProtocol.DisplayProgressBox(State, const_cast<CHAR16 *>(u"Updating"),
                                                   const_cast<CHAR16 *>(u"Writing block 7"), nullptr, Percent, Box,
                                                   nullptr);
  }
};

TEST_F(ProgressTest, OpenUpdatesAndClose) {
  // The handle holds an arbitrary address beforehand, and opening must succeed all the same.
  VOID *Box = reinterpret_cast<VOID *>(0x1234);
  ASSERT_EQ(Step(1, 0, &Box), EFI_SUCCESS);
  EXPECT_EQ(gDialogActive, 0);  // One turn of the loop, then back.
  EXPECT_EQ(NodeText(gProgressPage, 72), u"Updating");
  EXPECT_EQ(NodeText(gProgressPage, 73), u"Writing block 7");
  // The cell's address is kept so that each update can be checked to write into the same cell
  // instead of a new one.
  INT64 *Cell = gProgressValue;
  ASSERT_NE(Cell, nullptr);

  struct Update {
    UINTN percent;
    const char16_t *text;
  } Updates[] = {{50, u"Progress: 50%"},   {99, u"Progress: 99%"},    {100, u"Progress: 99%"},
                 {100, u"Progress: 99%."}, {100, u"Progress: 99%.."}, {100, u"Progress: 99%..."},
                 {100, u"Progress: 99%"}};
  // The order matters, because the text depends on earlier updates. At 100 it stays at "99%" and
  // the dots move on with each call: none, one, two, three, then none again. The cell still
  // receives the true 100, so text and bar value differ there.
  for (const Update &Each : Updates) {
    ASSERT_EQ(Step(2, Each.percent, &Box), EFI_SUCCESS);
    EXPECT_EQ(NodeText(gProgressPage, 74), Each.text) << Each.percent;
    EXPECT_EQ(gProgressValue, Cell);  // One cell for the whole box.
    EXPECT_EQ(*gProgressValue, static_cast<INT64>(Each.percent));
    if (Each.percent == 50) Golden("dialog_progress_50");
  }
  // The progress bar's own slots do nothing while the graphical setup runs.
  EXPECT_EQ(gPostManagerProtocol.InitProgressBar(10, 10, 100, 10, 5), EFI_SUCCESS);
  EXPECT_EQ(gPostManagerProtocol.StepProgressBar(), EFI_SUCCESS);

  EXPECT_EQ(Step(2, 60, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(NodeText(gProgressPage, 72), u"Updating");  // The strings were set first.
  EXPECT_EQ(Step(3, 0, &Box), EFI_SUCCESS);
  EXPECT_EQ(gDialogActive, 0);
  EXPECT_EQ(Step(7, 0, &Box), EFI_SUCCESS);
}

TEST_F(ProgressTest, RefusedWithoutConsoleOutput) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Current = gST->ConOut;
  gST->ConOut = nullptr;
  VOID *Box = nullptr;
  EXPECT_EQ(Step(1, 0, &Box), EFI_NOT_READY);
  gST->ConOut = Current;
  // The refusal comes before the page is built, so there is nothing to take down.
  EXPECT_EQ(gProgressPage, nullptr);
}

TEST_F(ProgressTest, SlotsComeBackWhenTheSessionEnds) {
  RestorePostManagerSlots();
  // The original handlers are not known here, so the test only checks that the graphical ones are
  // gone.
  EXPECT_NE(gPostManagerProtocol.DisplayProgressBox, &DisplayProgressBoxGui);
  EXPECT_NE(gPostManagerProtocol.DisplayMessageBox, static_cast<POST_MANAGER_DISPLAY_MESSAGE_BOX>(ShowMessageText));
  EXPECT_NE(gPostManagerProtocol.DisplayPostMenu, &ShowPopupList);
  // Installing must also work a second time, after a restore.
  InstallGuiPostManagerSlots();
  EXPECT_EQ(gPostManagerProtocol.DisplayProgressBox, &DisplayProgressBoxGui);
}

class TextInputTest : public DialogFixture {};

TEST_F(TextInputTest, CommitIsBoundedAndCancelLeavesTheBuffer) {
  CHAR16 Buffer[16] = u"abc";
  // With a maximum of 8 the text fills indexes 0 to 7 and the terminator takes 8, so index 9 is
  // the first one that must not be written.
  Buffer[9] = u'Z';  // Past the maximum: must stay.
  During([&] {
    EXPECT_EQ(gDialogActive, 1);
    EXPECT_EQ(NodeText(gTextInputPage, 36868), u"Edit Box");
    EXPECT_EQ(NodeText(gTextInputPage, 36869), u"Please input..............");
    Golden("dialog_text_input");
    // The edit box's commit: its text comes back bounded by the maximum length.
    LAYOUT_NODE *Edit = FindLayoutNodeById(gTextInputPage, 40966);
    INT32 Event[2] = {9, 0};
    // Sixteen characters are committed against a maximum of 8, so "01234567" is what remains.
    OnGuiItemEvent(Edit->ItemData, Event, const_cast<CHAR16 *>(u"0123456789ABCDEF"), 0);
  });
  // No string package and zero ids leave the dialog's own title and prompt in place, as the step
  // checks. The return value is null for commit and cancel alike, so only the buffer tells them
  // apart.
  EXPECT_EQ(ShowTextInputDialog(nullptr, 0, 0, Buffer, 8), nullptr);
  EXPECT_EQ(std::u16string(Buffer), u"01234567");
  EXPECT_EQ(Buffer[9], u'Z');
  EXPECT_EQ(gDialogActive, 0);

  // This button cancels: the buffer keeps the text of the first commit, although the caller's
  // title and prompt were already set.
  During([&] { Press(gTextInputPage, 36872); });
  EXPECT_EQ(ShowTextInputDialog(gHiiHandle, 210, 211, Buffer, 8), nullptr);
  EXPECT_EQ(std::u16string(Buffer), u"01234567");
  EXPECT_EQ(Text(503), u"Pick a drive");  // The caller's title went into the dialog's string.
  EXPECT_EQ(Text(504), u"Enter chooses");
}

TEST_F(TextInputTest, AHugeMaximumIsBoundedByTheEditBox) {
  // A caller of the access service may pass any maximum: the edit box's copy holds its own widest.
  CHAR16 Buffer[16] = u"abc";
  During([&] {
    LAYOUT_NODE *Edit = FindLayoutNodeById(gTextInputPage, 40966);
    ASSERT_NE(Edit, nullptr);
    ASSERT_NE(Edit->Widget, nullptr);
    INT32 Event[2] = {9, 0};
    OnGuiItemEvent(Edit->ItemData, Event, const_cast<CHAR16 *>(u"xyz"), 0);
  });
  // With ~0ULL, a size worked out as maximum plus one would wrap to 0. The buffer has only 16
  // characters, so the copy must also end with the short text and not run on to the maximum.
  EXPECT_EQ(ShowTextInputDialog(nullptr, 0, 0, Buffer, ~0ULL), nullptr);
  EXPECT_EQ(std::u16string(Buffer), u"xyz");
}

}  // namespace
}  // namespace dlgtest
