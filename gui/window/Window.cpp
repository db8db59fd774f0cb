// The window tree and the forwarding of events to the widget or up to the parent.
#include "gui/window/Window.h"

#include "platform/Library/PoolLib.h"

CWindow::CWindow(CWindow *ParentWindow)
    : Parent(nullptr), FirstChild(nullptr), LastChild(nullptr), NextSibling(nullptr), PreviousSibling(nullptr),
      Widget(nullptr), ReferenceCount(1) {
  if (ParentWindow != nullptr) {
    ParentWindow->AppendChild(this);
    Release();
  }
}

CWindow::~CWindow() {
  while (FirstChild != nullptr) {
    RemoveChild(FirstChild);
  }
  if (Parent != nullptr) {
    // The parent's reference is gone already; only the links are undone.
    CWindow *Owner = Parent;
    if (PreviousSibling != nullptr) {
      PreviousSibling->NextSibling = NextSibling;
    } else {
      Owner->FirstChild = NextSibling;
    }
    if (NextSibling != nullptr) {
      NextSibling->PreviousSibling = PreviousSibling;
    } else {
      Owner->LastChild = PreviousSibling;
    }
    Parent = nullptr;
  }
  if (Widget != nullptr) {
    CWidget *Attached = Widget;
    Widget = nullptr;
    Attached->AttachWindowOrRelease(nullptr);
  }
}

VOID CWindow::Release() {
  if (--ReferenceCount == 0) {
    CWindow *Self = this;
    Self->~CWindow();
    FreePool(Self);
  }
}

VOID CWindow::SetParent(CWindow *NewParent) { Parent = NewParent; }

VOID CWindow::SetWidget(CWidget *NewWidget) {
  Widget = NewWidget;
  if (NewWidget != nullptr) {
    NewWidget->AttachWindowOrRelease(this);
  }
}

CWindow *CWindow::AppendChild(CWindow *Child) {
  Child->PreviousSibling = LastChild;
  Child->NextSibling = nullptr;
  if (LastChild != nullptr) {
    LastChild->NextSibling = Child;
  } else {
    FirstChild = Child;
  }
  LastChild = Child;
  Child->SetParent(this);
  Child->AddRef();
  return Child;
}

VOID CWindow::RemoveChild(CWindow *Child) {
  if (Child == nullptr || Child->Parent != this) {
    return;
  }
  if (Child->PreviousSibling != nullptr) {
    Child->PreviousSibling->NextSibling = Child->NextSibling;
  } else {
    FirstChild = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PreviousSibling = Child->PreviousSibling;
  } else {
    LastChild = Child->PreviousSibling;
  }
  Child->NextSibling = nullptr;
  Child->PreviousSibling = nullptr;
  Child->SetParent(nullptr);
  Child->Release();
}

VOID CWindow::OnFocusIn() {
  if (Widget != nullptr) Widget->OnFocusIn();
}

VOID CWindow::OnFocusOut() {
  if (Widget != nullptr) Widget->OnFocusOut();
}

VOID CWindow::SendEvent(GUI_EVENT Event) {
  if (Widget != nullptr) Widget->OnEvent(Event);
}

BOOLEAN CWindow::OnKey(KEY_ACTION Action) { return Widget != nullptr ? Widget->OnKey(Action) : FALSE; }

#define FORWARD_OR_BUBBLE(Operation)                                                        \
  BOOLEAN CWindow::Operation(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {              \
    if (Widget != nullptr) return Widget->Operation(X, Y, Buttons, Hit);                    \
    return Parent != nullptr ? Parent->Operation(X, Y, Buttons, Hit) : FALSE;              \
  }
#define FORWARD_ONLY(Operation)                                                             \
  BOOLEAN CWindow::Operation(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {              \
    return Widget != nullptr ? Widget->Operation(X, Y, Buttons, Hit) : FALSE;               \
  }

FORWARD_OR_BUBBLE(OnPointerPress)
FORWARD_OR_BUBBLE(OnPointerRelease)
FORWARD_OR_BUBBLE(OnReleaseOutside)
FORWARD_OR_BUBBLE(OnHover)
FORWARD_OR_BUBBLE(OnLeave)
FORWARD_ONLY(OnClick)
FORWARD_ONLY(OnThirdButton)
FORWARD_ONLY(OnDrag)

VOID CWindow::OnTimer(INT32 TimerId) {
  if (Widget != nullptr) Widget->OnTimer(TimerId);
}
