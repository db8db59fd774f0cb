// Buttons: construction and attributes, the five visual states with their state images, icons
// and colours, the four layout modes of the label and icon, SetButtonText, the event gate and the
// events of pointer, keys and focus; the label with a small button; the image button.
#include "gui/widgets/Button.h"

#include "gui/app/Application.h"
#include "gui/controls/ValueText.h"
#include "tests/gui/widgets/WidgetsTestSupport.h"

using namespace widgettest;

namespace {

const EFI_GUID kNormalFile = MakeGuid(0x313);
const EFI_GUID kFocusFile = MakeGuid(0x324);
const EFI_GUID kHoverFile = MakeGuid(0x326);
const EFI_GUID kHoverFocusFile = MakeGuid(0x327);
const EFI_GUID kIconGuid = MakeGuid(0x377);
const UINT32 kBuiltIn = 0xCC5840D2;

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override { gFired.clear(); }
  Root root;
};

// A button with every state colour, image and icon given.
CButton *MakeStyledButton(CWindow *Parent, AttributeList &List, INT32 Mode) {
  auto *Button = Make<CButton>(Parent);
  List.AddGuid(313, kNormalFile)
      .AddGuid(324, kFocusFile)
      .AddGuid(326, kHoverFile)
      .AddGuid(327, kHoverFocusFile)
      .Add32(305, 0xFF000305)
      .Add32(314, 0xFF000314)
      .Add32(315, 0xFF000315)
      .Add32(316, 0xFF000316)
      .Add32(317, 0xFF000317)
      .Add32(1024, 0xFF001024)
      .Add32(336, 0xFF000336)
      .Add32(337, 0xFF000337)
      .Add32(338, 0xFF000338)
      .Add32(339, 0xFF000339)
      .Add32(396, 0xFF000396)
      .Add32(397, 0xFF000397)
      .Add8(352, static_cast<UINT8>(Mode));
  for (UINT32 Slot = 0; Slot < 5; Slot++) {
    List.AddGuid(377 + Slot, kIconGuid).Add16(382 + Slot, static_cast<UINT16>(100 + Slot));
  }
  Button->ApplyItemAttributes(List.Build());
  return Button;
}

}  // namespace

TEST_F(ButtonTest, ConstructionDefaults) {
  auto *Button = Make<CButton>(root.window);
  ASSERT_NE(Button->FaceWindow, nullptr);
  ASSERT_NE(Button->IconWindow, nullptr);
  EXPECT_EQ(Button->IconWindow->GetParent(), Button->InnerWindow);
  EXPECT_EQ(Button->FaceWindow->GetParent(), Button->InnerWindow);
  EXPECT_EQ(Button->InnerWindow->FirstChild, Button->IconWindow);  // The icon first, then the face.
  CWindow *Label = Button->LabelWindow();
  ASSERT_NE(Label, nullptr);
  EXPECT_EQ(Label->GetParent(), Button->FaceWindow);
  EXPECT_EQ(Button->Label->TextSize, static_cast<INT32>(20.0f * gLayoutScaleY));
  EXPECT_EQ(Label->GetColor(), 0xFF404040u);
  EXPECT_TRUE(Label->GetFitToContent());
  EXPECT_TRUE(Label->GetFitHeight());
  EXPECT_TRUE(Button->Window->GetFocusable());
  ASSERT_NE(Button->ClickDelegate, nullptr);
  EXPECT_EQ(Button->ClickDelegate->ReferenceCount, 1);
  EXPECT_EQ(Button->LayoutMode, 0);
  EXPECT_EQ(Button->FixedWidth, 200);
  EXPECT_EQ(Button->SavedFaceAlpha, Button->FaceWindow->GetAlpha());
  EXPECT_EQ(Button->GetContentWindow(), Button->FaceWindow);
}

