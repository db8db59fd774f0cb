// The text-mode object classes and the post-manager's text popups, driven by scripted keys and
// checked against the emulated console's grid (golden grids under tests/fixtures/text) and the
// tracking pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextPopups.h"
#include "host/consoles/KeyScript.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "tests/engine/text/TextModeFixture.h"

namespace textmode {
namespace {

// Most tests queue their key presses first and then call a popup, which reads the queued keys and
// returns only once it is answered, so its picture has to be caught while it runs. A patched
// HandleAction slot does that: its first call stores the console grid in sSnapshot, and the golden
// comparison follows after the popup has closed. The patches go into global class method tables,
// so they also reach objects that a popup creates for itself. The post menu, edit box and text
// entry fixtures build on the same base and add helpers that make items or boxes and record
// callbacks. Other tests skip the popup calls and drive a single object directly through its
// method table.
LANGUAGE_ENTRY kEnglish[] = {{"en-US", u"en-US", u"English", 0}};

// A file that cannot be opened gives an empty vector, not an error, because both stream iterators
// are then at their end. Callers have to check the size.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The snapshot members are static because a patched slot is a plain function pointer: it receives
// the object and the action, but nothing that leads back to the fixture. They therefore outlive a
// single test and have to be set again for each one.
class PopupsTest : public TextModeFixture {
 protected:
  // The order matters: the base fixture comes first, then the HII protocols, because gHiiDatabase
  // is used right after they are located. A failing ASSERT here makes GoogleTest skip the test
  // body, while TearDown still runs.
  void SetUp() override {
    TextModeFixture::SetUp();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::vector<uint8_t> list = ReadFile(FW_DRIVER_STRINGS_HPK);
    // 20 bytes is the size of EFI_HII_PACKAGE_LIST_HEADER (a 16-byte GUID and a 4-byte length). A
    // file that was not found has size 0 and stops here, before its bytes are read as a header.
    ASSERT_GT(list.size(), 20u);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                           &gHiiHandle),
              EFI_SUCCESS);
    gLanguages = kEnglish;
    gLanguageCount = 1;
    static const char kPlatformLang[] = "en-US";
    // The size includes the terminating null, 6 bytes for "en-US", and the value matches the only
    // entry of kEnglish. The casts are needed because SetVariable takes pointers to non-const
    // data.
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               sizeof(kPlatformLang), const_cast<char *>(kPlatformLang)),
              EFI_SUCCESS);
    // A picture left by an earlier test would keep SnapshotHandleAction from taking a new one,
    // since it only acts while this string is empty.
    sSnapshot.clear();
    sFixture = this;
  }

  void TearDown() override {
    // Cleared before the base class tears down, so that a slot that is still patched no longer
    // reaches for the grid of a fixture that is going away.
    sFixture = nullptr;
    gLanguages = nullptr;
    gLanguageCount = 0;
    TextModeFixture::TearDown();
  }

  host::consoles::Keyboard &Keys() { return *host::consoles::Consoles()->keyboard; }
  // A printing key has a character and scan code 0; a special key such as an arrow has character 0
  // and a scan code. The stroke waits in the keyboard's queue until something reads it, which is
  // why tests can press keys before they open the popup.
  void Press(char16_t character, uint16_t scan = 0) {
    host::consoles::KeyStroke stroke;
    stroke.key.UnicodeChar = character;
    stroke.key.ScanCode = scan;
    Keys().Press(stroke);
  }
  void Type(const std::u16string &text) {
    for (char16_t c : text) {
      Press(c);
    }
  }

  // A string of the engine's package.
  static EFI_STRING_ID AddString(const char16_t *text) { return AddStringAllLanguages(ENGINE_HII_HANDLE, text); }

  // Takes a picture of the console the first time a class's HandleAction runs: a patched slot that
  // then calls the class's own operation.
  static EFI_STATUS EFIAPI SnapshotHandleAction(VOID *Object, ACTION_OBJECT *Action) {
    // The picture is taken before the class's own operation runs, so it shows the popup as first
    // drawn, with none of the queued keys applied yet. Later calls find the string filled and only
    // pass the action on.
    if (sSnapshot.empty() && sFixture != nullptr) {
      sSnapshot = sFixture->Grid();
    }
    return sOriginalHandleAction(Object, Action);
  }
  static void SnapshotFirstAction(OBJECT_HANDLE_ACTION *Slot) {
    // Use this on one slot, once in a test. Only one original is kept, and patching a slot that
    // already holds SnapshotHandleAction would save that function as its own original, so it would
    // call itself without end.
    sOriginalHandleAction = *Slot;
    *Slot = SnapshotHandleAction;
  }

  // A fatal failure in here leaves only this helper; the calling test goes on with its next line.
  void ExpectSnapshotGolden(const std::string &name) {
    ASSERT_FALSE(sSnapshot.empty()) << "the popup never took an action";
    std::string path = std::string(FW_TEXT_FIXTURES) + "/" + name + ".txt";
    const char *update = std::getenv("FW_UPDATE_GOLDEN");
    // With FW_UPDATE_GOLDEN set to 1 the snapshot is written over the fixture and nothing is
    // compared, so such a run passes whatever the popup looked like. Binary mode on both sides
    // keeps line ends from being translated.
    if (update != nullptr && std::string(update) == "1") {
      std::ofstream(path, std::ios::binary) << sSnapshot;
      return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing golden grid " << path << "; the console showed:\n" << sSnapshot;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(sSnapshot, expected.str()) << "golden grid " << path;
  }

  static inline std::string sSnapshot;
  static inline PopupsTest *sFixture = nullptr;
  static inline OBJECT_HANDLE_ACTION sOriginalHandleAction = nullptr;
};

//
// The object system.
//

int sCreates = 0;
// Has to be filled from the slot before CountingCreate is put there, because CountingCreate does
// its real work through this pointer.
OBJECT_CREATE sOriginalCreate = nullptr;
EFI_STATUS EFIAPI CountingCreate(VOID **Object) {
  sCreates++;
  return sOriginalCreate(Object);
}
int sDraws = 0;
// Counts only and draws nothing, so the test can see which slot was called without a console
// picture.
EFI_STATUS EFIAPI CountingDraw(VOID *Object) {
  sDraws++;
  return EFI_SUCCESS;
}
int sPositions = 0;
// Unlike the draw counter this one still does the work, so the test can check the count and the
// stored column together.
EFI_STATUS EFIAPI CountingSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  sPositions++;
  return ControlSetPosition(Object, Column, Row);
}
// Leaves *Object untouched and only returns the error, so a caller that ignored the status would
// go on with whatever its pointer held before.
EFI_STATUS EFIAPI FailingCreate(VOID **Object) { return EFI_OUT_OF_RESOURCES; }
EFI_STATUS EFIAPI FailingActionCreate(ACTION_OBJECT **Object) { return EFI_OUT_OF_RESOURCES; }

