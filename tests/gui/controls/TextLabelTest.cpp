// The text label and the value labels: bound to values and refreshed, sized to their text or a
// fixed height, coloured by state, clicks and keys turned into item events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/TextLabel.h"
#include "gui/controls/ValueText.h"
#include "platform/Library/PoolLib.h"
#include "tests/gui/controls/ControlsTestSupport.h"

using namespace ctltest;

namespace {

// Cuts each 16-bit unit down to its low byte, so the expected strings have to stay within ASCII.
// Length alone ends the loop, not a terminator, and a null Text or a Length of 0 gives an empty
// string.
std::string Narrow(const CHAR16 *Text, INT32 Length) {
  std::string Out;
  for (INT32 i = 0; Text != nullptr && i < Length; i++) Out.push_back(static_cast<char>(Text[i]));
  return Out;
}

// Reads the pointer and length held by the text object, not the label's own TextCopy and
// TextLength, so a test can check both sides separately. Label->Text must not be null.
std::string Shown(CTextLabel *Label) { return Narrow(Label->Text->Text, Label->Text->TextLength); }

// A value buffer in pool memory, owned by the label once bound.
template <typename T>
VOID *PoolValue(T Value) {
  // Value is a by-value parameter, so its address is good only during the call; the copy is what
  // lives on. The buffer is exactly sizeof(T) bytes, so T has to match the kind the label is set
  // to: PoolValue<UINT8>(255) gives one byte, and reading it as a wider kind would run past its
  // end.
  return AllocateCopyPool(sizeof(T), &Value);
}

// The terminator is copied too: "Fan" takes 4 units, 8 bytes. An empty string therefore still
// gives a real buffer, which binds differently from a null pointer.
VOID *PoolString(const char16_t *Text) {
  size_t Length = std::char_traits<char16_t>::length(Text);
  return AllocateCopyPool((Length + 1) * sizeof(CHAR16), Text);
}

struct CallbackCall {
  VOID *userData;
  INT32 code;
};
// Shared by the whole file because the callback is a plain function with no fixture to write to.
// SetUp empties it before each test, and the table loops empty it again before each row.
std::vector<CallbackCall> sCalls;

UINTN RecordCallback(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  sCalls.push_back({UserData, Event[0]});
  return 0;
}

// A reference-counted target that records its activations.
class CountingTarget final : public CActivationTarget {
 public:
  // Only counts and never deletes at 0, so a target can live on the stack. The count starts at 1
  // for the test's own reference, and a label holding the target brings it to 2.
  VOID AddRef() override { count++; }
  VOID Release() override { count--; }
  VOID Activate(INT32 Index) override { indices.push_back(Index); }
  INT32 count = 1;
  std::vector<INT32> indices;
};

// Each test gets a fresh root window, released after the test body has ended. Labels built with
// Make belong to their window, so the tests use the returned pointers without releasing them.
class TextLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { sCalls.clear(); }
  Root root;
};

TEST_F(TextLabelTest, ConstructionDefaults) {
  auto *Label = Make<CTextLabel>(root.window);
  ASSERT_NE(Label->Text, nullptr);
  CWindow *TextWindow = Label->TextWindow();
  EXPECT_EQ(TextWindow->GetParent(), Label->InnerWindow);
  EXPECT_EQ(Label->GetContentWindow(), TextWindow);
  // The scaled size is cut to a whole number after the multiplication, not rounded.
  EXPECT_EQ(Label->Text->TextSize, static_cast<INT32>(20 * gLayoutScaleY));
  EXPECT_EQ(Label->Text->VerticalAlign, static_cast<UINT32>(TEXT_VALIGN_TOP));
  EXPECT_TRUE(TextWindow->GetFitHeight());
  EXPECT_EQ(TextWindow->GetWidth(), 300);
  EXPECT_EQ(TextWindow->GetColor(), 0xFF404040u);
  EXPECT_EQ(Label->FixedHeight, 0);

  auto *Value = Make<CValueLabel>(root.window, 250);
  CWindow *W = Value->GetWindow();
  EXPECT_EQ(W->GetWidth(), 250);
  EXPECT_EQ(W->GetHeight(), 0);
  EXPECT_EQ(Value->Text->MultiLine, 1);
  EXPECT_EQ(Value->Text->WordBreaking, 0);
  EXPECT_EQ(Value->Text->RightInset, 10);
  EXPECT_EQ(Value->TextWindow()->GetColor(), 0xFFFFFFFFu);
  EXPECT_FALSE(W->GetHasContent());
  EXPECT_TRUE(W->GetPointerTarget());
  EXPECT_TRUE(W->GetFocusable());

  auto *Factory = Make<CFactoryValueLabel>(root.window);
  EXPECT_EQ(Factory->GetWindow()->GetWidth(), 800);  // Its parent's width.
  EXPECT_NE(Factory->ActivationTarget, nullptr);
  EXPECT_EQ(Factory->ActivationIndex, 0);
}

