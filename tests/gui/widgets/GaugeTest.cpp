// The dial gauge and the progress bar: needle angles and value texts, the drawn scale (golden
// frames, and no scale for a range that cannot be drawn), bar widths in 64 bits with the value
// clamped to the maximum, bar colours and states, and the bar's pixels.
#include "gui/widgets/DialGauge.h"
#include "gui/widgets/ProgressBar.h"

#include <cmath>
#include <cstring>

#include "gui/controls/ValueText.h"
#include "tests/gui/widgets/WidgetsTestSupport.h"
#include "tests/gui/window/WindowTestSupport.h"

using namespace widgettest;

namespace {

UINT32 FloatBits(float Value) {
  UINT32 Bits;
  std::memcpy(&Bits, &Value, sizeof(Bits));
  return Bits;
}

CDialGauge *MakeGauge(CWindow *Parent, float Start, float End, INT32 Size = 200) {
  auto *Gauge = Make<CDialGauge>(Parent);
  AttributeList List;
  List.Add32(303, static_cast<UINT32>(Size)).Add32(304, static_cast<UINT32>(Size));
  List.Add32(517, FloatBits(Start)).Add32(518, FloatBits(End));
  Gauge->ApplyItemAttributes(List.Build());
  return Gauge;
}

std::u16string LabelText(CDialGauge *Gauge) {
  return Gauge->ValueLabel->Text != nullptr ? std::u16string(Gauge->ValueLabel->Text) : u"";
}

// How many pixels of a bitmap are not fully transparent.
size_t PaintedPixels(const SkBitmap &Bitmap) {
  size_t Count = 0;
  for (INT32 Y = 0; Y < Bitmap.height(); Y++) {
    for (INT32 X = 0; X < Bitmap.width(); X++) {
      if (*Bitmap.getAddr32(X, Y) != 0) Count++;
    }
  }
  return Count;
}

size_t DrawnPixels(CDialGauge *Gauge) {
  SkBitmap Bitmap;
  EXPECT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Gauge->Window->GetWidth(), Gauge->Window->GetHeight()));
  EXPECT_TRUE(Bitmap.allocPixels());
  Bitmap.eraseColor(0);
  SkCanvas Canvas(Bitmap);
  Gauge->Draw(&Canvas);
  return PaintedPixels(Bitmap);
}

}  // namespace

TEST(DialGauge, ConstructionAndAttributes) {
  Root root;
  auto *Gauge = Make<CDialGauge>(root.window);
  EXPECT_EQ(LabelText(Gauge), u"0");
  EXPECT_EQ(Gauge->ValueLabel->TextSize, 18);
  EXPECT_EQ(Gauge->ValueLabel->HorizontalAlign, static_cast<UINT32>(TEXT_HALIGN_CENTRE));
  EXPECT_EQ(Gauge->ValueLabel->GetWindow()->GetColor(), GAUGE_LABEL_COLOR);
  EXPECT_TRUE(Gauge->ValueLabel->GetWindow()->GetFitToContent());
  EXPECT_EQ(Gauge->StartAngle, 0.0f);
  EXPECT_EQ(Gauge->EndAngle, 0.0f);
  EXPECT_EQ(Gauge->GetContentWindow(), Gauge->Window);
  AttributeList List;
  List.Add32(303, 300).Add32(304, 200).AddGuid(514, MakeGuid(514)).AddGuid(515, MakeGuid(515));
  List.AddGuid(516, MakeGuid(516)).Add32(517, FloatBits(-45.5f)).Add32(518, FloatBits(225.0f));
  Gauge->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Gauge->StartAngle, -45.5f);
  EXPECT_EQ(Gauge->EndAngle, 225.0f);
  EXPECT_EQ(Gauge->BackgroundImage->Data1, 514u);
  EXPECT_EQ(Gauge->NeedleImage->Data1, 515u);
  EXPECT_EQ(Gauge->NeedleCoverImage->Data1, 516u);
  EXPECT_TRUE(Gauge->Window->GetDrawBackgroundImage());
  EXPECT_TRUE(Gauge->NeedleWindow->GetDrawBackgroundImage());
  // Needles at the inner size about (100, 100); the value label at 57% of the inner size.
  for (CWindow *Needle : {Gauge->NeedleWindow, Gauge->NeedleCoverWindow}) {
    EXPECT_EQ(Needle->GetWidth(), 300);
    EXPECT_EQ(Needle->GetHeight(), 200);
    EXPECT_EQ(Needle->GetPivotX(), 100);
    EXPECT_EQ(Needle->GetPivotY(), 100);
  }
  // The integer parts of 300 x 0.57 and 200 x 0.57 in binary floating point.
  EXPECT_EQ(Gauge->ValueLabel->GetWindow()->GetX(), 170);
  EXPECT_EQ(Gauge->ValueLabel->GetWindow()->GetY(), 113);

  // (GUID, id) images show when both parts are given.
  Swap Needle(Gauge->NeedleWindow);
  Swap Cover(Gauge->NeedleCoverWindow);
  AttributeList References;
  References.AddGuid(560, MakeGuid(560)).Add16(563, 63).AddGuid(561, MakeGuid(561));
  Gauge->ApplyItemAttributes(References.Build());
  EXPECT_EQ(Needle->Last(), (Shown{560, 63}));
  EXPECT_TRUE(Cover->images.empty());
}