// The base control's Create slot is patched, not the function it points to. A derived class that
// called ControlCreate directly instead of going through gControlMethods would leave the counter
// at 0.
TEST_F(PopupsTest, DerivedCreateChainsThroughTheBaseTablesAndAPatchReachesEveryObject) {
  sCreates = 0;
  sOriginalCreate = gControlMethods.Base.Create;
  gControlMethods.Base.Create = CountingCreate;
  VOID *Box = nullptr;
  VOID *Label = nullptr;
  ASSERT_EQ(gMessageBoxMethods.Control.Base.Create(&Box), EFI_SUCCESS);  // Box and its label.
  ASSERT_EQ(gLabelMethods.Control.Base.Create(&Label), EFI_SUCCESS);
  // Three passes through the base slot: the message box, the label it creates for itself, and the
  // label created on its own.
  EXPECT_EQ(sCreates, 3);
  EXPECT_EQ(static_cast<BASE_OBJECT *>(Box)->Methods, &gMessageBoxMethods);
  EXPECT_EQ(static_cast<BASE_OBJECT *>(Label)->Methods, &gLabelMethods);

  // A slot patched after creation is what every object of the class calls.
  sDraws = 0;
  gLabelMethods.Control.Base.Draw = CountingDraw;
  ControlMethodsOf(Label)->Base.Draw(Label);
  // The inner label was created before the Draw slot was patched. It is still counted because an
  // object holds a pointer to its class table and no copy of it, so both labels see the new slot.
  LABEL_OBJECT *Inner = static_cast<MESSAGE_BOX_OBJECT *>(Box)->Label;
  ControlMethodsOf(Inner)->Base.Draw(Inner);
  EXPECT_EQ(sDraws, 2);
  // The forwarders reach the base control's slot through its table too.
  sPositions = 0;
  gControlMethods.SetPosition = CountingSetPosition;
  // The box has its own table, yet its SetPosition has to pass through the patched base slot
  // exactly once, and column 3 has to arrive in the object.
  ControlMethodsOf(Box)->SetPosition(Box, 3, 4);
  EXPECT_EQ(sPositions, 1);
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(Box)->Column, 3);
  ControlMethodsOf(Box)->Base.Destroy(Box, TRUE);
  ControlMethodsOf(Label)->Base.Destroy(Label, TRUE);
  // The state reset puts the built-in slots back.
  ResetTextModeState();
  EXPECT_EQ(gControlMethods.Base.Create, ControlCreate);
  EXPECT_EQ(gLabelMethods.Control.Base.Draw, LabelDraw);
}

