// The dial gauge.
#include "gui/widgets/DialGauge.h"

#include "gui/controls/ValueText.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Draws a scale of ticks and numbers with Skia and turns two image windows, the needle and its
// cover, to match a bound 16-bit number that is also shown as text. Attributes set the images and
// the angle range, item data sets the number format, and binding a value then computes the needle
// angle and the label text. The scale and the needle share StartAngle, EndAngle and the same 90
// degree offset, so a change to one formula needs the same change in the other. The angles and the
// format are read when a value is bound, so they have to be in place before that.
const CHAR16 kZeroText[] = u"0";

// Offset of the display format in numeric item data by value kind (natural alignment: a 32-bit
// lead, minimum, maximum, step, format).
INT32 DisplayFormatOffset(UINT32 Kind) {
  // The step is narrower than the limits, which is why the offsets are not simple multiples. A
  // 16-bit kind has 4 + 2 + 2 + 1 = 9, a 32-bit kind 4 + 4 + 4 + 2 = 14, and a 64-bit kind pads
  // its lead to 8, giving 8 + 8 + 8 + 4 = 28.
  switch (Kind) {
    case ItemValueUint8:
    case ItemValueInt8:
      return 7;
    case ItemValueUint16:
    case ItemValueInt16:
      return 9;
    case ItemValueUint32:
    case ItemValueInt32:
      return 14;
    case ItemValueUint64:
    case ItemValueInt64:
      return 28;
    default:
      return -1;
  }
}

// NaN differs from itself, and infinity minus infinity is NaN, so both fail one of the two tests.
BOOLEAN IsFinite(double Value) { return Value == Value && Value - Value == 0.0; }

// The whole part of an angle; an angle that has no INT32 form counts as 0.
INT32 WholeDegrees(double Angle) {
  // Converting a double outside the INT32 range is undefined in C++, so such values are caught
  // before the cast. The cast itself cuts toward zero: 134.9 becomes 134.
  if (!IsFinite(Angle) || Angle >= 2147483647.0 || Angle <= -2147483648.0) {
    return 0;
  }
  return static_cast<INT32>(Angle);
}

}  // namespace

CDialGauge::CDialGauge(CWindow *Parent)
    : CItemControl(Parent), NeedleWindow(nullptr), NeedleCoverWindow(nullptr), ValueLabel(nullptr),
      ValueText(nullptr), BackgroundImage(nullptr), NeedleImage(nullptr), NeedleCoverImage(nullptr),
      ReferenceGuids{}, ReferenceIds{}, StartAngle(0.0f), EndAngle(0.0f), MajorTickWidth(3.0f), MajorTickLength(8.0f),
      MajorTickColor(GAUGE_MAJOR_TICK_COLOR), MinorTickWidth(2.0f), MinorTickLength(5.0f),
      MinorTickColor(GAUGE_MINOR_TICK_COLOR), NumberTextSize(10.0f), NumberColor(GAUGE_NUMBER_COLOR),
      MajorStep(30.0f), MinorStep(6.0f), InnerRadiusFactor(0.8f), DisplayFormat(ITEM_FORMAT_SIGNED) {
  if (InnerWindow != nullptr) {
    NeedleWindow = PoolNew<CWindow>(InnerWindow);
    NeedleCoverWindow = PoolNew<CWindow>(InnerWindow);
    ValueLabel = PoolNew<CText>(InnerWindow);
  }
  if (ValueLabel != nullptr) {
    ValueLabel->TextSize = 18;
    ValueLabel->HorizontalAlign = TEXT_HALIGN_CENTRE;
    if (CWindow *Own = ValueLabel->GetWindow()) {
      Own->SetFitToContent(1);
      Own->SetColor(GAUGE_LABEL_COLOR);
    }
    // The label points at the static "0" while ValueText stays null, so nothing has to be freed
    // for it.
    ValueLabel->SetText(kZeroText);
  }
  LayoutGauge();
}

CDialGauge::~CDialGauge() {
  if (ValueLabel != nullptr) {
    // The label's text is either the static "0" or ValueText, which the gauge owns, so the pointer
    // is taken away before the label is released and the buffer freed below.
    ValueLabel->Text = nullptr;
    ValueLabel->Release();
    ValueLabel = nullptr;
  }
  FreePoolAndClear(&ValueText);
  FreePoolAndClear(&BackgroundImage);
  FreePoolAndClear(&NeedleImage);
  FreePoolAndClear(&NeedleCoverImage);
  for (EFI_GUID *&Guid : ReferenceGuids) {
    FreePoolAndClear(&Guid);
  }
}

BOOLEAN CDialGauge::HasValidRange() {
  // Both angles start at 0, which counts as an empty range, so no scale is drawn until attributes
  // 517 and 518 have given a real one.
  double Start = StartAngle;
  double End = EndAngle;
  // A range that is empty, reversed, not a number or more than a turn has no scale to draw (and
  // would divide by zero or step without end).
  return IsFinite(Start) && IsFinite(End) && End > Start && End - Start <= 360.0;
}