TEST(DialGauge, NeedleAngleAndValueText) {
  Root root;
  struct Case {
    float start, end;
    UINT32 kind;
    VOID *(*value)();
    INT32 angle;
    const char16_t *text;
  } Cases[] = {
      {0, 270, ItemValueUint16, [] { return PoolValue<UINT16>(450); }, 225, u"450"},
      {0, 270, ItemValueUint16, [] { return PoolValue<UINT16>(900); }, 360, u"900"},
      {0, 270, ItemValueUint16, [] { return static_cast<VOID *>(nullptr); }, 90, u"0"},
      {-30, 210, ItemValueUint8, [] { return PoolValue<UINT8>(90); }, 84, u"90"},
            // Only the low 16 bits count: 0x2345 is 9029, 240 x 9029 / 900 - 30 + 90 = 2467.7.
      {-30, 210, ItemValueUint32, [] { return PoolValue<UINT32>(0x12345); }, 2467, u"9029"},
      {0, 270, ItemValueString, [] { return PoolValue<UINT16>(300); }, 180, u"300"},  // Read as a number.
      {10, 10, ItemValueUint16, [] { return PoolValue<UINT16>(300); }, 100, u"300"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.angle);
    auto *Gauge = MakeGauge(root.window, Each.start, Each.end);
    Gauge->SetValueKind(Each.kind);
    Gauge->BindItemValue(Each.value());
    EXPECT_EQ(Gauge->NeedleWindow->GetRotationAngle(), Each.angle);
    EXPECT_EQ(Gauge->NeedleCoverWindow->GetRotationAngle(), Each.angle);
    EXPECT_EQ(LabelText(Gauge), Each.text);
  }
  // Angles that have no whole-degree form leave the needle at 0 instead of overflowing.
  auto *Wild = MakeGauge(root.window, 0, std::numeric_limits<float>::infinity());
  Wild->SetValueKind(ItemValueUint16);
  Wild->BindItemValue(PoolValue<UINT16>(1));
  EXPECT_EQ(Wild->NeedleWindow->GetRotationAngle(), 0);
}