TEST_F(ButtonTest, AttributesConfigureLabelFaceIconAndFlags) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add32(303, 180)
      .Add32(304, 40)
      .Add32(333, 12)
      .Add8(349, 1)
      .Add32(350, 24)
      .Add32(351, 150)
      .Add8(352, 2)
      .Add8(392, 1)
      .Add32(396, 0xFF112233)
      .Add32(397, 0xFF445566)
      .Add8(399, 1)
      .Add8(401, 1)
      .Add32(310, 31)
      .AddGuid(324, kFocusFile)
      .AddGuid(370, kHoverFile)
      .Add16(375, 9);
  Button->ApplyItemAttributes(List.Build());
  CWindow *Label = Button->LabelWindow();
  EXPECT_EQ(Label->GetX(), 12);
  EXPECT_TRUE(Button->FaceWindow->GetFitToContent());
  EXPECT_EQ(Button->IconWindow->GetWidth(), 24);
  EXPECT_EQ(Button->IconWindow->GetHeight(), 24);
  EXPECT_EQ(Button->Window->GetWidth(), 150);
  EXPECT_EQ(Button->FixedWidth, 150);
  EXPECT_EQ(Button->LayoutMode, 2);
  EXPECT_EQ(Button->ActivateOnFocus, 1);
  EXPECT_EQ(Button->LabelNormalBackground, 0xFF112233u);
  EXPECT_EQ(Button->LabelFocusedBackground, 0xFF445566u);
  EXPECT_EQ(Button->FireWhenUnfocusable, 1);
  EXPECT_EQ(Button->ReportHover, 1);
  EXPECT_EQ(Button->Label->TextSize, 31);  // As given, not scaled.
  EXPECT_EQ(Button->HasFocusedImage, 1);   // A GUID-only image.
  EXPECT_EQ(Button->HasHoverImage, 1);     // A (GUID, id) image.
  EXPECT_EQ(Button->HasHoverFocusedImage, 0);
  // The label spans the control from its x, at the control's height.
  EXPECT_EQ(Label->GetWidth(), 150 - 12);
  EXPECT_EQ(Label->GetHeight(), 40);

  // 330 and 406 turn the label's own fitting off; defaults come from the windows.
  auto *Other = Make<CButton>(root.window);
  Other->Window->SetBackgroundColor(0xFF0A0B0C);
  Other->LabelWindow()->SetBackgroundColor(0xFF0D0E0F);
  AttributeList Second;
  Second.Add8(330, 1).Add8(406, 1).Add8(312, 1).Add8(328, 2);
  Other->ApplyItemAttributes(Second.Build());
  EXPECT_EQ(Other->LabelWindow()->GetHorizontalAlign(), 1);
  EXPECT_EQ(Other->LabelWindow()->GetVerticalAlign(), 2);
  EXPECT_FALSE(Other->LabelWindow()->GetFitToContent());
  EXPECT_TRUE(Other->LabelWindow()->GetFitHeight());
  EXPECT_TRUE(Other->FaceWindow->GetFitHeight());
  EXPECT_EQ(Other->BackgroundColors[ITEM_VISUAL_NORMAL], 0xFF0A0B0Cu);
  EXPECT_EQ(Other->LabelNormalBackground, 0xFF0D0E0Fu);
}

// Every state of the table: face image, control background, face alpha, label colours, icon.
TEST_F(ButtonTest, StateTable) {
  AttributeList List;
  auto *Button = MakeStyledButton(root.window, List, 1);
  Button->SavedFaceAlpha = 200;
  struct Case {
    const char *name;
    INT32 state;  // Item state.
    UINT8 hovered, focused, marked, showDisabled;
    Shown face;          // {0, 0}: the face is left alone.
    UINT32 background;   // The control's background after the refresh.
    UINT8 alpha;
    UINT32 text;
    UINT32 labelBackground;
    UINT16 icon;
  } Cases[] = {
      {"normal", 0, 0, 0, 0, 0, {0x313, 0}, 0x11111111, 200, 0xFF000305, 0xFF000396, 100},
      {"hover", 0, 1, 0, 0, 0, {0x326, 0}, 0x11111111, 200, 0xFF000316, 0xFF000396, 102},
      {"hover-focused", 0, 1, 1, 0, 0, {0x327, 0}, 0x11111111, 200, 0xFF000317, 0xFF000397, 103},
      {"focused", 0, 0, 1, 0, 0, {0x324, 0}, 0x11111111, 200, 0xFF000314, 0xFF000397, 101},
      {"marked", 0, 0, 0, 1, 0, {0x324, 0}, 0x11111111, 7, 0xFF001024, 0xFF000397, 101},
      {"disabled", 1, 1, 1, 0, 0, {0, 0}, 0xFF000339, 200, 0xFF000315, 0x22222222, 104},
      {"show-disabled", 0, 1, 0, 0, 1, {0, 0}, 0xFF000339, 200, 0xFF000315, 0x22222222, 104},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    Swap Face(Button->FaceWindow);
    Swap Icon(Button->IconWindow);
    Face->SetAlpha(7);
    Button->Window->SetBackgroundColor(0x11111111);
    Button->LabelWindow()->SetBackgroundColor(0x22222222);
    Button->ItemState = Each.state;
    Button->Hovered = Each.hovered;
    Button->Focused = Each.focused;
    Button->Marked = Each.marked;
    Button->ShowDisabled = Each.showDisabled;
    Button->UpdateStateVisuals();
    EXPECT_EQ(Face->Last(), Each.face);
    if (Each.face.guid != 0) {
      EXPECT_TRUE(Face->GetDrawBackgroundImage());
    }
    EXPECT_EQ(Button->Window->GetBackgroundColor(), Each.background);
    EXPECT_EQ(Face->GetAlpha(), Each.alpha);
    EXPECT_EQ(Button->LabelWindow()->GetColor(), Each.text);
    EXPECT_EQ(Button->LabelWindow()->GetBackgroundColor(), Each.labelBackground);
    EXPECT_EQ(Icon->Last(), (Shown{0x377, Each.icon}));
  }
}