INT32 CDialGauge::NeedleAngle(UINT16 Value) {
  double Span = static_cast<double>(EndAngle) - static_cast<double>(StartAngle);
  // With a range of 45 to 315 degrees, the value 450 gives 270 x 450 / 900 + 45 + 90 = 270. Span
  // is a double, so the division keeps its fraction until WholeDegrees cuts it.
  return WholeDegrees(Span * Value / GAUGE_SCALE_MAXIMUM + StartAngle + 90.0);
}

VOID CDialGauge::LayoutGauge() {
  if (InnerWindow == nullptr) {
    return;
  }
  INT32 Width = InnerWindow->GetWidth();
  INT32 Height = InnerWindow->GetHeight();
  for (CWindow *Needle : {NeedleWindow, NeedleCoverWindow}) {
    if (Needle == nullptr) continue;
    Needle->SetWidth(Width);
    Needle->SetHeight(Height);
    Needle->SetPivotX(GAUGE_PIVOT);
    Needle->SetPivotY(GAUGE_PIVOT);
  }
  if (CWindow *Own = ValueLabel != nullptr ? ValueLabel->GetWindow() : nullptr) {
    // The product is cut to a whole number: a width of 250 puts the label at 142, not 142.5.
    Own->SetX(static_cast<INT32>(Width * 0.57));
    Own->SetY(static_cast<INT32>(Height * 0.57));
  }
}

VOID CDialGauge::OnWidthChanged() {
  // The base handler runs first because LayoutGauge reads the inner window's size, which has to be
  // settled by then.
  CItemControl::OnWidthChanged();
  LayoutGauge();
}

VOID CDialGauge::OnHeightChanged() {
  CItemControl::OnHeightChanged();
  LayoutGauge();
}

VOID CDialGauge::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    switch (Entry->Code) {
      case 514:
        // The former copy is freed before the new one is made, so a repeated attribute replaces
        // the image without a leak and the last entry wins.
        FreePoolAndClear(&BackgroundImage);
        BackgroundImage = CopyImageGuid(Entry->Length, Entry->Value);
        ShowWindowImage(Window, BackgroundImage, 0);
        break;
      case 515:
        FreePoolAndClear(&NeedleImage);
        NeedleImage = CopyImageGuid(Entry->Length, Entry->Value);
        ShowWindowImage(NeedleWindow, NeedleImage, 0);
        break;
      case 516:
        FreePoolAndClear(&NeedleCoverImage);
        NeedleCoverImage = CopyImageGuid(Entry->Length, Entry->Value);
        ShowWindowImage(NeedleCoverWindow, NeedleCoverImage, 0);
        break;
      case 517:
      case 518: {
        UINT32 Bits = AttributeValue32(Entry);
        float Angle;
        // The attribute carries the bits of a float, not a whole number: 0x42B40000 is 90.0.
        // Copying the bytes keeps the pattern, where a cast would convert the number.
        CopyMem(&Angle, &Bits, sizeof(Angle));
        (Entry->Code == 517 ? StartAngle : EndAngle) = Angle;
        break;
      }
      case 559:
      case 560:
      case 561:
        FreePoolAndClear(&ReferenceGuids[Entry->Code - 559]);
        ReferenceGuids[Entry->Code - 559] = CopyImageGuid(Entry->Length, Entry->Value);
        break;
      case 562:
      case 563:
      case 564:
        ReferenceIds[Entry->Code - 562] = AttributeValue16(Entry);
        break;
      default:
        break;
    }
  }
  // A GUID and its id come in separate entries in no fixed order, so the pairs are shown only
  // after the whole list is read. Index 0 to 2 must match the codes: 560 and 563 both belong to
  // index 1, the needle. A complete pair is shown after the images of 514 to 516 and so takes
  // their place.
  CWindow *Targets[3] = {Window, NeedleWindow, NeedleCoverWindow};
  for (INT32 Index = 0; Index < 3; Index++) {
    if (ReferenceGuids[Index] != nullptr && ReferenceIds[Index] != 0) {
      ShowWindowImage(Targets[Index], ReferenceGuids[Index], ReferenceIds[Index]);
    }
  }
  if (Window != nullptr) {
    Window->Invalidate();
  }
}

VOID CDialGauge::SetItemData(VOID *Data) {
  CItemControl::SetItemData(Data);
  // The kind is tested before the lookup because DisplayFormatOffset answers -1 for a kind without
  // a layout, and that must not become an index. ValueKind therefore has to be set before the
  // data.
  if (Data != nullptr && ValueKind >= ItemValueInt8 && ValueKind <= ItemValueInt64) {
    DisplayFormat = static_cast<const UINT8 *>(Data)[DisplayFormatOffset(ValueKind)];
  }
}

