// The widget base: the logic half of a GUI element, attached to exactly one window, which it
// draws and whose events it receives. Unhandled pointer events bubble to the parent window.
#pragma once

#include "engine/Keys.h"
#include "platform/Uefi/UefiBaseType.h"

class CWindow;
class SkCanvas;

// Code of an event sent to a widget (SendEvent, BroadcastEvent).
typedef UINT32 GUI_EVENT;

// A class's identity: the address of its class-name constant, compared by address only.
typedef const CHAR8 *WIDGET_CLASS_TAG;

// The class tags that have a name.
extern const CHAR8 kClassPageContainer[];
extern const CHAR8 kClassVerticalListContainer[];
extern const CHAR8 kClassHorizontalListContainer[];
extern const CHAR8 kClassTreeNodeContainer[];
extern const CHAR8 kClassNovuSetupPageContainer[];

class CWidget {
 public:
  // A widget without a window (the root widget); count 2.
  CWidget();
  // The common construction: a new window under Parent (null: a detached window) that holds
  // the widget's second reference; the parent is told of its new child.
  explicit CWidget(CWindow *Parent);
  CWidget(const CWidget &) = delete;
  CWidget &operator=(const CWidget &) = delete;

  virtual CWindow *GetWindow();
  // Stores a given window (or any window while none is attached); null while attached drops
  // the window's reference.
  virtual VOID AttachWindowOrRelease(CWindow *Window);
  virtual VOID Draw(SkCanvas *Canvas) {}
  virtual VOID Reserved1() {}
  virtual BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnPointer1(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnPointer2(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnPointer3(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnPointer4(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnDrag(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return FALSE; }
  virtual BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual VOID Reserved2() {}
  virtual VOID Reserved3() {}
  virtual VOID Reserved4() {}
  virtual VOID Reserved5() {}
  virtual BOOLEAN OnKey(KEY_ACTION Action) { return FALSE; }
  virtual VOID OnFocusIn() {}
  virtual VOID OnFocusOut() {}
  virtual VOID OnXChanged() {}
  virtual VOID OnYChanged() {}
  virtual VOID OnWidthChanged() {}
  virtual VOID OnHeightChanged() {}
  virtual VOID OnTimer(INT32 TimerId) {}
  virtual UINTN Extension1() { return 0; }
  virtual VOID Extension2() {}
  virtual UINTN Extension3() { return 0; }
  virtual VOID Extension4() {}
  virtual VOID OnEvent(GUI_EVENT Event) {}
  virtual VOID OnMarkChanged() {}
  virtual BOOLEAN IsKindOf(WIDGET_CLASS_TAG Tag);
  virtual ~CWidget() = default;
  virtual VOID SetClassTag(WIDGET_CLASS_TAG Tag) { ClassTag = Tag; }
  virtual WIDGET_CLASS_TAG GetClassTag() { return ClassTag; }

  VOID AddRef() { ReferenceCount++; }
  // Drops one reference; at 0 the widget is destroyed and freed.
  VOID Release();

  WIDGET_CLASS_TAG ClassTag;
  CWindow *Window;
  INT32 ReferenceCount;
};

// The widget of the screen's page layer (one instance).
class CRootWidget : public CWidget {
 public:
  CRootWidget();
  ~CRootWidget() override;

  CWindow *TopWindow;  // The desktop's root window, destroyed with the root widget.
  CWidget *CursorWidget;
  CWidget *TooltipWidget;
  INT32 ScreenWidth;
  INT32 ScreenHeight;
};

/** The root widget, created on first use with one reference. **/
CRootWidget *GetRootWidget(VOID);

/** Destroys the root widget (tests and board resets). **/
VOID ResetGuiRootWidgetState(VOID);