TEST_F(PopupsTest, BaseControlSlots) {
  VOID *Control = nullptr;
  ASSERT_EQ(gControlMethods.Base.Create(&Control), EFI_SUCCESS);
  auto *Object = static_cast<CONTROL_OBJECT *>(Control);
  ASSERT_EQ(ControlSetAttributes(Control, 0x07, 0x20), EFI_SUCCESS);
  // A colour of 0 means keep the current one: the foreground stays 0x07 from the first call while
  // the background changes from 0x20 to 0x10.
  ASSERT_EQ(ControlSetAttributes(Control, 0, 0x10), EFI_SUCCESS);
  EXPECT_EQ(Object->Foreground, 0x07);
  EXPECT_EQ(Object->Background, 0x10);
  CONTROL_INFO Info = {};
  // Initialize has two conditions, tested one after the other: an opcode must be present, and
  // CONTROL_FLAG_USABLE must be set. Only when both hold is the data taken over, which the
  // question id 77 shows.
  EXPECT_EQ(ControlInitialize(Control, &Info), EFI_INVALID_PARAMETER);  // No opcode.
  UINT8 Opcode[7] = {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0};
  Info.Opcode = Opcode;
  EXPECT_EQ(ControlInitialize(Control, &Info), EFI_INVALID_PARAMETER);  // Not usable.
  Info.ControlFlags = CONTROL_FLAG_USABLE;
  Info.QuestionId = 77;
  EXPECT_EQ(ControlInitialize(Control, &Info), EFI_SUCCESS);
  EXPECT_EQ(ControlDataOf(Control)->QuestionId, 77);
  // The base class has no focus or key handling of its own, so both slots answer EFI_UNSUPPORTED,
  // HandleAction even for a null action. Destroy, by contrast, accepts a null object and reports
  // success.
  EXPECT_EQ(ControlMethodsOf(Control)->SetFocus(Control, TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(ControlMethodsOf(Control)->Base.HandleAction(Control, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(ControlMethodsOf(Control)->Base.Destroy(nullptr, TRUE), EFI_SUCCESS);
  ControlMethodsOf(Control)->Base.Destroy(Control, TRUE);

  VOID *Label = nullptr;
  ASSERT_EQ(gLabelMethods.Control.Base.Create(&Label), EFI_SUCCESS);
  EXPECT_EQ(gLabelMethods.SetAlignment(Label, TEXT_ALIGN_RIGHT), EFI_SUCCESS);
  // Alignment 3 is refused and must not be stored: the label still has the right alignment that
  // was set just before.
  EXPECT_EQ(gLabelMethods.SetAlignment(Label, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(static_cast<LABEL_OBJECT *>(Label)->Alignment, TEXT_ALIGN_RIGHT);
  ControlMethodsOf(Label)->Base.Destroy(Label, TRUE);

  // The argument says which of the coming allocations fails. 1 hits the box itself; 2 lets the box
  // be allocated and fails its label. In the second case Create already holds a box, yet it has to
  // hand back null and no half-built object.
  host::HostPool::Instance().FailAllocation(1);
  VOID *Failed = nullptr;
  EXPECT_EQ(gMessageBoxMethods.Control.Base.Create(&Failed), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Failed, nullptr);
  host::HostPool::Instance().FailAllocation(2);  // The box, then its label.
  EXPECT_EQ(gMessageBoxMethods.Control.Base.Create(&Failed), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Failed, nullptr);
}

TEST_F(PopupsTest, ActionObjectPendingActionsTicksAndKeys) {
  ACTION_OBJECT *Action = nullptr;
  ASSERT_EQ(gActionMethods.Create(&Action), EFI_SUCCESS);
  // 550 ms hold five full ticks of 100 ms and half of a sixth. The ticks arrive as one timer
  // action that carries their number, 5, and not as five separate actions.
  host::AdvanceClock(550'000'000);  // Five ticks of 100 ms.
  ASSERT_EQ(gActionMethods.GetAction(Action), EFI_SUCCESS);
  EXPECT_EQ(Action->Kind, ACTION_KIND_TIMER);
  UINT32 Ticks = 0;
  // The tick count sits in the first four bytes of Data, the same buffer that ActionKey reads as a
  // key when the kind is ACTION_KIND_KEY. Kind therefore has to be checked before Data is read.
  std::memcpy(&Ticks, Action->Data, 4);
  EXPECT_EQ(Ticks, 5u);
  // A pending action comes back until it is cleared.
  ASSERT_EQ(gActionMethods.GetAction(Action), EFI_SUCCESS);
  EXPECT_EQ(Action->Kind, ACTION_KIND_TIMER);
  // Without this call the next GetAction would return the timer action again and the key would
  // stay unread in the queue.
  gActionMethods.ClearAction(Action);
  Press(u'k');
  ASSERT_EQ(gActionMethods.GetAction(Action), EFI_SUCCESS);
  EXPECT_EQ(Action->Kind, ACTION_KIND_KEY);
  EXPECT_EQ(ActionKey(Action)->UnicodeChar, u'k');
  gActionMethods.ClearAction(Action);
  EXPECT_EQ(gActionMethods.GetAction(Action), EFI_UNSUPPORTED);  // 50 ms without a key, and no tick.
  gActionMethods.Destroy(Action, TRUE);
}

std::u16string Repeat10(char16_t c) { return std::u16string(10, c); }

TEST_F(PopupsTest, LabelWrapsScrollsInTheHelpFrameAndCountsItsRefresh) {
  EFI_STRING_ID Id = AddString(u"one two three four five six seven eight nine ten eleven twelve");
  // IFR stores the 16-bit prompt id with its low byte first, so an id of 0x0123 becomes the bytes
  // 0x23 and 0x01. The 7 is the length of the whole opcode, its two header bytes included.
  UINT8 Opcode[7] = {EFI_IFR_SUBTITLE_OP, 7, static_cast<UINT8>(Id), static_cast<UINT8>(Id >> 8), 0, 0, 0};
  CONTROL_INFO Info = {};
  // The all-ones handle has to lead to the package that AddString writes to, or the label would
  // not find its text.
  Info.HiiHandle = ~static_cast<UINT64>(0);
  Info.ControlFlags = CONTROL_FLAG_USABLE | (2 << CONTROL_FLAG_REFRESH_SHIFT);
  Info.Opcode = Opcode;
  VOID *Label = nullptr;
  ASSERT_EQ(gLabelMethods.Control.Base.Create(&Label), EFI_SUCCESS);
  CONTROL_METHODS *Methods = ControlMethodsOf(Label);
  ASSERT_EQ(Methods->Base.Initialize(Label, &Info), EFI_SUCCESS);
  EXPECT_EQ(static_cast<LABEL_OBJECT *>(Label)->Alignment, TEXT_ALIGN_LEFT);
  ASSERT_EQ(Methods->SetDimensions(Label, 10, 3), EFI_SUCCESS);
  ASSERT_EQ(Methods->SetPosition(Label, 5, 2), EFI_SUCCESS);
  UINT16 Height = 0;
  // The height is that of the whole text, 8 lines, not of the 3 rows set above. The wrap also
  // leaves a line short of the full width: "three four" would be exactly 10 characters and is
  // still split, as are "eight nine" and "ten eleven". Filling all 10 columns would give 7 lines.
  ASSERT_EQ(Methods->GetControlHeight(Label, nullptr, &Height), EFI_SUCCESS);
  EXPECT_EQ(Height, 8);  // one two / three / four five / six seven / eight / nine ten / eleven / twelve
  // Set by hand because the label stands in no frame here. The scrolling characters below are
  // tested with the label marked as part of the help frame.
  static_cast<CONTROL_OBJECT *>(Label)->FrameKind = FRAME_KIND_HELP;
  ASSERT_EQ(Methods->Base.Draw(Label), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(2, 5, 10), u"one two   ");
  EXPECT_EQ(ImageRow(4, 5, 10), u"four five ");
  EXPECT_EQ(ImageRow(5, 5, 10), Repeat10(u' '));  // Three rows only.
  ACTION_OBJECT Action = {};
  Action.Kind = ACTION_KIND_KEY;
  ActionKey(&Action)->UnicodeChar = u'm';  // Help down.
  // One step moves the text by one line, so the top row changes from "one two" to "three". The
  // label redraws itself at once, although its answer says that it did not use the key.
  EXPECT_EQ(Methods->Base.HandleAction(Label, &Action), EFI_UNSUPPORTED);  // Keys pass on.
  EXPECT_EQ(ImageRow(2, 5, 10), u"three     ");
  ActionKey(&Action)->UnicodeChar = u'k';  // Help up, twice: not above the first line.
  Methods->Base.HandleAction(Label, &Action);
  Methods->Base.HandleAction(Label, &Action);
  EXPECT_EQ(static_cast<LABEL_OBJECT *>(Label)->FirstShownLine, 0);
  EXPECT_EQ(ImageRow(2, 5, 10), u"one two   ");
  // The refresh byte 2: every second timer action asks for a redraw.
  ACTION_OBJECT Tick = {};
  Tick.Kind = ACTION_KIND_TIMER;
  // The count starts over after each redraw request, which gives the pattern no, yes, no, yes.
  // With a refresh value of 2, the second and the fourth timer action return EFI_SUCCESS.
  EXPECT_EQ(Methods->Base.HandleAction(Label, &Tick), EFI_UNSUPPORTED);
  EXPECT_EQ(Methods->Base.HandleAction(Label, &Tick), EFI_SUCCESS);
  EXPECT_EQ(Methods->Base.HandleAction(Label, &Tick), EFI_UNSUPPORTED);
  EXPECT_EQ(Methods->Base.HandleAction(Label, &Tick), EFI_SUCCESS);
  Methods->Base.Destroy(Label, TRUE);
}

//
// Message boxes.
//

struct StyleCase {
  // Serves twice: as the name of the golden grid and, through the name generator at the end of the
  // suite, as the name of the test case. It therefore has to be unique and may hold only letters,
  // digits and underscores.
  const char *golden;
  UINT8 style;
  std::vector<uint16_t> keys;  // Scan codes; 0 stands for Enter.
  // The expected answer, counted from 0 for the first button.
  UINT8 choice;
};

class MessageBoxStyleTest : public PopupsTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(MessageBoxStyleTest, EveryStyleDrawsAndReportsItsButton) {
  const StyleCase &c = GetParam();
  // Text that is already on the screen lets the golden grid show what the box covers and what it
  // leaves alone. It is flushed so that it is on the console before the box opens.
  DrawStringAt(0, 0, u"post screen text under the box", 0x07);
  FlushAll();
  for (uint16_t scan : c.keys) {
    Press(scan == 0 ? u'\r' : 0, scan);
  }
  SnapshotFirstAction(&gMessageBoxMethods.Control.Base.HandleAction);
  // No case expects 0xEE, so a box that returned without writing its choice would be noticed.
  UINT8 Choice = 0xEE;
  ASSERT_EQ(ShowTextMessageBox(u"Boot Device Warning",
                               u"The selected drive was not found.\r\nPress a button to continue.", c.style, &Choice),
            EFI_SUCCESS);
  EXPECT_EQ(Choice, c.choice);
  ExpectSnapshotGolden(c.golden);
  EXPECT_EQ(gActionObject, nullptr);  // The box's own action object is gone again.
}

// Right moves from the first button to the second, so Enter then gives 1. Esc gives 1 for style
// 0x03, the same answer as its second button, and also 1 for style 0x00. The unlisted style 0x09
// still opens a box, and Enter answers it with 0.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxStyleTest,
    ::testing::Values(StyleCase{"message_box_ok", 0x01, {0}, 0},
                      StyleCase{"message_box_ok_cancel_left", 0x12, {SCAN_RIGHT, 0}, 1},
                      StyleCase{"message_box_yes_no", 0x03, {0}, 0},
                      StyleCase{"message_box_yes_no_esc", 0x03, {SCAN_ESC}, 1},
                      StyleCase{"message_box_no_buttons", 0x00, {SCAN_ESC}, 1},
                      StyleCase{"message_box_unknown_style", 0x09, {0}, 0}),
    [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.golden); });

TEST_F(PopupsTest, YesNoBoxReportsNoAfterRightAndEnter) {
  Press(0, SCAN_RIGHT);
  Press(u'\r');
  UINT8 Choice = 0;
  // Choice starts at 0 here, so the 1 checked below can only have been written by the box.
  ASSERT_EQ(ShowTextMessageBox(u"Question", u"Continue?", MESSAGE_BOX_YES_NO, &Choice), EFI_SUCCESS);
  EXPECT_EQ(Choice, 1);
}

TEST_F(PopupsTest, TwoMessageBoxesReuseTheSameTwoStrings) {
  Press(u'\r');
  ASSERT_EQ(ShowTextMessageBox(u"First", u"One", MESSAGE_BOX_OK, nullptr), EFI_SUCCESS);
  // String ids are handed out in sequence, which makes the probes a counter. If the second box
  // added its title and text as new strings, the second probe would be further from the first than
  // one. Both boxes also pass a null choice, which is accepted when the answer is not wanted.
  EFI_STRING_ID Probe1 = AddString(u"probe");
  Press(u'\r');
  ASSERT_EQ(ShowTextMessageBox(u"Second title", u"Two", MESSAGE_BOX_OK, nullptr), EFI_SUCCESS);
  EFI_STRING_ID Probe2 = AddString(u"probe");
  EXPECT_EQ(Probe2, Probe1 + 1);  // No string was added in between.
}

TEST_F(PopupsTest, AWideMessageMakesTheBox45ColumnsAndWrapsInside) {
  SnapshotFirstAction(&gMessageBoxMethods.Control.Base.HandleAction);
  Press(u'\r');
  ASSERT_EQ(ShowTextMessageBox(u"Long", u"This message is sixty columns wide and has to wrap in the box",
                               MESSAGE_BOX_OK, nullptr),
            EFI_SUCCESS);
  ExpectSnapshotGolden("message_box_wrapped");
  // The box spans columns 27 to 71 (45 wide) on a 100-column screen.
  size_t top = sSnapshot.find("┌");
  // Only confirms that the snapshot contains the top left corner of a frame; the width and the
  // wrapping are held by the golden grid compared above.
  ASSERT_NE(top, std::string::npos);
}

TEST_F(PopupsTest, ATitleWiderThanTheBoxIsCutWithDotsAndCentredOnTheRow) {
  SnapshotFirstAction(&gMessageBoxMethods.Control.Base.HandleAction);
  Press(u'\r');
  ASSERT_EQ(ShowTextMessageBox(u"A title of sixty columns that cannot fit in a message box at all", u"Short.",
                               MESSAGE_BOX_OK, nullptr),
            EFI_SUCCESS);
  // The box is 45 wide; its title keeps 45 characters, the last three made dots, between blanks.
  std::string expected = " A title of sixty columns that cannot fit i...";  // And a blank the grid trims.
  // 42 characters of the title and three dots make 45, and the leading blank makes this string 46
  // long. The trailing blank cannot be searched for, so it is added back in the column check
  // below.
  size_t at = sSnapshot.find(expected);
  ASSERT_NE(at, std::string::npos) << sSnapshot;
  // When the title is on the first line, rfind returns npos, and adding 1 wraps it to 0, which is
  // the right start.
  size_t lineStart = sSnapshot.rfind('\n', at) + 1;
  size_t column = 0;
  for (size_t i = lineStart; i < at; i++) {
    // The grid is UTF-8, where a frame character takes three bytes but one column. Bytes of the
    // form 10xxxxxx continue a character, so skipping them counts characters and not bytes.
    column += (static_cast<unsigned char>(sSnapshot[i]) & 0xC0) != 0x80 ? 1 : 0;
  }
  // With both blanks the title is 47 wide, so on 100 columns it starts at (100 - 47) / 2 = 26,
  // rounded down. It is centred on the screen row and reaches past both sides of the 45-column
  // box.
  EXPECT_EQ(column, (100 - (expected.size() + 1)) / 2);
}

TEST_F(PopupsTest, ExBoxChecksItsArgumentsBeforeDrawing) {
  UINT16 Ids[5] = {STRING_ID_BUTTON_OK, STRING_ID_BUTTON_CANCEL, STRING_ID_BUTTON_YES, STRING_ID_BUTTON_NO, 56};
  MESSAGE_BOX_KEY Key = {};
  // The refusals differ: five custom buttons are unsupported, while custom buttons without a list,
  // a null title, and a count of two exit keys without a list are invalid parameters.
  EXPECT_EQ(ShowTextMessageBoxEx(u"T", u"X", nullptr, 0, MESSAGE_BOX_CUSTOM, Ids, 5, nullptr, 0, nullptr, nullptr),
            EFI_UNSUPPORTED);
  EXPECT_EQ(ShowTextMessageBoxEx(u"T", u"X", nullptr, 0, MESSAGE_BOX_CUSTOM, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowTextMessageBoxEx(nullptr, u"X", nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowTextMessageBoxEx(u"T", u"X", nullptr, 0, 1, nullptr, 0, nullptr, 2, nullptr, &Key),
            EFI_INVALID_PARAMETER);
  // Checked before the cases below: an empty call list shows that the four refusals above came
  // before anything was written to the screen.
  EXPECT_TRUE(CallsOf(TextCall::Kind::OutputString).empty());
  // Without console input the box cannot be answered.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
  // gST is shared, so the input is put back straight after the call. The next case needs it too,
  // or it could end with EFI_NOT_READY before it reached the failing Create.
  gST->ConIn = nullptr;
  EXPECT_EQ(ShowTextMessageBoxEx(u"T", u"X", nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr), EFI_NOT_READY);
  gST->ConIn = ConIn;
  // The box cannot be created: an error, not a choice value.
  gMessageBoxMethods.Control.Base.Create = FailingCreate;
  EXPECT_EQ(ShowTextMessageBoxEx(u"T", u"X", nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_OUT_OF_RESOURCES);
}

TEST_F(PopupsTest, ExBoxWithoutButtonsClosesOnAnyKeyAndKeepsTheChoice) {
  Press(u'q');
  UINT8 Choice = 0x42;
  ASSERT_EQ(ShowTextMessageBoxEx(u"Notice", u"Any key closes this.", nullptr, 3, MESSAGE_BOX_NO_BUTTONS, nullptr, 0,
                                 nullptr, 0, &Choice, nullptr),
            EFI_SUCCESS);
  // There is no button to report, so the caller's 0x42 stays as it was. The empty queue shows that
  // the closing key was read and is not left for whatever reads the keyboard next.
  EXPECT_EQ(Choice, 0x42);
  EXPECT_EQ(Keys().QueuedKeys(), 0u);
}

TEST_F(PopupsTest, ExBoxCustomButtonsAndExitKeys) {
  UINT16 Ids[3] = {STRING_ID_BUTTON_YES, STRING_ID_BUTTON_NO, STRING_ID_BUTTON_CANCEL};
  SnapshotFirstAction(&gMessageBoxMethods.Control.Base.HandleAction);
  // Two presses of one key between polls count as one (auto-repeat): the script spaces them.
  Keys().PlayScript(host::consoles::ParseKeyScript("Right,wait:200,Right,wait:200,Enter"));
  UINT8 Choice = 0;
  ASSERT_EQ(ShowTextMessageBoxEx(u"Three ways", u"Pick one of the three.", u"bottom line", 6, MESSAGE_BOX_CUSTOM, Ids,
                                 3, nullptr, 0, &Choice, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Choice, 2);
  ExpectSnapshotGolden("message_box_ex_custom");

  // An exit key ends the box and is reported; other keys do not.
  MESSAGE_BOX_KEY Exits[1] = {{SCAN_F10, 0, 0}};
  MESSAGE_BOX_KEY Pressed = {};
  // A box without buttons closes on any key, but a list of exit keys changes that: the x is read
  // and dropped, and only F10 ends the box. The key is returned through Pressed while Choice keeps
  // its 0x42.
  Press(u'x');
  Press(0, SCAN_F10);
  Choice = 0x42;
  ASSERT_EQ(ShowTextMessageBoxEx(u"Keys", u"F10 leaves.", nullptr, 0x1000 | 4, MESSAGE_BOX_NO_BUTTONS, nullptr, 0,
                                 Exits, 1, &Choice, &Pressed),
            EFI_SUCCESS);
  EXPECT_EQ(Pressed.ScanCode, SCAN_F10);
  EXPECT_EQ(Choice, 0x42);
}

TEST_F(PopupsTest, ProgressBoxBarCellsPercentAndItsOwnBottomText) {
  // A text long enough to make the box 45 columns wide.
  std::u16string bottom = u"please wait while the firmware is written";
  VOID *Box = nullptr;
  ASSERT_EQ(ShowTextProgressBox(PROGRESS_BOX_OPEN, u"Flash", u"Writing the new firmware image to the flash part", bottom.c_str(), 0, &Box, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(Box, nullptr);
  auto *Progress = static_cast<MESSAGE_BOX_OBJECT *>(Box);
  EXPECT_EQ(Progress->Popup.Control.Width, 45);
  // Overwrites the caller's text in place after the box was opened. If the box had kept the
  // pointer, the next update would draw the # characters, which the search for "###" below would
  // find.
  bottom.assign(bottom.size(), u'#');  // The box holds its own copy.
  MESSAGE_BOX_KEY Key = {};
  auto Cells = [&] {
    // The bar is on the second row from the bottom of the box, just above the lower border. It is
    // computed from the object on each call, so it follows the box if an update changes its place
    // or height.
    uint32_t row = Progress->Popup.Control.Row + Progress->Popup.Control.Height - 2;
    std::u16string text = mConsole->RowText16(row);
    return std::count(text.begin(), text.end(), u'\x2588');
  };
  ASSERT_EQ(ShowTextProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 99, &Box, &Key), EFI_SUCCESS);
  // The bar is not a plain share of the width. 100 percent fills the 43 columns between the
  // borders of a 45-column box, but 99 percent gives 33 cells, where a proportional bar would have
  // 42.
  EXPECT_EQ(Cells(), 33);
  std::string grid = Grid(false);
  EXPECT_NE(grid.find("99%"), std::string::npos);
  EXPECT_EQ(grid.find("###"), std::string::npos);
  EXPECT_NE(grid.find("please wait"), std::string::npos);
  ExpectGolden("progress_box_99");
  Press(u'p');
  // Null texts leave the old ones in place, so only the message changes here. An update does not
  // wait for input, but it hands a key that is already queued back to the caller.
  ASSERT_EQ(ShowTextProgressBox(PROGRESS_BOX_UPDATE, nullptr, u"Verifying", nullptr, 100, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(Cells(), 43);
  EXPECT_EQ(Key.UnicodeChar, u'p');
  EXPECT_NE(Grid(false).find("Verifying"), std::string::npos);
  // Updates write one string, whatever their number.
  EFI_STRING_ID Probe1 = AddString(u"probe");
  // The update between the two probes uses no new string id; otherwise the second probe would not
  // follow the first directly.
  ASSERT_EQ(ShowTextProgressBox(PROGRESS_BOX_UPDATE, nullptr, u"Again", nullptr, 100, &Box, &Key), EFI_SUCCESS);
  EXPECT_EQ(AddString(u"probe"), Probe1 + 1);
  // An update needs a place that holds the box and is refused without one. Closing sets the
  // caller's pointer to null, and an operation that is not known, such as 9, still reports
  // success.
  EXPECT_EQ(ShowTextProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 1, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowTextProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &Box, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Box, nullptr);
  EXPECT_EQ(ShowTextProgressBox(9, nullptr, nullptr, nullptr, 0, &Box, nullptr), EFI_SUCCESS);
}

TEST_F(PopupsTest, InfoBoxStaysWithoutTimeoutAndClosesByItsTimer) {
  // Unlike a message box this call returns while the box is still on the screen, so the box is
  // kept in gInfoBox. A timeout of 0 means that no timer closes it.
  ASSERT_EQ(ShowTextInfoBox(u"Info", u"Stays up", 0, nullptr), EFI_SUCCESS);
  EXPECT_NE(gInfoBox, nullptr);
  EXPECT_NE(Grid(false).find("Stays up"), std::string::npos);
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(ShowTextInfoBox(u"Info", u"Goes away", 2, &Event), EFI_SUCCESS);
  ASSERT_NE(gInfoBox, nullptr);
  // The timeout is in seconds and the clock in nanoseconds. After 1.9 s the box is still there;
  // the next 0.2 s pass the 2 s mark, and the timer closes the box and clears gInfoBox without any
  // further call.
  host::AdvanceClock(1'900'000'000);
  EXPECT_NE(gInfoBox, nullptr);
  host::AdvanceClock(200'000'000);
  EXPECT_EQ(gInfoBox, nullptr);
  gMessageBoxMethods.Control.Base.Create = FailingCreate;
  EXPECT_EQ(ShowTextInfoBox(u"Info", u"No memory", 0, nullptr), EFI_OUT_OF_RESOURCES);
}

//
// The post menu.
//

class PostMenuTest : public PopupsTest {
 protected:
  // The base class has to run first because Item adds strings, which needs the package it
  // registers. The counter is static and would otherwise carry over from the test before.
  void SetUp() override {
    PopupsTest::SetUp();
    sCalls = 0;
  }
  // A null text gives string id 0, which the menu shows as a separator that cannot be selected.
  // Adding strings needs a completed SetUp, so items are built inside the tests.
  POST_MENU_ITEM Item(const char16_t *text, UINT8 attribute = 0, UINT16 scan = 0, CHAR16 character = 0) {
    POST_MENU_ITEM item = {};
    item.ItemStringId = text != nullptr ? AddString(text) : 0;
    item.Attribute = attribute;
    item.HotKeyScanCode = scan;
    item.HotKeyUnicodeChar = character;
    return item;
  }
  // Leaves Index alone and only counts. An item that has a callback does not end the menu when it
  // is chosen, so tests need a further key to get out.
  static EFI_STATUS EFIAPI CountingCallback(UINT64 Context, VOID *Popup, UINT16 *Index) {
    sCalls++;
    return EFI_SUCCESS;
  }
  static inline int sCalls = 0;
};

TEST_F(PostMenuTest, DownSkipsSeparatorsAndGrayedItemsAndAnItemWithoutCallbackEndsTheMenu) {
  POST_MENU_ITEM Items[] = {Item(u"UEFI: USB Stick"), Item(nullptr), Item(u"Network boot", POST_MENU_ITEM_GRAYED),
                            Item(u"SATA: Disk 0"), Item(u"Enter Setup")};
  SnapshotFirstAction(&gListPopupMethods.Control.Base.HandleAction);
  // One press goes from item 0 to item 3, past the separator at 1 and the grayed item at 2. The
  // selection is the index in the caller's array; counted over selectable items only it would be
  // 1.
  Press(0, SCAN_DOWN);
  Press(u'\r');
  UINT16 Selection = 0;
  EFI_STRING_ID Title = AddString(u"Please select boot device:");
  EFI_STRING_ID Legend = AddString(u"\x2191 and \x2193 to move selection\r\nENTER to select boot device");
  ASSERT_EQ(ShowTextPostMenu(nullptr, Title, Legend, Items, 5, &Selection), EFI_SUCCESS);
  EXPECT_EQ(Selection, 3);
  ExpectSnapshotGolden("post_menu");
  // The screen under the menu is back.
  EXPECT_EQ(Grid(false).find("USB Stick"), std::string::npos);
}

TEST_F(PostMenuTest, UpOnTheFirstEntryWrapsToTheLastAndCallbacksKeepTheMenuOpen) {
  POST_MENU_ITEM Items[] = {Item(u"First"), Item(u"Second"), Item(u"Third")};
  Items[2].Callback = CountingCallback;
  Press(0, SCAN_UP);
  Press(u'\r');       // The callback runs; the menu stays.
  Press(0, SCAN_ESC);
  UINT16 Selection = 0;
  // Esc ends the menu with EFI_ABORTED, yet Selection is still written: it holds 2, the entry that
  // was current after Up wrapped from the first one. An id of 0 is accepted for the title and for
  // the legend.
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Items, 3, &Selection), EFI_ABORTED);
  EXPECT_EQ(sCalls, 1);
  EXPECT_EQ(Selection, 2);
}

TEST_F(PostMenuTest, AnExitItemReplacesEscAndItsHotKeyAborts) {
  POST_MENU_ITEM Items[] = {Item(u"Only entry"), Item(u"exit", POST_MENU_ITEM_HIDDEN_EXIT, SCAN_F8)};
  Press(0, SCAN_ESC);  // Ignored: an exit item exists.
  Press(0, SCAN_F8);
  UINT16 Selection = 0;
  // Both keys are read: Esc is dropped and F8 ends the menu. The selection is the index of the
  // exit item, even though that item is not shown.
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Items, 2, &Selection), EFI_ABORTED);
  EXPECT_EQ(Selection, 1);
  EXPECT_EQ(Keys().QueuedKeys(), 0u);
}

TEST_F(PostMenuTest, AMenuWithoutSelectableEntriesReturnsAtOnce) {
  POST_MENU_ITEM Hidden[] = {Item(u"a", POST_MENU_ITEM_HIDDEN), Item(u"b", POST_MENU_ITEM_HIDDEN)};
  UINT16 Selection = 0;
  // No key is queued here, so the menu has to give up on its own. Having nothing to select is
  // EFI_UNSUPPORTED, while a null item array or a null selection is a parameter error.
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Hidden, 2, &Selection), EFI_UNSUPPORTED);
  POST_MENU_ITEM Grayed[] = {Item(u"a", POST_MENU_ITEM_GRAYED), Item(nullptr)};
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Grayed, 2, &Selection), EFI_UNSUPPORTED);
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, nullptr, 2, &Selection), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Hidden, 2, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PostMenuTest, AHiddenItemIsChosenByItsHotKey) {
  POST_MENU_ITEM Items[] = {Item(u"Shown"), Item(u"hidden", POST_MENU_ITEM_HIDDEN, 0, u'h')};
  Press(u'h');
  UINT16 Selection = 0;
  // A hidden item is out of reach for the arrow keys but still answers to its hot key, and it
  // counts as a normal choice: EFI_SUCCESS, not the EFI_ABORTED of a hidden exit item.
  EXPECT_EQ(ShowTextPostMenu(nullptr, 0, 0, Items, 2, &Selection), EFI_SUCCESS);
  EXPECT_EQ(Selection, 1);
}

TEST_F(PostMenuTest, AListOfThirtyOptionsGetsAScrollBar) {
  std::vector<POST_MENU_ITEM> Items;
  for (int index = 0; index < 30; index++) {
    std::u16string text = u"Option ";
    // Gives each option its own text: 0 to 25 become A0 to Z0 and 26 to 29 become A1 to D1.
    text += static_cast<char16_t>(u'A' + index % 26);
    text += static_cast<char16_t>(u'0' + index / 26);
    Items.push_back(Item(text.c_str()));
  }
  // The snapshot is taken before the first key is handled, so the golden grid shows the list at
  // its beginning, although the test ends on the last entry.
  SnapshotFirstAction(&gListPopupMethods.Control.Base.HandleAction);
  Press(0, SCAN_UP);  // Wraps to the last entry.
  Press(u'\r');
  UINT16 Selection = 0;
  ASSERT_EQ(ShowTextPostMenu(nullptr, 0, 0, Items.data(), 30, &Selection), EFI_SUCCESS);
  EXPECT_EQ(Selection, 29);
  ExpectSnapshotGolden("post_menu_scroll_bar");
  EXPECT_NE(sSnapshot.find("▲"), std::string::npos);
  EXPECT_NE(sSnapshot.find("▼"), std::string::npos);
}

TEST_F(PostMenuTest, OptionModeListsTheQuestionsOptionsAndWraps) {
  EFI_STRING_ID Prompt = AddString(u"Boot mode");
  EFI_STRING_ID Options[3] = {AddString(u"Legacy"), AddString(u"UEFI only"), AddString(u"Both")};
  // ONE_OF (scope) with three options, a fourth one that a SUPPRESS_IF TRUE hides, and the END.
  std::vector<UINT8> Ifr = {EFI_IFR_ONE_OF_OP, 0x80 | 6, static_cast<UINT8>(Prompt), static_cast<UINT8>(Prompt >> 8),
                            0, 0};
  // Each option takes 6 bytes and has no scope bit. Only the ONE_OF before them has it, as 0x80
  // above the length in the second byte, which is what makes the options belong to that question.
  for (EFI_STRING_ID Id : Options) {
    Ifr.insert(Ifr.end(), {EFI_IFR_ONE_OF_OPTION_OP, 6, static_cast<UINT8>(Id), static_cast<UINT8>(Id >> 8), 0, 0});
  }
  // The first END closes the SUPPRESS_IF and the second the ONE_OF; with one of them left out, the
  // scopes would not balance. The suppressed option must not be counted, so the list has 3 items
  // and not 4.
  Ifr.insert(Ifr.end(), {EFI_IFR_SUPPRESS_IF_OP, 0x80 | 2, EFI_IFR_TRUE_OP, 2, EFI_IFR_ONE_OF_OPTION_OP, 6, 1, 0, 0, 0,
                         EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2});
  CONTROL_INFO Info = {};
  Info.HiiHandle = ~static_cast<UINT64>(0);
  Info.ControlFlags = CONTROL_FLAG_USABLE;
  Info.Opcode = Ifr.data();
  VOID *Popup = nullptr;
  ASSERT_EQ(gListPopupMethods.Control.Base.Create(&Popup), EFI_SUCCESS);
  CONTROL_METHODS *Methods = ControlMethodsOf(Popup);
  ASSERT_EQ(Methods->Base.Initialize(Popup, &Info), EFI_SUCCESS);
  auto *List = static_cast<LIST_POPUP_OBJECT *>(Popup);
  EXPECT_EQ(List->ItemCount, 3);
  // Three rows for the options and two more for the frame.
  EXPECT_EQ(List->Popup.Control.Height, 5);
  ASSERT_EQ(Methods->Base.Draw(Popup), EFI_SUCCESS);
  FlushAll();
  std::string grid = Grid(false);
  EXPECT_NE(grid.find("Boot mode"), std::string::npos);
  EXPECT_NE(grid.find("UEFI only"), std::string::npos);
  ACTION_OBJECT Action = {};
  Action.Kind = ACTION_KIND_KEY;
  ActionKey(&Action)->ScanCode = SCAN_UP;
  // The action goes straight to the popup, without the keyboard or a loop around it, so its
  // position can be checked after each step.
  Methods->Base.HandleAction(Popup, &Action);
  EXPECT_EQ(List->Current, 2);  // Up on the first wraps to the last.
  ActionKey(&Action)->ScanCode = SCAN_DOWN;
  Methods->Base.HandleAction(Popup, &Action);
  EXPECT_EQ(List->Current, 0);  // Down on the last wraps to the first.
  ActionKey(&Action)->ScanCode = SCAN_PAGE_DOWN;
  Methods->Base.HandleAction(Popup, &Action);
  // Page down stops on the last entry, going from 0 to 2, while single steps wrap at both ends.
  EXPECT_EQ(List->Current, 2);
  Action.Kind = ACTION_KIND_TIMER;
  EXPECT_EQ(Methods->Base.HandleAction(Popup, &Action), EFI_UNSUPPORTED);
  Methods->Base.Destroy(Popup, TRUE);
  EXPECT_EQ(Grid(false).find("UEFI only"), std::string::npos);  // The screen under it is back.
}

// Context is used as the index into the array, so an item with this callback has to carry its own
// position in Context.
EFI_STATUS EFIAPI GrayItself(UINT64 Context, VOID *Popup, UINT16 *Index) {
  // The caller's callback changes the caller's array: its own item becomes grayed.
  gPostMenuItems[Context].Attribute = POST_MENU_ITEM_GRAYED;
  return EFI_SUCCESS;
}

TEST_F(PostMenuTest, ACallbackThatChangesTheItemsRebuildsTheListAndMovesOffAGrayedItem) {
  POST_MENU_ITEM Items[] = {Item(u"Changes itself"), Item(u"Next"), Item(u"Last")};
  Items[0].Callback = GrayItself;
  Items[0].Context = 0;
  // After the callback the list has to move from 0 to 1 by itself, and Down then leads to 2. Had
  // the mark stayed on the grayed item 0, Down would have stopped at 1 and the selection would be
  // 1.
  Press(u'\r');            // Item 0's callback grays it: the list is rebuilt and moves on.
  Press(0, SCAN_DOWN);
  Press(u'\r');            // Item 2 has no callback: the menu ends on it.
  UINT16 Selection = 0;
  ASSERT_EQ(ShowTextPostMenu(nullptr, 0, 0, Items, 3, &Selection), EFI_SUCCESS);
  EXPECT_EQ(Selection, 2);
  EXPECT_EQ(Items[0].Attribute, POST_MENU_ITEM_GRAYED);
}

//
// The edit box and the text-entry box.
//

class EditBoxTest : public PopupsTest {
 protected:
  // An edit box over a STRING opcode of the given maximum, its title the prompt.
  VOID *MakeBox(UINT8 maximum, const char16_t *prompt, bool masked, const char16_t *text) {
    // The bytes follow EFI_IFR_STRING: length at 1, prompt id at 2 and 3, variable offset at 10,
    // maximum size at 14. The buffer belongs to the fixture, so it outlives this function, but a
    // second call overwrites it. Destroy the first box before making another.
    mOpcode[0] = EFI_IFR_STRING_OP;
    mOpcode[1] = 16;
    EFI_STRING_ID id = AddString(prompt);
    mOpcode[2] = static_cast<UINT8>(id);
    mOpcode[3] = static_cast<UINT8>(id >> 8);
    mOpcode[10] = 6;  // The value's offset in the variable.
    mOpcode[14] = maximum;
    CONTROL_INFO info = {};
    info.HiiHandle = ~static_cast<UINT64>(0);
    info.ControlFlags = CONTROL_FLAG_USABLE;
    info.VariableIndex = 9;
    info.Opcode = mOpcode;
    VOID *box = nullptr;
    EXPECT_EQ(gEditBoxMethods.Control.Base.Create(&box), EFI_SUCCESS);
    // The mask and the text are set before Initialize, which is where the box learns its maximum
    // from the opcode. A text that is too long is therefore accepted first and has to be cut
    // later.
    gEditBoxMethods.SetMasked(box, masked ? TRUE : FALSE);
    EXPECT_EQ(gEditBoxMethods.SetText(box, text), EFI_SUCCESS);
    EXPECT_EQ(ControlMethodsOf(box)->Base.Initialize(box, &info), EFI_SUCCESS);
    ControlMethodsOf(box)->Base.SetCallback(box, this, OnCommit, &mRecord);
    return box;
  }
  // Hands a key directly to the box and returns its answer, with no keyboard queue involved. The
  // console does not have to be polled, and the box can be inspected between two keys.
  EFI_STATUS Key(VOID *box, char16_t character, uint16_t scan = 0) {
    ACTION_OBJECT action = {};
    action.Kind = ACTION_KIND_KEY;
    ActionKey(&action)->UnicodeChar = character;
    ActionKey(&action)->ScanCode = scan;
    return ControlMethodsOf(box)->Base.HandleAction(box, &action);
  }
  static VOID EFIAPI OnCommit(VOID *Context, VOID *Object, VOID *Record) {
    auto *self = static_cast<EditBoxTest *>(Context);
    // A null record stands for a cancel; otherwise Data is read as a null-terminated text. It is
    // copied, so the list does not depend on the box's buffer after the callback returns.
    self->mCommits.push_back(Record == nullptr ? u"<cancel>"
                                               : std::u16string(static_cast<const char16_t *>(
                                                     static_cast<CONTROL_CALLBACK_RECORD *>(Record)->Data)));
  }
  static std::u16string TextOf(VOID *box) { return std::u16string(static_cast<EDIT_BOX_OBJECT *>(box)->Text); }

  UINT8 mOpcode[16] = {};
  // The box fills in the target, offset and size when it commits, so a test can read them here
  // after an Enter.
  CONTROL_CALLBACK_RECORD mRecord = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};
  std::vector<std::u16string> mCommits;
};

TEST_F(EditBoxTest, GeometryMaximumAndCommit) {
  VOID *box = MakeBox(20, u"Name", false, u"");
  // The 20 characters of the maximum and 4 more columns.
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(box)->Width, 24);
  Type(u"");
  for (int index = 0; index < 20; index++) {
    Key(box, static_cast<char16_t>(u'a' + index));
  }
  EXPECT_EQ(TextOf(box).size(), 20u);
  EXPECT_EQ(Key(box, u'z'), EFI_SUCCESS);  // The 21st character is refused.
  EXPECT_EQ(TextOf(box), u"abcdefghijklmnopqrst");
  Key(box, u'\r');
  ASSERT_EQ(mCommits.size(), 1u);
  EXPECT_EQ(mCommits[0], u"abcdefghijklmnopqrst");
  // Target comes from VariableIndex and Offset from byte 10 of the opcode. Size is in bytes and
  // leaves out the terminating null: 20 characters of 2 bytes are 40.
  EXPECT_EQ(mRecord.Target, 9u);
  EXPECT_EQ(mRecord.Offset, 6u);
  EXPECT_EQ(mRecord.Size, 40u);
  ControlMethodsOf(box)->Base.Draw(box);
  FlushAll();
  ExpectGolden("edit_box", true);
  ControlMethodsOf(box)->Base.Destroy(box, TRUE);
  // The screen under the box is back.
  EXPECT_EQ(Grid(false).find("abcdef"), std::string::npos);
}

TEST_F(EditBoxTest, ATextLongerThanTheMaximumIsCut) {
  VOID *box = MakeBox(5, u"Short", false, u"far too long");
  // This text was set before the box knew its maximum of 5 and was cut by the time Initialize
  // returned. The second text goes to an initialized box and is cut by SetText itself, which still
  // reports success.
  EXPECT_EQ(TextOf(box), u"far t");
  EXPECT_EQ(gEditBoxMethods.SetText(box, u"abcdefgh"), EFI_SUCCESS);
  EXPECT_EQ(TextOf(box), u"abcde");
  ControlMethodsOf(box)->Base.Destroy(box, TRUE);
}

TEST_F(EditBoxTest, EscRestoresTheTextAndReportsACancel) {
  VOID *box = MakeBox(10, u"Label", false, u"keep");
  Key(box, u'x');
  Key(box, u'y');
  Key(box, 0x08);  // Backspace.
  EXPECT_EQ(TextOf(box), u"keepx");
  // Esc goes back to the text from before the first change, not just one step: "keep" became
  // "keepxy", then "keepx", and is "keep" again. The callback runs for a cancel too, with a null
  // record.
  Key(box, 0, SCAN_ESC);
  EXPECT_EQ(TextOf(box), u"keep");
  ASSERT_EQ(mCommits.size(), 1u);
  EXPECT_EQ(mCommits[0], u"<cancel>");
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(box)->Editing, 0);
  ControlMethodsOf(box)->Base.Destroy(box, TRUE);
}