// One label serves all the rows, so each bind after the first also replaces an earlier value and
// its text.
TEST_F(TextLabelTest, BoundValuesAreShownAndRefreshed) {
  struct Case {
    UINT32 kind;
    UINT8 format;
    // A function rather than a ready buffer: the label takes ownership of what it is bound to, so
    // each row allocates only when its turn comes.
    VOID *(*make)();
    const char *text;
  } cases[] = {
      {ItemValueUint8, ITEM_FORMAT_SIGNED, [] { return PoolValue<UINT8>(255); }, "255"},
      {ItemValueInt16, ITEM_FORMAT_SIGNED, [] { return PoolValue<INT16>(-300); }, "-300"},
      {ItemValueUint32, ITEM_FORMAT_HEX, [] { return PoolValue<UINT32>(0xBEEF); }, "BEEF"},
      {ItemValueString, 0, [] { return PoolString(u"Boot order"); }, "Boot order"},
      {ItemValueBoolean, 0, [] { return PoolValue<UINT8>(1); }, "1"},
  };
  auto *Label = Make<CTextLabel>(root.window);
  for (const Case &test : cases) {
    // Kind and format come before the bind, since the text is checked straight after it with no
    // further refresh.
    Label->SetValueKind(test.kind);
    Label->DisplayFormat = test.format;
    Label->BindItemValue(test.make());
    EXPECT_EQ(Narrow(Label->TextCopy, Label->TextLength), test.text);
    EXPECT_EQ(Shown(Label), test.text);
    // The same pointer, not merely equal characters: the text object borrows the label's copy and
    // must be given the new one whenever that copy is replaced.
    EXPECT_EQ(Label->Text->Text, Label->TextCopy);
  }
  // Binding nothing keeps the text shown.
  Label->BindItemValue(nullptr);
  EXPECT_EQ(Shown(Label), "1");
  // A kind without a text clears it; the text never names the freed copy.
  Label->SetValueKind(999);
  Label->BindItemValue(PoolValue<UINT32>(5));
  EXPECT_EQ(Label->TextCopy, nullptr);
  EXPECT_EQ(Label->Text->TextLength, 0);
}

TEST_F(TextLabelTest, EmptyTextShrinksAFittedLabel) {
  auto *Label = Make<CTextLabel>(root.window);
  AttributeList List;
  List.Add8(330, 1).Add8(331, 1);
  // The chain points into buffers owned by List, so List has to stay alive and must not be built
  // again while the label reads it.
  Label->ApplyItemAttributes(List.Build());
  Label->SetValueKind(ItemValueString);
  Label->BindItemValue(PoolString(u"Fan"));
  // Checked to be non-zero first, so the zeros below show a label that shrank and not one that
  // never grew.
  EXPECT_GT(Label->GetWindow()->GetHeight(), 0);
  EXPECT_GT(Label->GetWindow()->GetWidth(), 0);
  EXPECT_EQ(Label->GetWindow()->GetHeight(), Label->TextWindow()->GetHeight());
  Label->BindItemValue(PoolString(u""));
  EXPECT_EQ(Label->GetWindow()->GetHeight(), 0);
  EXPECT_EQ(Label->GetWindow()->GetWidth(), 0);
  EXPECT_EQ(Label->Text->TextLength, 0);
}