// Without state images the states show their background colours; the marked look is the focus
// colour at alpha 0x14; normal sets its colours even when they are 0.
TEST_F(ButtonTest, StateColoursWithoutImages) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add32(336, 0xFF336699).Add32(337, 0xFF000337).Add32(338, 0xFF000338).Add8(352, 0);
  Button->ApplyItemAttributes(List.Build());
  Button->BackgroundColors[ITEM_VISUAL_NORMAL] = 0;
  Button->LabelNormalBackground = 0;
  struct Case {
    UINT8 hovered, focused, marked;
    UINT32 background;
  } Cases[] = {{1, 0, 0, 0xFF000337}, {1, 1, 0, 0xFF000338}, {0, 1, 0, 0xFF336699},
               {0, 0, 1, 0x14336699}, {0, 0, 0, 0}};
  for (const Case &Each : Cases) {
    Swap Face(Button->FaceWindow);
    Swap Icon(Button->IconWindow);
    Face->SetDrawBackgroundImage(1);
    Button->Window->SetBackgroundColor(0x55555555);
    Button->LabelWindow()->SetBackgroundColor(0x66666666);
    Button->Hovered = Each.hovered;
    Button->Focused = Each.focused;
    Button->Marked = Each.marked;
    Button->UpdateStateVisuals();
    EXPECT_EQ(Button->Window->GetBackgroundColor(), Each.background);
    EXPECT_TRUE(Face->images.empty());
    EXPECT_TRUE(Icon->images.empty());  // Mode 0 shows no icon.
    EXPECT_NE(Button->LabelWindow()->GetColor(), 0u);  // Marked without a marked colour keeps it.
    if (!Each.hovered && !Each.focused && !Each.marked) {
      EXPECT_FALSE(Face->GetDrawBackgroundImage());  // No normal image: the face's image goes.
      EXPECT_EQ(Button->LabelWindow()->GetBackgroundColor(), 0u);
    }
  }
  // The normal (GUID, id) image stands in for a missing GUID-only one.
  AttributeList Reference;
  Reference.AddGuid(367, MakeGuid(0x367)).Add16(372, 55);
  Button->ApplyItemAttributes(Reference.Build());
  Button->Hovered = Button->Focused = Button->Marked = 0;
  Swap Face(Button->FaceWindow);
  Button->UpdateStateVisuals();
  EXPECT_EQ(Face->Last(), (Shown{0x367, 55}));
}

//
// The layout modes.
//
class ButtonLayoutTest : public ButtonTest {
 protected:
  FontTable fonts;
};

TEST_F(ButtonLayoutTest, IconLeftAndRightOfAFixedLabel) {
  for (UINT8 Mode : {1, 2}) {
    SCOPED_TRACE(Mode);
    auto *Button = Make<CButton>(root.window);
    Button->Window->SetHeight(40);
    AttributeList List;
    // The label keeps the fixed width (no fitting) in a face that fits its content.
    List.Add8(352, Mode).Add32(351, 100).Add8(349, 1).Add8(332, 0).Add32(350, 32).Add16(382, 7);
    Button->ApplyItemAttributes(List.Build());
    Button->SetValueKind(ItemValueString);
    Button->BindItemValue(PoolText(u"Boot"));
    EXPECT_EQ(Button->LabelWindow()->GetWidth(), 100);
    EXPECT_EQ(Button->Window->GetWidth(), 141);
    EXPECT_EQ(Button->FaceWindow->GetWidth(), 100);
    if (Mode == 1) {
      EXPECT_EQ(Button->IconWindow->GetX(), 2);
      EXPECT_EQ(Button->FaceWindow->GetX(), 37);
    } else {
      EXPECT_EQ(Button->FaceWindow->GetX(), 2);
      EXPECT_EQ(Button->IconWindow->GetX(), 105);
    }
    // Label and (lower) icon are centred vertically in the 40-pixel control.
    CWindow *Label = Button->LabelWindow();
    EXPECT_EQ(Label->GetY(), (40 - Label->GetHeight()) / 2);
    EXPECT_EQ(Button->IconWindow->GetY(), 4);
  }
}