TEST_F(EditBoxTest, AMaskedBoxRefusesNonAsciiAndShowsTheMask) {
  VOID *masked = MakeBox(8, u"Password", true, u"");
  // The refused character leaves no trace in the text, so the a that follows is its first
  // character. The plain box at the end takes the same character, which ties the refusal to the
  // mask.
  Key(masked, u'\u00E9');
  Key(masked, u'a');
  EXPECT_EQ(TextOf(masked), u"a");
  ControlMethodsOf(masked)->Base.Draw(masked);
  FlushAll();
  EXPECT_NE(Grid(false).find("*"), std::string::npos);
  EXPECT_EQ(Grid(false).find(" a"), std::string::npos);
  ControlMethodsOf(masked)->Base.Destroy(masked, TRUE);
  VOID *plain = MakeBox(8, u"Plain", false, u"");
  Key(plain, u'\u00E9');
  EXPECT_EQ(TextOf(plain), u"\u00E9");
  ControlMethodsOf(plain)->Base.Destroy(plain, TRUE);
}

// The text buffers of a box are read as they are handed back to the pool, before the tracking
// pool poisons them: a buffer that still holds any character of its text was not wiped.
class WipeCheck {
 public:
  // Reads the buffer pointers and the maximum now, so create it only after the last key and just
  // before Destroy. sSelf is set before the slot is patched because Spy uses it at once. Only one
  // check can exist at a time.
  explicit WipeCheck(VOID *box) {
    auto *edit = static_cast<EDIT_BOX_OBJECT *>(box);
    mWatched = {edit->Text, edit->SavedText};
    // Covers the whole buffer with its terminating null, 17 characters for a maximum of 16, so
    // characters left behind a shortened text are found as well.
    mChars = static_cast<size_t>(edit->Maximum) + 1;
    sSelf = this;
    mOriginal = gBS->FreePool;
    gBS->FreePool = Spy;
  }
  ~WipeCheck() {
    gBS->FreePool = mOriginal;
    sSelf = nullptr;
  }
  size_t seen() const { return mSeen; }
  size_t unwiped() const { return mUnwiped; }