TEST(DialGauge, SignedKindsTakeTheDisplayFormatFromTheItemData) {
  Root root;
  auto *Gauge = MakeGauge(root.window, 0, 270);
  // Numeric item data of a 16-bit kind: lead, minimum, maximum, step, format (natural alignment).
  struct {
    UINT32 lead;
    INT16 minimum, maximum;
    UINT8 step, format;
  } Data = {0, 0, 900, 1, ITEM_FORMAT_HEX};
  static_assert(offsetof(decltype(Data), format) == 9);
  Gauge->SetValueKind(ItemValueInt16);
  Gauge->SetItemData(AllocateCopyPool(sizeof(Data), &Data));
  Gauge->SetStorageKind(ItemStorageBuffer);
  Gauge->BindItemValue(PoolValue<INT16>(450));
  EXPECT_EQ(Gauge->DisplayFormat, ITEM_FORMAT_HEX);
  EXPECT_EQ(LabelText(Gauge), u"1C2");
  // Unsigned kinds keep their format.
  auto *Plain = MakeGauge(root.window, 0, 270);
  Plain->SetValueKind(ItemValueUint16);
  Plain->SetItemData(AllocateCopyPool(sizeof(Data), &Data));
  Plain->SetStorageKind(ItemStorageBuffer);
  EXPECT_EQ(Plain->DisplayFormat, ITEM_FORMAT_SIGNED);
}

// A range that is empty, reversed, not finite or more than a turn draws no scale (instead of
// dividing by zero or stepping for ever); a sound one draws it.
TEST(DialGauge, NoScaleWithoutAValidRange) {
  Root root;
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  struct Case {
    float start, end;
    bool draws;
  } Cases[] = {{0, 270, true}, {-90, 270, true}, {0, 0, false},  {90, 10, false},
               {Nan, 90, false}, {0, Inf, false}, {0, 1e30f, false}, {0, 361, false}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.end);
    auto *Gauge = MakeGauge(root.window, Each.start, Each.end, 120);
    EXPECT_EQ(DrawnPixels(Gauge) > 0, Each.draws);
  }
}

// The scale as the screen shows it: ticks and numbers 0 to 900 over 270 degrees, and a full turn
// whose last tick carries no number over the first one.
TEST(DialGauge, ScaleFrames) {
  FontTable Fonts;
  struct Case {
    float start, end;
    const char *golden;
  } Cases[] = {{0, 270, "gauge_scale_270"}, {0, 360, "gauge_scale_360"}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.golden);
    guitest::TestDesktop Screen(160, 160);
    guitest::MakeFilled(Screen.root, 0, 0, 160, 160, 0xFFF0F0F0);
    auto *Gauge = MakeGauge(Screen.root, Each.start, Each.end, 160);
    Gauge->ValueLabel->GetWindow()->SetVisible(0);
    Screen.Frame();
    guitest::ExpectGoldenFrame(Screen.screen.device, Each.golden);
  }
}

//
// CProgressBar.
//
TEST(ProgressBar, BarWidthIsTheValueShareOfTheRoom) {
  struct Case {
    UINT32 value, maximum;
    INT32 width;
    INT32 bar;
  } Cases[] = {
      {50, 200, 202, 50},                  // 25 percent of 200.
      {50, 0, 102, 50},                    // Maximum 0: the value is a percentage.
      {1, 3, 302, 99},                     // 33 percent (each division truncates).
      {300, 200, 202, 200},                // Past the maximum: full, never wider.
      {0xFFFFFFFFu, 0xFFFFFFFFu, 202, 200},  // value x 100 needs 64 bits.
      {0x80000000u, 0xFFFFFFFFu, 202, 100},
      {50, 100, 1, 0},                     // No room.
      {0, 100, 202, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.value);
    EXPECT_EQ(CProgressBar::BarWidth(Each.value, Each.maximum, Each.width), Each.bar);
  }
}