TEST_F(ButtonLayoutTest, FittedLabelsAndModesWithoutIcons) {
  // Mode 1 without icon ids: the control is as wide as the fitted label.
  auto *Plain = Make<CButton>(root.window);
  AttributeList List;
  List.Add8(352, 1).Add8(349, 1);
  Plain->ApplyItemAttributes(List.Build());
  Plain->SetValueKind(ItemValueString);
  Plain->BindItemValue(PoolText(u"Exit"));
  INT32 TextWidth = Plain->LabelWindow()->GetWidth();
  EXPECT_GT(TextWidth, 10);
  EXPECT_LT(TextWidth, 200);
  EXPECT_EQ(Plain->Window->GetWidth(), TextWidth);

  // Mode 1 with a face that does not fit: face and label take the room beside the icon.
  auto *Beside = Make<CButton>(root.window);
  AttributeList Second;
  Second.Add8(352, 1).Add32(303, 300).Add32(350, 20).Add8(332, 0);
  Beside->ApplyItemAttributes(Second.Build());
  Beside->SetValueKind(ItemValueString);
  Beside->BindItemValue(PoolText(u"Exit"));
  EXPECT_EQ(Beside->LabelWindow()->GetWidth(), 300 - 20 - 5);
  EXPECT_EQ(Beside->Window->GetWidth(), 300 - 20 - 5);  // No icon ids: as wide as the label.

  // Mode 0 with a fitting face: face and control take the label's width.
  auto *Fitted = Make<CButton>(root.window);
  AttributeList Third;
  Third.Add8(349, 1);
  Fitted->ApplyItemAttributes(Third.Build());
  Fitted->SetValueKind(ItemValueString);
  Fitted->BindItemValue(PoolText(u"Exit"));
  EXPECT_EQ(Fitted->FaceWindow->GetWidth(), TextWidth);
  EXPECT_EQ(Fitted->Window->GetWidth(), TextWidth);
}

TEST_F(ButtonLayoutTest, IconAbove) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add8(352, 3).Add32(351, 120).Add32(350, 48).Add16(383, 9);
  Button->ApplyItemAttributes(List.Build());
  Button->SetValueKind(ItemValueString);
  Button->BindItemValue(PoolText(u"Save"));
  CWindow *Label = Button->LabelWindow();
  INT32 LabelWidth = Label->GetWidth();
  INT32 LabelHeight = Label->GetHeight();
  EXPECT_EQ(Button->Window->GetWidth(), 120);
  EXPECT_EQ(Button->Window->GetHeight(), 48 + LabelHeight);
  EXPECT_EQ(Button->IconWindow->GetX(), 60 - 24);
  EXPECT_EQ(Button->IconWindow->GetY(), 0);
  EXPECT_EQ(Button->FaceWindow->GetX(), 0);
  EXPECT_EQ(Button->FaceWindow->GetY(), 48);
  EXPECT_EQ(Button->FaceWindow->GetWidth(), 120);
  EXPECT_EQ(Button->FaceWindow->GetHeight(), LabelHeight);
  EXPECT_EQ(Label->GetX(), 60 - LabelWidth / 2);
  EXPECT_EQ(Label->GetY(), 0);
}

TEST_F(ButtonLayoutTest, LabelOnlyGrowsAControlThatFitsItsHeight) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add32(304, 26).Add8(330, 1);
  Button->ApplyItemAttributes(List.Build());
  CWindow *Label = Button->LabelWindow();
  // The label's own height: font size 20 gives a text that is 30 pixels high.
  Label->SetFitHeight(0);
  Button->SetValueKind(ItemValueString);
  Button->BindItemValue(PoolText(u"Load defaults"));
  ASSERT_EQ(Label->GetHeight(), 26);  // Not fitted: the control's height from the attributes.
  Label->SetHeight(30);
  Button->BindItemValue(PoolText(u"Load defaults"));
  EXPECT_EQ(Button->Window->GetHeight(), 34);
  EXPECT_EQ(Button->FaceWindow->GetHeight(), 34);
  // A label that fits into the control changes nothing.
  Label->SetHeight(20);
  Button->BindItemValue(PoolText(u"Ok"));
  EXPECT_EQ(Button->Window->GetHeight(), 34);
}