 private:
  // Runs for each FreePool call while the check exists and looks only at the two watched buffers.
  // The content has to be read before the call is passed on, since afterwards the memory no longer
  // belongs to the box.
  static EFI_STATUS EFIAPI Spy(VOID *Buffer) {
    for (VOID *watched : sSelf->mWatched) {
      if (Buffer != nullptr && Buffer == watched) {
        sSelf->mSeen++;
        const auto *text = static_cast<const CHAR16 *>(Buffer);
        if (std::any_of(text, text + sSelf->mChars, [](CHAR16 c) { return c != 0; })) {
          sSelf->mUnwiped++;
        }
      }
    }
    return sSelf->mOriginal(Buffer);
  }
  static inline WipeCheck *sSelf = nullptr;
  std::vector<VOID *> mWatched;
  size_t mChars = 0;
  EFI_FREE_POOL mOriginal;
  size_t mSeen = 0;
  size_t mUnwiped = 0;
};

TEST_F(EditBoxTest, AMaskedTextAndItsSavedCopyAreWipedBeforeTheyAreFreed) {
  VOID *box = MakeBox(16, u"Password", true, u"");
  // Type, commit, change again (the saved copy holds the secret), cancel, destroy.
  for (char16_t c : std::u16string(u"Tr0ub4dor")) {
    Key(box, c);
  }
  Key(box, u'\r');
  // The first key after the commit starts a new change, which puts the password into the saved
  // copy. Without this step the saved buffer would be empty and would pass the check unwiped.
  for (char16_t c : std::u16string(u"!?")) {
    Key(box, c);
  }
  Key(box, 0, SCAN_ESC);
  ASSERT_EQ(TextOf(box), u"Tr0ub4dor");
  {
    // The inner scope ends this check before the plain box is made, which puts FreePool back. The
    // second check can then save the real function as its original.
    WipeCheck check(box);
    ControlMethodsOf(box)->Base.Destroy(box, TRUE);
    EXPECT_EQ(check.seen(), 2u);
    EXPECT_EQ(check.unwiped(), 0u);
  }
  // The same check on a box that is not masked finds its text: the check can fail.
  VOID *plain = MakeBox(16, u"Plain", false, u"");
  for (char16_t c : std::u16string(u"Tr0ub4dor")) {
    Key(plain, c);
  }
  WipeCheck check(plain);
  ControlMethodsOf(plain)->Base.Destroy(plain, TRUE);
  EXPECT_EQ(check.seen(), 2u);
  EXPECT_EQ(check.unwiped(), 1u);  // The text; the saved copy of a first change is still empty.
}