// Covers three outcomes with three labels: a fixed height larger than the text, a text larger than
// the fixed height, and a label whose height does not follow its text at all.
TEST_F(TextLabelTest, FixedHeightAgainstTheTextHeight) {
  auto *Label = Make<CTextLabel>(root.window);
  AttributeList List;
  List.Add8(330, 1).Add32(402, 40).Add32(310, 16);
  Label->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Label->Text->TextSize, 16);
  AttributeList Zero;
  Zero.Add8(330, 1).Add32(402, 40).Add32(310, 0);
  Label->ApplyItemAttributes(Zero.Build());
  EXPECT_EQ(Label->Text->TextSize, 16);  // A size of 0 is passed over.
  Label->SetValueKind(ItemValueString);
  Label->BindItemValue(PoolString(u"CPU"));
  INT32 TextHeight = Label->TextWindow()->GetHeight();
  // These bounds give the next check its meaning: with a text of 40 or more, the label's height
  // could no longer be told apart from one taken from the text.
  ASSERT_GT(TextHeight, 0);
  ASSERT_LT(TextHeight, 40);
  EXPECT_EQ(Label->GetWindow()->GetHeight(), 40);  // The fixed height is the larger.

  // A text taller than the fixed height: its height plus the insets (a value label's text fits
  // its height while the label itself does not).
  auto *Row = Make<CValueLabel>(root.window, 300);
  AttributeList Small;
  Small.Add32(402, 8).Add32(310, 16);
  Row->ApplyItemAttributes(Small.Build());
  // Set before the bind, which works out the height. The inset counts at both top and bottom, so 3
  // adds 6 to the text's height.
  Row->InnerInsetY = 3;
  Row->SetValueKind(ItemValueString);
  Row->BindItemValue(PoolString(u"CPU"));
  ASSERT_GT(Row->TextWindow()->GetHeight(), 8);
  EXPECT_EQ(Row->GetWindow()->GetHeight(), Row->TextWindow()->GetHeight() + 6);

  // Without FitHeight the label keeps its own height as the fixed one.
  auto *Plain = Make<CTextLabel>(root.window);
  AttributeList Sized;
  // The list has no 330 entry, so applying it turns off the height fitting that the constructor
  // had turned on. The label and its text window then both stay at 33, whatever the text needs.
  Sized.Add32(304, 33);
  Plain->ApplyItemAttributes(Sized.Build());
  EXPECT_EQ(Plain->FixedHeight, 33);
  EXPECT_FALSE(Plain->TextWindow()->GetFitHeight());
  Plain->SetValueKind(ItemValueString);
  Plain->BindItemValue(PoolString(u"Memory"));
  EXPECT_EQ(Plain->GetWindow()->GetHeight(), 33);
  EXPECT_EQ(Plain->TextWindow()->GetHeight(), 33);
}

TEST_F(TextLabelTest, AttributesOfTheLabel) {
  const EFI_GUID Font = {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}};
  auto *Label = Make<CTextLabel>(root.window);
  AttributeList List;
  List.Add8(312, TEXT_HALIGN_RIGHT).Add8(328, TEXT_VALIGN_BOTTOM).AddGuid(309, Font).Add32(306, 0xFF202020)
      .Add8(331, 1);
  Label->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Label->Text->HorizontalAlign, static_cast<UINT32>(TEXT_HALIGN_RIGHT));
  EXPECT_EQ(Label->Text->VerticalAlign, static_cast<UINT32>(TEXT_VALIGN_BOTTOM));
  ASSERT_NE(Label->Text->FontKey, nullptr);
  // The text points at the label's own copy of the GUID, not into the attribute buffers, so the
  // font key does not depend on List.
  EXPECT_EQ(Label->Text->FontKey, Label->FontGuid);
  EXPECT_EQ(Label->TextWindow()->GetBackgroundColor(), 0xFF202020u);
  EXPECT_TRUE(Label->TextWindow()->GetFitWidth());
  EXPECT_FALSE(Label->TextWindow()->GetFitHeight());

  // Applied again without a font: the text does not keep the freed GUID; without a background
  // attribute the label's own background is the normal one.
  AttributeList Again;
  // A list with no entries builds to null, so this single entry is what makes it a real list that
  // simply lacks a font and a background.
  Again.Add32(301, 4);
  Label->ApplyItemAttributes(Again.Build());
  EXPECT_EQ(Label->Text->FontKey, nullptr);
  auto *Other = Make<CTextLabel>(root.window);
  // Has to precede the attributes, because applying them is what takes the window's current
  // background as the normal colour.
  Other->GetWindow()->SetBackgroundColor(0xFF0A0B0C);
  Other->ApplyItemAttributes(Again.Build());
  EXPECT_EQ(Other->BackgroundColors[ITEM_VISUAL_NORMAL], 0xFF0A0B0Cu);
  EXPECT_EQ(Other->TextWindow()->GetBackgroundColor(), 0u);
}