TEST_F(ButtonLayoutTest, SetButtonTextVariants) {
  struct Case {
    INT32 mode;
    UINT8 faceFits;
    bool textSet;
  } Cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, false}, {2, 0, false}, {1, 1, true}, {3, 0, true}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.mode * 10 + Each.faceFits);
    auto *Button = Make<CButton>(root.window);
    AttributeList List;
    List.Add8(352, static_cast<UINT8>(Each.mode)).Add8(349, Each.faceFits).Add32(304, 10).Add8(330, 1).Add32(350, 30);
    List.Add16(382, 5);
    Button->ApplyItemAttributes(List.Build());
    SetButtonText(Button, nullptr);
    EXPECT_EQ(Button->LabelText, nullptr);
    SetButtonText(Button, u"12:30");
    EXPECT_EQ(Button->LabelText != nullptr, Each.textSet);
    if (!Each.textSet) continue;
    EXPECT_EQ(Button->Label->Text, Button->LabelText);
    EXPECT_EQ(std::u16string(Button->LabelText), u"12:30");
    // Without the fitting face the text is only set: the 10-pixel control keeps its height, and
    // mode 3 is laid out as mode 0 (the icon does not move above the label).
    if (!Each.faceFits) {
      EXPECT_EQ(Button->Window->GetHeight(), 10);
      EXPECT_EQ(Button->FaceWindow->GetY(), 0);
    }
  }
}

TEST_F(ButtonLayoutTest, AValueWithoutTextKeepsTheLabel) {
  auto *Button = Make<CButton>(root.window);
  Button->SetValueKind(ItemValueString);
  Button->BindItemValue(PoolText(u"First"));
  const CHAR16 *Shown = Button->LabelText;
  Button->BindItemValue(nullptr);
  EXPECT_EQ(Button->LabelText, Shown);
  Button->SetValueKind(999);  // No text for this kind.
  Button->BindItemValue(PoolValue<UINT32>(0));
  EXPECT_EQ(Button->LabelText, Shown);
  EXPECT_EQ(Button->Label->Text, Shown);
}

//
// Events.
//
TEST_F(ButtonTest, TheGateDropsEventsOfButtonsWithoutCallbackOrUserData) {
  auto *Button = Make<CButton>(root.window);
  Button->OnClick(1, 1, 0, nullptr);  // No callback at all.
  Listen(Button);
  for (UINTN Data : {static_cast<UINTN>(0), ~static_cast<UINTN>(0)}) {
    Button->SetUserData(reinterpret_cast<VOID *>(Data));
    Button->OnClick(1, 1, 0, nullptr);
    Button->OnKey(KEY_ACTION_ENTER);
    Button->OnFocusIn();
    Button->OnFocusOut();
  }
  EXPECT_TRUE(gFired.empty());
  // It still reacts visually.
  Swap Face(Button->FaceWindow);
  AttributeList List;
  List.AddGuid(326, kHoverFile);
  Button->ApplyItemAttributes(List.Build());
  Button->OnHover(1, 1, 0, nullptr);
  EXPECT_EQ(Face->Last(), (Shown{0x326, 0}));
}

TEST_F(ButtonTest, AnUnfocusableButtonFiresOnlyItsActivationAndOnlyWhenAllowed) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add8(401, 1);
  Button->ApplyItemAttributes(List.Build());
  Listen(Button);
  Button->Window->SetFocusable(0);
  Button->OnClick(1, 1, 0, nullptr);
  Button->OnHover(1, 1, 0, nullptr);
  Button->OnLeave(1, 1, 0, nullptr);
  Button->OnFocusIn();
  Button->OnFocusOut();
  EXPECT_TRUE(gFired.empty());
  Button->FireWhenUnfocusable = 1;
  Button->OnClick(1, 1, 0, nullptr);
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, -1}}));  // The pointer-left report stays behind the gate.
}

TEST_F(ButtonTest, PointerKeyAndFocusEvents) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add8(401, 1);
  Button->ApplyItemAttributes(List.Build());
  Listen(Button);
  Button->OnHover(1, 1, 0, nullptr);
  Button->OnHover(2, 2, 0, nullptr);  // Already hovered: nothing.
  Button->OnClick(1, 1, 0, nullptr);
  Button->OnLeave(1, 1, 0, nullptr);
  Button->OnKey(KEY_ACTION_ENTER);
  Button->OnFocusIn();
  Button->OnFocusOut();
  EXPECT_EQ(gFired, (std::vector<Fired>{{28, 0}, {29, 1}, {9, -1}, {29, 1}, {29, 1}, {9, -1}, {26, 1}, {29, 1}, {27, 0}}));
  EXPECT_FALSE(Button->Focused);
  EXPECT_FALSE(Button->Hovered);
  // Other keys go to the base: a navigation key is handled, an unknown one is not.
  EXPECT_TRUE(Button->OnKey(KEY_ACTION_DOWN));
  EXPECT_FALSE(Button->OnKey(static_cast<KEY_ACTION>(0x7F)));
  // Disabled and hidden buttons ignore the pointer.
  gFired.clear();
  for (ITEM_STATE State : {ITEM_STATE_DISABLED, ITEM_STATE_HIDDEN}) {
    Button->SetItemState(State);
    Button->OnHover(1, 1, 0, nullptr);
    Button->OnClick(1, 1, 0, nullptr);
    Button->OnLeave(1, 1, 0, nullptr);
  }
  EXPECT_TRUE(gFired.empty());
  EXPECT_FALSE(Button->Window->GetVisible());
}

