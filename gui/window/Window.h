// The window: a node of the one window tree under the desktop's root window, with a position
// relative to a reference window, a size, and an optional widget that draws its content and
// handles its events.
#pragma once

#include "gui/app/Widget.h"
#include "platform/Uefi/UefiBaseType.h"

// The abstract base of every window; each operation but the destructor defaults to 0.
class CWindowBase {
 public:
  virtual ~CWindowBase() = default;
};

class CWindow : public CWindowBase {
 public:
  // A window under Parent, owned by it alone; without a parent a detached window with one
  // reference for its creator.
  explicit CWindow(CWindow *Parent);
  ~CWindow() override;

  virtual CWindow *GetParent() { return Parent; }
  virtual VOID SetParent(CWindow *NewParent);
  virtual CWidget *GetWidget() { return Widget; }
  virtual VOID SetWidget(CWidget *NewWidget);
  virtual CWindow *AppendChild(CWindow *Child);
  virtual VOID NotifyChildAdded(CWindow *Child) {}
  virtual VOID RemoveChild(CWindow *Child);
  virtual VOID OnFocusIn();
  virtual VOID OnFocusOut();
  virtual VOID SendEvent(GUI_EVENT Event);
  virtual BOOLEAN OnKey(KEY_ACTION Action);
  virtual BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnDrag(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit);
  virtual VOID OnTimer(INT32 TimerId);

  VOID AddRef() { ReferenceCount++; }
  // Drops one reference; at 0 the window is destroyed and freed.
  VOID Release();

  CWindow *Parent;
  CWindow *FirstChild;
  CWindow *LastChild;
  CWindow *NextSibling;
  CWindow *PreviousSibling;
  CWidget *Widget;
  INT32 ReferenceCount;
};