class TextEntryTest : public EditBoxTest {};

TEST_F(TextEntryTest, ClassesFieldsAndEnterOnTheLastFieldAcceptsAll) {
  // Each buffer has one character more than its field's maximum, for the terminating null: 9 for
  // 8, 13 for 12 and 7 for 6.
  CHAR16 Number[9] = u"";
  CHAR16 Name[13] = u"old";
  CHAR16 Secret[7] = u"";
  TEXT_ENTRY_ITEM Items[3] = {{AddString(u"Number"), 8, TEXT_ENTRY_CLASS_DIGITS, 0, {}, Number},
                              {AddString(u"Name"), 12, TEXT_ENTRY_CLASS_LETTERS, 0, {}, Name},
                              {AddString(u"PIN"), 6, 0, 1, {}, Secret}};
  SnapshotFirstAction(&gEditBoxMethods.Control.Base.HandleAction);
  Type(u"1x2");        // The letter is refused by class 1.
  Press(u'\r');        // To the next field.
  Type(u"Ab3c");       // The digit is refused by class 2.
  // Down leaves a field just as Enter does and keeps what was typed in it. Typing adds to the end
  // of the text already there, so "old" becomes "oldAbc".
  Press(0, SCAN_DOWN);
  // Class 0 sets no limit on the kind of character, so both the digit and the letter are kept.
  Type(u"9z");
  Press(u'\r');        // Enter on the last field accepts every field.
  ASSERT_EQ(ShowTextEntryBox(gHiiHandle, AddString(u"Network address"), Items, 3, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Number), u"12");
  EXPECT_EQ(std::u16string(Name), u"oldAbc");
  EXPECT_EQ(std::u16string(Secret), u"9z");
  ExpectSnapshotGolden("text_entry");
  // The class's own Draw slot is back.
  EXPECT_EQ(gEditBoxMethods.Control.Base.Draw, EditBoxDraw);
}