TEST(ProgressBar, BindingColoursAndStates) {
  Root root;
  auto *Bar = Make<CProgressBar>(root.window);
  ASSERT_NE(Bar->BarWindow, nullptr);
  EXPECT_EQ(Bar->BarWindow->GetX(), 1);
  EXPECT_EQ(Bar->BarWindow->GetY(), 1);
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 2);
  EXPECT_EQ(Bar->Window->GetBackgroundColor(), PROGRESS_BACKGROUND_COLOR);
  AttributeList List;
  List.Add32(303, 202).Add32(304, 12).Add32(306, 0xFF00FF00).Add32(339, 0xFF808080);
  Bar->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Bar->BarWindow->GetBackgroundColor(), 0xFF00FF00u);
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 201);  // Inner width less 1 until a value is bound.
  EXPECT_EQ(Bar->BarWindow->GetHeight(), 10);
  Bar->SetValueKind(ItemValueUint32);
  Bar->BindItemValue(PoolValue<UINT32>(50), 200);
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 50);
  EXPECT_EQ(Bar->BarWindow->GetBackgroundColor(), PROGRESS_BAR_COLOR);
  // Without a value the bar stays; a one-argument binding is a percentage.
  Bar->BindItemValue(nullptr, 10);
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 50);
  Bar->BindItemValue(PoolValue<UINT32>(75));
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 150);
  // A narrow value kind reads only its own bytes.
  Bar->SetValueKind(ItemValueUint8);
  Bar->BindItemValue(PoolValue<UINT8>(10), 20);
  EXPECT_EQ(Bar->BarWindow->GetWidth(), 100);
  Bar->SetItemState(ITEM_STATE_DISABLED);
  EXPECT_EQ(Bar->BarWindow->GetBackgroundColor(), 0xFF808080u);
  Bar->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Bar->Window->GetVisible());
}

TEST(ProgressBar, ValueKindReadsTheItemLimits) {
  Root root;
  auto *Bar = Make<CProgressBar>(root.window);
  struct {
    UINT32 lead;
    UINT32 minimum, maximum;
    UINT16 step;
    UINT8 format;
  } Data = {0, 5, 5000, 1, 0};
  Bar->SetStorageKind(ItemStorageBuffer);
  Bar->SetItemData(AllocateCopyPool(sizeof(Data), &Data));
  Bar->SetValueKind(ItemValueUint32);
  EXPECT_EQ(Bar->ItemMinimum, 5u);
  EXPECT_EQ(Bar->ItemMaximum, 5000u);
  struct {
    UINT32 lead;
    UINT64 minimum, maximum;
    UINT32 step;
    UINT8 format;
  } Wide = {0, 1, 0x123456789ULL, 1, 0};
  Bar->SetItemData(AllocateCopyPool(sizeof(Wide), &Wide));
  Bar->SetValueKind(ItemValueUint64);
  EXPECT_EQ(Bar->ItemMinimum, 1u);
  EXPECT_EQ(Bar->ItemMaximum, 0x123456789ULL);
}

TEST(ProgressBar, Frame) {
  guitest::TestDesktop Screen(64, 16);
  guitest::MakeFilled(Screen.root, 0, 0, 64, 16, 0xFF202020);
  auto *Bar = Make<CProgressBar>(Screen.root);
  AttributeList List;
  List.Add32(301, 4).Add32(302, 3).Add32(303, 54).Add32(304, 10);
  Bar->ApplyItemAttributes(List.Build());
  Bar->SetValueKind(ItemValueUint32);
  Bar->BindItemValue(PoolValue<UINT32>(3), 4);
  Screen.Frame();
  guitest::ExpectGoldenFrame(Screen.screen.device, "progress_bar_75");
  const uint32_t *Pixels = Screen.screen.device.pixels().data();
  EXPECT_EQ(Pixels[5 * 64 + 5] & 0xFFFFFF, 0xF08040u);   // Inside the bar.
  EXPECT_EQ(Pixels[5 * 64 + 50] & 0xFFFFFF, 0xFFFFFFu);  // White past its end (75% of 52 = 39).
  EXPECT_EQ(Pixels[5 * 64 + 43] & 0xFFFFFF, 0xF08040u);
  EXPECT_EQ(Pixels[5 * 64 + 44] & 0xFFFFFF, 0xFFFFFFu);
}