VOID CDialGauge::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  UINT16 Number = 0;
  if (BoundValue != nullptr) {
    UINTN Width = NumericValueWidth(ValueKind);
    // A one-byte kind has only one byte to read. Wider kinds give their low 16 bits, and with no
    // bound value the number stays 0.
    CopyMem(&Number, BoundValue, Width == 1 ? 1 : sizeof(Number));
  }
  INT32 Angle = NeedleAngle(Number);
  if (NeedleWindow != nullptr) NeedleWindow->SetRotationAngle(Angle);
  if (NeedleCoverWindow != nullptr) NeedleCoverWindow->SetRotationAngle(Angle);
  if (ValueLabel == nullptr) {
    return;
  }
  UINT64 Wide = Number;
  CHAR16 *Text = nullptr;
  if (IsNumericValueKind(ValueKind)) {
    ValueToText(this, &Wide, &Text, ValueKind, DisplayFormat);
  } else {
    // v is a number whatever the kind says: it is shown as the unsigned number it was read as.
    ValueToText(this, &Wide, &Text, ItemValueUint16, ITEM_FORMAT_UNSIGNED);
  }
  if (Text == nullptr) {
    return;
  }
  // The label gets the new text before the old buffer is freed, so it never points at freed
  // memory. When no text could be made, the return above keeps the old text and its buffer.
  ValueLabel->SetText(Text);
  FreePoolAndClear(&ValueText);
  ValueText = Text;
}

VOID CDialGauge::Draw(SkCanvas *Canvas) {
  if (Canvas == nullptr || Window == nullptr || !HasValidRange()) {
    return;
  }
  float W = static_cast<float>(Window->GetWidth());
  float H = static_cast<float>(Window->GetHeight());
  float CentreX = W / 2;
  float CentreY = H / 2;
  float Span = EndAngle - StartAngle;
  // The numbers spread 0 to 900 over the range: a span of 270 with a major step of 30 adds 900 x
  // 30 / 270 = 100 at each major tick.
  float NumberStep = GAUGE_SCALE_MAXIMUM * MajorStep / Span;
  float Number = 0;
  // At a height of 200 and a factor of 0.8 the ticks begin 0.1 x 200 = 20 below the top edge.
  float Top = (1.0f - InnerRadiusFactor) / 2 * H;
  SkPaint Paint;
  Paint.setAntiAlias(true);
  // Each tick is drawn at the same place, straight above the centre, and the canvas is turned
  // beneath it. The turns add up, so the caller's matrix is saved here and restored at the end.
  Canvas->save();
  Canvas->rotate(90.0f, CentreX, CentreY);
  Canvas->rotate(StartAngle, CentreX, CentreY);
  // The ticks are counted, so the angle never drifts from float sums.
  INT32 Steps = static_cast<INT32>(Span / MinorStep + 1e-4f);
  INT32 MinorPerMajor = static_cast<INT32>(MajorStep / MinorStep + 0.5f);
  for (INT32 Step = 0; Step <= Steps; Step++) {
    if (MinorPerMajor > 0 && Step % MinorPerMajor == 0) {
      Paint.setStrokeWidth(MajorTickWidth);
      Paint.setColor(MajorTickColor);
      Canvas->drawLine(CentreX, Top, CentreX, Top + MajorTickLength, Paint);
      // On a full turn the last tick lies on the first one, so its number is left out to keep 900
      // from being drawn over 0.
      BOOLEAN LastOfFullTurn = Span == 360.0f && Step == Steps;
      if (!LastOfFullTurn) {
        CHAR8 Digits[12];
        UINT32 Whole = static_cast<UINT32>(Number);
        INT32 Count = 0;
        CHAR8 Reverse[12];
        // The digits come out last first and are reversed below. The loop runs at least once, so 0
        // gives one digit. No terminator is written because drawText takes the length.
        do {
          Reverse[Count++] = static_cast<CHAR8>('0' + Whole % 10);
          Whole /= 10;
        } while (Whole != 0 && Count < 11);
        for (INT32 Index = 0; Index < Count; Index++) {
          Digits[Index] = Reverse[Count - 1 - Index];
        }
        Paint.setTextSize(NumberTextSize);
        Paint.setColor(NumberColor);
        Paint.setTypeface(TypefaceForFontKey(nullptr));
        // A digit is taken to be half the text size wide: three digits at size 10 count as 15, so
        // a width of 200 starts them at 92.5.
        float X = (W - NumberTextSize * static_cast<float>(Count) / 2) / 2;
        Canvas->drawText(Digits, static_cast<size_t>(Count), X, Top + MajorTickLength + 20, Paint);
        Number += NumberStep;
      }
    } else {
      Paint.setStrokeWidth(MinorTickWidth);
      Paint.setColor(MinorTickColor);
      Canvas->drawLine(CentreX, Top, CentreX, Top + MinorTickLength, Paint);
    }
    Canvas->rotate(MinorStep, CentreX, CentreY);
  }
  Canvas->restore();
}