TEST_F(ButtonTest, ActivateOnFocusActivatesOnceForTheFocusAndNeverForTheClick) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add8(392, 1);
  Button->ApplyItemAttributes(List.Build());
  Listen(Button);
  Button->OnFocusIn();
  Button->OnClick(1, 1, 0, nullptr);
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, -1}}));
  // A disabled button is not activated by the focus.
  gFired.clear();
  Button->OnFocusOut();
  Button->SetItemState(ITEM_STATE_DISABLED);
  Button->OnFocusIn();
  EXPECT_EQ(gFired, (std::vector<Fired>{{27, 0}}));
}

TEST_F(ButtonTest, MarkFollowsTheWindow) {
  auto *Button = Make<CButton>(root.window);
  AttributeList List;
  List.Add32(1024, 0xFF00AA00);
  Button->ApplyItemAttributes(List.Build());
  Button->Window->SetMarked(1);
  Button->OnMarkChanged();
  EXPECT_EQ(Button->Marked, 1);
  EXPECT_EQ(Button->LabelWindow()->GetColor(), 0xFF00AA00u);
  Button->Window->SetMarked(0);
  Button->OnMarkChanged();
  EXPECT_EQ(Button->LabelWindow()->GetColor(), 0xFF404040u);
}

TEST_F(ButtonTest, HoverAndFocusImagesOfAnyControl) {
  auto *Button = Make<CButton>(root.window);
  const EFI_GUID Guid = MakeGuid(0xABC);
  SetButtonHoverImage(Button, 16, &Guid, 0);
  ASSERT_NE(Button->StateImageFiles[ITEM_VISUAL_HOVER], nullptr);
  EXPECT_EQ(Button->StateImageFiles[ITEM_VISUAL_HOVER]->Data1, 0xABCu);
  EXPECT_EQ(Button->HasHoverImage, 1);
  SetButtonFocusImage(Button, 16, &Guid, 77);
  EXPECT_EQ(Button->StateImages[ITEM_VISUAL_FOCUSED].ImageId, 77);
  EXPECT_EQ(Button->StateImages[ITEM_VISUAL_FOCUSED].Guid->Data1, 0xABCu);
  EXPECT_EQ(Button->HasFocusedImage, 1);
  // A short GUID fills only its bytes.
  auto *Other = Make<CButton>(root.window);
  SetButtonFocusImage(Other, 2, &Guid, 5);
  EXPECT_EQ(Other->StateImages[ITEM_VISUAL_FOCUSED].Guid->Data1, (kBuiltIn & 0xFFFF0000u) | 0x0ABCu);
  SetButtonHoverImage(nullptr, 16, &Guid, 1);
}

//
// CLabelWithButton.
//
class LabelWithButtonTest : public ButtonTest {
 protected:
  CLabelWithButton *MakeRow() {
    auto *Row = Make<CLabelWithButton>(root.window);
    AttributeList List;
    List.Add32(303, 200).Add32(304, 30).Add16(604, 40).Add16(605, 41).AddGuid(379, MakeGuid(0x379));
    Row->ApplyItemAttributes(List.Build());
    Listen(Row);
    return Row;
  }
};

TEST_F(LabelWithButtonTest, ClicksInAndOutsideTheButtonStrip) {
  auto *Row = MakeRow();
  EXPECT_EQ(Row->HasSmallButton, 1);
  EXPECT_EQ(Row->SmallButtonWindow->GetWidth(), 10);
  EXPECT_EQ(Row->LabelWindow()->GetWidth(), 200);
  Row->OnClick(190, 15, 0, nullptr);  // 10 pixels from the right edge.
  Row->OnClick(170, 15, 0, nullptr);  // 30 pixels from it.
  Row->OnClick(200, 30, 0, nullptr);  // The strip's last pixel.
  Row->OnClick(190, 0, 0, nullptr);   // Above the strip.
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, 0}, {9, 0}}));
  gFired.clear();
  Row->OnThirdButton(190, 15, 0, nullptr);
  Row->OnThirdButton(20, 15, 0, nullptr);
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, 3}}));
  gFired.clear();
  Row->SetItemState(ITEM_STATE_DISABLED);
  Row->OnClick(190, 15, 0, nullptr);
  Row->OnThirdButton(20, 15, 0, nullptr);
  EXPECT_TRUE(gFired.empty());
}

