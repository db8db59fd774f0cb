// The widget folder's rows of the factory: buttons, switches, boxes, editors, images and gauges.
#include "screens/layout/WidgetFactory.h"

#include "gui/widgets/AnimatedImage.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ClockDisplay.h"
#include "gui/widgets/ComboBox.h"
#include "gui/widgets/DateTimeEditor.h"
#include "gui/widgets/DialGauge.h"
#include "gui/widgets/EditBox.h"
#include "gui/widgets/HorizontalRule.h"
#include "gui/widgets/ImageTransition.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/ListBox.h"
#include "gui/widgets/ProgressBar.h"
#include "gui/widgets/TextInput.h"
#include "gui/widgets/ToggleSwitch.h"
#include "platform/Library/PoolLib.h"
#include "screens/layout/LayoutTree.h"

namespace {

// A new widget holds two references: the factory drops one, so that its window owns it.
template <typename T>
CItemControl *Make(CWindow *Parent) {
  T *Widget = PoolNew<T>(Parent);
  // The null test has to come before Release, which would otherwise be called through a null
  // pointer when no widget could be made.
  if (Widget == nullptr) {
    return nullptr;
  }
  // After this the one remaining reference belongs to the window, so the returned pointer is a
  // borrowed one. A caller that released it as well would take away the window's reference.
  Widget->Release();
  return Widget;
}

}  // namespace

// Each case only picks the class, and Make does the creation and the reference handling in the
// same way for all of them. Null has two meanings that the caller cannot tell apart: the type has
// no class here, or the widget could not be created. A new widget type needs its header above and
// a case here, or it falls through to null.
CItemControl *CreateWidgetOfType(UINT32 Type, CWindow *Parent) {
  switch (Type) {
    case LAYOUT_WIDGET_BUTTON:
      return Make<CButton>(Parent);
    case LAYOUT_WIDGET_TOGGLE_SWITCH:
      return Make<CToggleSwitch>(Parent);
    case LAYOUT_WIDGET_LIST_BOX:
      return Make<CListBox>(Parent);
    case LAYOUT_WIDGET_IMAGE_VIEW:
      return Make<CImageView>(Parent);
    case LAYOUT_WIDGET_EDIT_BOX:
      return Make<CEditBox>(Parent);
    case LAYOUT_WIDGET_TEXT_INPUT:
      return Make<CTextInput>(Parent);
    case LAYOUT_WIDGET_COMBO_BOX:
      return Make<CComboBox>(Parent);
    case LAYOUT_WIDGET_DIAL_GAUGE:
      return Make<CDialGauge>(Parent);
    case LAYOUT_WIDGET_DATE_EDITOR:
      return Make<CDateEditor>(Parent);
    case LAYOUT_WIDGET_TIME_EDITOR:
      return Make<CTimeEditor>(Parent);
    case LAYOUT_WIDGET_PROGRESS_BAR:
      return Make<CProgressBar>(Parent);
    case LAYOUT_WIDGET_CLOCK_DISPLAY:
      return Make<CClockDisplay>(Parent);
    case LAYOUT_WIDGET_IMAGE_LABEL:
      return Make<CImageLabel>(Parent);
    case LAYOUT_WIDGET_HORIZONTAL_RULE:
      return Make<CHorizontalRule>(Parent);
    case LAYOUT_WIDGET_ANIMATED_IMAGE:
      return Make<CAnimatedImage>(Parent);
    case LAYOUT_WIDGET_IMAGE_TRANSITION:
      return Make<CImageTransition>(Parent);
    case LAYOUT_WIDGET_IMAGE_BUTTON:
      return Make<CImageButton>(Parent);
    case LAYOUT_WIDGET_LABEL_WITH_BUTTON:
      return Make<CLabelWithButton>(Parent);
    // Values outside the list also end here, before anything is created, so there is nothing to
    // undo.
    default:
      // The line graph has no class.
      return nullptr;
  }
}