TEST_F(TextLabelTest, StateColoursOfTextAndBackground) {
  auto *Label = Make<CTextLabel>(root.window);
  const UINT32 Text[5] = {0xFF000010, 0xFF000011, 0xFF000012, 0xFF000013, 0xFF000014};
  const UINT32 Back[5] = {0, 0xFF000021, 0xFF000022, 0xFF000023, 0};
  for (int i = 0; i < 5; i++) {
    Label->TextColors[i] = Text[i];
    Label->BackgroundColors[i] = Back[i];
  }
  struct Case {
    ITEM_STATE state;
    int hovered, focused;
    UINT32 text, background;
  } cases[] = {
      {ITEM_STATE_NORMAL, 0, 1, Text[ITEM_VISUAL_FOCUSED], Back[ITEM_VISUAL_FOCUSED]},
      {ITEM_STATE_NORMAL, 0, 0, Text[ITEM_VISUAL_NORMAL], 0},  // Normal background even when 0.
      {ITEM_STATE_NORMAL, 1, 0, Text[ITEM_VISUAL_HOVER], Back[ITEM_VISUAL_HOVER]},
      {ITEM_STATE_NORMAL, 1, 1, Text[ITEM_VISUAL_HOVER_FOCUSED], Back[ITEM_VISUAL_HOVER]},  // 0 keeps it.
      {ITEM_STATE_DISABLED, 1, 1, Text[ITEM_VISUAL_DISABLED], Back[ITEM_VISUAL_DISABLED]},
  };
  // The rows share one label and their order matters. The fourth row has a background of 0, which
  // keeps the current one, so it expects the hover background left by the third. The last row
  // shows that disabled wins over both hover and focus.
  for (const Case &test : cases) {
    Label->ItemState = test.state;
    Label->Hovered = test.hovered;
    Label->Focused = static_cast<UINT8>(test.focused);
    Label->UpdateStateVisuals();
    EXPECT_EQ(Label->TextWindow()->GetColor(), test.text);
    EXPECT_EQ(Label->GetWindow()->GetBackgroundColor(), test.background);
  }
  // A text colour of 0 keeps the current one.
  Label->TextColors[ITEM_VISUAL_FOCUSED] = 0;
  Label->ItemState = ITEM_STATE_NORMAL;
  Label->Hovered = 0;
  Label->Focused = 1;
  Label->UpdateStateVisuals();
  // The last table row left the disabled text colour in place, and the 0 for focused keeps it even
  // though the state is normal again.
  EXPECT_EQ(Label->TextWindow()->GetColor(), Text[ITEM_VISUAL_DISABLED]);
}

// The label sits in the recorder's window, so the events it passes to its container can be checked
// along with its colours.
TEST_F(TextLabelTest, HoverFocusAndStateRefreshTheLook) {
  auto *Container = Make<EventRecorder>(root.window);
  auto *Label = Make<CTextLabel>(Container->GetWindow());
  Label->TextColors[ITEM_VISUAL_HOVER] = 0xFF00AA00;
  Label->TextColors[ITEM_VISUAL_FOCUSED] = 0xFF0000AA;
  Label->GetWindow()->OnHover(0, 0, 0, nullptr);
  EXPECT_EQ(Label->TextWindow()->GetColor(), 0xFF00AA00u);
  Label->GetWindow()->OnLeave(0, 0, 0, nullptr);
  // Leaving brings back the constructor's colour. This relies on the normal slot not being 0,
  // which would have kept the hover colour.
  EXPECT_EQ(Label->TextWindow()->GetColor(), 0xFF404040u);
  Label->GetWindow()->OnFocusIn();
  EXPECT_EQ(Label->TextWindow()->GetColor(), 0xFF0000AAu);
  Label->GetWindow()->OnFocusOut();
  EXPECT_EQ(Label->TextWindow()->GetColor(), 0xFF404040u);
  EXPECT_EQ(Container->events, (std::vector<GUI_EVENT>{GUI_EVENT_HOVER, GUI_EVENT_LEAVE, GUI_EVENT_FOCUS_IN,
                                                       GUI_EVENT_FOCUS_OUT}));
  // Hover is ignored while disabled or hidden.
  Label->SetItemState(ITEM_STATE_DISABLED);
  Label->GetWindow()->OnHover(0, 0, 0, nullptr);
  EXPECT_EQ(Label->Hovered, 0);
  Label->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Label->GetWindow()->GetVisible());
  Label->SetItemState(ITEM_STATE_NORMAL);
  EXPECT_TRUE(Label->GetWindow()->GetVisible());
  EXPECT_TRUE(Label->GetWindow()->GetTabStop());
}

