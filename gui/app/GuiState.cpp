// The reset of every GUI singleton, so that a test or a board reset starts clean.
#include "gui/app/GuiState.h"

#include "gui/app/Animation.h"
#include "gui/app/Application.h"
#include "gui/app/Clock.h"
#include "gui/app/Delegate.h"
#include "gui/app/Timers.h"
#include "gui/app/Widget.h"
#include "gui/input/InputDispatch.h"
#include "gui/resources/ImageManager.h"
#include "gui/window/Desktop.h"

VOID ResetGuiState(VOID) {
  ResetGuiInputState();
  ResetGuiRootWidgetState();
  ResetGuiDesktopState();
  ResetGuiAnimationState();
  ResetGuiTimerState();
  ResetGuiUpdateListState();
  ResetGuiApplicationState();
  ResetImageManagerState();  // After the windows: they hold copies of its bitmaps, not the cache.
  gTscFrequency = 0;
}