TEST_F(TextEntryTest, EscCancelsAndLeavesTheTexts) {
  CHAR16 Text[5] = u"ab";
  TEXT_ENTRY_ITEM Items[1] = {{AddString(u"Field"), 4, 0, 0, {}, Text}};
  Type(u"cd");
  Press(0, SCAN_ESC);
  // The typed characters stay in the box's own copy. The caller's buffer is written only when the
  // entry is accepted, so it still reads "ab" and not "abcd".
  EXPECT_EQ(ShowTextEntryBox(gHiiHandle, 0xFFFF, Items, 1, nullptr), EFI_ABORTED);
  EXPECT_EQ(std::u16string(Text), u"ab");
}

TEST_F(TextEntryTest, RefusedBoxes) {
  CHAR16 Text[5] = u"";
  TEXT_ENTRY_ITEM Items[1] = {{AddString(u"Field"), 4, 0, 0, {}, Text}};
  EXPECT_EQ(ShowTextEntryBox(nullptr, 0xFFFF, Items, 1, nullptr), EFI_INVALID_PARAMETER);
  TEXT_ENTRY_ITEM NoBuffer[1] = {{AddString(u"Field"), 4, 0, 0, {}, nullptr}};
  EXPECT_EQ(ShowTextEntryBox(gHiiHandle, 0xFFFF, NoBuffer, 1, nullptr), EFI_INVALID_PARAMETER);
  CHAR16 Wide[200] = u"";
  // A field of 120 characters cannot fit on the 100-column screen. The buffer is large enough for
  // it, so the width is the only reason for the refusal.
  TEXT_ENTRY_ITEM TooWide[1] = {{AddString(u"Field"), 120, 0, 0, {}, Wide}};
  EXPECT_EQ(ShowTextEntryBox(gHiiHandle, 0xFFFF, TooWide, 1, nullptr), EFI_UNSUPPORTED);
  // A caller above TPL_APPLICATION cannot be lowered to wait for keys.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(ShowTextEntryBox(gHiiHandle, 0xFFFF, Items, 1, nullptr), EFI_UNSUPPORTED);
  // The level has to be lowered again before the next case, or that call would end with
  // EFI_UNSUPPORTED and never reach the failing Create.
  gBS->RestoreTPL(Old);
  // No action object: an error, not an accepted entry.
  Press(u'\r');
  host::HostPool::Instance().FailAllocation(0);
  ACTION_CREATE Saved = gActionMethods.Create;
  // An Enter is already queued, so a box that ran in spite of the failure would accept its only
  // field and return success. The error status shows that it did not.
  gActionMethods.Create = FailingActionCreate;
  EXPECT_EQ(ShowTextEntryBox(gHiiHandle, 0xFFFF, Items, 1, nullptr), EFI_OUT_OF_RESOURCES);
  gActionMethods.Create = Saved;
}

}  // namespace
}  // namespace textmode