TEST_F(TextLabelTest, ClickSendsEvent32UnlessDisabledOrHidden) {
  // Only its address matters, as a recognisable user data pointer to find again in the callback.
  static UINT8 Item;
  struct Case {
    ITEM_STATE state;
    bool sends;
  } cases[] = {{ITEM_STATE_NORMAL, true}, {ITEM_STATE_DISABLED, false}, {ITEM_STATE_HIDDEN, false}};
  for (const Case &test : cases) {
    sCalls.clear();
    auto *Label = Make<CTextLabel>(root.window);
    Label->SetEventCallback(RecordCallback);
    Label->SetUserData(&Item);
    Label->SetItemState(test.state);
    Label->GetWindow()->OnClick(0, 0, 1, nullptr);
    ASSERT_EQ(sCalls.size(), test.sends ? 1u : 0u) << test.state;
    // Guards the reads of sCalls[0], which does not exist in the rows where nothing is sent.
    if (test.sends) {
      EXPECT_EQ(sCalls[0].code, ITEM_EVENT_CLICK);
      EXPECT_EQ(sCalls[0].userData, &Item);
    }
  }
}

TEST_F(TextLabelTest, ValueLabelActivatesItsTarget) {
  // Declared outside the block so that it outlives the label. The root window is released only
  // after this local is gone, so a label left under it would call Release on a dead target.
  CountingTarget Target;
  {
    // Built with PoolNew instead of Make, so the test keeps the creating reference and decides
    // when the label goes.
    auto *Label = PoolNew<CValueLabel>(root.window, 200);
    Label->SetValueSource(&Target, 4);
    EXPECT_EQ(Target.count, 2);
    Label->GetWindow()->OnClick(0, 0, 1, nullptr);
    EXPECT_EQ(Label->GetWindow()->OnKey(KEY_ACTION_ENTER), FALSE);  // Enter is the factory label's.
    // One entry proves two things: the click passed on the index 4 given with the source, and
    // Enter added nothing.
    EXPECT_EQ(Target.indices, std::vector<INT32>{4});
    // Its own focus-in tells no container.
    Label->GetWindow()->OnFocusIn();
    EXPECT_TRUE(Label->Focused);
    // The text window follows the parent's width once attributes are applied.
    AttributeList List;
    List.Add32(305, 0xFF101010);
    Label->ApplyItemAttributes(List.Build());
    EXPECT_EQ(Label->TextWindow()->GetWidth(), 800);
    EXPECT_TRUE(Label->TextWindow()->GetFitHeight());
    // Drops only the test's reference. The window still owns the label, which is why GetWindow can
    // be called on the next line; removing the window from the root then ends the label and its
    // hold on the target.
    Label->Release();
    root.window->RemoveChild(Label->GetWindow());
  }
  EXPECT_EQ(Target.count, 1);  // Released with the label.
}

// Firing needs both user data and a focusable label; the second and third rows each take one of
// them away.
TEST_F(TextLabelTest, FactoryValueLabelEnterAndTab) {
  static UINT8 Item;
  struct Case {
    bool userData;
    bool focusable;
    bool fires;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case &test : cases) {
    sCalls.clear();
    auto *Container = Make<EventRecorder>(root.window);
    auto *Label = Make<CFactoryValueLabel>(Container->GetWindow());
    Label->SetEventCallback(RecordCallback);
    Label->SetUserData(test.userData ? &Item : nullptr);
    Label->SetFocusable(test.focusable);
    // Enter is reported as handled in every row, even where no event is sent.
    EXPECT_TRUE(Label->GetWindow()->OnKey(KEY_ACTION_ENTER));
    ASSERT_EQ(sCalls.size(), test.fires ? 1u : 0u);
    if (test.fires) {
      EXPECT_EQ(sCalls[0].code, ITEM_EVENT_ACTIVATE);
    }
    // Tab is left to the enclosing windows; the other navigation keys are the base's.
    EXPECT_FALSE(Label->GetWindow()->OnKey(KEY_ACTION_TAB));
    // Checked before the down key is sent, so it shows that neither Enter nor Tab reached the
    // container.
    EXPECT_TRUE(Container->events.empty());
    EXPECT_TRUE(Label->GetWindow()->OnKey(KEY_ACTION_DOWN));
    EXPECT_EQ(Container->events, std::vector<GUI_EVENT>{GUI_EVENT_DOWN});
    // A click activates as Enter does.
    sCalls.clear();
    Label->GetWindow()->OnClick(0, 0, 1, nullptr);
    EXPECT_EQ(sCalls.size(), test.fires ? 1u : 0u);
    // Its focus-in is told to the container.
    Container->events.clear();
    Label->GetWindow()->OnFocusIn();
    EXPECT_EQ(Container->events, std::vector<GUI_EVENT>{GUI_EVENT_FOCUS_IN});
  }
}

}  // namespace