TEST_F(LabelWithButtonTest, KeysByScanCode) {
  auto *Row = MakeRow();
  KEY_RECORD &Key = GetApplication()->KeyRecord;
  struct Case {
    KEY_ACTION action;
    UINT16 scan;
    BOOLEAN handled;
    std::vector<Fired> fired;
  } Cases[] = {
      {KEY_ACTION_ENTER, 0, TRUE, {}},
      {static_cast<KEY_ACTION>(0x7F), 0x0E, TRUE, {{9, 3}}},
      {static_cast<KEY_ACTION>(0x7F), 0x08, TRUE, {{9, 0}}},
      {KEY_ACTION_DOWN, 0x02, TRUE, {}},
      {static_cast<KEY_ACTION>(0x7F), 0x05, FALSE, {}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.scan);
    gFired.clear();
    Key.ScanCode = Each.scan;
    EXPECT_EQ(Row->OnKey(Each.action), Each.handled);
    EXPECT_EQ(gFired, Each.fired);
  }
  // Delete and F4 are handled even when the gate drops their events.
  Row->SetUserData(nullptr);
  gFired.clear();
  Key.ScanCode = 0x08;
  EXPECT_TRUE(Row->OnKey(static_cast<KEY_ACTION>(0x7F)));
  EXPECT_TRUE(gFired.empty());
  Key.ScanCode = 0;
  // The activation reports the label action.
  Row->SetUserData(reinterpret_cast<VOID *>(static_cast<UINTN>(1)));
  Row->Activate();
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, 3}}));
}

TEST_F(LabelWithButtonTest, TheSmallButtonFollowsThePointer) {
  auto *Row = MakeRow();
  Swap Small(Row->SmallButtonWindow);
  Row->OnHover(20, 15, 0, nullptr);  // Over the label.
  EXPECT_EQ(Small->Last(), (Shown{0x379, 40}));
  Row->OnHover(21, 15, 0, nullptr);  // Nothing changed: no refresh.
  EXPECT_EQ(Small->images.size(), 1u);
  Row->OnHover(190, 16, 0, nullptr);  // Over the small button: x in (185, 195], y in (10, 25].
  EXPECT_EQ(Row->PointerOverButton, 1);
  EXPECT_EQ(Small->Last(), (Shown{0x379, 41}));
  Row->OnHover(196, 16, 0, nullptr);
  EXPECT_EQ(Row->PointerOverButton, 0);
  EXPECT_EQ(Small->Last(), (Shown{0x379, 40}));
  Row->Focused = 1;
  Row->OnHover(190, 16, 0, nullptr);  // Hover-focused shows it too.
  EXPECT_EQ(Small->Last(), (Shown{0x379, 41}));
  Row->OnLeave(0, 0, 0, nullptr);
  EXPECT_EQ(Row->PointerOverButton, 0);
  EXPECT_FALSE(Small->GetDrawBackgroundImage());  // Focused: the small button's image is off.
}

TEST_F(LabelWithButtonTest, ShowDisabledIsNotDisabledAndTheMarkedFaceIsFaint) {
  auto *Row = MakeRow();
  AttributeList List;
  List.Add32(315, 0xFF000315).Add32(314, 0xFF000314).Add32(305, 0xFF000305);
  Row->ApplyItemAttributes(List.Build());
  Row->ShowDisabled = 1;
  Row->UpdateStateVisuals();
  EXPECT_EQ(Row->LabelWindow()->GetColor(), 0xFF000305u);
  Row->ItemState = ITEM_STATE_DISABLED;
  Row->UpdateStateVisuals();
  EXPECT_EQ(Row->LabelWindow()->GetColor(), 0xFF000315u);
  Row->ItemState = ITEM_STATE_NORMAL;
  Row->Marked = 1;
  Row->UpdateStateVisuals();
  EXPECT_EQ(Row->FaceWindow->GetAlpha(), 100);
  EXPECT_EQ(Row->LabelWindow()->GetColor(), 0xFF000314u);
  Row->Focused = 1;
  Row->UpdateStateVisuals();
  EXPECT_EQ(Row->FaceWindow->GetAlpha(), Row->SavedFaceAlpha);
}

