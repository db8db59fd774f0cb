// The dial gauge: a circular scale of ticks and numbers (the values 0 to 900 over an angle range)
// with a needle rotated to a 16-bit value and the value as text. It takes no input.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"

#define GAUGE_SCALE_MAXIMUM 900
#define GAUGE_PIVOT 100
#define GAUGE_MAJOR_TICK_COLOR 0xFFD06515
#define GAUGE_MINOR_TICK_COLOR 0xFF404040
#define GAUGE_NUMBER_COLOR 0xFF404040
#define GAUGE_LABEL_COLOR 0xFF404040

class CDialGauge : public CItemControl {
 public:
  explicit CDialGauge(CWindow *Parent);
  ~CDialGauge() override;

  VOID Draw(SkCanvas *Canvas) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemData(VOID *Data) override;
  CWindow *GetContentWindow() override { return Window; }

  /** Whether the angle range can be drawn: finite, the end above the start, at most one turn. **/
  BOOLEAN HasValidRange();
  /** The needle angle of a value: (end - start) x v / 900 + start + 90 degrees, whole. **/
  INT32 NeedleAngle(UINT16 Value);
  /** Needles at the inner size about the pivot, the value label at 57% of it. **/
  VOID LayoutGauge();

  CWindow *NeedleWindow;
  CWindow *NeedleCoverWindow;
  CText *ValueLabel;
  CHAR16 *ValueText;  // Owned: the text the label shows (null: "0").
  EFI_GUID *BackgroundImage;   // Owned copies of attributes 514, 515 and 516.
  EFI_GUID *NeedleImage;
  EFI_GUID *NeedleCoverImage;
  // (GUID, id) images of the control window, the needle and the needle cover (attributes 559 to
  // 561 and 562 to 564); shown when both parts are given. Owned GUID buffers.
  EFI_GUID *ReferenceGuids[3];
  UINT16 ReferenceIds[3];
  float StartAngle;
  float EndAngle;
  float MajorTickWidth;
  float MajorTickLength;
  UINT32 MajorTickColor;
  float MinorTickWidth;
  float MinorTickLength;
  UINT32 MinorTickColor;
  float NumberTextSize;
  UINT32 NumberColor;
  float MajorStep;
  float MinorStep;
  float InnerRadiusFactor;
  UINT8 DisplayFormat;
};
