// The widget base, its reference counting and bubbling, and the root widget.
#include "gui/app/Widget.h"

#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

// The address of each array is the tag, so each needs exactly one definition in the program;
// IsKindOf never reads the text.
const CHAR8 kClassPageContainer[] = "CPageContainer";
const CHAR8 kClassVerticalListContainer[] = "CVerticalListContainer";
const CHAR8 kClassHorizontalListContainer[] = "CHorizontalListContainer";
const CHAR8 kClassTreeNodeContainer[] = "CTreeNodeContainer";
const CHAR8 kClassNovuSetupPageContainer[] = "CNovuSetupPageContainer";

namespace {

CRootWidget *mRootWidget = nullptr;

}  // namespace

CWidget::CWidget() : ClassTag(nullptr), Window(nullptr), ReferenceCount(2) {}

// When no window can be allocated, Window stays null, so derived constructors must test it before
// use, as CControl does.
CWidget::CWidget(CWindow *Parent) : ClassTag(nullptr), Window(nullptr), ReferenceCount(2) {
  CWindow *Own = PoolNew<CWindow>(Parent);
  if (Own == nullptr) {
    // Without a window the widget keeps only its creator's reference.
    ReferenceCount = 1;
    return;
  }
  Own->SetWidget(this);
  // The parent is told only after the widget is attached, so it never hears of a child window that
  // still lacks its widget.
  if (Parent != nullptr) {
    Parent->NotifyChildAdded(Own);
  }
}

CWindow *CWidget::GetWindow() { return Window; }

VOID CWidget::AttachWindowOrRelease(CWindow *NewWindow) {
  if (Window == nullptr || NewWindow != nullptr) {
    Window = NewWindow;
    return;
  }
  // Window is cleared first because Release may destroy this object; no member may be touched
  // after that call.
  Window = nullptr;
  Release();
}

VOID CWidget::Release() {
  if (--ReferenceCount == 0) {
    CWidget *Self = this;
    // The memory comes from the pool, so the destructor is called by hand and the block freed
    // separately; the virtual call runs the derived destructor first.
    Self->~CWidget();
    FreePool(Self);
  }
}

// Each generated handler passes its arguments unchanged to the same operation of the parent
// window, and returns FALSE when there is no window or no parent.
#define BUBBLE(Operation)                                                                   \
  BOOLEAN CWidget::Operation(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {              \
    CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;                   \
    return Parent != nullptr ? Parent->Operation(X, Y, Buttons, Hit) : FALSE;              \
  }

BUBBLE(OnPointerPress)
BUBBLE(OnPointerRelease)
BUBBLE(OnReleaseOutside)
BUBBLE(OnClick)
BUBBLE(OnThirdButton)
BUBBLE(OnHover)
BUBBLE(OnLeave)

BOOLEAN CWidget::IsKindOf(WIDGET_CLASS_TAG Tag) { return ClassTag != nullptr && ClassTag == Tag; }

CRootWidget::CRootWidget()
    : CWidget(), TopWindow(nullptr), CursorWidget(nullptr), TooltipWidget(nullptr), ScreenWidth(0), ScreenHeight(0) {}

CRootWidget::~CRootWidget() {
  if (Window != nullptr) {
    Window->SetWidget(nullptr);
    Window = nullptr;
  }
  if (TopWindow != nullptr) {
    CWindow *Top = TopWindow;
    TopWindow = nullptr;
    Top->Release();
  }
}

CRootWidget *GetRootWidget(VOID) {
  if (mRootWidget == nullptr) {
    mRootWidget = PoolNew<CRootWidget>();
    if (mRootWidget != nullptr) {
      // The constructor counts 2 but no window holds the second reference, so it is dropped here,
      // leaving 1.
      mRootWidget->Release();
    }
  }
  return mRootWidget;
}

VOID ResetGuiRootWidgetState(VOID) {
  if (mRootWidget != nullptr) {
    CRootWidget *Root = mRootWidget;
    // The global is cleared first so that it never names a widget under destruction. The reference
    // count is not consulted.
    mRootWidget = nullptr;
    Root->~CRootWidget();
    FreePool(Root);
  }
}