TEST_F(LabelWithButtonTest, BindingPlacesTheSmallButton) {
  FontTable Fonts;
  auto *Row = MakeRow();
  Row->SetValueKind(ItemValueString);
  Row->BindItemValue(PoolText(u"SATA Port 1"));
  EXPECT_EQ(std::u16string(Row->LabelText), u"SATA Port 1");
  EXPECT_EQ(Row->SmallButtonWindow->GetX(), 200 - 10 - 5);
  EXPECT_EQ(Row->SmallButtonWindow->GetY(), 10);
  EXPECT_EQ(Row->Window->GetWidth(), 200);  // Mode 0 without a fitting face: the text is only set.
  // Modes 1 and 2 without a fitting face show no text at all.
  auto *Beside = MakeRow();
  AttributeList List;
  List.Add8(352, 1);
  Beside->ApplyItemAttributes(List.Build());
  Beside->SetValueKind(ItemValueString);
  Beside->BindItemValue(PoolText(u"Hidden"));
  EXPECT_EQ(Beside->LabelText, nullptr);
  // With one: the fitted label beside the icon (the hover-focused icon does not count).
  AttributeList Fits;
  Fits.Add8(352, 1).Add8(349, 1).Add32(350, 16).Add16(385, 3);
  Beside->ApplyItemAttributes(Fits.Build());
  Beside->BindItemValue(PoolText(u"Shown"));
  INT32 LabelWidth = Beside->LabelWindow()->GetWidth();
  EXPECT_EQ(Beside->Window->GetWidth(), LabelWidth);
  Fits.Add16(382, 4);
  Beside->ApplyItemAttributes(Fits.Build());
  Beside->BindItemValue(PoolText(u"Shown"));
  EXPECT_EQ(Beside->Window->GetWidth(), 16 + LabelWidth + 9);
}

//
// CImageButton.
//
TEST_F(ButtonTest, ImageButtonStates) {
  auto *Image = Make<CImageButton>(root.window);
  EXPECT_EQ(Image->InnerWindow->LastChild, Image->OverlayWindow);
  AttributeList List;
  List.AddGuid(367, MakeGuid(0x367)).Add16(372, 72).Add16(373, 73).Add16(375, 75).Add16(376, 76).Add32(306, 0xFF123456);
  Image->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Image->HasHoverImage, 1);  // 375 gives the hover image.
  EXPECT_EQ(Image->ImageWindow->GetBackgroundColor(), 0xFF123456u);
  struct Case {
    const char *name;
    UINT8 chosen, hovered, focused, disabled;
    UINT16 image;
    UINT16 overlay;  // 0: off.
  } Cases[] = {
      {"normal", 0, 0, 0, 0, 72, 0},      {"chosen", 1, 0, 0, 0, 75, 0},         {"hover", 0, 1, 0, 0, 73, 0},
      {"chosen hover", 1, 1, 0, 0, 76, 0}, {"focused", 0, 0, 1, 0, 73, 0},        {"chosen focused", 1, 0, 1, 0, 75, 73},
      {"disabled", 0, 1, 1, 1, 72, 0},     {"chosen disabled", 1, 1, 0, 1, 75, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    Swap Picture(Image->ImageWindow);
    Swap Overlay(Image->OverlayWindow);
    Overlay->SetDrawBackgroundImage(1);
    Image->Chosen = Each.chosen;
    Image->Hovered = Each.hovered;
    Image->Focused = Each.focused;
    Image->ItemState = Each.disabled ? ITEM_STATE_DISABLED : ITEM_STATE_NORMAL;
    Image->UpdateStateVisuals();
    EXPECT_EQ(Picture->Last(), (Shown{0x367, Each.image}));
    EXPECT_EQ(Overlay->GetDrawBackgroundImage() != 0, Each.overlay != 0);
    if (Each.overlay != 0) {
      EXPECT_EQ(Overlay->Last(), (Shown{0x367, Each.overlay}));
    }
  }
}

TEST_F(ButtonTest, ImageButtonWithoutHoverImageKeepsItsPictureOnHover) {
  auto *Image = Make<CImageButton>(root.window);
  AttributeList List;
  List.AddGuid(367, MakeGuid(0x367)).Add16(372, 72);
  Image->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Image->OverlayWindow->GetAlpha(), 0);
  Swap Picture(Image->ImageWindow);
  Image->OnHover(1, 1, 0, nullptr);
  EXPECT_TRUE(Picture->images.empty());
  // Clicks and Enter activate; disabled it does not.
  Listen(Image);
  Image->Window->SetFocusable(1);
  Image->OnClick(1, 1, 0, nullptr);
  Image->OnKey(KEY_ACTION_ENTER);
  Image->SetItemState(ITEM_STATE_DISABLED);
  Image->OnClick(1, 1, 0, nullptr);
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, -1}, {9, -1}}));
  // The picture windows follow the control's size.
  Image->Window->SetWidth(64);
  Image->Window->SetHeight(32);
  EXPECT_EQ(Image->OverlayWindow->GetWidth(), 64);
  EXPECT_EQ(Image->OverlayWindow->GetHeight(), 32);
}
